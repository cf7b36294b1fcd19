// ARM project files: saving the chip state, opening a project (checked completely before
// anything loaded is replaced) and the burn-file password that guards leaving Production Mode.

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "arm/arm_burner.h"
#include "arm/arm_description.h"
#include "arm/arm_project_file.h"
#include "arm/arm_texts.h"
#include "burner/hex_text.h"
#include "burner/log_buffer.h"
#include "burner/project_addends.h"
#include "formats/atomic_file.h"

namespace qk {

ArmProjectScramble CArmBurner::ProjectScramble() const {
    // The struct's default addends are passed in as the fallbacks for reading the "Arm" addends
    // from the profile, and the values read replace them.
    ArmProjectScramble scramble;
    const ProjectAddends addends =
        ReadProjectAddends("Arm", {scramble.addend1, scramble.addend2}, profile_);
    scramble.addend1 = addends.addend1;
    scramble.addend2 = addends.addend2;
    return scramble;
}

bool CArmBurner::SaveProject(const std::string& path) {
    // A project holds the on-chip code image only: in Extern Flash mode it would keep none of
    // the external image it stands for.
    if (burnMode == kModeExternFlash) {
        LogText(true, Text(atext::kProjectExternRefused));
        return false;
    }
    // Checksums are computed before the image is built, so the saved project carries them.
    ComputeChecksums(false);
    return WriteProjectFile(path, BuildArmProjectImage(*this));
}

bool CArmBurner::WriteProjectFile(const std::string& path, std::vector<uint8_t> plain) {
    // Each save draws a fresh random mask, so two saves of the same state give different files.
    const std::vector<uint8_t> file =
        ScrambleArmProject(std::move(plain), NewArmProjectMask(), ProjectScramble());
    std::string error;
    if (!WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
            error)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectSaveFailed, langId), path.c_str(),
                                             error.c_str()));
        return false;
    }
    return true;
}

bool CArmBurner::LoadProject(const std::string& path) {
    // The file is read and checked completely first: a damaged or foreign file leaves what was
    // loaded as it is.
    std::error_code ec;
    // The file size is checked before reading. If the size cannot be read, this check is skipped
    // and the read itself is limited to kFileSize.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > aproject::kFileSize) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectSize, langId),
                                             static_cast<unsigned long long>(size)));
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error, aproject::kFileSize)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectOpenFailed, langId), path.c_str(),
                                             error.c_str()));
        return false;
    }
    ArmProject project;
    // The length is kept before `bytes` is moved into the parser, so a size error can still report
    // it.
    const size_t fileSize = bytes.size();
    switch (ParseArmProject(std::move(bytes), ProjectScramble(), project)) {
        case ArmProjectError::None:
            break;
        case ArmProjectError::Size:
            LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectSize, langId),
                                                 static_cast<unsigned long long>(fileSize)));
            return false;
        case ArmProjectError::Unscrambled:
            LogText(true, Text(atext::kProjectUnscrambled));
            return false;
        case ArmProjectError::Model:
            LogText(true, Text(atext::kFormatIncorrect));
            return false;
    }

    // A chip without its description cannot be chosen; its project would run on defaults.
    if (!ArmDescriptionExists(descriptionRoot_, project.model)) {
        LogText(true, CLogBuffer::FormatArgs(Pick(atext::kProjectModelUnknown, langId),
                                             project.model.c_str()));
        return false;
    }

    // The order matters. The old state is reset before the project's blocks are applied, and the
    // description and layout keys are read for the chip the project names before the ROM size is
    // taken from them.
    ResetConfig(true);
    ApplyArmProject(project, *this);
    if (project.version == 0) LogText(true, Text(atext::kOldFile));
    SetChipName(GetChipName());
    OpenArmDescription(iniFile, descriptionRoot_, chipName);
    ReadArmLayoutKeys(iniFile, *this);
    SetRomSize(GetRomSize());
    ReadChipIni(false);
    chipRecord[arec::kFormatVersion] = project.version;
    // Projects before version 2 give the code size as the whole ROM.
    if (project.version < 2) SetCodeSize(GetRomSize());

    configured = true;
    // An all-zero password means the project has none.
    const bool noPassword = std::all_of(chipRecord.begin() + arec::kPassword,
                                        chipRecord.begin() + arec::kPassword + arec::kPasswordSize,
                                        [](uint8_t b) { return b == 0; });
    const bool productionAfterLoad =
        profile_ == nullptr || profile_->GetInt("Settings", "AutoMassMode", 1) != 0;
    // Only a project with no password, loaded while "AutoMassMode" is 0 in a present profile,
    // leaves Production Mode. It switches to R&D mode, or keeps any other current mode.
    if (noPassword && !productionAfterLoad) {
        SetBurnMode(burnMode == kModeProduction ? kModeRnD : burnMode, 0);
    } else {
        SetBurnMode(kModeProduction, 0);
    }
    RefreshDisplay();
    return true;
}

bool CArmBurner::CheckBurnFilePassword() {
    const auto first = chipRecord.begin() + arec::kPassword;
    const auto last = first + arec::kPasswordSize;
    // With no password stored, leaving Production Mode is always allowed.
    if (std::all_of(first, last, [](uint8_t b) { return b == 0; })) return true;
    // Without a main window there is no way to ask, so the request is refused.
    if (hwndMain == nullptr) return false;
    // The prompt starts empty: the password a project holds is never shown.
    PasswordPrompt prompt;
    prompt.caption = Text(atext::kPasswordCaption);
    prompt.maxChars = 6;
    prompt.hexOnly = true;
    std::string text;
    if (!hwndMain->AskPassword(prompt, text)) return false;
    // Input is reduced to uppercase hex and read as three byte pairs. For example, "a1b2c3" gives
    // A1 B2 C3.
    const std::vector<uint8_t> entered = HexPairsToBytes(FilterHexUpper(text), 3);
    if (!std::equal(first, last, entered.begin())) {
        hwndMain->MessageBox(Text(atext::kPasswordWrong), "", MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    return true;
}

}  // namespace qk
