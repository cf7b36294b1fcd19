#pragma once

// CRsicvBurner: the burner of the RISC-V family, family code 4. It keeps the ARM chip state
// (record, option image, layout block, tables, project scrambling and download limits) and adds
// its own description, support images (checksum, test and boot-loader images), its boot-loader
// protocol through the probe's UART relay or a serial port (CRsicvUsbPack), its project layout
// and its download map.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arm/arm_burner.h"
#include "riscv/rsicv_chip_state.h"
#include "riscv/rsicv_settings.h"
#include "riscv/rsicv_usb_pack.h"

namespace qk {

class CRsicvBurner : public CArmBurner {
public:
    explicit CRsicvBurner(const BurnerContext& context);
    ~CRsicvBurner() override;

    // Registers the RISC-V creator for family code 4 with the burner factory.
    static void RegisterFactory();

    void OnDeviceChange(std::vector<PortEntry>& ports) override;
    bool Disconnect() override;
    bool FinishDownload() override;
    bool GoOnline() override;
    bool CheckConnection(const std::function<bool()>& routine) override;
    bool AutoProgram() override;
    bool Read(int32_t start, std::span<uint8_t> buffer, int32_t size) override;
    bool Erase() override;
    bool Program() override;
    bool Verify() override;
    bool Download() override;
    bool RunTest() override;
    bool LoadProject(const std::string& path) override;
    bool SaveProject(const std::string& path) override;
    LoadResult LoadCode(const std::string& path) override;
    bool LoadDevice(const std::string& descriptionFolder, bool readVdd) override;
    uint32_t GetRomSize() override { return kRsicvCodeSize; }
    bool ResetConfig(bool clearAll) override;
    bool SetBurnMode(int32_t mode, int32_t reload) override;
    void UpdateView(bool stamp) override;
    void ComputeChecksums(bool stamp) override;
    void ClearBuffers() override;
    bool StoreDownloadCounters() override;
    // The settings sheet; after OK the code image is rebuilt from the burn-file list.
    bool ShowSettings() override;

    // The burn-file list of the settings dialog and its rebuild into the code image. False
    // (after "多文件加载失败") when a file cannot be placed; the code image is then empty.
    std::vector<RsicvBurnFile> burnFiles;
    bool RebuildFromBurnFiles();
    // What the settings sheet is handed besides the record and the list.
    RsicvSheetFacts RsicvFacts() const;

    CRsicvUsbPack& RsicvPack() { return *pack_; }
    // Serial mode as the last CheckConnection or port-list refresh decided it.
    bool SerialMode() const { return pack_->SerialMode(); }

    // Region helpers.
    uint8_t Region() const { return chipRecord[rrec::kRegion]; }
    const RsicvRegion& RegionOf(uint8_t code) const;
    uint32_t ProgramAddress() const { return Le32(chipRecord, rrec::kProgramAddress); }
    uint32_t CodeSize32() const { return Le32(chipRecord, rrec::kCodeSize32); }
    uint32_t CodeSize1k() const { return Le32(chipRecord, rrec::kCodeSize1k); }
    uint32_t LoadedCodeSize() const override { return CodeSize32(); }
    bool Encrypted() const;
    // The region whose range holds `address` (the current region when none does).
    uint8_t RegionCodeAt(uint32_t address) const;

    // Description values.
    RsicvRegion ram{kRsicvRamBase, 0, true};
    RsicvRegion flash{kRsicvFlashBase, 0, true};
    RsicvRegion otp{kRsicvOtpBase, 0, true};
    uint8_t defaultRegion = rrec::kNoDefaultRegion;
    int32_t verifyType = 0;
    int32_t bootLoaderType = 0;
    std::string testFileName = "24g_test_0x20000000";

    // Support images: A the checksum program the verify step runs, B the TEMP image, C the
    // 2.4 GHz test image; the boot loader written before the code.
    std::vector<uint8_t> testA = std::vector<uint8_t>(kRsicvTestImageSize, 0xFF);
    std::vector<uint8_t> testB = std::vector<uint8_t>(kRsicvTestImageSize, 0xFF);
    std::vector<uint8_t> testC = std::vector<uint8_t>(kRsicvTestImageSize, 0xFF);
    std::array<uint8_t, kRsicvBootLoaderSize> bootLoader{};

    // The three rows of the information list ("RVX CRC" is kept in arxCrc).
    uint16_t CodeCrc() const { return codeCrc; }

protected:
    uint32_t DefaultReadAddress() const override { return ProgramAddress(); }
    // The region programmed, so that a Read of the boxes as they open stays inside the chip
    // (the code buffer's size where the description gives the region none).
    uint32_t DefaultReadSize() override {
        const uint32_t size = RegionOf(Region()).size;
        return size != 0 ? size : GetRomSize();
    }

private:
    // Support files under <root>/RSICV/Burnfiles.
    void LoadSupportImages();
    bool LoadBootLoader();
    // Reads a support file into `buffer`; the size read, 0 when it could not be used.
    uint32_t ReadSupportFile(const std::string& relative, std::vector<uint8_t>& buffer,
                             const char* tag);
    void ApplyRegionDefaults();

    // Operation steps.
    bool ConnectAndQuery();
    bool SwitchToFastBaud();
    bool CheckCpId();
    bool WriteBlocks(uint32_t address, const uint8_t* data, uint32_t size, uint32_t block,
                     uint8_t region, bool encrypt, bool progress);
    bool WriteImage(std::span<const uint8_t> image, uint32_t size);
    bool VerifyStep();
    bool TempStep();
    void Fail(const TextPair& text);
    std::vector<uint8_t> Cipher(const uint8_t* data, uint32_t size) const;

    // The boot-loader choice whose file the boot-loader buffer holds (none until one is loaded
    // from its file or a project brings it).
    uint8_t bootLoaderKind_ = rrec::kBootNone;
    // False, after saying so, when a boot loader is chosen that the buffer does not hold.
    bool ChosenBootLoaderLoaded();

    CRsicvUsbPack* pack_ = nullptr;
};

}  // namespace qk
