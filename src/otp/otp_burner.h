#pragma once

// COtpBurner: the burner of the OTP family (one-time programmable parts), and the base of the
// MTP burner (CMtpBurner, multi-time programmable). It owns the chip image (OtpImages), the chip
// facts of the description (OtpChipParams), the read-back image and a COtpUsbPack. OTP cells
// cannot be erased, so erase, blank check, program-only and verify-only succeed at once; a chip
// is programmed by downloading the project into the instrument and letting it program.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "formats/ini_file.h"
#include "otp/otp_images.h"
#include "otp/otp_option_model.h"
#include "otp/otp_project.h"
#include "otp/otp_usb_pack.h"

namespace qk {

// Instrument storage of a downloaded project (A24 addresses) and its parameter area (A16).
namespace ostore {
inline constexpr uint32_t kHead = 0x00000;
inline constexpr uint32_t kCode = 0x00020;
inline constexpr uint32_t kMtpOption = 0x00020;
inline constexpr uint32_t kMtpOptionSize = 2048;
inline constexpr uint32_t kMtpIdentity = 0x00820;
inline constexpr uint32_t kHeadTail = 0x04FDE;
inline constexpr uint32_t kCif = 0x05000;
inline constexpr uint32_t kMtpEeprom = 0x05800;
inline constexpr uint32_t kMtpEepromBlock = 1024;
inline constexpr uint32_t kMtpCode = 0x10000;
inline constexpr uint32_t kCounters = 0x1CC00;
inline constexpr uint32_t kCountersSize = 1024;
inline constexpr uint32_t kStamps = 0x1D000;
inline constexpr uint32_t kStampsSize = 3072;
inline constexpr uint32_t kStampEntries = 768;  // entry 0 = offset of the newest entry
// A chip read addresses program word n at byte 2n and the option words from 0x2000 in one
// space: words from 0x1000 on would be answered with option words.
inline constexpr uint32_t kReadableWords = 0x1000;
// Every section of a download is read back into one 16 KB buffer.
inline constexpr uint32_t kReadBackLimit = 0x4000;
inline constexpr uint16_t kParamBlock = 0x0000;
inline constexpr uint16_t kParamBlockSize = 256;
inline constexpr uint16_t kAlgorithm = 0x0060;
// Algorithm byte 0.
inline constexpr uint8_t kAlgoOtp = 1;
inline constexpr uint8_t kAlgoMtp = 3;
inline constexpr uint8_t kAlgoZc101 = 5;
inline constexpr uint8_t kAlgoZc103 = 6;
}  // namespace ostore

// The MTP code view selector.
enum class MtpView { Combined, Eeprom, Code };

// Reads a HEX or BIN code file into `image` (at most its first 128 KB); false with a reason
// otherwise (data beyond the image is refused, not cut).
bool ReadOtpCodeFile(const std::string& path, std::vector<uint8_t>& image, std::string& error);

class COtpBurner : public CBurner, public OtpImages, public OtpChipParams {
public:
    explicit COtpBurner(const BurnerContext& context);
    ~COtpBurner() override;

    // Registers the OTP creator for family code 1 with the burner factory.
    static void RegisterFactory();

    void OnDeviceChange(std::vector<PortEntry>& ports) override;
    bool AutoProgram() override;
    bool Read(int32_t start, std::span<uint8_t> buffer, int32_t size) override;
    bool Erase() override { return true; }
    bool BlankCheck() override { return true; }
    bool Program() override { return true; }
    bool Verify() override { return true; }
    bool Download() override;
    bool RunTest() override { return true; }
    bool LoadProject(const std::string& path) override;
    bool SaveProject(const std::string& path) override;
    LoadResult LoadCode(const std::string& path) override;
    bool SaveCode(const std::string& path, int32_t flag) override;
    bool LoadDevice(const std::string& descriptionFolder, bool full) override;
    uint32_t GetRomSize() override { return CodeWords(); }
    bool ShowSettings() override;
    void SetupMainWindow() override;
    void RefreshDisplay() override;
    void EditCode(int dataWidth) override;
    bool ResetConfig(bool clearAll) override;
    bool SetBurnMode(int32_t mode, int32_t value) override;
    void ToggleOptionFlag() override;
    uint8_t ChoiceCode() const override;

