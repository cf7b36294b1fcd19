/*
 * Sets up the OTP burner: construction and factory registration, logging and result helpers, and
 * description loading. LoadDevice sets the folder and calls LoadDescriptionFile, which builds the
 * description path that ReloadDescription later reuses. ResetConfig clears the images, then
 * reloads the description before blanking the code. Checksum and identity pick the MTP or OTP
 * routine from isMtp.
 */
#include "otp/otp_burner.h"

#include <cstdarg>

#include "burner/log_buffer.h"
#include "formats/program_folder.h"
#include "otp/otp_checksums.h"
#include "otp/otp_description.h"
#include "otp/otp_texts.h"

namespace qk {

// The burner starts in R&D mode and reads descriptions from the "DEV" folder beside the program.
COtpBurner::COtpBurner(const BurnerContext& context) : CBurner(context) {
    family = kFamilyOtp;
    burnMode = kModeRnD;
    descriptionFolder = ProgramFolder() / "DEV";
    // The typed pointer is taken before ownership moves to m_pack; it stays valid for as long as
    // m_pack holds the pack.
    auto pack = std::make_unique<COtpUsbPack>(*link_);
    pack_ = pack.get();
    m_pack = std::move(pack);
}

COtpBurner::~COtpBurner() = default;

void COtpBurner::RegisterFactory() {
    CBurnerFactory::Register(kFamilyOtp, [](const BurnerContext& context) {
        return std::unique_ptr<CBurner>(std::make_unique<COtpBurner>(context));
    });
}

void COtpBurner::Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    LogText(true, text);
}

void COtpBurner::Fail() {
    if (hwndMain != nullptr) hwndMain->SetResult(ResultKind::Fail);
}

void COtpBurner::Result(bool ok) {
    if (hwndMain != nullptr) hwndMain->SetResult(ok ? ResultKind::Pass : ResultKind::Fail);
}

void COtpBurner::OnDeviceChange(std::vector<PortEntry>&) {}

// The MTP flag takes precedence over isZc103; with neither set, the family code is returned.
uint8_t COtpBurner::ChoiceCode() const {
    if (isMtp) return kChoiceMtp;
    return isZc103 ? kChoiceOtpAlternative : family;
}

void COtpBurner::LoadDescriptionFile(bool full) {
    descriptionPath = OtpDescriptionPath(descriptionFolder, isMtp, chipName);
    CIniFile ini;
    OpenDescription(ini);
    OtpDescriptionLimits limits;
    LoadOtpDescription(ini, chipName, full, *this, *this, limits);
    ReportOtpLimits(limits, langId, [this](const std::string& text) { LogText(true, text); });
    // codeSize is recomputed because CodeWords depends on the description just loaded.
    codeSize = static_cast<int32_t>(CodeWords());
}

void COtpBurner::OpenDescription(CIniFile& ini) const {
    // A chip name that is not a plain file name never reaches the file system: its description
    // is empty and every key takes its default.
    const bool plain = !chipName.empty() &&
                       chipName.find_first_of("/\\") == std::string::npos && chipName != "." &&
                       chipName != "..";
    if (plain) {
        // A plain name reads the file at descriptionPath.
        ini.SetPath(descriptionPath.string());
    } else {
        ini.OpenText(std::string());
    }
}

bool COtpBurner::LoadDevice(const std::string& folder, bool full) {
    // An empty folder keeps the current description folder.
    if (!folder.empty()) descriptionFolder = folder;
    LoadDescriptionFile(full);
    return true;
}

bool COtpBurner::ReloadDescription() {
    OtpDescriptionLimits limits;
    // Uses the path set by the last LoadDescriptionFile. On failure, a missing-configuration
    // message is logged.
    if (!ReloadOtpDescription(descriptionPath, *this, *this, limits)) {
        LogText(true, Pick(otext::kConfigMissing, langId));
        return false;
    }
    ReportOtpLimits(limits, langId, [this](const std::string& text) { LogText(true, text); });
    return true;
}

bool COtpBurner::LoadCif() {
    return LoadOtpCif(OtpCifPath(descriptionFolder, isMtp, chipName), cifImage);
}

// clearAll is ignored. The description is reloaded before blanking because the word count and
// Blank() come from it.
bool COtpBurner::ResetConfig(bool) {
    std::fill(CODE.begin(), CODE.end(), 0);
    HEAD.fill(0);
    RolCode.fill(0);
    optionAddr.fill(0);
    LoadDevice(std::string(), true);
    for (size_t n = 0; n < CodeWords(); ++n) SetWord(n, Blank());
    RefreshDisplay();
    return true;
}

bool COtpBurner::SetBurnMode(int32_t mode, int32_t) {
    // An unknown mode is refused and leaves both the mode and the profile unchanged; the second
    // argument is ignored.
    if (mode != kModeProduction && mode != kModeRnD && mode != kModeService) return false;
    burnMode = mode;
    if (profile_ != nullptr) profile_->SetInt("Settings", "Mode", mode);
    return true;
}

// XOR flips the option flag on every call.
void COtpBurner::ToggleOptionFlag() { HEAD[head::kFlags] ^= head::kFlagOption; }

// The language comes with the burner's context (the window's language, which may differ from the
// profile's for one run of the command line).
void COtpBurner::SetupMainWindow() {
    if (hwndMain == nullptr) return;
    // The address, size and data-width controls are emptied and disabled.
    for (const int id : {ctl::kDisplayAddress, ctl::kDisplaySize, ctl::kDataWidth}) {
        hwndMain->SetControlText(id, std::string());
        hwndMain->EnableControl(id, false);
    }
}

void COtpBurner::RefreshDisplay() {
    ShowCode();
    BuildInfoText();
    if (hwndMain == nullptr) return;
    // Status panes 2 and 3 are cleared on every refresh.
    hwndMain->SetStatusPane(2, std::string());
    hwndMain->SetStatusPane(3, std::string());
}

uint16_t COtpBurner::Identity() { return isMtp ? MtpIdentity(*this, *this) : OtpIdentity(*this); }

uint16_t COtpBurner::CheckSum() {
    // The checksum is computed over the identity, so the identity is always computed first.
    const uint16_t identity = Identity();
    return isMtp ? MtpCheckSum(*this, identity) : OtpCheckSum(*this, identity);
}

uint16_t COtpBurner::CodeCrc() const { return OtpCodeCrc(*this); }

}  // namespace qk
