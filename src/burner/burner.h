#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "burner/device_link.h"
#include "burner/main_window.h"
#include "burner/profile_store.h"
#include "burner/usb_package.h"
#include "formats/ini_file.h"

namespace qk {

class CPFile;

// Family codes (a family's position in "Mcu.ini" section "SERIES").
inline constexpr uint8_t kFamilyFlash = 0;
inline constexpr uint8_t kFamilyOtp = 1;
inline constexpr uint8_t kFamilyArm = 2;
inline constexpr uint8_t kFamilyMtp = 3;
inline constexpr uint8_t kFamilyRsicv = 4;
inline constexpr uint8_t kFamilyNone = 255;
// "Choice" codes of the alternative algorithms.
inline constexpr uint8_t kChoiceMtp = 5;
inline constexpr uint8_t kChoiceOtpAlternative = 6;

// Burn modes as the "Burning mode" menu sets them.
inline constexpr int32_t kModeProduction = -1;
inline constexpr int32_t kModeRnD = 0;
inline constexpr int32_t kModeExternFlash = 1;
inline constexpr int32_t kModeIsp = 2;
inline constexpr int32_t kModeService = 3;
// The name of a burn mode as qkprog's --mode takes it and the production record shows it.
const char* BurnModeName(int32_t mode);

inline constexpr uint16_t kLangChinese = 2052;

// What loading a code file came to. `Cancelled` means the user stopped it in a prompt before
// anything was changed: the main window takes no further action and reports no failure.
enum class LoadResult { Failed, Loaded, Cancelled };
inline constexpr uint32_t kOpenTimeoutMs = 1000;

// One entry of the instrument list as a burner may extend it (serial ports of ARM/RISC-V).
struct PortEntry {
    std::string name;
    std::string path;
};

// What every burner is built with: the device link to talk through, the window to report to,
// the profile, the language and the instrument kind (profile "Settings"/"Device": 1 WR, 0 EMUL).
struct BurnerContext {
    std::shared_ptr<CDeviceLink> link;
    IMainWindow* window = nullptr;
    IProfileStore* profile = nullptr;
    uint16_t langId = kLangChinese;
    int32_t deviceIndex = 1;
    // How the burner waits between steps; empty means a real sleep. Tests pass a clock of
    // their own so waits cost no time.
    std::function<void(uint32_t ms)> wait;
};

// The abstract burner: everything about the chip being worked on and every operation the main
// window offers. Slots 0-36 below, in order; families add their own after them.
class CBurner {
public:
    explicit CBurner(const BurnerContext& context);
    virtual ~CBurner();
    CBurner(const CBurner&) = delete;
    CBurner& operator=(const CBurner&) = delete;

    virtual bool Connect();                                                                // 0
    virtual bool Disconnect();                                                             // 1
    virtual std::string GetFirmwareVersion();                                              // 2
    virtual bool GetDeviceUid(std::string& uid);                                           // 3
    virtual bool FinishDownload();                                                         // 4
    virtual bool SelectFamily(uint8_t code);                                               // 5
    virtual bool GoOnline();                                                               // 6
    virtual bool GoOffline();                                                              // 7
    virtual bool CheckConnection(const std::function<bool()>& routine);                    // 8
    virtual void OnDeviceChange(std::vector<PortEntry>& ports) = 0;                        // 9
    virtual bool AutoProgram() = 0;                                                        // 10
    virtual bool Read(int32_t start, std::span<uint8_t> buffer, int32_t size) = 0;         // 11
    virtual bool Erase() = 0;                                                              // 12
    virtual bool BlankCheck() = 0;                                                         // 13
    virtual bool Program() = 0;                                                            // 14
    virtual bool Verify() = 0;                                                             // 15
    virtual bool Download() = 0;                                                           // 16
    virtual bool RunTest();                                                                // 17
    virtual bool UpdateFirmware(const std::string& firmwareFolder);                        // 18
    virtual bool LoadProject(const std::string& path) = 0;                                 // 19
    virtual bool SaveProject(const std::string& path) = 0;                                 // 20
    virtual LoadResult LoadCode(const std::string& path) = 0;                              // 21
    virtual bool SaveCode(const std::string& path, int32_t flag) = 0;                      // 22
    virtual bool LoadDevice(const std::string& descriptionFolder, bool full) = 0;          // 23
    virtual uint32_t GetRomSize();                                                         // 24
    virtual bool ShowSettings() = 0;                                                       // 25
    virtual void SetupMainWindow() = 0;                                                    // 26
    virtual void RefreshDisplay() = 0;                                                     // 27
    virtual void UpdateChecksums();                                                        // 28
    virtual void EditCode(int dataWidth);                                                  // 29
    virtual void EditEeprom();                                                             // 30
    virtual void ApplyModeRestrictions();                                                  // 31
    virtual bool OptionBytes(uint32_t address, std::span<uint8_t> buffer, int32_t value);  // 32
    virtual bool ResetConfig(bool clearAll) = 0;                                           // 33
    virtual bool SetBurnMode(int32_t mode, int32_t value);                                 // 34
    virtual void ToggleOptionFlag();                                                       // 35
    virtual bool SelectImportRegions(std::span<uint8_t> flags, const std::string& title,
                                     uint32_t unit, uint32_t unitsPerRegion,
                                     bool& keepOldData);  // 36

