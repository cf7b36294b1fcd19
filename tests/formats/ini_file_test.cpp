/*
 * Tests CIniFile, which reads and writes profile-style INI files by section and key. Reads go
 * through GetString and typed getters that return the default when a key is absent; writes edit
 * the file's text in place and are refused when a name or value would change how the file parses.
 * Further tests cover reloading after outside changes, IniReadHold pinning one version, path
 * resolution, text held in memory, and several objects on different threads sharing one file.
 */
#include "formats/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "formats/program_folder.h"
#include "formats/temp_folder.h"

namespace {

using qk::CIniFile;
using qk::test::ReadText;
using qk::test::TempFolder;
using qk::test::WriteText;
using ::testing::ElementsAre;

// The sample covers a shadowed key in another case, empty, padded and quoted values, a key without
// "=", a second "[series]" section, numeric forms and date and time values; Gbk holds bytes beyond
// ASCII that must pass through unchanged.
constexpr const char* kSample =
    "; chip list\r\n"
    "[SERIES]\r\n"
    "SERIES0=FLASH\r\n"
    "Series0=shadowed\r\n"
    "Empty=\r\n"
    "  Spaced  =  padded value  \r\n"
    "Quoted=\"  in quotes  \"\r\n"
    "NoValue\r\n"
    "; comment=not a key\r\n"
    "\r\n"
    "[Numbers]\r\n"
    "Dec=42\r\n"
    "Neg=-17\r\n"
    "Hex=0x1F\r\n"
    "HexUpper=0XfF\r\n"
    "Trail=12ab\r\n"
    "Junk=abc\r\n"
    "Wide=0xFFFFFFFF\r\n"
    "Plus=+8\r\n"
    "[series]\r\n"
    "SERIES1=second section of the same name is not read\r\n"
    "[Text]\r\n"
    "Gbk=\xD6\xD0\xCE\xC4\r\n"
    "Date=2024-02-29 23:59:58\r\n"
    "DateOnly=2024-03-01\r\n"
    "BadDate=2023-02-29 10:00:00\r\n"
    "Time=07:08:09\r\n"
    "BadTime=24:00:00\r\n"
    "Pi=3.25\r\n"
    "NotNumber=x1\r\n"
    "Last=version 7\r\n"
    "LastAlpha=rev a\r\n";

class IniFileTest : public ::testing::Test {
protected:
    // SetUp writes the sample afresh for each test, so one test's writes never reach another.
    void SetUp() override {
        file = dir / "sample.ini";
        WriteText(file, kSample);
    }
    TempFolder dir;
    std::filesystem::path file;
};

TEST_F(IniFileTest, StringReadsFollowTheProfileRules) {
    CIniFile ini(file.string());
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"SERIES", "SERIES0", "FLASH"},
        {"series", "series0", "FLASH"},         // names ignore case, first key wins
        {"SERIES", "Empty", ""},                // "key=" is an empty value, not the default
        {"SERIES", "Spaced", "padded value"},   // names and values trimmed
        // A name asked for with trailing blanks is a name of its own: it matches only a line
        // that spells the key with the same blanks before "=".
        {"SERIES", "Spaced  ", "padded value"},
        {"SERIES", "Spaced ", "<def>"},
        {"SERIES", "SERIES0 ", "<def>"},
        {"SERIES", "Quoted", "  in quotes  "},  // matching quotes are removed
        {"SERIES", "NoValue", "<def>"},         // a key without "=" holds no value
        {"SERIES", "; comment", "<def>"},       // comments are not keys
        {"SERIES", "SERIES1", "<def>"},         // a later section of the same name is unseen
        {"Missing", "SERIES0", "<def>"},
        {"Text", "Gbk", "\xD6\xD0\xCE\xC4"},  // bytes beyond ASCII pass unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.GetString(c.section, c.key, "<def>"), c.expected)
            << c.section << "/" << c.key;
    }
}

