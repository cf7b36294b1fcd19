// The main window's enabling rules as plain functions of the state they depend on: which
// operation buttons are enabled, the state of every menu item, where Open and Save send a file
// and what a burn-mode change does. The window (GUI or terminal) applies the results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "burner/burner.h"

namespace qk {

// The burn-mode value that re-applies the burner's current mode.
inline constexpr int kModeReapply = 100;

// Instrument kind tokens.
inline constexpr std::string_view kKindWr = "WR";
inline constexpr std::string_view kKindEmul = "EMUL";

// Menu command ids (menu 32772).
namespace menu {
constexpr int kOpenFile = 32810;
constexpr int kSaveFile = 32811;
constexpr int kUpdateFirmware = 32813;
constexpr int kViewHelp = 32814;
constexpr int kChinese = 32815;
constexpr int kRdMode = 32839;
constexpr int kIspMode = 32840;
constexpr int kProductionMode = 32841;
constexpr int kExternFlash = 32842;
constexpr int kServiceMode = 32843;
constexpr int kOfflineIspFirmware = 32844;
constexpr int kClearPassword = 32845;
constexpr int kClearIsp = 32846;
constexpr int kErase = 32847;
constexpr int kBlank = 32848;
constexpr int kVerify = 32850;
constexpr int kOptionBytes = 32851;
constexpr int kProgram = 32852;
constexpr int kGetDeviceUid = 32853;
constexpr int kEditEeprom = 32855;
constexpr int kEditCode = 32856;
constexpr int kQuality = 32858;
constexpr int kEnglish = 32860;
constexpr int kResetConfig = 32864;
constexpr int kPinAssignment = 32887;
constexpr int kMassModeAfterLoad = 32894;
constexpr int kCheckForUpdates = 32910;
constexpr int kAutoLoad = 32912;
constexpr int kProgramExternFlash = 32913;
constexpr int kAbout = 32781;
}  // namespace menu

// System-menu items that Service Mode adds (item 9 after the separator 8) and the about item.
namespace sysmenu {
constexpr int kSeparator = 8;
constexpr int kToolDebugging = 9;
constexpr int kAbout = 16;
}  // namespace sysmenu

// Operation codes of the device worker.
namespace op {
constexpr uint8_t kErase = 0;
constexpr uint8_t kBlank = 1;
constexpr uint8_t kDownload = 2;
constexpr uint8_t kProgram = 3;
constexpr uint8_t kVerify = 4;
constexpr uint8_t kRead = 6;
constexpr uint8_t kOptionBytes = 7;
constexpr uint8_t kAutoProgram = 9;
constexpr uint8_t kGetUid = 10;
constexpr uint8_t kExternFlash = 12;
constexpr uint8_t kTestRun = 13;
// OTP and MTP: the instrument's programming statistics.
constexpr uint8_t kStatistics = 14;
}  // namespace op

// `EnableOperations`: the four operation buttons. `read` is empty when the button keeps its
// state (an OTP burner outside Service Mode).
struct COperationEnables {
    bool settings = false;
    bool download = false;
    bool program = false;
    std::optional<bool> read;
};
COperationEnables EnableOperationsRule(bool enable, uint8_t family, int burnMode,
                                       std::string_view deviceKind);

// What the menu rules need to know about the current burner. Each family fills its own part.
struct CFamilyMenuFlags {
    // FLASH (chip description and project state)
    bool ispV02 = false;
    int series = 0;
    uint8_t modeFlags = 0;
    uint8_t cpuFlags = 0;
    uint8_t serialFlags = 0;
    bool wndIapRp = false;
    bool special602 = false;
    bool hasData = false;
    int clearState = 0;  // GetClearState: 0 none, 1 clear password, 2 clear ISP
    // ARM
    bool externEnable = false;
    // MTP
    bool optionFlagBit3 = false;  // bit 3 of the first option byte
    bool hasEeprom = false;
};

struct CMenuInputs {
    uint8_t family = kFamilyNone;
    int burnMode = kModeProduction;
    std::string deviceKind;
    std::string chipModel;
    uint16_t langId = 2052;
    bool updating = false;
    bool autoLoad = false;
    bool massModeAfterLoad = true;
    CFamilyMenuFlags flags;
};

// One menu item as it is shown when its menu opens. `enabled` empty: the item keeps the state
// it last had; `text` empty: the item keeps its text.
struct CMenuItemState {
    int id = 0;
    std::optional<bool> enabled;
    bool checked = false;
    std::string text;
};

std::vector<CMenuItemState> MenuStates(const CMenuInputs& in);
// While a worker runs (device operation, download, firmware update) only these menu items stay
// usable: the language, help and the two load options. Every item that opens, saves, changes or
// starts something waits for the worker.
bool EnabledBesideAWorker(int menuId);
// The entry for `id` in `states`, or null.
const CMenuItemState* FindMenuState(const std::vector<CMenuItemState>& states, int id);

// Project-file extensions from "setting.ini".
struct CProjectSuffixes {
    std::string arm = "arx";
    std::string flash = "qkf";
    std::string otp = "qk";
    std::string mtp = "qk";
    std::string rsicv = "rvx";
};

enum class OpenRoute {
    LoadCode,        // ".hex" / ".bin", S-record, ELF: the current burner's LoadCode
    FlashProject,    // switch to FLASH, LoadProject
    ArmProject,      // switch to ARM, give it the description folder, LoadProject
    OtpProject,      // identify the OTP/MTP chip model from the file, LoadProject
    RsicvProject,    // switch to RISC-V, give it the description folder, LoadProject
    MtpProject,      // switch to MTP, LoadProject
    CurrentProject,  // LoadProject with the current burner
};

// The first matching test wins, in this order: ".hex" or ".bin", an S-record or ELF extension,
// then the FLASH, ARM, OTP, RISC-V and MTP project extensions. A test asks whether the path
// contains the text, so "x.hex.qkf" is code. Project extensions are matched with their dot so that
// a folder name holding the letters ("/work/qk-projects/a.rvx") does not send a file to another
// family.
OpenRoute RouteOpen(const std::string& path, const CProjectSuffixes& suffixes);

// Extensions the open dialog offers, each once: every code-file extension (every family loads
// HEX, BIN, S-record and ELF files) and the project suffixes.
std::vector<std::string> OpenExtensions(const CProjectSuffixes& suffixes);

enum class SaveRoute {
    SaveCode,     // SaveCode with the path and false
    BinExport,    // OTP/MTP BIN export of their code buffer
    SaveProject,  // SaveProject
};
SaveRoute RouteSave(const std::string& path, uint8_t family);

// Extensions the save dialog offers: the family's suffix, "hex", "bin" (RISC-V: suffix, "bin").
std::vector<std::string> SaveExtensions(const CProjectSuffixes& suffixes, uint8_t family);
// The project suffix of a family (empty for an unknown family).
std::string FamilySuffix(const CProjectSuffixes& suffixes, uint8_t family);

// The check a burn-mode change needs before it is accepted.
enum class ModeCheck {
    None,
    FlashPassword,  // FLASH project password
    OtpPassword,
    OtpService,
    MtpPassword,
    MtpService,
    ArmPassword,  // ARM burn-file password (also asked by RISC-V)
};

// What `ApplyBurnMode` does for one family and mode once the check passed.
struct CBurnModePlan {
    ModeCheck check = ModeCheck::None;
    // EnableOperations with this enable flag and keep-ready set.
    bool operationsEnabled = false;
    // "Read": empty keeps its state.
    std::optional<bool> read;
    // "Program": empty keeps its state (RISC-V sets it by the instrument kind).
    std::optional<bool> program;
    // "Settings" and "Save" follow this (enabled outside Production Mode).
    bool settingsAndSave = false;
    // The memory display shows every character as "*".
    bool maskDisplay = false;
    // Service Mode keeps the "Tool debugging" system-menu item; every other mode removes it.
    bool toolDebugging = false;
};
CBurnModePlan PlanBurnMode(uint8_t family, int burnMode, std::string_view deviceKind);

// The time-stamped automatic reload of the last code file (timer 1, every 5000 ms). The caller
// gives the file's last-write time (0 when unknown) and the reload action; a tick does nothing
// while a device operation runs, while a reload is under way (the reload may show a dialog whose
// message loop fires the timer again) or when the file did not change.
class CAutoReload {
public:
    // Remembers the file that was loaded and its last-write time.
    void Remember(const std::string& path, int64_t writeTime);
    void Forget();
    const std::string& path() const { return path_; }
    int64_t writeTime() const { return writeTime_; }
    bool active() const { return !path_.empty(); }

    // Returns true when `reload` ran.
    template <class TimeOf, class Reload>
    bool Tick(bool busy, TimeOf&& timeOf, Reload&& reload) {
        if (busy || !idle_ || path_.empty()) return false;
        int64_t now = timeOf(path_);
        if (writeTime_ == 0 || now == writeTime_ || now == 0) return false;
        idle_ = false;
        writeTime_ = now;
        reload(path_);
        idle_ = true;
        return true;
    }

private:
    std::string path_;
    int64_t writeTime_ = 0;
    bool idle_ = true;
};

// The last-write time of a file as a nonzero number, or 0 when the file cannot be read.
int64_t FileWriteTime(const std::string& path);

// Bytes per line of the memory display for the log width and the display width.
int DisplayLineWidth(int logWidth, int displayWidth);

}  // namespace qk
