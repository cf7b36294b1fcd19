/*
 * Checks the numbered text table and the helpers that build lines from it, in English and Chinese.
 * Texts are looked up by id and language id, and the helpers take a looked-up text and add endings
 * or fill arguments, so a wrong table entry shows in every line built from it.
 */
#include "app/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace qk {
namespace {

// One row of the numbered table: an id with its expected text in each language.
struct StringCase {
    int id;
    const char* english;
    const char* chinese;
};

// Texts the window and the workers build their lines from; a wrong letter shows in every log.
TEST(StringTable, NumberedTextsInBothLanguages) {
    // Trailing blanks, as in "Erase ", are part of the texts, since lines built from them append
    // words.
    const StringCase cases[] = {
        {29, "Erase ", "擦除"},
        {30, "Blank ", "查空"},
        {31, "Program ", "烧录"},
        {32, "Verify ", "校验"},
        {33, "Automatic operation", "自动操作"},
        {34, "Read", "读取"},
        {35, "Read OPTION ", "读OPTION"},
        {36, "Start ", "开始"},
        {38, "Success", "成功"},
        {42, "Failed to open the program file: ", "打开烧录文件失败："},
        {72, "Failed to connect the progarmmer device!", "烧录设备连接失败！"},
        {76, "Firmware file not found:", "固件文件不存在:"},
        {79, "Failed to connect the emulator!", "仿真器连接失败！"},
        {101, "About Programmer(&A)...", "关于 Programmer(&A)..."},
        {407, "Please select a specific chip model", "请选择具体芯片型号"},
        {408, "Ready", "就绪"},
        {425, "The firmware size exceeds the upper limit", "固件大小超出上限"},
        {426, "Start updating the firmware, the current BOOTLOADER version:",
         "开始更新固件，当前BOOTLOADER版本："},
        {428, "No region was selected for data import", "未选择任何一块区域进行数据导入"},
        {431, "The device reset failed", "设备复位失败"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.id);
        // The id must exist, not just return an empty text.
        EXPECT_TRUE(HasString(c.id));
        EXPECT_STREQ(GetString(c.id, kLangEnglish), c.english);
        EXPECT_STREQ(GetString(c.id, kLangChinese), c.chinese);
    }
}

TEST(StringTable, AnyLanguageOtherThanChineseIsEnglish) {
    // Language ids 0 and 1041 both give English; only kLangChinese selects Chinese.
    EXPECT_STREQ(GetString(36, 0), "Start ");
    EXPECT_STREQ(GetString(36, 1041), "Start ");
    EXPECT_STREQ(Pick(text::kTips, 1041), "Tips");
    EXPECT_STREQ(Pick(text::kTips, kLangChinese), "提示");
}

// The line that ends an operation: the Chinese name takes 完成/失败 as it is; the English reads as
// a sentence whether the name ends in a blank ("Erase ") or not ("Automatic operation").
TEST(StringTable, OperationEndLines) {
    // Each row: text id, operation result, and the expected end line in each language.
    const struct {
        int id;
        bool ok;
        const char* english;
        const char* chinese;
    } cases[] = {
        {29, true, "Erase finished", "擦除完成"},
        {31, false, "Program failed", "烧录失败"},
        {33, true, "Automatic operation finished", "自动操作完成"},
        {33, false, "Automatic operation failed", "自动操作失败"},
        {35, true, "Read OPTION finished", "读OPTION完成"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        // The operation name comes from the table, so "Erase " with its blank must still give
        // "Erase finished".
        EXPECT_EQ(txt::OperationEnded(GetString(c.id, kLangEnglish), c.ok, kLangEnglish),
                  c.english);
        EXPECT_EQ(txt::OperationEnded(GetString(c.id, kLangChinese), c.ok, kLangChinese),
                  c.chinese);
    }
}

// A limit of one download reads "1 time"; the Chinese keeps the instrument line as it was.
TEST(StringTable, DownloadLimitLine) {
    // The format depends on the limit: 1 gives "time" and 5 gives "times".
    EXPECT_EQ(FormatText(txt::DownloadsLeftFormat(1, kLangEnglish), 1, 0),
              "The number of file downloads is limited to 1 time; downloads left: 0.");
    EXPECT_EQ(FormatText(txt::DownloadsLeftFormat(5, kLangEnglish), 5, 4),
              "The number of file downloads is limited to 5 times; downloads left: 4.");
    // The Chinese language id still yields the English instrument wording, with "times" even for
    // 1.
    EXPECT_EQ(FormatText(txt::DownloadsLeftFormat(1, kLangChinese), 1, 0),
              "The number of file downloads is limited to 1 times, and there is 0 left.");
}

// Unknown and negative ids give an empty string, never null, so EXPECT_STREQ can compare them.
TEST(StringTable, UnknownIdGivesEmptyText) {
    EXPECT_FALSE(HasString(12345));
    EXPECT_STREQ(GetString(12345, kLangEnglish), "");
    EXPECT_STREQ(GetString(-1, kLangChinese), "");
}

TEST(StringTable, FormatTextFillsArguments) {
    // FormatText fills printf-style arguments into a looked-up text.
    EXPECT_EQ(FormatText(GetString(55, kLangChinese), "ZF101"), "连接芯片ZF101失败！");
    EXPECT_EQ(FormatText(GetString(406, kLangEnglish), "ZO101"),
              "This burn file does not support this chip: ZO101");
    // A 5000-character argument yields all 5001 characters, so long arguments are not cut off.
    std::string longName(5000, 'x');
    EXPECT_EQ(FormatText("%s!", longName.c_str()).size(), 5001u);
}

TEST(StringTable, FamilyPaneTexts) {
    // Family index 0 is FLASH, 3 MTP and 4 RSICV; 255 gives an empty text.
    EXPECT_STREQ(FamilyPaneText(0, kLangEnglish), "FLASH Program");
    EXPECT_STREQ(FamilyPaneText(4, kLangChinese), "RSICV 烧录");
    EXPECT_STREQ(FamilyPaneText(3, kLangChinese), "MTP 烧录");
    EXPECT_STREQ(FamilyPaneText(255, kLangEnglish), "");
}

}  // namespace
}  // namespace qk
