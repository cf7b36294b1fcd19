// Opening and saving OTP/MTP burn projects. A protected project is decoded in memory only.

#include <algorithm>
#include <cctype>
#include <string_view>

#include "formats/atomic_file.h"
#include "otp/otp_access_code.h"
#include "otp/otp_burner.h"
#include "otp/otp_checksums.h"
#include "otp/otp_description.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// True only for a nonempty name made wholly of letters, digits, '-' and '_', so no slash,
// backslash, dot or blank can get in; "ZC101" passes, while "../x", "a.b" and "" fail. Both the
// project extension and a recovered chip model must pass before either is used to build a path.
bool PlainModelName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

}  // namespace

OtpProjectScramble COtpBurner::ProjectScramble() const { return ReadOtpProjectScramble(profile_); }

std::string COtpBurner::ProjectSuffix() const {
    // setting.ini is read again on every call, so a changed extension takes effect at the next
    // save without a restart.
    CIniFile settings((descriptionFolder / "setting.ini").string());
    std::string suffix = settings.GetString("SET", isMtp ? "Suffix_Mtp" : "Suffix_Otp", "qk");
    // The extension names a file type only; anything that could name a folder is not taken.
    if (!PlainModelName(suffix)) suffix = "qk";
    return suffix;
}

// Passes the burner's catalogue of model names as the list the prefixes are tried against.
std::string COtpBurner::RecoverModel(const std::string& name) const {
    return RecoverOtpModel(name, catalogue);
}

// Old-layout bytes are converted into the burner first; the description is then reloaded and
// chipName set from the old header's name before the device is loaded again. Current-layout bytes
// are parsed in place. In both cases the burner serves as the images and, for ParseOtpProject, as
// the chip parameters too.
bool COtpBurner::ParseProjectBytes(std::span<const uint8_t> plain) {
    std::string error;
    if (IsOldOtpLayout(plain)) {
        LogText(true, Pick(otext::kOldVersion, langId));
        std::string oldName;
        if (!ParseOldOtpProject(plain, *this, oldName, langId, error)) {
            LogText(true, error);
            return false;
        }
        if (!ReloadDescription()) return false;
        chipName = RecoverModel(oldName);
        LoadDevice(std::string(), false);
        return true;
    }
    if (!ParseOtpProject(plain, *this, *this, langId, error)) {
        LogText(true, error);
        return false;
    }
    return true;
}

bool COtpBurner::LoadProject(const std::string& path) {
    ResetConfig(false);
    // Every failure returns false through this; only an OTP burner also calls Fail().
    const auto failed = [this] {
        if (!isMtp) Fail();
        return false;
    };
    std::string bytes;
    std::string readError;
    // Reads at most kOtpMaxProjectFile (0x40000) bytes.
    if (!ReadWholeFile(path, bytes, readError, kOtpMaxProjectFile)) {
        Logf(Pick(otext::kOpenFail, langId), path.c_str());
        return failed();
    }
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
    std::vector<uint8_t> plain;
    std::string error;
    if (!DecodeOtpProject(file, ProjectScramble(), plain, langId, error)) {
        LogText(true, error);
        return failed();
    }
    // Plain bytes shorter than head::kHalf are refused before a chip name is read from them.
    if (plain.size() < head::kHalf) {
        LogText(true, Pick(otext::kReadHead, langId));
        return failed();
    }
    // The model must be a plain name whose description file exists before chipName changes, so a
    // refused file leaves the current chip in place.
    const std::string model = RecoverModel(OtpProjectChipName(plain));
    if (!PlainModelName(model) ||
        !std::filesystem::is_regular_file(OtpDescriptionPath(descriptionFolder, isMtp, model))) {
        LogText(true, Pick(otext::kConfigMissing, langId));
        return failed();
    }
    chipName = model;
    // The device is loaded before parsing, because ParseOtpProject expects images already prepared
    // by a full description load for this chip.
    LoadDevice(std::string(), true);
    if (!ParseProjectBytes(plain)) return failed();
    // A project with a file password opens in Production Mode (leaving it needs the password),
    // and so does every project with "Production Mode after loading a project file" on;
    // otherwise R&D Mode takes over from Production Mode and any other mode stays.
    const bool password = std::any_of(filePassword.begin(), filePassword.end(),
                                      [](uint8_t b) { return b != 0; });
    // A missing profile counts as the setting being on, and so does a profile without the key
    // (default 1).
    const bool productionAfterLoad =
        profile_ == nullptr || profile_->GetInt("Settings", "AutoMassMode", 1) != 0;
    if (password || productionAfterLoad) {
        burnMode = kModeProduction;
    } else if (burnMode == kModeProduction) {
        burnMode = kModeRnD;
    }
    RefreshDisplay();
    return true;
}

