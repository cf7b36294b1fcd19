#pragma once

// CArmBurner: the burner of the ARM (Cortex-M) family, family code 2. It owns the chip state of
// one ARM set-up (ArmImages, ArmChipParams) and a CArmUsbPack, and reaches the chip through the
// device link's target calls (SWD), the external QSPI flash through the same calls with access
// kind 2, and, in burn mode 2, the ISP flows that plug in through IArmIspFlows. CRsicvBurner
// derives from it: the slots from 37 on keep their order there.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arm/arm_chip_state.h"
#include "arm/arm_counter_keeper.h"
#include "arm/arm_project_file.h"
#include "arm/arm_settings.h"
#include "arm/arm_usb_pack.h"
#include "burner/burner.h"
#include "burner/burner_texts.h"

namespace qk {

class CArmBurner;

// Access kinds handed to the algorithm set-up.
inline constexpr uint8_t kArmAccessCode = 0;
inline constexpr uint8_t kArmAccessOption = 1;
inline constexpr uint8_t kArmAccessExtern = 2;
// EraseMcu kinds.
inline constexpr uint8_t kArmEraseSector = 0;
inline constexpr uint8_t kArmEraseWhole = 1;
// Chip access time-outs and sizes.
inline constexpr uint32_t kArmWriteBlock = 1024;
inline constexpr uint32_t kArmWriteCodeMs = 10000;
inline constexpr uint32_t kArmWriteOptionMs = 1000;
inline constexpr uint32_t kArmReadBlock = 64;
inline constexpr uint32_t kArmReadCodeMs = 2000;
inline constexpr uint32_t kArmReadOptionMs = 1000;
inline constexpr uint32_t kArmMaxReadSize = 0x200000;
inline constexpr uint32_t kArmOptionRegister = 0x4002201C;
// External flash.
inline constexpr uint32_t kArmJedecAddress = 0x2000F000;
inline constexpr uint32_t kArmExternEraseStep = 0x20000;
inline constexpr uint32_t kArmExternDialogBuffer = 0x200000;
inline constexpr size_t kArmReadHistory = 5;

// What burn mode 2 (ISP Mode) does instead of the SWD operations. By default the burner runs the
// ISP flows over the selected Port entry (serial port or the instrument's UART relay); a family
// or a test may put its own in place. It reports through the burner's window.
class IArmIspFlows {
public:
    virtual ~IArmIspFlows() = default;
    // The automatic programming run of burn mode 2.
    virtual bool AutoProgram(CArmBurner& burner) = 0;
    // Reads `size` bytes from `address` into the burner's read-back image.
    virtual bool Read(CArmBurner& burner, uint32_t address, uint32_t size) = 0;
};

class CArmBurner : public CBurner, public ArmImages, public ArmChipParams {
public:
    explicit CArmBurner(const BurnerContext& context);
    ~CArmBurner() override;

    // Registers the ARM creator for family code 2 with the burner factory.
    static void RegisterFactory();

    // Base slots.
    void OnDeviceChange(std::vector<PortEntry>& ports) override;
    bool AutoProgram() override;
    bool Read(int32_t start, std::span<uint8_t> buffer, int32_t size) override;
    bool Erase() override;
    bool BlankCheck() override;
    bool Program() override;
    bool Verify() override;
    bool Download() override;
    bool RunTest() override;
    bool LoadProject(const std::string& path) override;
    bool SaveProject(const std::string& path) override;
    LoadResult LoadCode(const std::string& path) override;
    bool SaveCode(const std::string& path, int32_t flag) override;
    bool LoadDevice(const std::string& descriptionFolder, bool readVdd) override;
    uint32_t GetRomSize() override;
    bool ShowSettings() override;
    void SetupMainWindow() override;
    void RefreshDisplay() override;
    void EditCode(int dataWidth) override;
    void ApplyModeRestrictions() override;
    bool OptionBytes(uint32_t address, std::span<uint8_t> buffer, int32_t value) override;
    bool ResetConfig(bool clearAll) override;
    bool SetBurnMode(int32_t mode, int32_t reload) override;