    // The "Choice" code: the family code, except where a family selects an alternative.
    virtual uint8_t ChoiceCode() const { return family; }

    // The path of the instrument selected in the main window's list (empty: none selected).
    // The main window either sets it after every change of the list, or hands in a source that
    // `Connect` asks each time (the list changes while an instrument restarts).
    void SetDevicePath(const std::string& path);
    void SetDevicePathSource(std::function<std::string()> source);
    std::string DevicePath() const;
    // Waits through the context's wait function; the link's wait meter counts it.
    void Wait(uint32_t ms) const;
    // Sets deviceIndex and the matching deviceKind ("WR" for nonzero, else "EMUL").
    void SetDeviceIndex(int32_t index);
    // USB vendor id of deviceKind; 0 for an unknown kind.
    uint16_t VendorId() const;

    // Log helpers over hwndMain; quiet when no window is attached.
    void LogPrintf(bool timeStamp, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogText(bool timeStamp, const std::string& text);
    // Reads a code file through `file` (CPFile::Read) with what the reader reports going to the
    // log. A read that fails logs its reason as well - the file cannot be opened, a line is
    // broken, the file was cut short before its end record - naming the line where there is one.
    uint32_t ReadCodeFile(CPFile& file, uint8_t* buffer, const std::string& path, bool extended,
                          uint32_t base);
    CUsbPackage& Pack() { return *m_pack; }
    CDeviceLink& Link() { return *link_; }

    IMainWindow* hwndMain = nullptr;
    int32_t codeSize = 0;
    std::string chipName;
    std::string deviceKind;
    int32_t deviceIndex = 1;
    uint8_t family = kFamilyNone;
    int32_t burnMode = kModeProduction;
    std::unique_ptr<CUsbPackage> m_pack;
    CIniFile iniFile;  // description-file reader, opened by the family
    uint16_t langId = kLangChinese;
    // The top of the progress range the last firmware update set: 110 % of the image it chose
    // from the boot loader's text; 0 until an update got that far.
    int updateProgressEnd = 0;

protected:
    // The caption of the region chooser's "keep old data" box; empty: the chooser has none.
    virtual std::string KeepOldDataCaption() const { return {}; }

    std::shared_ptr<CDeviceLink> link_;
    IProfileStore* profile_ = nullptr;

private:
    mutable std::mutex pathMutex_;
    std::function<std::string()> pathSource_;
    std::function<void(uint32_t)> wait_;
};

// Values of "setting.ini" the connect-and-check routine needs.
struct ConnectCheckConfig {
    bool checkFirmware = true;                      // "CheckFmVer"
    std::vector<std::string> firmwareVersionsWr;    // "FmVer"
    std::vector<std::string> firmwareVersionsEmul;  // "EmulVer"
};

// The main window's connect-and-check routine run before every device operation: open the
// instrument, refuse one in its boot loader or with an unlisted firmware or of the other kind,
// then select the family.
bool ConnectAndCheck(CBurner& burner, const ConnectCheckConfig& config);

// Makes the burner of a family code. Families register their creator once at start; a code
// without a creator is refused with a message.
class CBurnerFactory {
public:
    using Creator = std::function<std::unique_ptr<CBurner>(const BurnerContext&)>;

    static void Register(uint8_t code, Creator creator);
    static void Unregister(uint8_t code);
    static bool IsRegistered(uint8_t code);
    // Null with `message` set when the code has no burner.
    static std::unique_ptr<CBurner> Create(uint8_t code, const BurnerContext& context,
                                           std::string& message);
};

}  // namespace qk