    // Family slots.
    virtual bool ReadChip();                                       // 37
    virtual bool ExportBin(const std::string& path);               // 38
    virtual bool ReloadDescription();                              // 39
    virtual bool LoadCif();                                        // 43
    virtual bool QueryVersion();                                   // 45
    virtual bool CheckBinding();                                   // 46
    virtual bool CheckDownloadLimit();                             // 47
    virtual bool WriteDownloadTables();                            // 48
    virtual void ShowCode();                                       // 50
    virtual void ComputeProgramRange();                            // 51
    virtual std::string BuildInfoText();                           // 54
    virtual bool WriteProjectImage();                              // 55
    virtual uint16_t CheckSum();                                   // 58
    virtual uint16_t Identity();                                   // 60
    // The programming statistics of the instrument.
    virtual bool ReadStatistics();

    // The plain project bytes as SaveProject would write them (before any scrambling).
    std::vector<uint8_t> ProjectBytes();
    // The checks before leaving Production Mode: the burn-file password (none set: passed), and
    // before Service Mode the access code (its hash in "setting.ini" [SET] ServiceAccessHash;
    // without one Service Mode stays closed).
    bool CheckProjectPassword();
    bool CheckServiceCode();
    // False (with the message logged) when restrictions are set but the burn limit is zero.
    bool CheckRestrictionsKept();
    // The recovered chip model of a project's chip name (RecoverOtpModel over `catalogue`).
    std::string RecoverModel(const std::string& name) const;
    OtpProjectScramble ProjectScramble() const;
    // The project extension without its dot ("setting.ini" SET/Suffix_Otp or Suffix_Mtp).
    std::string ProjectSuffix() const;
    bool IsWr() const { return deviceKind == "WR"; }
    bool IsMtp() const { return isMtp; }
    uint16_t CodeCrc() const;
    uint16_t DataWidth() const { return BitWidth; }

    // The model names of the chip catalogue, from which a project's chip model is recovered.
    std::vector<std::string> catalogue;
    std::filesystem::path descriptionFolder;
    std::filesystem::path descriptionPath;
    std::vector<uint8_t> readBack = std::vector<uint8_t>(kOtpCodeBytes, 0);
    std::string infoText;
    std::string downloadLimitText;
    // The end of the progress bar of the last download.
    int progressTotal = 0;
    std::array<uint8_t, ostore::kCountersSize> counterTable{};
    std::array<uint8_t, ostore::kStampsSize> stampTable{};
    // The option words of the last Service-Mode read, for the option view.
    OtpServiceRecord serviceRecord;
    bool serviceRecordReady = false;

protected:
    COtpUsbPack& OtpPack() { return *pack_; }
    void Fail();
    void Result(bool ok);
    void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reads `length` bytes with `read` twice and keeps them only when both reads agree: the
    // instrument's answers carry no check value, and a byte changed on its way must not be taken
    // for what the chip or the storage holds.
    static bool ReadAgreed(uint8_t* destination, uint32_t length,
                           const std::function<bool(uint8_t*)>& read);
    // One download transfer written, read back and compared (bytes).
    bool WriteChecked(uint32_t address, const uint8_t* data, uint32_t length);
    // A 16-bit check value written and compared.
    bool WriteChecked16(uint32_t address, uint16_t value);
    bool WriteSection(const TextPair& start, const TextPair& done, uint32_t address,
                      const uint8_t* data, uint32_t length);
    // Writes `length` bytes in 32-byte pieces with progress, then reads all back and compares.
    bool WriteLong(uint32_t address, const uint8_t* data, uint32_t length, int& progress);
    // The signed record from `address` on: signature, calibration, OpenShort, the rolling code
    // when it is on, the checksum; then the second half of HEAD and the chip-interface image.
    bool WriteSignedRecord(uint32_t address, uint16_t identity, uint32_t rollingSize,
                           uint16_t checksum, int& progress);
    // Clears the algorithm block, so that the instrument holds no project to program from.
    bool ClearAlgorithm();
    // The algorithm block that lets the instrument program from what was stored.
    bool WriteAlgorithm(bool probe);
    bool FinishDownload() override;
    bool DownloadSteps();
    // False (with the message logged and FAIL shown) when the chip's code reaches the option
    // addresses of a read.
    bool CheckReadableSize();
    // EMUL: program one chip and wait for its result report.
    bool ProgramOnProbe(int reads);
    // Rows of eight words, each row led by the word address of its first word ("0x%04X",
    // counted from `firstAddress`); compact rows put two blanks after each word, the others
    // right-align each word in six columns.
    static std::string CodeDump(const uint8_t* code, size_t words, bool compact,
                                uint32_t firstAddress = 0);
    void LoadDescriptionFile(bool full);
    // Points `ini` at the chip's description (an empty one when the chip name is no plain file
    // name).
    void OpenDescription(CIniFile& ini) const;
    bool ParseProjectBytes(std::span<const uint8_t> plain);

    COtpUsbPack* pack_ = nullptr;
};

}  // namespace qk
