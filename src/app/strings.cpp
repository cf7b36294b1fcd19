/*
 * Keeps the program's numbered texts in one compile-time table of English and Chinese wordings and
 * finds them by binary search, which a compile-time check of the id order guards. GetString and
 * HasString both go through FindEntry; an unknown id answers an empty string or false rather than
 * null. FormatText builds a printf-style string of any length in two passes, and FamilyPaneText
 * gives the pane text of a family number in the run's language.
 */
#include "app/strings.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qk {
namespace {

// One row of the table: the id and both wordings as string literals, which live as long as the
// program.
struct CStringEntry {
    int id;
    const char* english;
    const char* chinese;
};

// Sorted by id. Where a text has no Chinese wording of its own, the English one stands in both
// columns so that every id answers in either language.
constexpr std::array kStringTable = {
    CStringEntry{11, "Password is wrong!", "Password is wrong!"},
    CStringEntry{29, "Erase ", "擦除"},
    CStringEntry{30, "Blank ", "查空"},
    CStringEntry{31, "Program ", "烧录"},
    CStringEntry{32, "Verify ", "校验"},
    CStringEntry{33, "Automatic operation", "自动操作"},
    CStringEntry{34, "Read", "读取"},
    CStringEntry{35, "Read OPTION ", "读OPTION"},
    CStringEntry{36, "Start ", "开始"},
    CStringEntry{38, "Success", "成功"},
    CStringEntry{41, "Code size is 0x%04X, exceed the rom size!",
                 "Code size is 0x%04X, exceed the rom size!"},
    CStringEntry{42, "Failed to open the program file: ", "打开烧录文件失败："},
    CStringEntry{49, "Failed to read the program information!", "读烧录信息失败！"},
    CStringEntry{54,
                 "Failed to connect the chip! Please check the password,external reset and chip "
                 "model.",
                 "芯片连接失败！请检查密码是否正确、外部复位是否有效、芯片型号是否匹配。"},
    CStringEntry{55, "Failed to connect chip %s!", "连接芯片%s失败！"},
    CStringEntry{56, "Failed to connect chip! Please check whether the chip is connected properly.",
                 "Failed to connect chip! Please check whether the chip is connected properly."},
    CStringEntry{60, "Failed to write OPTION!", "写OPTION失败！"},
    CStringEntry{61, "Failed to read OPTION!", "读OPTION失败！"},
    CStringEntry{63, "Failed to write CODE!", "写CODE失败！"},
    CStringEntry{65, "Failed to read CODE!", "读CODE失败！"},
    CStringEntry{72, "Failed to connect the progarmmer device!", "烧录设备连接失败！"},
    CStringEntry{76, "Firmware file not found:", "固件文件不存在:"},
    CStringEntry{77, "The number of file downloads is limited to %d times; downloads left: %d.",
                 "The number of file downloads is limited to %d times, and there is %d left."},
    CStringEntry{79, "Failed to connect the emulator!", "仿真器连接失败！"},
    CStringEntry{101, "About Programmer(&A)...", "关于 Programmer(&A)..."},
    CStringEntry{142,
                 "The number of downloads has exceeded the maximum limit %d, please regenerate "
                 "the file!",
                 "The number of downloads has exceeded the maximum limit %d, please regenerate "
                 "the file!"},
    CStringEntry{200, "Failed to earse FLASH!", "Failed to earse FLASH!"},
    CStringEntry{201, "Failed to earse write FLASH!", "Failed to earse write FLASH!"},
    CStringEntry{203, "Failed to write, address = 0x%04X, size = 0x%04X!",
                 "Failed to write, address = 0x%04X, size = 0x%04X!"},
    CStringEntry{204, "Failed to verify, address = 0x%04X, W-Data = 0x%08X, R-Data = 0x%08X!",
                 "Failed to verify, address = 0x%04X, W-Data = 0x%08X, R-Data = 0x%08X!"},
    CStringEntry{206, "Failed to read, address = 0x%04X, size = 0x%04X!",
                 "Failed to read, address = 0x%04X, size = 0x%04X!"},
    CStringEntry{207,
                 "U_ID is not included in the current program file, please reconfigure the file!",
                 "U_ID is not included in the current program file, please reconfigure the file!"},
    CStringEntry{208,
                 "The number of downloads has exceeded the maximum limit, please regenerate the "
                 "file!",
                 "The number of downloads has exceeded the maximum limit, please regenerate the "
                 "file!"},
    CStringEntry{209, "The number of file downloads is limited to %d times; downloads left: %d.",
                 "The number of file downloads is limited to %d times, and there is %d left."},
    CStringEntry{212, "OPTION was successfully downloaded.", "OPTION was successfully downloaded."},
    CStringEntry{400, "Basic Setting", "基本设置"},
    CStringEntry{401, "Advanced Setting", "高级设置"},
    CStringEntry{402, "Burn Setting", "烧录设置"},
    CStringEntry{403, "Chip Setting", "芯片设置"},
    CStringEntry{404, "Burn Restriction", "烧录限制"},
    CStringEntry{405, "The file format is incorrect", "The file format is incorrect"},
    CStringEntry{406, "This burn file does not support this chip: %s",
                 "This burn file does not support this chip: %s"},
    CStringEntry{407, "Please select a specific chip model", "请选择具体芯片型号"},
    CStringEntry{408, "Ready", "就绪"},
    CStringEntry{409, "FLASH", "FLASH"},
    CStringEntry{410, "SWD", "SWD"},
    CStringEntry{411, "5.0V", "5.0V"},
    CStringEntry{424, "Tool debugging", "Tool debugging"},
    CStringEntry{425, "The firmware size exceeds the upper limit", "固件大小超出上限"},
    CStringEntry{426, "Start updating the firmware, the current BOOTLOADER version:",
                 "开始更新固件，当前BOOTLOADER版本："},
    CStringEntry{427, "Wait for the device to reset", "等待设备复位"},
    CStringEntry{428, "No region was selected for data import", "未选择任何一块区域进行数据导入"},
    CStringEntry{430, "The device is reset successfully", "设备复位成功"},
    CStringEntry{431, "The device reset failed", "设备复位失败"},
    CStringEntry{432, "This file is old and the content format is incompatible",
                 "This file is old and the content format is incompatible"},
    CStringEntry{
        433,
        "  Current Version:          %s\n  Latest    Version:          %s\n\nDo you want "
        "to download the latest version from the web?",
        "  当前版本:            %s\n  官网版本:            %s\n\n是否去官网下载最新版本软件？"},
};

// std::is_sorted is evaluated at compile time, so a row added out of order stops the build instead
// of making lookups miss; equal ids still pass, and lower_bound then finds the first of them.
static_assert(std::is_sorted(kStringTable.begin(), kStringTable.end(),
                             [](const CStringEntry& a, const CStringEntry& b) {
                                 return a.id < b.id;
                             }),
              "the string table is looked up by binary search");

const CStringEntry* FindEntry(int id) {
    // lower_bound gives the first row whose id is not below the key: looking up 37 lands on 38,
    // which the check below rejects.
    auto it = std::lower_bound(kStringTable.begin(), kStringTable.end(), id,
                               [](const CStringEntry& e, int key) { return e.id < key; });
    // Both the end of the table and a neighbouring row with another id mean the id is absent.
    if (it == kStringTable.end() || it->id != id) return nullptr;
    return &*it;
}

}  // namespace