// A password of all zero bytes means none, and the check passes without asking.
bool COtpBurner::CheckProjectPassword() {
    if (std::all_of(filePassword.begin(), filePassword.end(), [](uint8_t b) { return b == 0; })) {
        return true;
    }
    PasswordPrompt prompt;
    prompt.caption = Pick(otext::kPasswordCaption, langId);
    prompt.maxChars = 8;
    prompt.hexOnly = true;
    std::string text;
    std::array<uint8_t, 4> entered{};
    if (hwndMain != nullptr && hwndMain->AskPassword(prompt, text)) {
        // Up to four hex pairs are read in order; a pair that is not hex leaves its byte 0, and an
        // odd last digit is dropped. For example "12AB" gives 12 AB 00 00, and "12A" gives 12 00
        // 00 00. If there is no window or the prompt is cancelled, all four bytes stay 0, which
        // never equals a nonzero password.
        for (size_t i = 0; i < entered.size() && 2 * i + 1 < text.size(); ++i) {
            const std::string pair = text.substr(2 * i, 2);
            if (std::isxdigit(static_cast<unsigned char>(pair[0])) == 0 ||
                std::isxdigit(static_cast<unsigned char>(pair[1])) == 0) {
                continue;
            }
            entered[i] = static_cast<uint8_t>(std::stoul(pair, nullptr, 16));
        }
    }
    if (entered == filePassword) return true;
    if (hwndMain != nullptr) {
        hwndMain->MessageBox(Pick(otext::kPasswordWrong, langId), "", MsgButtons::Ok,
                             MsgIcon::Warning);
    }
    return false;
}

bool COtpBurner::CheckServiceCode() {
    CIniFile settings((descriptionFolder / "setting.ini").string());
    const std::string hash = settings.GetString("SET", kServiceAccessKey, "");
    // With no stored access hash, Service Mode is refused without asking.
    if (hash.empty()) {
        LogText(true, Pick(otext::kNoAccessCode, langId));
        return false;
    }
    PasswordPrompt prompt;
    prompt.caption = Pick(otext::kAccessCaption, langId);
    prompt.maxChars = 8;
    std::string text;
    if (hwndMain == nullptr || !hwndMain->AskPassword(prompt, text)) return false;
    if (ServiceAccessCodeMatches(hash, text)) return true;
    hwndMain->MessageBox(Pick(otext::kAccessWrong, langId), "", MsgButtons::Ok, MsgIcon::Warning);
    return false;
}

// The check fails only when no burn limit is set but a restriction is.
bool COtpBurner::CheckRestrictionsKept() {
    if (ProgramLimit() != 0 || !RestrictionsSet()) return true;
    LogText(true, Pick(otext::kRestrictionsNeedLimit, langId));
    return false;
}

std::vector<uint8_t> COtpBurner::ProjectBytes() { return BuildOtpProject(*this, *this); }

bool COtpBurner::SaveProject(const std::string& path) {
    const auto failed = [this] {
        LogText(true, Pick(otext::kSaveFail, langId));
        return false;
    };
    if (!CheckRestrictionsKept()) return failed();
    // The reader takes at most the 2048-byte EEPROM image; a project with more is not written.
    if (isMtp && MtpEepromBytes(*this, *this) > kMtpEepromImage) {
        Logf(Pick(otext::kMtpEepromTooLarge, langId),
             static_cast<unsigned>(MtpEepromBytes(*this, *this)));
        return failed();
    }
    // The file name ends in the project extension once; folders keep the names they have.
    const std::string suffix = "." + ProjectSuffix();
    // name is the index just after the last separator (0 when there is none). The loop therefore
    // strips repeated extensions only inside the file name: "a/b.qk.qk" becomes "a/b" and is
    // written as "a/b.qk".
    std::string target = path;
    const size_t name = target.find_last_of("/\\") + 1;
    while (target.size() >= name + suffix.size() && target.ends_with(suffix)) {
        target.resize(target.size() - suffix.size());
    }
    target += suffix;
    const std::vector<uint8_t> plain = ProjectBytes();
    // Only a project with a burn limit is saved in protected form, each time under a fresh random
    // key; otherwise the plain bytes are written.
    const std::vector<uint8_t> file =
        ProgramLimit() != 0
            ? ScrambleOtpProject(plain, NewOtpProjectKey(), FileVersion(), ProjectScramble())
            : plain;
    std::string error;
    if (!WriteFileAtomically(
            target, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
            error)) {
        return failed();
    }
    return true;
}

}  // namespace qk