    // Family slots; RISC-V keeps this order.
    virtual void UpdateView(bool stamp);                                     // 37
    virtual void ComputeChecksums(bool stamp);                               // 38
    virtual int32_t GetBurnMode() const;                                     // 39
    virtual void SetRomSize(uint32_t size);                                  // 40
    virtual void SetChipName(const std::string& name);                       // 41
    virtual std::string GetChipName() const;                                 // 42
    virtual bool EnableAllSteps();                                           // 43
    virtual bool ReadChipIni(bool readVdd);                                  // 44
    virtual void ClearBuffers();                                             // 45
    virtual void SelectAllSectors();                                         // 46
    virtual bool EraseChip();                                                // 47
    virtual bool EraseSectors(std::span<const uint8_t> bitmap);              // 48
    virtual bool EraseOptionArea(uint8_t kind);                              // 49
    virtual bool WriteOptionBytes(std::span<const uint8_t> image, uint8_t model);  // 50
    virtual bool CheckDownloadLimit();                                       // 51
    virtual bool CheckBoundUid();                                            // 52
    virtual bool StoreDownloadCounters();                                    // 53
    virtual void LoadReadSize();                                             // 54
    virtual void LoadReadAddresses();                                        // 55

    // External flash (burn mode 1 and the stand-alone dialog). The dialog's write erases the
    // blocks the data covers and reads back what it wrote, whatever the project's steps say.
    bool LoadExternImage(const std::string& path);
    bool ProgramExternFlash(const uint8_t* data, uint32_t length);
    bool WriteExternFlash(const uint8_t* data, uint32_t length);

    // Whether SetBurnMode with its reload flag set loads the description again for `mode`.
    bool ModeChangeReloads(int32_t mode) const;
    // The range of the next Read only, in place of the main window's boxes; the profile keeps
    // nothing of it (a command line's own address and size).
    void SetNextReadRange(uint32_t address, uint32_t size);

    // The code bytes the loaded set-up holds, as project reports show them.
    virtual uint32_t LoadedCodeSize() const { return CodeSize(); }

    // The burn-file password check before leaving Production Mode: true when the project has
    // none or the one entered matches.
    bool CheckBurnFilePassword();
    bool FinishDownload() override;

    // The device worker's supply step before every operation: ConfigureVdd with the record's
    // supply byte.
    bool ConfigureSupply();
    // What burn mode 2 runs; the ISP flows unless replaced.
    void SetIspFlows(std::unique_ptr<IArmIspFlows> flows);
    IArmIspFlows& IspFlows() { return *isp_; }
    // ISP Mode with a serial port selected: no instrument takes part, so connecting, the
    // online/offline steps and the supply step talk to none.
    bool SerialIsp() const;
    bool CheckConnection(const std::function<bool()>& routine) override;
    bool GoOnline() override;
    bool GoOffline() override;
    bool Disconnect() override;

    // What the chip-setting pages and the option-byte dialog know about the chip.
    ArmOptionFacts OptionFacts() const;
    // What the settings sheet is handed besides the chip record and the option image.
    ArmSheetFacts SheetFacts() const;

    CArmUsbPack& ArmPack() { return *pack_; }
    // The description root the chip model's file is read under.
    const std::string& DescriptionRoot() const { return descriptionRoot_; }
    void SetDescriptionRoot(const std::string& root) { descriptionRoot_ = root; }

