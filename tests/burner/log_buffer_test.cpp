/*
 * Checks CLogBuffer's rules for stamped lines, clearing, the length limit and argument formatting,
 * using a fixed clock so every stamp reads 09:05:07. It ends by checking that
 * RecordingMainWindow's LogPrintf applies the same rules.
 */
#include "burner/log_buffer.h"

#include <gtest/gtest.h>

#include "burner/main_window.h"
#include "sim/recording_main_window.h"

namespace qk {
namespace {

// Only hour, minute and second are set, and only they appear in the stamps.
std::tm FixedTime() {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

TEST(LogBuffer, StampGoesOnANewLine) {
    CLogBuffer log(FixedTime);
    log.Print(true, "first");
    EXPECT_EQ(log.Text(), "09:05:07 first");
    // A stamped print first adds a line break when the text does not already end in \r\n; the
    // empty log got no break before its first line.
    log.Print(true, "second\r\n");
    EXPECT_EQ(log.Text(), "09:05:07 first\r\n09:05:07 second\r\n");
    log.Print(true, "third");
    EXPECT_EQ(log.Text(), "09:05:07 first\r\n09:05:07 second\r\n09:05:07 third")
        << "no extra line break after one that is already there";
    log.Print(false, " tail");
    EXPECT_TRUE(log.Text().ends_with("third tail"));
}

TEST(LogBuffer, ClearEmptiesAndAddsNothing) {
    CLogBuffer log(FixedTime);
    log.Print(true, "something");
    const LogEdit edit = log.Print(true, "CLEAR");
    EXPECT_TRUE(edit.cleared);
    EXPECT_TRUE(edit.appended.empty());
    EXPECT_EQ(log.Text(), "");
    log.Print(false, "CLEAR ");
    EXPECT_EQ(log.Text(), "CLEAR ") << "only the exact text clears";
}

TEST(LogBuffer, LogAbove4095CharactersIsEmptiedBeforeTheNextLine) {
    CLogBuffer log(FixedTime);
    // The limit is checked before a stamped print is appended: 4096 characters trigger the clear,
    // 4095 do not, and the unstamped y did not clear.
    log.Print(false, std::string(4095, 'x'));
    LogEdit edit = log.Print(false, "y");
    EXPECT_FALSE(edit.cleared) << "4095 characters stay";
    EXPECT_EQ(log.Length(), 4096u);
    edit = log.Print(true, "z");
    EXPECT_TRUE(edit.cleared) << "4096 characters are emptied first";
    EXPECT_EQ(log.Text(), "09:05:07 z");
    EXPECT_EQ(edit.appended, "09:05:07 z");

    CLogBuffer wide(FixedTime);
    std::string chinese;
    // Each 中 is three bytes in UTF-8, so 2000 of them are 6000 bytes but count as 2000 characters,
    // below the limit.
    for (int i = 0; i < 2000; ++i) chinese += "中";
    wide.Print(false, chinese);
    EXPECT_EQ(wide.Length(), 2000u) << "characters, not bytes";
    EXPECT_FALSE(wide.Print(false, "a").cleared);
}

TEST(LogBuffer, LogLineUsesTheFullWidthColonAndNeverClears) {
    CLogBuffer log(FixedTime);
    log.Print(false, std::string(5000, 'x'));
    // Line appends even past 5000 characters; by default the stamp ends in the full-width colon
    // with no space after it.
    const LogEdit edit = log.Line("done");
    EXPECT_FALSE(edit.cleared);
    EXPECT_EQ(edit.appended, "09:05:07：done\r\n");
    // In English the stamp takes an ASCII colon.
    CLogBuffer english(FixedTime);
    english.langId = 1033;
    EXPECT_EQ(english.Line("done").appended, "09:05:07: done\r\n");
}

TEST(LogBuffer, FormattingCutsAt1023CharactersOnACharacterBoundary) {
    const std::string longText(3000, 'a');
    EXPECT_EQ(CLogBuffer::FormatArgs("%s", longText.c_str()).size(), 1023u);
    std::string chinese;
    for (int i = 0; i < 1500; ++i) chinese += "字";
    const std::string cut = CLogBuffer::FormatArgs("x%s", chinese.c_str());
    EXPECT_EQ(CLogBuffer::CountChars(cut), 1023u);
    // One ASCII x plus 1022 three-byte characters makes 1023 characters in 3067 bytes; the next
    // character is dropped whole rather than split.
    EXPECT_EQ(cut.size(), 1u + 1022u * 3u) << "no half character at the end";
    EXPECT_EQ(CLogBuffer::FormatArgs("%d-%s", 42, "ok"), "42-ok");
}

TEST(LogBuffer, MainWindowLogPrintfAppliesTheRules) {
    RecordingMainWindow window(FixedTime);
    window.LogPrintf(true, "value %d", 5);
    // An unstamped CLEAR clears here too, so the next stamped line starts the log without a break,
    // and formatting cuts the 2000 b's to 1023.
    window.LogPrintf(false, "CLEAR");
    window.LogPrintf(true, "%s", std::string(2000, 'b').c_str());
    EXPECT_EQ(window.LogTextNow(), "09:05:07 " + std::string(1023, 'b'));
}

}  // namespace
}  // namespace qk
