/*
 * Checks how the program's settings come from its INI file, where its folders lie, how the
 * per-user profile stores and reads values, and how the registry helper keeps numbered arrays in
 * that profile. Each test builds its input in a TempFolder, or reads the shipped file from the
 * source tree, and compares what is read with fixed values. Tests that change LC_ALL or
 * XDG_CONFIG_HOME copy the old value first and restore or unset it at the end, so later tests see
 * the environment unchanged.
 */
#include <gtest/gtest.h>

#include "app/app_settings.h"
#include "app/profile.h"
#include "app_test_util.h"
#include "formats/ini_file.h"
#include "test_paths.h"

namespace qk {
namespace {

// Splitting happens at every comma, and empty items and blanks around items are kept: "A," gives
// two items, and an empty value still gives one empty item, never an empty list.
TEST(SplitList, EveryCommaSplits) {
    struct Case {
        const char* value;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {""}},      {"WR V2.1.0", {"WR V2.1.0"}}, {"A,,B", {"A", "", "B"}}, {"A,", {"A", ""}},
        {",", {"", ""}}, {" A , B", {" A ", " B"}},
    };
    for (const Case& c : cases) {
        // Labels a failure with the input that caused it, since all cases share one assertion.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SplitList(c.value), c.items);
    }
}

TEST(ReadAppSettings, MissingFileIsCreatedEmptyAndEveryKeyTakesItsDefault) {
    TempFolder dir;
    const auto file = dir / "setting.ini";
    // Opening a CIniFile on a path that does not exist creates the file, as the check after it
    // expects.
    CIniFile ini(file.string());
    EXPECT_TRUE(std::filesystem::exists(file));
    const CAppSettings s = ReadAppSettings(ini);
    EXPECT_EQ(s.productName, "");
    EXPECT_EQ(s.defaultChip, "");
    EXPECT_EQ(s.suffixes.arm, "arx");
    EXPECT_EQ(s.suffixes.flash, "qkf");
    EXPECT_EQ(s.suffixes.otp, "qk");
    EXPECT_EQ(s.suffixes.mtp, "qk");
    EXPECT_EQ(s.suffixes.rsicv, "rvx");
    EXPECT_EQ(s.devicePrefix, "QK");
    EXPECT_TRUE(s.checkFirmware);
    // With no VersionLength key the length falls back to 7.
    EXPECT_EQ(s.versionLength, 7);
    // With the defaults every instrument is refused: the lists hold one empty entry.
    EXPECT_EQ(s.firmwareVersionsWr, std::vector<std::string>{""});
    EXPECT_EQ(s.firmwareVersionsEmul, std::vector<std::string>{""});
    EXPECT_EQ(s.WindowTitle(), " V");
}

TEST(ReadAppSettings, ReadsEveryKey) {
    TempFolder dir;
    // One [SET] section with every key; FmVer has an empty middle item and EmulVer an empty value,
    // so both list edge cases are read from a real file.
    WriteText(
        dir / "setting.ini",
        "[SET]\nName=QK-Programmer\nVersion=1.0.0.0\nInitMcyu=ZF101\nSuffix_Arm=a1\n"
        "Suffix_Flash=f1\nSuffix_Otp=o1\nSuffix_Mtp=m1\nSuffix_Rsicv=r1\nSuffix=NS\n"
        "CheckFmVer=0\nCK_URL=/ver.html\nDL_URL=/dl.html\nOfficialWebsiteAddress=example.com\n"
        "VersionLength=9\nFmVer=WR V2.1.0,,WR V2.2.0\nEmulVer=\nDescriptionKey=k.key\n");
    CIniFile ini((dir / "setting.ini").string());
    const CAppSettings s = ReadAppSettings(ini);
    EXPECT_EQ(s.WindowTitle(), "QK-Programmer V1.0.0.0");
    EXPECT_EQ(s.defaultChip, "ZF101");
    EXPECT_EQ(s.suffixes.arm, "a1");
    EXPECT_EQ(s.suffixes.flash, "f1");
    EXPECT_EQ(s.suffixes.otp, "o1");
    EXPECT_EQ(s.suffixes.mtp, "m1");
    EXPECT_EQ(s.suffixes.rsicv, "r1");
    EXPECT_EQ(s.devicePrefix, "NS");
    EXPECT_FALSE(s.checkFirmware);
    EXPECT_EQ(s.checkUrl, "/ver.html");
    EXPECT_EQ(s.downloadUrl, "/dl.html");
    EXPECT_EQ(s.websiteUrl, "example.com");
    EXPECT_EQ(s.versionLength, 9);
    // The empty item between the two commas stays in the list, as SplitList keeps it.
    EXPECT_EQ(s.firmwareVersionsWr, (std::vector<std::string>{"WR V2.1.0", "", "WR V2.2.0"}));
    // An empty value gives a list with one empty entry, never an empty list.
    EXPECT_EQ(s.firmwareVersionsEmul, std::vector<std::string>{""});
    EXPECT_EQ(s.descriptionKey, "k.key");
}

TEST(ReadAppSettings, ShippedFileAcceptsTheSimulatedFirmware) {
    // Reads the file shipped in data/DEV of the source tree, so this test fails whenever that
    // file's version lists or default chip change.
    CIniFile ini(std::string(qk::test::SourceDir()) + "/data/DEV/setting.ini");
    const CAppSettings s = ReadAppSettings(ini);
    EXPECT_EQ(s.firmwareVersionsWr, std::vector<std::string>{"WR V2.1.0"});
    EXPECT_EQ(s.firmwareVersionsEmul, std::vector<std::string>{"EMUL V2.1.0"});
    EXPECT_EQ(s.defaultChip, "ZF101");
    EXPECT_EQ(s.descriptionKey, "description.key");
}

TEST(AppFolders, PathsBelowTheProgramFolder) {
    // Every folder and file path is built below the one program folder given here.
    const CAppFolders f = CAppFolders::Below("/opt/qk");
    EXPECT_EQ(f.descriptionFolder, "/opt/qk/DEV");
    EXPECT_EQ(f.firmwareFolder, "/opt/qk/Firmware");
    // The language id picks the manual: 2052 gives the Chinese file name, 1033 gives Manual.md.
    EXPECT_EQ(f.ManualPath(2052), "/opt/qk/Doc/使用手册.md");
    EXPECT_EQ(f.ManualPath(1033), "/opt/qk/Doc/Manual.md");
    EXPECT_EQ(f.PinSheetPath("ZF101"), "/opt/qk/PIN/ZF101.pdf");
    // A model name that would lead out of the folder gives no path.
    EXPECT_EQ(f.PinSheetPath("../../etc/passwd"), "");
    EXPECT_EQ(f.PinSheetPath(".."), "");
    // An empty model gives no path either, instead of a path to a bare ".pdf".
    EXPECT_EQ(f.PinSheetPath(""), "");
}

TEST(Profile, MissingFileGivesDefaultsAndIsNotCreatedByReading) {
    TempFolder dir;
    const auto file = dir / "NOVASEMI" / "qk-programmer.ini";
    // The file's parent folder does not exist yet; building the profile alone must not fail.
    CProfile profile(file);
    // With no stored language the profile falls back to the desktop's language id.
    EXPECT_EQ(profile.LangId(), DesktopLangId());
    EXPECT_FALSE(profile.AutoLoadFile());
    EXPECT_EQ(profile.Device(), 0);
    // Mcu returns the default passed in when no model is stored.
    EXPECT_EQ(profile.Mcu("ZF101"), "ZF101");
    EXPECT_EQ(profile.OnLineOption(), 1);
    // Reading the defaults leaves the disk untouched; only the writes below create the file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Profile, WritesCreateTheFolderAndReadBack) {
    TempFolder dir;
    const auto file = dir / "NOVASEMI" / "qk-programmer.ini";
    {
        CProfile profile(file);
        // Each setter returns true once the value is written, here with the missing folder created
        // on the way.
        EXPECT_TRUE(profile.SetInt(profile::kSettings, profile::kLangId, 1033));
        EXPECT_TRUE(profile.SetString(profile::kSet, profile::kMcu, "ZT202"));
        EXPECT_TRUE(profile.SetInt(profile::kSettings, profile::kDevice, 1));
    }
    CProfile again(file);
    EXPECT_EQ(again.LangId(), 1033);
    EXPECT_EQ(again.Mcu(""), "ZT202");
    EXPECT_EQ(again.Device(), 1);
    // Section and key names are those of the registry profile.
    CIniFile raw(file.string());
    EXPECT_EQ(raw.GetString("SET", "Mcu", ""), "ZT202");
    EXPECT_EQ(raw.GetInt("Settings", "LANGID", 0), 1033);
}

TEST(Profile, FirstStartLanguageFollowsTheDesktopLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t langId;
    };
    // Chinese locales give 2052 and every other locale, or none, gives 1033; an empty LC_ALL is
    // passed over, so LC_MESSAGES decides the fifth case.
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", 2052},
        {nullptr, nullptr, "en_US.UTF-8", 1033},
        {nullptr, nullptr, "de_DE.UTF-8", 1033},
        {"C", nullptr, "zh_CN.UTF-8", 1033},  // LC_ALL decides before LANG
        {"", "zh_TW.UTF-8", "en_GB.UTF-8", 2052},
        {nullptr, nullptr, nullptr, 1033},
    };
    for (const Case& c : cases) {
        // Null variables print as "-" so a failing case can be told apart.
        EXPECT_EQ(LangIdOfLocale(c.lcAll, c.lcMessages, c.lang), c.langId)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }

    // Through the profile: the desktop's language until the user picks one, then the choice.
    const char* old = std::getenv("LC_ALL");
    // The old value is copied, since the pointer from getenv may not stay valid after setenv.
    const std::string saved = old ? old : "";
    TempFolder dir;
    CProfile profile(dir / "p.ini");
    // LangId follows LC_ALL on each call while no language is stored, so the second read sees the
    // change.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(profile.LangId(), 2052);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(profile.LangId(), 1033);
    // Once a language is stored it wins over the locale.
    profile.SetInt(profile::kSettings, profile::kLangId, 2052);
    EXPECT_EQ(profile.LangId(), 2052);
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The reader is opened before the file exists, yet sees the writer's value.
TEST(Profile, SeesAFileMadeAfterItWasOpened) {
    TempFolder dir;
    const auto file = dir / "p.ini";
    CProfile reader(file);
    CProfile writer(file);
    // Plain section and key strings work as well as the profile constants.
    writer.SetInt("Settings", "AutoLoadFile", 1);
    EXPECT_TRUE(reader.AutoLoadFile());
}