    // Checksums kept by ComputeChecksums.
    uint16_t codeCrc = 0;
    uint16_t mcuCrc = 0;
    uint16_t arxCrc = 0;
    // The read parameters of the "Read" button; the size is the whole flash unless the profile
    // keeps another.
    uint32_t readSize = 0;
    uint32_t readAddress = kArmDefaultCodeStart;
    // The family code this burner writes into configBlock byte 96.
    uint8_t configFamily = kFamilyArm;
    // Bytes of the read-back image the last Read filled.
    uint32_t lastReadSize = 0;

protected:
    // A derived family brings its own packet object (null: the ARM one).
    CArmBurner(const BurnerContext& context, std::unique_ptr<CArmUsbPack> pack);
    // A limited project whose ARX CRC changed from `previousCrc` gets a new identity: its
    // download limit and the time, in the limit stamp.
    void RenewLimitedIdentity(uint16_t previousCrc);
    // Scrambles a plain project image with a fresh mask and writes it atomically; false, with
    // the message logged, when the file cannot be written.
    bool WriteProjectFile(const std::string& path, std::vector<uint8_t> plain);
    // Writes the download count and identity tables into the instrument's storage in pieces of
    // `writePiece` bytes, then reads them back 64 bytes at a time and compares.
    bool StoreCounterTables(uint32_t writePiece);
    // The two halves of CheckDownloadLimit: the download tables read from the instrument's
    // storage, and this project's download counted in them.
    bool ReadCounterTables();
    bool CountDownload();
    // Runs `read` into `out` and once more into a second buffer: true when both answered and
    // gave the same `length` bytes; two that differ are logged with `address`.
    bool ReadTwice(uint32_t address, uint8_t* out, uint32_t length,
                   const std::function<bool(uint8_t*)>& read);
    // The option-byte dialog's OK: the option area erased, the named option bytes of the option
    // image written and read back; false, with the reason logged, when one of them fails.
    bool RewriteOptionBytes();
    // The external flash opened for `length` bytes: set-up with access kind 2, chip access,
    // its identity and the size check. On failure chip access is closed again.
    bool OpenExternFlash(uint32_t length);
    // The 128 KB blocks of the external flash that `length` bytes from offset 0 cover, erased.
    bool EraseExternBlocks(uint32_t length);
    // 1 KB writes to the external flash with progress, and the read-back that compares them.
    // Each closes chip access when it fails and leaves it open when it succeeds.
    bool WriteExternPieces(const uint8_t* data, uint32_t length);
    bool VerifyExternPieces(const uint8_t* data, uint32_t length);
    // Algorithm set-up with an access kind; the record supplies the other three values.
    bool SetupAlgorithm(uint8_t accessKind);
    // The access kind of Erase and Program: external flash for a project made in burn mode 1.
    uint8_t ProgramAccessKind() const;
    // The option step of Erase and Program: set in the record, and the chip has an option model
    // (without one the option area is neither erased nor written).
    bool OptionStep() const;
    // The rows of `size` bytes that lie at the chip address `address`.
    void ShowMemory(const uint8_t* data, uint32_t size, uint32_t address);
    // The "Size:" and address boxes of the main window into the profile and the read fields.
    void TakeReadParameters();
    std::string Text(const TextPair& pair) const { return Pick(pair, langId); }
    std::string KeepOldDataCaption() const override;
    // The disguise values of project files, tool-wide ("setting.ini" SET/ArmProjectAddend1 and
    // ArmProjectAddend2, burner/project_addends.h; the defaults are the ones every file uses).
    ArmProjectScramble ProjectScramble() const;
    // The address the read history starts with when it is empty.
    virtual uint32_t DefaultReadAddress() const { return CodeStart(); }
    // The read size when the profile holds none: the whole flash, at most the read limit.
    virtual uint32_t DefaultReadSize() { return std::min(GetRomSize(), kArmMaxReadSize); }

    std::string descriptionRoot_;
    // Profile keys of the read parameters: prefix + "ReadSize", prefix + "ReadArr%d".
    std::string readKeyPrefix_;

private:
    // The instrument's UID as hexadecimal text, asked twice; false with the message when the
    // two answers are missing or differ.
    bool ReadInstrumentUid(std::string& uid);
    // Whether the instrument's storage holds a project (its record's first bytes are written).
    bool ReadStorageHoldsProject(bool& holds);

    CArmUsbPack* pack_ = nullptr;
    std::unique_ptr<IArmIspFlows> isp_;
    CArmCounterKeeper counterKeeper_;
    bool nextReadSet_ = false;
    uint32_t nextReadAddress_ = 0;
    uint32_t nextReadSize_ = 0;
};

// The 16 bytes the named option model (0) writes at the option area: read protection, the
// user byte (0xF8 + WDG_SW + 2 nRST_STOP + 4 nRST_STDBY), the two data bytes and the four
// write-protect bytes, each followed by its complement.
std::array<uint8_t, 16> NamedOptionArea(std::span<const uint8_t> image);

// The memory display: header line and rows for a data width (0 bytes, 1 16-bit, 2 32-bit). Each
// row starts with the chip address of its first byte, `address` being that of data[0]; with
// `littleWords` the 32-bit groups show their last byte first.
std::string ArmMemoryHeader(int width);
std::string ArmMemoryRows(const uint8_t* data, uint32_t size, uint32_t address, int width,
                          bool littleWords);

// A hexadecimal box text ("0x" allowed); false when it starts with no hexadecimal digit or the
// value does not fit 32 bits.
bool ParseArmHexBox(const std::string& text, uint32_t& value);

// The external flash size text of a JEDEC capacity code ("8 MB", "512 KB").
std::string ExternSizeText(uint8_t capacityCode);

}  // namespace qk