const char* GetString(int id, uint16_t langId) {
    const CStringEntry* entry = FindEntry(id);
    if (entry == nullptr) return "";
    // Any language other than kLangChinese gets the English wording.
    return langId == kLangChinese ? entry->chinese : entry->english;
}

bool HasString(int id) { return FindEntry(id) != nullptr; }

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The counting pass consumes its va_list, so it works on a copy and the original stays usable
    // for the second pass; reusing one list for both would be undefined.
    va_copy(copy, args);
    // With a null buffer and size 0, vsnprintf only counts the characters, without the terminator:
    // "%d left" with 5 gives 6.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    // A length of 0 (empty output) or below 0 (a formatting error) leaves the result empty.
    if (length > 0) {
        // One extra byte for the terminating null that vsnprintf writes.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        // Assigning exactly `length` characters keeps the terminator out of the string.
        result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

// Families 0 to 4 each have their own pane text; any other family number answers an empty string.
const char* FamilyPaneText(uint8_t family, uint16_t langId) {
    switch (family) {
        case 0:
            return Pick(text::kPaneFlash, langId);
        case 1:
            return Pick(text::kPaneOtp, langId);
        case 2:
            return Pick(text::kPaneArm, langId);
        case 3:
            return Pick(text::kPaneMtp, langId);
        case 4:
            return Pick(text::kPaneRsicv, langId);
        default:
            return "";
    }
}

}  // namespace qk