TEST(Profile, DefaultPathFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    // The path is XDG_CONFIG_HOME, a fixed subfolder, then the given name with ".ini".
    EXPECT_EQ(CProfile::DefaultPath("qkprog"), "/tmp/cfg/NOVASEMI/qkprog.ini");
    // A relative value is ignored, as the base directory rules ask.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // Only checks that the relative value is not used; where the path goes instead is left open.
    EXPECT_NE(CProfile::DefaultPath("qkprog"), "relative/NOVASEMI/qkprog.ini");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryTool, ArraysValuesAndOnlineOption) {
    TempFolder dir;
    CProfile profile(dir / "p.ini");
    CRegistryTool tool(profile);
    // With nothing stored ReadSize reads 0x20000 and the online option reads 1.
    EXPECT_EQ(tool.LoadValue("ReadSize"), 0x20000u);
    EXPECT_EQ(tool.LoadOnlineOption(), 1);
    // Fills the five values from keys made by putting the indexes 0 to 4 into the pattern; all are
    // 0 when nothing is stored.
    tool.LoadArray("Region%d");
    EXPECT_EQ(tool.values, (std::array<uint32_t, 5>{0, 0, 0, 0, 0}));

    // 0xFFFFFFFF checks that the full unsigned 32-bit range survives the round trip.
    tool.values = {1, 0x08000000, 3, 0xFFFFFFFF, 5};
    tool.SaveArray("Region%d");
    tool.SaveValue("ReadSize", 0x400);
    tool.SaveOnlineOption(0);

    // A second tool on the same profile reads back what the first one saved.
    CRegistryTool other(profile);
    other.LoadArray("Region%d");
    EXPECT_EQ(other.values, (std::array<uint32_t, 5>{1, 0x08000000, 3, 0xFFFFFFFF, 5}));
    EXPECT_EQ(other.LoadValue("ReadSize"), 0x400u);
    EXPECT_EQ(other.LoadOnlineOption(), 0);
    // The pattern "Region%d" with index 1 gives the key Region1 in the SET section.
    EXPECT_EQ(profile.GetInt("SET", "Region1", 0), 0x08000000);
}

// Only %d is replaced by the index; "Key%s%d" saves element 0 under "Key%s0", so a pattern never
// reaches a printf-style call.
TEST(RegistryTool, PatternIsNeverAFormat) {
    TempFolder dir;
    CProfile profile(dir / "p.ini");
    CRegistryTool tool(profile);
    tool.values = {7, 8, 9, 10, 11};
    tool.SaveArray("Key%s%d");
    EXPECT_EQ(profile.GetInt("SET", "Key%s0", 0), 7);
    EXPECT_EQ(profile.GetInt("SET", "Key%s4", 0), 11);
}

}  // namespace
}  // namespace qk
