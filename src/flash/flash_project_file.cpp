// Opening and saving FLASH project files, and the project password that guards leaving
// Production Mode.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "burner/burner_texts.h"
#include "burner/log_buffer.h"
#include "burner/project_addends.h"
#include "flash/flash_burner.h"
#include "flash/flash_project.h"
#include "formats/atomic_file.h"
#include "formats/ini_file.h"

namespace qk {
namespace {

constexpr TextPair kNoDescription{"The chip \"%s\" of this project has no description.",
                                  "工程文件的芯片\"%s\"没有描述文件。"};
constexpr TextPair kSaveFailed{"Failed to save %s: %s", "保存%s失败：%s"};
// Asked before Production Mode is left for a project that holds a password.
constexpr TextPair kPasswordCaption{"Please enter the password of the project file", "请输入密码"};
constexpr TextPair kPasswordWrong{"Password is wrong!", "Password is wrong!"};  // 11

// The burn mode a project's mode byte stands for: 0 JTAG/SWD, 1 as stored, and 2 for ISP with
// any of its speeds (the basic settings page stores 2 + the speed index).
int32_t BurnModeOfProject(uint8_t mode) {
    if (mode <= 1) return mode;
    return kModeIsp;
}

// Four two-digit hexadecimal numbers; a missing or malformed pair reads as 0.
FlashPassword ParsePassword(const std::string& text) {
    FlashPassword bytes{};
    for (size_t i = 0; i < bytes.size() && 2 * i + 1 < text.size(); ++i) {
        const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        if (std::isxdigit(static_cast<unsigned char>(pair[0])) == 0 ||
            std::isxdigit(static_cast<unsigned char>(pair[1])) == 0) {
            continue;
        }
        bytes[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    return bytes;
}

// The tool-wide header addends (burner/project_addends.h) of the description folder; the defaults
// are the ones every file uses.
FlashProjectScramble ProjectScramble(const std::string& descriptionFolder) {
    FlashProjectScramble scramble;
    const ProjectAddends addends = ReadProjectAddends(
        "Flash", {scramble.addend1, scramble.addend2}, nullptr, descriptionFolder);
    scramble.addend1 = addends.addend1;
    scramble.addend2 = addends.addend2;
    return scramble;
}

}  // namespace

bool CFlashBurner::SaveProject(const std::string& path) {
    errorText.clear();
    programInfo.SetU8(pinfo::kStorageSlot, static_cast<uint8_t>(storageBase / fstore::kSlotSize));
    UpdateChecksums();
    std::vector<uint8_t> payload;
    if (!BuildFlashProjectPayload(*this, payload, errorText)) {
        LogError();
        return false;
    }
    const std::vector<uint8_t> file =
        ScrambleFlashProject(payload, NewFlashProjectKey(), ProjectScramble(descriptionFolder_));
    std::string error;
    if (!WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
            error)) {
        Failf(Pick(kSaveFailed, langId), path.c_str(), error.c_str());
        LogError();
        return false;
    }
    return true;
}

bool CFlashBurner::LoadProject(const std::string& path) {
    errorText.clear();
    // The file is read and checked before anything is reset: a damaged file leaves the work
    // that is loaded now as it is.
    std::error_code sizeError;
    const uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    if (!sizeError && fileSize > fproject::kMaxFile) {
        Failf("File Size Error %ju.", fileSize);
        LogError();
        return false;
    }
    std::string bytes;
    std::string readError;
    if (!ReadWholeFile(path, bytes, readError, fproject::kMaxFile)) {
        Failf("Open %s fail.", path.c_str());
        LogError();
        return false;
    }
    FlashProject project;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!ParseFlashProject({data, bytes.size()}, ProjectScramble(descriptionFolder_), project,
                           errorText)) {
        LogError();
        return false;
    }
    // A project is opened only for a chip whose description is here: the refresh below takes
    // the chip facts from it, and defaults would change the ROM size under the loaded code.
    std::string model = project.chipName;
    CIniFile probe;
    const bool described =
        !model.empty() && OpenFlashDescription(probe, descriptionFolder_, model, MessageSink());
    probe.DeleteDecipheredFile();
    if (!described) {
        Failf(Pick(kNoDescription, langId), project.chipName.c_str());
        LogError();
        return false;
    }

    // The reset loads the description of the project's chip, not of the chip chosen before.
    chipName = project.chipName;
    ResetConfig(true);
    programInfo = project.programInfo;
    optionImage = project.optionImage;
    std::copy(project.codeImage.begin(), project.codeImage.end(), codeImage.begin());
    if (project.hasDataImage) dataImage = project.dataImage;
    std::copy(project.barcode.begin(), project.barcode.end(),
              settingsBlock.begin() + fproject::kBarcodeFirst);
    limitBlock = project.limitBlock;
    projectPassword = project.projectPassword;

    // The chip facts are refreshed in the project's burn mode. Production Mode stays in force:
    // it is left only through the project password.
    const bool production = burnMode == kModeProduction;
    burnMode = BurnModeOfProject(programInfo.U8(pinfo::kMode));
    LoadDevice(std::string(), false);
    if (production) burnMode = kModeProduction;

    const uint8_t snSize = std::min<uint8_t>(programInfo.U8(pinfo::kSnSize), 8);
    const uint8_t idSize = std::min<uint8_t>(programInfo.U8(pinfo::kIdSize), 8);
    std::copy_n(&programInfo.bytes[pinfo::kSnValue], snSize, snCounter.begin());
    std::copy_n(&programInfo.bytes[pinfo::kIdValue], idSize, idCounter.begin());
    storageBase = programInfo.U8(pinfo::kStorageSlot) * fstore::kSlotSize;
    RefreshDisplay();
    ShowCode();
    UpdateCrcInfo();
    return true;
}

// The password dialog prefilled with `password` ("%02X" per byte, empty for none); OK stores the
// entered text as four two-digit hexadecimal numbers.
bool CFlashBurner::AskProjectPassword(FlashPassword& password) {
    if (hwndMain == nullptr) return false;
    PasswordPrompt prompt;
    prompt.caption = Pick(kPasswordCaption, langId);
    prompt.maxChars = 8;
    prompt.hexOnly = true;
    if (std::any_of(password.begin(), password.end(), [](uint8_t b) { return b != 0; })) {
        for (uint8_t b : password) prompt.prefill += CLogBuffer::FormatArgs("%02X", b);
    }
    std::string text;
    if (!hwndMain->AskPassword(prompt, text)) return false;
    password = ParsePassword(text);
    return true;
}

// True when the project has no password or the one entered matches; a wrong one is told in a
// message box.
bool CFlashBurner::CheckProjectPassword() {
    if (std::all_of(projectPassword.begin(), projectPassword.end(),
                    [](uint8_t b) { return b == 0; })) {
        return true;
    }
    // The prompt starts empty: the password a project holds is never shown.
    FlashPassword entered{};
    if (!AskProjectPassword(entered)) return false;
    if (entered != projectPassword) {
        if (hwndMain != nullptr) {
            hwndMain->MessageBox(Pick(kPasswordWrong, langId), "", MsgButtons::Ok,
                                 MsgIcon::Warning);
        }
        return false;
    }
    return true;
}

}  // namespace qk
