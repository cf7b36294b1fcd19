#pragma once

// The FLASH chip description: the chip parameters a description file gives, and the loader that
// fills them together with programInfo and the option image.

#include <array>
#include <cstdint>
#include <string>

#include "flash/program_info.h"
#include "formats/custom_ini_file.h"
#include "formats/message_sink.h"

namespace qk {

inline constexpr size_t kMaxIapTabs = 16;
inline constexpr size_t kMaxIapEntries = 16;

// One protection tab of the IAP variant of the chip options page (section "IAP%d").
struct IapTab {
    std::string Name;
    uint8_t COUNT = 0;
    std::array<uint8_t, kMaxIapEntries> ARR{};
    std::array<uint8_t, kMaxIapEntries> BitFlag{};
    uint8_t BitSize = 0;
};

// Chip facts kept by the burner; member names follow the description keys.
struct FlashChipParams {
    int SERIES = 0;
    bool JTAG_OR_SWD = true;
    bool ISP_V02 = false;
    uint16_t flashScAddr = 0x20;
    uint8_t flashScSize = 4;
    uint16_t chipIdAddr = 0x100;
    bool viewIap = true;
    bool interfaceIapRp = true;
    bool icpRpInit = true;
    int protectSectorSize = 0x400;
    uint8_t TabCount = 0;
    std::array<IapTab, kMaxIapTabs> iapTabs{};
    uint8_t Cpu = 0;
    bool Special602 = false;
    bool is3xxB = false;
    bool CALIBRATE_EN = false;
    bool wndIapRp = false;
    std::array<int, 4> PVFlagValue{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    bool FastDownload = false;
    bool rvcfg = false;
    uint8_t jtagTck = 7;
    uint8_t swdTck = 0;
    bool hasData = false;
};

// What a load needs besides the reader: the chip name (fixed up in place), the burn mode in
// force and whether the load is full. Clamped description values are reported through `log`,
// once per kind and load.
struct FlashLoadRequest {
    std::string& chipName;
    int32_t burnMode = 0;
    bool full = true;
    MessageSink log;
};

// The model whose description a chip name uses: "ZF106" and an empty name use "ZF101".
std::string FlashDescriptionModel(const std::string& chipName);
// A chip name is used in a file path only when it is a plain file name (letters, digits and
// "-_.+()" without a leading dot).
bool IsSafeChipName(const std::string& chipName);
// "<descriptionFolder>/FLASH/<model>.dev"; an empty folder is "DEV" below the program folder.
std::string FlashDescriptionPath(const std::string& descriptionFolder, const std::string& model);

// The whole load (full or partial) in the order the fields depend on each other. The reader
// must already hold the description (see OpenFlashDescription). Never fails: missing keys give
// their defaults.
void LoadFlashDescription(CCustomIniFile& ini, FlashLoadRequest& request, FlashChipParams& chip,
                          FlashImages& images);
// Fixes the chip name up and opens its description in `descriptionFolder` (empty: DEV below the
// program folder); false (with a message to `log`) when the name is not safe as a file name, in
// which case the reader holds nothing and all defaults apply.
bool OpenFlashDescription(CCustomIniFile& ini, const std::string& descriptionFolder,
                          std::string& chipName, const MessageSink& log);

// ISP-mode protection defaults in the option image, per series.
void ApplyIspProtectionDefaults(const FlashChipParams& chip, const std::string& chipName,
                                FlashImages& images);
// Burn mode 0: chooses the per-sector or the whole-area erase keys by the erase/blank map.
void SelectEraseScope(CCustomIniFile& ini, const FlashChipParams& chip, CProgramInfo& info);

// 16-bit sum of programInfo bytes 0x1BE-0x1C5, stored at 0x1C6.
void UpdateEepromInfoSum(CProgramInfo& info);

}  // namespace qk