TEST_F(IniFileTest, TypedReadsAndTheirDefaults) {
    CIniFile ini(file.string());
    struct IntCase {
        const char* key;
        int32_t expected;
    };
    // Trail reads 12 from its leading digits and Junk gives 0 rather than the default; only the
    // absent key returns 99. 0xFFFFFFFF wraps to -1 in the 32-bit result.
    const IntCase ints[] = {
        {"Dec", 42}, {"Neg", -17}, {"Hex", 0x1F}, {"HexUpper", 0xFF}, {"Trail", 12},
        {"Junk", 0}, {"Wide", -1}, {"Plus", 8},   {"Missing", 99},
    };
    for (const auto& c : ints) EXPECT_EQ(ini.GetInt("Numbers", c.key, 99), c.expected) << c.key;
    // For GetInt an empty value counts as absent and returns 5, unlike GetString, which returns
    // "".
    EXPECT_EQ(ini.GetInt("SERIES", "Empty", 5), 5);
    // GetByte keeps the low byte of Wide's 0xFFFFFFFF, which is 0xFF.
    EXPECT_EQ(ini.GetByte("Numbers", "Wide", 3), 0xFF);
    EXPECT_TRUE(ini.GetBool("Numbers", "Dec", false));
    EXPECT_FALSE(ini.GetBool("Numbers", "Junk", true));
    EXPECT_TRUE(ini.GetBool("Numbers", "Missing", true));

    // GetDigit reads "version 7" as 7 and "rev a" as 0; an empty value falls back to 4.
    EXPECT_EQ(ini.GetDigit("Text", "Last", 4), 7);
    EXPECT_EQ(ini.GetDigit("Text", "LastAlpha", 4), 0);
    EXPECT_EQ(ini.GetDigit("SERIES", "Empty", 4), 4);

    EXPECT_DOUBLE_EQ(ini.GetDouble("Text", "Pi", 1.5), 3.25);
    // A non-numeric value gives the default for GetDouble, whereas GetInt gives 0 for one.
    EXPECT_DOUBLE_EQ(ini.GetDouble("Text", "NotNumber", 1.5), 1.5);
    EXPECT_FLOAT_EQ(ini.GetFloat("Numbers", "Neg", 0.f), -17.f);

    const qk::IniDateTime def{1999, 1, 1, 0, 0, 0};
    EXPECT_EQ(ini.GetDateTime("Text", "Date", def), (qk::IniDateTime{2024, 2, 29, 23, 59, 58}));
    EXPECT_EQ(ini.GetDate("Text", "DateOnly", def), (qk::IniDateTime{2024, 3, 1, 0, 0, 0}));
    // 2023 is no leap year, so February 29 is rejected, and 24 is past the last hour; both return
    // the whole default. GetDate fills the time with zeros and GetTime the date.
    EXPECT_EQ(ini.GetDateTime("Text", "BadDate", def), def);
    EXPECT_EQ(ini.GetTime("Text", "Time", def), (qk::IniDateTime{0, 0, 0, 7, 8, 9}));
    EXPECT_EQ(ini.GetTime("Text", "BadTime", def), def);
}

TEST_F(IniFileTest, ListsAndExistenceDropEmptyNamesAndIgnoreCase) {
    // "=nameless" has an empty key name and "[]" an empty section name; both are left out of the
    // lists, while K2, with no "=", is still a key name. Existence checks ignore case and count a
    // key that has no value.
    WriteText(file, "[A]\nk1=1\n=nameless\nK2\n[]\nx=1\n[b]\n");
    CIniFile ini(file.string());
    EXPECT_THAT(ini.GetSectionNames(), ElementsAre("A", "b"));
    EXPECT_THAT(ini.GetKeyNames("a"), ElementsAre("k1", "K2"));
    std::vector<std::string> names;
    ini.GetKeyNames("A", names);
    EXPECT_THAT(names, ElementsAre("k1", "K2"));
    EXPECT_TRUE(ini.SectionExists("B"));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_TRUE(ini.KeyExists("A", "k2"));
    EXPECT_FALSE(ini.KeyExists("b", "k1"));
}

TEST_F(IniFileTest, WritesKeepUnrelatedLinesAndLineEndings) {
    CIniFile ini(file.string());
    ASSERT_TRUE(ini.WriteString("series", "series0", "OTP"));  // replaces the first key only
    ASSERT_TRUE(ini.WriteInt("Numbers", "New", -3));           // appended after the last key
    ASSERT_TRUE(ini.WriteString("Added", "Key", "v"));         // new section at the end
    const std::string text = ReadText(file);
    std::string expected = kSample;
    // "SERIES0=FLASH" is 13 characters and "Plus=+8\r\n" 9, so the expected text puts the new key
    // right after the last key of Numbers, ahead of "[series]"; the new section follows a blank
    // CRLF line.
    expected.replace(expected.find("SERIES0=FLASH"), 13, "SERIES0=OTP");
    expected.replace(expected.find("Plus=+8\r\n") + 9, 0, "New=-3\r\n");
    expected += "\r\n[Added]\r\nKey=v\r\n";
    EXPECT_EQ(text, expected);
    // Any case of "Series0" now finds OTP, and the shadowed "Series0=shadowed" line is left as it
    // was.
    EXPECT_EQ(ini.GetString("SERIES", "Series0", ""), "OTP");
    EXPECT_EQ(ini.GetInt("numbers", "new", 0), -3);
}

