/*
 * Builds the family hooks for OTP and MTP chips. Each hook receives a generic CBurner and acts
 * only when a dynamic cast finds the OTP or MTP burner type. Otherwise it returns false, nothing,
 * a default width of 16, or empty flags. Project identification reads and decodes a project file,
 * then maps its stored chip name onto the models listed in the chip catalogue.
 */
#include <algorithm>
#include <vector>

#include "app/families.h"
#include "formats/atomic_file.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"

namespace qk {
namespace {

COtpBurner* AsOtp(CBurner& burner) { return dynamic_cast<COtpBurner*>(&burner); }

// Flattens the catalogue into one list in family, series, model order; duplicates are kept.
std::vector<std::string> Models(const CChipList& chips) {
    std::vector<std::string> models;
    for (const CChipFamily& family : chips.families()) {
        for (const CChipSeries& series : family.series) {
            models.insert(models.end(), series.models.begin(), series.models.end());
        }
    }
    return models;
}

bool IdentifyProject(const IProfileStore& profile, const CChipList& chips, const std::string& path,
                     uint16_t lang, std::string& model, std::string& message) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error, kOtpMaxProjectFile)) {
        message = error;
        return false;
    }
    const OtpProjectScramble scramble = ReadOtpProjectScramble(&profile);
    std::vector<uint8_t> plain;
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
    if (!DecodeOtpProject(file, scramble, plain, lang, message)) return false;
    const std::string name = OtpProjectChipName(plain);
    // An empty chip name stays empty and is not matched against the catalogue; the result is still
    // true because the file decoded.
    model = name.empty() ? name : RecoverOtpModel(name, Models(chips));
    return true;
}

}  // namespace

CFamilyHooks OtpHooks() {
    CFamilyHooks hooks;
    hooks.IdentifyProject = &IdentifyProject;
    hooks.SetCatalogue = [](CBurner& b, const CChipList& chips) {
        if (COtpBurner* otp = AsOtp(b)) otp->catalogue = Models(chips);
    };
    hooks.ExportBin = [](CBurner& b, const std::string& path) {
        COtpBurner* otp = AsOtp(b);
        return otp != nullptr && otp->ExportBin(path);
    };
    hooks.ReadStatistics = [](CBurner& b) {
        COtpBurner* otp = AsOtp(b);
        return otp != nullptr && otp->ReadStatistics();
    };
    hooks.CheckMode = [](CBurner& b, ModeCheck check) {
        COtpBurner* otp = AsOtp(b);
        if (otp == nullptr) return false;
        // Both password checks use the project password and both service checks use the service
        // code; any other check returns false.
        if (check == ModeCheck::OtpPassword || check == ModeCheck::MtpPassword) {
            return otp->CheckProjectPassword();
        }
        return (check == ModeCheck::OtpService || check == ModeCheck::MtpService) &&
               otp->CheckServiceCode();
    };
    hooks.DataWidth = [](CBurner& b) {
        COtpBurner* otp = AsOtp(b);
        return otp != nullptr ? static_cast<int>(otp->DataWidth()) : 16;
    };
    hooks.MenuFlags = [](CBurner& b) {
        CFamilyMenuFlags flags;
        // Only an MTP burner fills these flags; any other burner gets the defaults.
        if (auto* mtp = dynamic_cast<CMtpBurner*>(&b)) {
            flags.optionFlagBit3 = (mtp->Flags() & head::kFlagOption) != 0;
            flags.hasEeprom = mtp->HasUserEeprom();
        }
        return flags;
    };
    hooks.MenuCommand = [](CBurner& b, int menuId) {
        // Only the clear-password menu item is handled, and only on an MTP burner, where it
        // toggles the option flag.
        if (menuId != menu::kClearPassword) return;
        if (auto* mtp = dynamic_cast<CMtpBurner*>(&b)) mtp->ToggleOptionFlag();
    };
    return hooks;
}

}  // namespace qk
