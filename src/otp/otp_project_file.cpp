// Opening and saving OTP/MTP burn projects. A protected project is decoded in memory only.

#include <algorithm>
#include <cctype>
#include <string_view>

#include "formats/atomic_file.h"
#include "otp/otp_access_code.h"
#include "otp/otp_burner.h"
#include "otp/otp_description.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// Prefixes tried, in order, in front of a project's chip name to find the chip model.
constexpr std::string_view kModelPrefixes[] = {"QK", "ZSA", "ZC", "ZSB", "ZSC", ""};

bool PlainModelName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

}  // namespace

OtpProjectScramble COtpBurner::ProjectScramble() const {
    OtpProjectScramble scramble;
    if (profile_ != nullptr) {
        scramble.addend1 = static_cast<uint8_t>(
            profile_->GetInt("Settings", "OtpProjectAddend1", scramble.addend1));
        scramble.addend2 = static_cast<uint8_t>(
            profile_->GetInt("Settings", "OtpProjectAddend2", scramble.addend2));
    }
    return scramble;
}

std::string COtpBurner::ProjectSuffix() const {
    CIniFile settings((descriptionFolder / "setting.ini").string());
    std::string suffix = settings.GetString("SET", isMtp ? "Suffix_Mtp" : "Suffix_Otp", "qk");
    // The extension names a file type only; anything that could name a folder is not taken.
    if (!PlainModelName(suffix)) suffix = "qk";
    return suffix;
}

std::string COtpBurner::RecoverModel(const std::string& name) const {
    for (const std::string_view prefix : kModelPrefixes) {
        const std::string candidate = std::string(prefix) + name;
        if (!PlainModelName(candidate)) continue;
        std::error_code ec;
        if (std::filesystem::is_regular_file(
                OtpDescriptionPath(descriptionFolder, isMtp, candidate), ec)) {
            return candidate;
        }
    }
    return name;
}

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
    const auto failed = [this] {
        if (!isMtp) Fail();
        return false;
    };
    std::string bytes;
    std::string readError;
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
    if (plain.size() < head::kHalf) {
        LogText(true, Pick(otext::kReadHead, langId));
        return failed();
    }
    const std::string model = RecoverModel(OtpProjectChipName(plain));
    if (!PlainModelName(model) ||
        !std::filesystem::is_regular_file(OtpDescriptionPath(descriptionFolder, isMtp, model))) {
        LogText(true, Pick(otext::kConfigMissing, langId));
        return failed();
    }
    chipName = model;
    LoadDevice(std::string(), true);
    if (!ParseProjectBytes(plain)) return failed();
    // A project with a file password opens in Production Mode; leaving it needs the password.
    const bool password = std::any_of(filePassword.begin(), filePassword.end(),
                                      [](uint8_t b) { return b != 0; });
    if (password) burnMode = kModeProduction;
    RefreshDisplay();
    return true;
}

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
    // The project extension appears once, at the end.
    const std::string suffix = "." + ProjectSuffix();
    std::string target = path;
    for (size_t at = target.find(suffix); at != std::string::npos; at = target.find(suffix, at)) {
        target.erase(at, suffix.size());
    }
    target += suffix;
    const std::vector<uint8_t> plain = ProjectBytes();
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