TEST_F(IniFileTest, LfFilesStayLfAndMissingFinalNewlineIsHandled) {
    WriteText(file, "[S]\na=1");
    CIniFile ini(file.string());
    ASSERT_TRUE(ini.WriteString("S", "b", "2"));
    // The new key takes LF, and the missing final line end after "a=1" is supplied.
    EXPECT_EQ(ReadText(file), "[S]\na=1\nb=2\n");
}

TEST_F(IniFileTest, DeleteAndClearSections) {
    WriteText(file,
              "[Keep]\nk=1\n[Gone]\n; note\nx=1\n\n[Clear]\n; kept comment\nc=1\nd=2\n"
              "[gone]\ny=2\n");
    CIniFile ini(file.string());
    // Names match regardless of case. DeleteSection removes both "[Gone]" and "[gone]" with their
    // comment and blank line, and ClearSection drops the keys of "[Clear]" but keeps its header
    // and comment, so the section still exists.
    ASSERT_TRUE(ini.DeleteKey("KEEP", "K"));
    ASSERT_TRUE(ini.DeleteSection("GONE"));
    ASSERT_TRUE(ini.ClearSection("clear"));
    EXPECT_EQ(ReadText(file), "[Keep]\n[Clear]\n; kept comment\n");
    EXPECT_TRUE(ini.SectionExists("Clear"));
}

TEST_F(IniFileTest, WritesThatWouldChangeTheStructureAreRefused) {
    CIniFile ini(file.string());
    const std::string before = ReadText(file);
    // A line break in a value, "=" in a key, "]" in a section or a leading "[" in a key would each
    // change how the file parses; all four calls return false and the file stays byte for byte the
    // same.
    EXPECT_FALSE(ini.WriteString("S", "k", "one\r\n[Injected]"));
    EXPECT_FALSE(ini.WriteString("S", "k=v", "x"));
    EXPECT_FALSE(ini.WriteString("S]", "k", "x"));
    EXPECT_FALSE(ini.WriteString("S", "[k", "x"));
    EXPECT_EQ(ReadText(file), before);
}

TEST_F(IniFileTest, WritingThroughALinkKeepsTheLinkAndTheFileMode) {
    const auto link = dir / "link.ini";
    // The link points to a file with mode 0600; after the write the link is still a link, the
    // target holds the new value and its mode is unchanged.
    std::filesystem::create_symlink(file, link);
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CIniFile ini(link.string());
    ASSERT_TRUE(ini.WriteString("SERIES", "SERIES0", "MTP"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadText(file).find("SERIES0=MTP"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(IniFileTest, WritesThroughOneObjectAreSeenByAnother) {
    CIniFile reader(file.string());
    CIniFile writer(file.string());
    EXPECT_EQ(reader.GetInt("Numbers", "Dec", 0), 42);
    // The reader sees 43 after the other object's write instead of the value from its earlier
    // read.
    ASSERT_TRUE(writer.WriteInt("Numbers", "Dec", 43));
    EXPECT_EQ(reader.GetInt("Numbers", "Dec", 0), 43);
}

TEST_F(IniFileTest, ExternalChangesAreSeen) {
    CIniFile ini(file.string());
    EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "FLASH");
    WriteText(file, "[SERIES]\nSERIES0=ARM and more\n");  // other size, so another stamp
    // The outside rewrite is seen by the next read with no call to reload.
    EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "ARM and more");
}

TEST_F(IniFileTest, HeldReadsServeOneVersionUntilReleasedOrWritten) {
    CIniFile ini(file.string());
    {
        // While the hold lives, reads keep serving the version loaded first, even after the file
        // on disk is rewritten; once it is released, the new text is read.
        const qk::IniReadHold hold(ini);
        EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "FLASH");
        WriteText(file, "[SERIES]\nSERIES0=ARM and more\n");
        EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "FLASH");
    }
    EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "ARM and more");
    {
        // A write during the hold goes to the file as it is now and is read back.
        const qk::IniReadHold hold(ini);
        WriteText(file, "[SERIES]\nSERIES0=RISC-V\n");
        // The write starts from the file as it now is on disk, so both the outside change (RISC-V)
        // and the new key are read back.
        ASSERT_TRUE(ini.WriteString("SERIES", "SERIES1", "OTP"));
        EXPECT_EQ(ini.GetString("SERIES", "SERIES0", ""), "RISC-V");
        EXPECT_EQ(ini.GetString("SERIES", "SERIES1", ""), "OTP");
    }
}

