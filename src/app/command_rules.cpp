/*
 * Turns the burner's family, burn mode and instrument kind into plain decisions for the window:
 * which operation buttons and menu items are enabled or checked, where Open and Save send a path,
 * which extensions the dialogs offer and what a burn-mode change needs. Every function here
 * depends only on its arguments, with two exceptions. CAutoReload keeps the watched path, its
 * last-write time and a reentrancy flag between timer ticks. FileWriteTime reads the file system,
 * and its 0-for-failure result matches the 0-means-unknown rule of CAutoReload::Tick.
 */
#include "app/command_rules.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/strings.h"
#include "formats/code_file.h"

namespace qk {
namespace {

// An empty part never matches, so an unset suffix or token cannot make every path match.
bool Contains(const std::string& text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

// The suffix is searched with its leading dot anywhere in the path, not only at the end; with the
// default suffixes "a.qkf" contains both ".qkf" and ".qk", which is why RouteOpen tests FLASH
// before OTP.
bool ContainsSuffix(const std::string& path, const std::string& suffix) {
    return !suffix.empty() && path.find("." + suffix) != std::string::npos;
}

}  // namespace

COperationEnables EnableOperationsRule(bool enable, uint8_t family, int burnMode,
                                       std::string_view deviceKind) {
    COperationEnables out;
    // Settings stay disabled in Production Mode even when enable is true.
    out.settings = enable && burnMode != kModeProduction;
    out.download = enable;
    // For an OTP burner outside Service Mode, read is left empty, so the Read button keeps
    // whatever state it had.
    if (!(family == kFamilyOtp && burnMode != kModeService)) out.read = enable;
    // The emulator probe programs with any family; the production programmer programs with
    // every family except RISC-V, whose WR path has no online programming.
    out.program = enable && !(family == kFamilyRsicv && deviceKind != kKindEmul);
    return out;
}

// Builds one entry per item in a fixed order; FindMenuState looks entries up by id, so the order
// matters only to a caller that walks the list.
std::vector<CMenuItemState> MenuStates(const CMenuInputs& in) {
    const bool emul = in.deviceKind == kKindEmul;
    const bool production = in.burnMode == kModeProduction;
    const bool rd = in.burnMode == kModeRnD;
    const uint8_t f = in.family;
    const CFamilyMenuFlags& fl = in.flags;
    std::vector<CMenuItemState> s;
    auto add = [&s](int id, std::optional<bool> enabled, bool checked, std::string text = {}) {
        s.push_back(CMenuItemState{id, enabled, checked, std::move(text)});
    };

    add(menu::kSaveFile, !production, false);
    add(menu::kUpdateFirmware, !in.updating, false);
    add(menu::kChinese, true, in.langId == kLangChinese);
    add(menu::kEnglish, true, in.langId == kLangEnglish);
    add(menu::kRdMode, true, rd);
    add(menu::kProductionMode, true, production);

    // ISP mode is offered by FLASH only when the chip has ISP_V02, always by ARM, and never by the
    // other families.
    if (f == kFamilyFlash)
        add(menu::kIspMode, fl.ispV02, in.burnMode == kModeIsp);
    else if (f == kFamilyArm)
        add(menu::kIspMode, true, in.burnMode == kModeIsp);
    else
        add(menu::kIspMode, false, false);

    if (f == kFamilyArm && fl.externEnable)
        add(menu::kExternFlash, true, in.burnMode == kModeExternFlash);
    else
        add(menu::kExternFlash, false, false);

    if (f == kFamilyOtp || f == kFamilyMtp)
        add(menu::kServiceMode, true, in.burnMode == kModeService);
    else
        add(menu::kServiceMode, false, false);

    // FLASH with the emulator probe enables erase and blank in Production Mode, and in R&D Mode
    // unless the series is 3; ISP and the other modes leave them disabled. ARM enables them with
    // the emulator probe in every mode.
    bool eraseBlank = false;
    if (f == kFamilyFlash) eraseBlank = emul && (production || (rd && fl.series != 3));
    if (f == kFamilyArm) eraseBlank = emul;
    add(menu::kErase, eraseBlank, false);
    add(menu::kBlank, eraseBlank, false);

    // The label is replaced only for FLASH and ARM; the other families disable the item and keep
    // its text.
    if (f == kFamilyFlash)
        add(menu::kProgram, emul && (production || rd), false, Pick(text::kMenuProgram, in.langId));
    else if (f == kFamilyArm)
        add(menu::kProgram, emul, false, Pick(text::kMenuProgramVerify, in.langId));
    else
        add(menu::kProgram, false, false);

    add(menu::kVerify, f == kFamilyFlash && emul && (production || rd), false);

    // One menu id carries three labels by family (auto, option bytes, OTP test), and it is enabled
    // only with the emulator probe.
    if (f == kFamilyFlash)
        add(menu::kOptionBytes, emul, false, Pick(text::kMenuAuto, in.langId));
    else if (f == kFamilyArm)
        add(menu::kOptionBytes, emul, false, Pick(text::kMenuOptionBytes, in.langId));
    else if (f == kFamilyRsicv)
        add(menu::kOptionBytes, emul, false, Pick(text::kMenuOtpTest, in.langId));
    else
        add(menu::kOptionBytes, false, false);

    // Bit 0x20 of the mode flags checks the offline ISP firmware item, and Clear ISP needs that
    // bit clear, so Clear ISP is offered only while that firmware is off; clearState 2 checks
    // Clear ISP and 1 checks Clear password.
    if (f == kFamilyFlash) {
        add(menu::kOfflineIspFirmware, rd && fl.wndIapRp && (fl.cpuFlags & 0x01) == 0,
            (fl.modeFlags & 0x20) != 0);
        add(menu::kClearIsp,
            !production && (fl.modeFlags & 0x01) && (fl.serialFlags & 0x10) && fl.wndIapRp &&
                (fl.modeFlags & 0x20) == 0,
            fl.clearState == 2);
        add(menu::kClearPassword,
            !production && (fl.special602 || ((fl.modeFlags & 0x01) && (fl.serialFlags & 0x10))),
            fl.clearState == 1);
    } else {
        add(menu::kOfflineIspFirmware, false, false);
        add(menu::kClearIsp, false, false);
        // MTP always enables Clear password and checks it by bit 3 of the first option byte.
        if (f == kFamilyMtp)
            add(menu::kClearPassword, true, fl.optionFlagBit3);
        else
            add(menu::kClearPassword, false, false);
    }

    // MTP disables EEPROM editing for models whose name contains "ZA101".
    if (f == kFamilyFlash)
        add(menu::kEditEeprom, fl.hasData, false);
    else if (f == kFamilyMtp)
        add(menu::kEditEeprom, fl.hasEeprom && !Contains(in.chipModel, "ZA101"), false);
    else
        add(menu::kEditEeprom, false, false);

    add(menu::kEditCode,
        (f == kFamilyFlash || f == kFamilyOtp || f == kFamilyArm || f == kFamilyMtp) && !production,
        false);

    // ARM and RISC-V give std::nullopt, leaving Reset config as it was; Quality below is always
    // disabled.
    if (f == kFamilyFlash || f == kFamilyOtp || f == kFamilyMtp)
        add(menu::kResetConfig, !production, false);
    else
        add(menu::kResetConfig, std::nullopt, false);

    add(menu::kQuality, false, false);
    add(menu::kMassModeAfterLoad, true, in.massModeAfterLoad);
    add(menu::kAutoLoad, true, in.autoLoad);
    add(menu::kProgramExternFlash, f == kFamilyArm && emul && fl.externEnable, false);
    return s;
}

bool EnabledBesideAWorker(int menuId) {
    switch (menuId) {
        case menu::kChinese:
        case menu::kEnglish:
        case menu::kViewHelp:
        case menu::kAbout:
        case menu::kCheckForUpdates:
        case menu::kPinAssignment:
        case menu::kMassModeAfterLoad:
        case menu::kAutoLoad:
            return true;
        default:
            return false;
    }
}

const CMenuItemState* FindMenuState(const std::vector<CMenuItemState>& states, int id) {
    for (const CMenuItemState& state : states)
        if (state.id == id) return &state;
    return nullptr;
}

// Code-file tests come first, so "x.bin.rvx" loads as code. With the default suffixes OTP and MTP
// are both "qk", so the OTP test takes those files and MtpProject is reached only when the MTP
// suffix differs.
OpenRoute RouteOpen(const std::string& path, const CProjectSuffixes& suffixes) {
    if (Contains(path, ".hex") || Contains(path, ".bin")) return OpenRoute::LoadCode;
    if (HasElfOrSRecordExtension(path)) return OpenRoute::LoadCode;
    if (ContainsSuffix(path, suffixes.flash)) return OpenRoute::FlashProject;
    if (ContainsSuffix(path, suffixes.arm)) return OpenRoute::ArmProject;
    if (ContainsSuffix(path, suffixes.otp)) return OpenRoute::OtpProject;
    if (ContainsSuffix(path, suffixes.rsicv)) return OpenRoute::RsicvProject;
    if (ContainsSuffix(path, suffixes.mtp)) return OpenRoute::MtpProject;
    return OpenRoute::CurrentProject;
}

// Starts from the code-file extensions and appends each non-empty project suffix not yet present,
// so the default "qk" shared by OTP and MTP appears once.
std::vector<std::string> OpenExtensions(const CProjectSuffixes& suffixes) {
    std::vector<std::string> out = CodeFileExtensions();
    for (const std::string* s :
         {&suffixes.arm, &suffixes.flash, &suffixes.mtp, &suffixes.otp, &suffixes.rsicv}) {
        if (!s->empty() && std::find(out.begin(), out.end(), *s) == out.end()) out.push_back(*s);
    }
    return out;
}

// Any ".hex" in the path wins over ".bin". OTP and MTP send ".bin" to their own BIN export, and
// every other family saves it as code. Any other path is saved as a project.
SaveRoute RouteSave(const std::string& path, uint8_t family) {
    if (Contains(path, ".hex")) return SaveRoute::SaveCode;
    if (Contains(path, ".bin"))
        return (family == kFamilyOtp || family == kFamilyMtp) ? SaveRoute::BinExport
                                                              : SaveRoute::SaveCode;
    return SaveRoute::SaveProject;
}

std::string FamilySuffix(const CProjectSuffixes& suffixes, uint8_t family) {
    switch (family) {
        case kFamilyFlash:
            return suffixes.flash;
        case kFamilyOtp:
            return suffixes.otp;
        case kFamilyArm:
            return suffixes.arm;
        case kFamilyMtp:
            return suffixes.mtp;
        case kFamilyRsicv:
            return suffixes.rsicv;
        default:
            return {};
    }
}

std::vector<std::string> SaveExtensions(const CProjectSuffixes& suffixes, uint8_t family) {
    // RISC-V offers no "hex"; for an unknown family the first entry is the empty suffix.
    if (family == kFamilyRsicv) return {suffixes.rsicv, "bin"};
    return {FamilySuffix(suffixes, family), "hex", "bin"};
}

// The check depends on family and mode. Read and program stay empty (keep their state) unless a
// case below sets them. An unknown family gets no check and an empty read.
CBurnModePlan PlanBurnMode(uint8_t family, int burnMode, std::string_view deviceKind) {
    CBurnModePlan plan;
    const bool production = burnMode == kModeProduction;
    plan.operationsEnabled = !production;
    plan.settingsAndSave = !production;
    plan.maskDisplay = production;
    plan.toolDebugging = burnMode == kModeService;
    switch (family) {
        case kFamilyFlash:
            if (burnMode == kModeRnD || burnMode == kModeIsp) plan.check = ModeCheck::FlashPassword;
            plan.read = true;
            break;
        case kFamilyOtp:
            if (burnMode == kModeRnD) plan.check = ModeCheck::OtpPassword;
            if (burnMode == kModeService) plan.check = ModeCheck::OtpService;
            // OTP enables Read only in Service Mode and disables it in every other mode.
            plan.read = burnMode == kModeService;
            break;
        case kFamilyArm:
            // ARM asks its password for every mode whose value lies between kModeRnD and kModeIsp
            // inclusive.
            if (burnMode >= kModeRnD && burnMode <= kModeIsp) plan.check = ModeCheck::ArmPassword;
            plan.read = true;
            break;
        case kFamilyMtp:
            if (burnMode == kModeRnD) plan.check = ModeCheck::MtpPassword;
            if (burnMode == kModeService) plan.check = ModeCheck::MtpService;
            plan.read = true;
            break;
        case kFamilyRsicv:
            if (burnMode == kModeRnD) plan.check = ModeCheck::ArmPassword;
            // RISC-V enables Program only with the emulator probe, matching EnableOperationsRule.
            plan.program = deviceKind == kKindEmul;
            plan.read = true;
            break;
        default:
            break;
    }
    return plan;
}

void CAutoReload::Remember(const std::string& path, int64_t writeTime) {
    path_ = path;
    writeTime_ = writeTime;
}

// Clearing the path makes Tick return false at once until Remember is called again.
void CAutoReload::Forget() {
    path_.clear();
    writeTime_ = 0;
}

// Errors are reported through ec instead of an exception, so a missing file gives 0; a real time
// stamp whose count is exactly 0 is moved to 1 so that 0 keeps meaning unknown.
int64_t FileWriteTime(const std::string& path) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return 0;
    int64_t ticks = time.time_since_epoch().count();
    return ticks == 0 ? 1 : ticks;
}

// Compares the display width with fixed fractions of the log width using integer division. With
// logWidth 500: 1400 > 1300 gives 48, 1000 > 900 gives 32, 500 >= 500 gives 16, 400 > 300 gives 8,
// and 300 gives 4.
int DisplayLineWidth(int logWidth, int displayWidth) {
    const int l = logWidth;
    const int m = displayWidth;
    if (m > l * 13 / 5) return 48;
    if (m > l * 9 / 5) return 32;
    if (m >= l) return 16;
    if (m > l * 3 / 5) return 8;
    return 4;
}

}  // namespace qk
