#pragma once

// The RISC-V settings sheet without its window: the basic page (the ARM one talking "UART", with
// the start-up address), the ARM advanced and restriction pages, and the program page (steps,
// region, encryption, addresses, erase blocks, boot loader and the burn-file list). The pages are
// read when the sheet opens; OK stores them into a copy of the chip record, and only when every
// page accepted are the record and the burn-file list written back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arm/arm_settings.h"
#include "riscv/rsicv_chip_state.h"

namespace qk {

// What ShowSettings hands to the sheet besides the record and the burn-file list.
struct RsicvSheetFacts {
    ArmSheetFacts arm;
    // Base addresses of RAM, FLASH and OTP (by region code).
    std::array<uint32_t, 3> regionBases{kRsicvRamBase, kRsicvFlashBase, kRsicvOtpBase};
};

// Basic page: the ARM basic page with the communication box "UART" and the start-up address.
struct CRsicvBasicPage : CArmBasicPage {
    std::string startAddress;

    void Load(const ArmRecord& record, const ArmSheetFacts& facts);
    // False with the message when the start-up address is not 1 to 8 hexadecimal digits.
    bool Store(ArmRecord& record, uint16_t langId, std::string& message) const;
};

// Program page.
struct CRsicvProgramPage {
    static constexpr int kRegions = 3;  // RAM, FLASH, OTP by region code

    bool erase = false;
    bool program = false;
    bool verify = false;
    bool option = false;
    bool writeTemp = false;
    bool test24g = false;
    // The checked region radio, -1 when the stored code is none of the three.
    int region = -1;
    bool encrypt = false;
    std::string encryptWord;
    std::string programAddress;
    std::string eraseAddress;
    std::string eraseCount;
    std::vector<std::string> bootItems;
    // -1 when the stored choice is not offered.
    int bootLoader = -1;
    std::vector<RsicvBurnFile> files;

    void Load(const ArmRecord& record, const std::vector<RsicvBurnFile>& burnFiles,
              uint16_t langId);
    // "添加烧录文件": a row for `path` whose start address is the checked region's base.
    void AddFile(const std::string& path, const RsicvSheetFacts& facts);
    // "清空烧录文件".
    void ClearFiles() { files.clear(); }
    // False with the message for a field that would be stored wrong: a hexadecimal field that
    // is not 1 to 8 digits, a block count outside 0..65535, a burn file without a valid start.
    bool Store(ArmRecord& record, uint16_t langId, std::string& message) const;
};

// The texts the boot-loader box offers (record byte 120: 0, 1, 2).
std::vector<std::string> RsicvBootLoaderChoices(uint16_t langId);
// The start address a new burn file gets with `region` checked ("%08x" of its base).
std::string RsicvRegionBaseText(int region, const RsicvSheetFacts& facts);

class CRsicvSettingsSheet : public ISettingsSheet {
public:
    // The five tab texts; tab 3 ("Chip Setting") has no page on RISC-V.
    static constexpr int kBasicTab = 0;
    static constexpr int kAdvancedTab = 1;
    static constexpr int kProgramTab = 2;
    static constexpr int kChipTab = 3;
    static constexpr int kLimitTab = 4;

    CRsicvSettingsSheet(ArmRecord& record, std::vector<RsicvBurnFile>& burnFiles,
                        const RsicvSheetFacts& facts);

    uint8_t Family() const override { return kFamilyRsicv; }
    std::string Caption() const;
    std::vector<std::string> TabCaptions() const;

    // OK: the pages store in order (advanced, program, restriction, basic) into a copy of the
    // record; the first refusing page stops it with its message and nothing is written. True
    // when every page accepted and the record and the burn-file list were written.
    bool Accept(std::string& message);
    // True after an accepted OK that changed the burn-file list.
    bool FilesChanged() const { return filesChanged_; }

    const RsicvSheetFacts facts;
    CRsicvBasicPage basic;
    CArmAdvancedPage advanced;
    CRsicvProgramPage program;
    CArmLimitPage limit;

private:
    ArmRecord& record_;
    std::vector<RsicvBurnFile>& burnFiles_;
    bool filesChanged_ = false;
};

}  // namespace qk