TEST_F(IniFileTest, RoundTripsOfTypedWrites) {
    CIniFile ini(file.string());
    // 0xFFFFFFF0 is stored as "-16", its signed 32-bit value, and casting GetInt's result back
    // restores the bits. Doubles get six decimals, WriteDate drops the time, WriteTime drops the
    // date, and each field is padded to two digits.
    ASSERT_TRUE(ini.WriteUInt("T", "u", 0xFFFFFFF0u));
    ASSERT_TRUE(ini.WriteByte("T", "b", 200));
    ASSERT_TRUE(ini.WriteBool("T", "f", true));
    ASSERT_TRUE(ini.WriteDouble("T", "d", 2.5));
    ASSERT_TRUE(ini.WriteFloat("T", "g", 0.125f));
    ASSERT_TRUE(ini.WriteDateTime("T", "dt", {2025, 12, 31, 1, 2, 3}));
    ASSERT_TRUE(ini.WriteDate("T", "da", {2025, 1, 2, 9, 9, 9}));
    ASSERT_TRUE(ini.WriteTime("T", "ti", {0, 0, 0, 4, 5, 6}));
    EXPECT_EQ(ini.GetString("T", "u", ""), "-16");
    EXPECT_EQ(static_cast<uint32_t>(ini.GetInt("T", "u", 0)), 0xFFFFFFF0u);
    EXPECT_EQ(ini.GetByte("T", "b", 0), 200);
    EXPECT_TRUE(ini.GetBool("T", "f", false));
    EXPECT_EQ(ini.GetString("T", "d", ""), "2.500000");
    EXPECT_FLOAT_EQ(ini.GetFloat("T", "g", 0), 0.125f);
    EXPECT_EQ(ini.GetString("T", "dt", ""), "2025-12-31 01:02:03");
    EXPECT_EQ(ini.GetString("T", "da", ""), "2025-01-02");
    EXPECT_EQ(ini.GetString("T", "ti", ""), "04:05:06");
}

TEST(IniFilePath, RelativePathsResolveBelowTheProgramFolderAndMissingFilesAreCreated) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "DEV");
    const auto saved = qk::ProgramFolder();
    // The program folder is changed only around the constructor and restored before any check, so
    // the relative path is resolved, and the missing file created, during construction; the
    // backslash ends up as a folder separator.
    qk::SetProgramFolder(dir.path());
    CIniFile relative("DEV\\setting.ini");
    qk::SetProgramFolder(saved);
    EXPECT_EQ(relative.path(), dir / "DEV/setting.ini");
    EXPECT_TRUE(std::filesystem::exists(dir / "DEV/setting.ini"));

    const auto absolute = dir / "abs.ini";
    CIniFile direct(absolute.string());
    EXPECT_EQ(direct.path(), absolute);
    EXPECT_TRUE(std::filesystem::exists(absolute));
    EXPECT_EQ(direct.GetString("S", "k", "def"), "def");
    // DeleteFile removes the file the constructor created.
    EXPECT_TRUE(direct.DeleteFile());
    EXPECT_FALSE(std::filesystem::exists(absolute));
}

TEST(IniFilePath, EmptyPathReadsDefaultsAndWritesNothing) {
    // With no path, reads give their defaults, writes return false and no section names are
    // listed.
    CIniFile ini;
    EXPECT_EQ(ini.GetString("S", "k", "def"), "def");
    EXPECT_EQ(ini.GetInt("S", "k", 7), 7);
    EXPECT_FALSE(ini.WriteString("S", "k", "v"));
    EXPECT_TRUE(ini.GetSectionNames().empty());
}

TEST(IniFileMemory, TextServedFromMemoryAcceptsWritesWithoutAFile) {
    CIniFile ini;
    // OpenText serves the given text with no file behind it; "0x10" reads as 16, and a write is
    // accepted and read back.
    ini.OpenText("[A]\r\nx=0x10\r\n");
    EXPECT_EQ(ini.GetInt("a", "X", 0), 16);
    EXPECT_TRUE(ini.WriteString("A", "y", "2"));
    EXPECT_EQ(ini.GetString("A", "y", ""), "2");
}

TEST(IniFileThreads, ObjectsOnDifferentThreadsReadAndWriteOneFile) {
    TempFolder dir;
    const auto file = dir / "shared.ini";
    WriteText(file, "[S]\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads, each with its own object, write their own key twenty times while reading
        // t0; every key ending at 19 shows that no thread's write was lost to another's.
        threads.emplace_back([&, t] {
            CIniFile ini(file.string());
            for (int i = 0; i < 20; ++i) {
                ini.WriteInt("S", "t" + std::to_string(t), i);
                ini.GetInt("S", "t0", 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    CIniFile ini(file.string());
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ini.GetInt("S", "t" + std::to_string(t), -1), 19);
}

}  // namespace
