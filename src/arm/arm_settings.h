#pragma once

// The ARM settings sheet without its window: the basic, advanced, burn, chip-setting (by option
// model) and restriction pages over the chip record and the option image. The pages are read
// when the sheet opens; OK stores them into copies in the order advanced, burn, chip setting,
// restriction, basic, and only when every page accepted are the copies written back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arm/arm_chip_state.h"
#include "arm/arm_option_pages.h"
#include "burner/burner.h"
#include "burner/main_window.h"
#include "formats/custom_ini_file.h"

namespace qk {

using ArmRecord = std::array<uint8_t, arec::kSize>;
using ArmOptionImage = std::array<uint8_t, kArmOptionImageSize>;

// What ShowSettings hands to the sheet besides the two blocks.
struct ArmSheetFacts {
    uint16_t langId = 2052;
    bool emul = false;
    uint8_t regionAlgorithm = 0;
    uint8_t vddType = 0;
    uint32_t romSize = 0;
    uint32_t sectorSize = 0;
    int32_t unitSize = 1;
    ArmOptionFacts option;
};

// Basic page: communication (fixed "SWD"), supply, reset type, power-on-and-run and the
// automatic off-line burning of an EMUL.
struct CArmBasicPage {
    std::vector<std::string> commItems;
    std::vector<std::string> supplyItems;
    // -1 when the stored supply is not offered.
    int supplyIndex = -1;
    std::vector<std::string> resetItems;
    int resetIndex = -1;
    bool powerOnRun = false;
    bool offlineShown = false;
    bool offline = false;

    void Load(const ArmRecord& record, const ArmSheetFacts& facts);
    void Store(ArmRecord& record) const;
};

// Advanced page: the rolling code (eight bytes shown from byte 68 down) and its signed step.
struct CArmAdvancedPage {
    std::string rollText;
    std::string stepText;
    bool rollEnabled = false;

    void Load(const ArmRecord& record);
    // False with "roll code is not equal 16!" unless 16 hexadecimal digits are given, or with
    // the range message for a step that is no integer in -65535..65535.
    bool Store(ArmRecord& record, uint16_t langId, std::string& message) const;
};

// Burn page: the steps and the erase list (row 0 the whole chip, then one row per sector).
struct CArmBurnPage {
    struct Row {
        std::string page;
        std::string address;
        std::string size;
    };
    bool erase = false;
    bool program = false;
    bool option = false;
    std::vector<Row> rows;
    std::vector<uint8_t> marks;  // one per row

    void Load(const ArmRecord& record, const ArmSheetFacts& facts);
    // A check change of a row: row 0 sets all; the sector rows decide row 0.
    void SetRow(size_t row, bool checked);
    void Store(ArmRecord& record, uint32_t romSize) const;
    size_t SectorCount() const { return rows.empty() ? 0 : rows.size() - 1; }
};

// Restriction page: burn-file password, burn limit, download limit and the bound UIDs.
struct CArmLimitPage {
    static constexpr size_t kUidRows = 20;

    std::string password;
    std::string burnLimit;
    std::string downloadLimit;
    std::vector<std::string> uidRows;

    void Load(const ArmRecord& record);
    // False with the message for a limit out of range or a UID row that is not 24 hexadecimal
    // digits once its blanks are removed.
    bool Store(ArmRecord& record, uint16_t langId, std::string& message) const;
};

// The texts of the basic page that are the sheet's own.
std::vector<std::string> ArmSupplyChoices(uint8_t vddType);
std::vector<std::string> ArmResetChoices();

// The five tab texts of the ARM and RISC-V sheets.
std::vector<std::string> ArmSheetTabCaptions(uint16_t langId);

class CArmSettingsSheet : public ISettingsSheet {
public:
    static constexpr int kChipTab = 3;

    // `ini` holds the chip's description for the sheet's lifetime.
    CArmSettingsSheet(ArmRecord& record, ArmOptionImage& option, const ArmSheetFacts& facts,
                      CCustomIniFile& ini);

    uint8_t Family() const override { return kFamilyArm; }
    std::string Caption() const;
    std::vector<std::string> TabCaptions() const;
    // The option model of tab 3: 0, 1 or 4, or -1 when the chip has none.
    int OptionModel() const;
    // The window switched to `tab`; tab 3 marks the chip settings as seen.
    void SelectTab(int tab);
    bool ChipSettingsSeen() const { return chipSeen_; }

    // OK: the pages store in order into copies; the first refusing page stops it with its
    // message and nothing is written. True when every page accepted and the blocks were written.
    bool Accept(std::string& message);

    const ArmSheetFacts facts;
    CArmBasicPage basic;
    CArmAdvancedPage advanced;
    CArmBurnPage burn;
    CArmNamedOptionPage named;
    CArmGenericOptionPage generic;
    CArmRangeOptionPage range;
    CArmLimitPage limit;

private:
    ArmRecord& record_;
    ArmOptionImage& option_;
    bool chipSeen_ = false;
};

// The option-byte dialog's data: the 64 bytes read at the option register window, the named
// option values decoded from them and the named page that edits them. OK stores the page into
// `optionImage`, which the burner then writes to the chip.
class CArmOptionByteSheet : public ISettingsSheet {
public:
    static constexpr int kDialogId = 137;
    CArmOptionByteSheet(const std::array<uint8_t, 64>& registers, const ArmOptionImage& current,
                        const ArmOptionFacts& facts);
    uint8_t Family() const override { return kFamilyArm; }
    int DialogId() const override { return kDialogId; }
    std::vector<std::pair<std::string, std::string>> Summary() const override;
    // Stores the page into `optionImage`; false with the message when a field is refused.
    bool Accept(std::string& message);

    std::array<uint8_t, 64> registers{};
    ArmOptionImage optionImage{};
    const ArmOptionFacts facts;
    CArmNamedOptionPage page;
};

}  // namespace qk
