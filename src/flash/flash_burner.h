#pragma once

// CFlashBurner: the burner of the FLASH family (8051-class flash parts). It owns the project
// images (FlashImages), the chip facts of the description (FlashChipParams) and a CFlashUsbPack.
// Slots 37 on are the family's own operations; the online ones choose the WR (high-level
// commands) or the EMUL (step by step) form by deviceKind.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "burner/burner.h"
#include "flash/flash_description.h"
#include "flash/flash_option_keeper.h"
#include "flash/flash_project.h"
#include "flash/flash_usb_pack.h"
#include "flash/program_info.h"
#include "formats/ini_file.h"

namespace qk {

// Main-window operation codes the FLASH family looks at.
inline constexpr int kOperationDownload = 2;
inline constexpr int kOperationAutoProgram = 9;

// Instrument storage map of a downloaded project, relative to the project base.
namespace fstore {
inline constexpr uint32_t kProgramInfo = 0x18000;
inline constexpr uint32_t kDataImage = 0x1A000;
inline constexpr uint32_t kCountTable = 0x1CC00;
inline constexpr uint32_t kIdTable = 0x1D000;
inline constexpr uint32_t kOptionImage = 0x1E000;
inline constexpr uint32_t kCodeImage = 0x20000;
inline constexpr uint32_t kIspFirmware = 0x30000;
inline constexpr uint32_t kSlotSize = 0x40000;
inline constexpr uint32_t kCountTableSize = 1024;
inline constexpr uint32_t kIdTableSize = 4096;
// Instrument EEPROM.
inline constexpr uint16_t kEepromInfo = 0;
inline constexpr uint16_t kEepromSettings = 96;
inline constexpr uint16_t kEepromCodeEnd = 243;
}  // namespace fstore

class CFlashBurner : public CBurner, public FlashImages, public FlashChipParams {
public:
    explicit CFlashBurner(const BurnerContext& context);
    ~CFlashBurner() override;

    // Registers the FLASH creator for family code 0 with the burner factory.
    static void RegisterFactory();

    // Public slots.
    void OnDeviceChange(std::vector<PortEntry>& ports) override;
    bool AutoProgram() override;
    bool Read(int32_t start, std::span<uint8_t> buffer, int32_t size) override;
    bool Erase() override;
    bool BlankCheck() override;
    bool Program() override;
    bool Verify() override;
    bool Download() override;
    bool LoadProject(const std::string& path) override;
    bool SaveProject(const std::string& path) override;
    LoadResult LoadCode(const std::string& path) override;
    bool SaveCode(const std::string& path, int32_t flag) override;
    bool LoadDevice(const std::string& descriptionFolder, bool full) override;
    // Where the descriptions are read from until the next LoadDevice with a folder (a project
    // opened into a burner that loaded none yet); empty: DEV below the program folder.
    void SetDescriptionFolder(const std::string& folder) { descriptionFolder_ = folder; }
    bool ShowSettings() override;
    void SetupMainWindow() override;
    void RefreshDisplay() override;
    void UpdateChecksums() override;
    void EditCode(int dataWidth) override;
    void EditEeprom() override;
    bool OptionBytes(uint32_t address, std::span<uint8_t> buffer, int32_t value) override;
    bool ResetConfig(bool clearAll) override;
    bool SetBurnMode(int32_t mode, int32_t reload) override;

    // Family slots.
    virtual void UpdateCrcInfo();                      // 37
    virtual void ShowCode();                           // 38
    virtual bool DownloadWr();                         // 39
    virtual bool DownloadEmul();                       // 40
    virtual bool ReadLimitTables();                    // 41
    virtual bool WriteProgramInfo();                   // 42
    virtual bool CheckInstrumentUid();                 // 43
    virtual bool WriteOptionImage();                   // 44
    virtual bool WriteCodeImage();                     // 45
    virtual bool WriteDataImage();                     // 46
    virtual bool WriteLimitTables();                   // 47
    virtual bool WriteInstrumentEeprom();              // 48
    virtual bool FinishDownloadWrStep();               // 49
    virtual bool EnterOnline();                        // 50
    virtual bool PowerControl(bool on);                // 51
    virtual bool WaitPowerDown(int attempts);          // 52
    virtual bool WaitPowerOn(int attempts);            // 53
    virtual bool EraseWr();                            // 54
    virtual bool VerifyWr();                           // 55
    virtual bool BlankCheckWr();                       // 56
    virtual bool ProgramWr();                          // 57
    virtual bool CheckProjectPassword();               // 58
    virtual bool AskProjectPassword(FlashPassword&);   // 59
    virtual void ToggleIspFirmware();                  // 60
    virtual void ToggleClearPassword();                // 61
    virtual int GetClearState() const;                 // 62
    virtual void ToggleClearIsp();                     // 63
    virtual bool EraseEmul();                          // 65
    virtual bool ProgramEmul();                        // 66
    virtual bool VerifyEmul();                         // 67
    virtual bool RewriteOptionEmul();                  // 68
    virtual bool BlankCheckEmul();                     // 69
    virtual bool LeaveAfterOperation(bool automatic);  // 70
    virtual bool ReleaseTarget();                      // 71
    virtual bool ProgramSerials();                     // 73
    virtual bool ReadChip();                           // 74
    virtual bool SaveAndClearOption();                 // 75
    virtual bool RestoreOption();                      // 76
    virtual bool AutoProgramSequence();                // 78
    virtual bool SelectEraseScope();                   // 79

    // Hooks of the main window's device worker.
    // Before erase, blank check, program, verify and the automatic program on a WR: makes sure
    // the instrument holds the current project (downloads it again when its stored parameter
    // block checksum differs).
    bool CheckStoredProject();
    // The end-of-operation step: stores the result and releases the target.
    void EndOperation(bool result, bool automatic);
    // The read-protection notice of a read-back; true once, then cleared.
    bool TakeReadProtectNotice();
    // The main window's current operation code (2 download, 9 automatic program ...).
    void SetOperation(int code) { operation = code; }

    // ISP-mode protection defaults for the current chip.
    void ApplyIspProtectionDefaults();
    // pvSectorMap from the code image: series 3 takes the PVFlagValue words, the others one bit
    // per 1 KiB sector that holds a nonzero byte.
    void RebuildProgramMap();

    CFlashUsbPack& FlashPack() { return *pack_; }
    bool IsWr() const { return deviceKind == "WR"; }

    std::string errorText;
    bool lastResult = false;
    int operation = -1;
    uint32_t storageBase = 0;
    bool readProtectNotice = false;
    // The code bytes the last read of the chip brought in; empty after a failed read.
    std::vector<uint8_t> readCode;
    std::array<uint8_t, fstore::kCountTableSize> downloadCountTable{};
    std::array<uint8_t, fstore::kIdTableSize> downloadIdTable{};
    CIniFile iniFile;

private:
    void Fail(const std::string& text) { errorText = text; }
    void Failf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs errorText when it holds something.
    void LogError();
    bool ConfirmIapEwp();
    // False (with its message) for a CODE area above the 64 KiB the instruments reach.
    bool CodeAreaFits();
    // Number of sector-map bytes that cover romSize (rounded up, at most 8).
    size_t MapBytes() const;
    // The sector map at `offset` of programInfo (erase or program/verify), cut to MapBytes().
    std::array<uint8_t, 8> SectorMap(size_t offset) const;
    std::array<uint8_t, 8> CodeEraseMap() const;
    bool RunStep(int step);
    bool ProgramDataPieces(bool option);
    bool ReadAreaPieces(uint8_t reg94, uint8_t reg95, std::vector<uint8_t>& out, bool option);
    bool WriteAndCheck(uint32_t address, const uint8_t* data, uint32_t length,
                       const char* writeFail, const char* readFail, const char* verifyFail);
    // The instrument UID into programInfo; false when the project is bound to other instruments.
    bool TakeInstrumentUid();
    // Clears (whole false) or sets the mark of a whole project in storage.
    bool WriteStoredMark(bool whole);
    // Bytes that are shown, kept or written back as the chip's or the instrument's are read
    // twice and count only when both answers agree: an answer damaged on its way fails the read
    // instead of passing for the bytes. `read` fills the buffer it is given (out.size() bytes).
    static bool ReadTwice(std::span<uint8_t> out, const std::function<bool(uint8_t*)>& read);
    // Piecewise reads of the chip, each piece read twice (WR: pointer and block read; EMUL: an
    // indirect read of at most 32 bytes).
    bool ReadWrPieces(uint16_t address, uint8_t* out, uint32_t length, uint8_t mode,
                      const char* modeFail, const char* readFail);
    bool ReadIndirectTwice(uint8_t reg94, uint8_t reg95, uint16_t address, std::span<uint8_t> out);
    bool PowerCheckControl(const std::array<uint8_t, 4>& control, uint16_t tckWord);
    // The option page an operation erases (EMUL Read/Verify, WR read): the chip it belongs to,
    // keeping it before the erase, reading and writing it on the connected chip.
    std::string ChipIdentity() const;
    void KeepOption();
    bool ReadOptionPage(FlashOptionPage& page);
    bool WriteOptionPage();
    // errorText becomes the message that the option page is not restored, naming its cause
    // (the text errorText held) after `failure`, the step that failed first (may be empty).
    void FailOptionNotRestored(const std::string& failure);
    // The connect that starts an operation: EnterOnline, then a page an earlier operation left
    // erased on this chip goes back before anything else.
    bool EnterOperation();
    bool RestoreKeptOption();
    // Target control 3, 100 ms, then `control`.
    void ReleaseSupply(uint8_t control);
    // settingsBlock bytes 0xFB-0xFF follow "Offline Program ISP Firmware" (modeFlags bit 5).
    void SyncIspFirmwareSettings();
    void StepCounter(std::array<uint8_t, 8>& counter, uint16_t step, bool up);
    void ShowText(const std::string& text);
    bool LoadAppAfterDownload() const;

    CFlashUsbPack* pack_ = nullptr;
    // The page of the current operation, and whether the chip's copy may be erased.
    FlashOptionPage savedOption_{};
    bool optionCleared_ = false;
    CFlashOptionKeeper optionKeeper_;
    // The main window's description folder; empty: DEV below the program folder.
    std::string descriptionFolder_;
};

}  // namespace qk
