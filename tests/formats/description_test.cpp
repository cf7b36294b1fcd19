/*
 * Tests reading sealed chip descriptions through CIniFile. The fixture clears QK_DESCRIPTION_KEY,
 * sets KeyOf(1) as the current key, and enciphers a plain description into ZF101.dll. Tests then
 * open the name ZF101.dev, which the reader serves from the .dll without leaving a deciphered copy
 * on disk. Other tests spoil the sealed file or the key and expect default values with one
 * message. The rest check where the key comes from: the environment, a key file, or the file named
 * in DEV/setting.ini under the program folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/description_cipher.h"
#include "formats/ini_file.h"
#include "formats/program_folder.h"
#include "formats/temp_folder.h"
#include "test_paths.h"

namespace {

using qk::test::ReadText;
using qk::test::TempFolder;
using qk::test::WriteText;

constexpr const char* kDescription =
    "[Chip]\r\nName=ZF101\r\nFlashSize=0x8000\r\nNote=\xB2\xE2\xCA\xD4\r\n";

// Byte i of the key is seed + 7i modulo 256; seed 1 gives 1, 8, 15, and so on, so seeds 1 and 2
// give different keys.
qk::DescriptionKey KeyOf(uint8_t seed) {
    qk::DescriptionKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i * 7);
    return key;
}

// Seals a description as `qkprog desc encrypt` does and collects what the reader reports.
class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("QK_DESCRIPTION_KEY");
        qk::SetDescriptionKey(KeyOf(1));
        WriteText(dir / "plain.ini", kDescription);
        std::string error;
        ASSERT_TRUE(qk::EncipherFile(dir / "plain.ini", dir / "ZF101.dll", KeyOf(1), error))
            << error;
    }
    // Clears the key so the next test starts without one.
    void TearDown() override { qk::ClearDescriptionKey(); }

    // Opens ZF101.dev and reads two keys; returns how many messages were reported.
    size_t OpenAndRead(std::string& name, int32_t& size) {
        qk::CIniFile ini;
        ini.SetMessageSink([this](const std::string& m) { messages.push_back(m); });
        // The .dev name is asked for, and the reader takes ZF101.dll beside it.
        ini.OpenDescription((dir / "ZF101.dev").string());
        name = ini.GetString("Chip", "Name", "none");
        size = ini.GetInt("Chip", "FlashSize", -1);
        // A third read, of Note, lets the one-message check see that a failure is not reported
        // again for each key.
        ini.GetString("Chip", "Note", "");
        return messages.size();
    }

    TempFolder dir;
    std::vector<std::string> messages;
};

TEST_F(DescriptionTest, SealedDescriptionReadsBackTheSameKeysWithoutADecipheredCopy) {
    qk::CIniFile ini;
    ASSERT_TRUE(ini.OpenDescription((dir / "ZF101.dev").string()));
    EXPECT_TRUE(ini.enciphered());
    EXPECT_EQ(ini.sourcePath(), dir / "ZF101.dll");
    EXPECT_EQ(ini.GetString("chip", "name", ""), "ZF101");
    EXPECT_EQ(ini.GetInt("Chip", "FlashSize", 0), 0x8000);
    EXPECT_EQ(ini.GetString("Chip", "Note", ""), "\xB2\xE2\xCA\xD4");
    // Reading leaves no ZF101.dev on disk, and the sealed file does not hold the chip name in
    // plain text.
    EXPECT_FALSE(std::filesystem::exists(dir / "ZF101.dev"));
    EXPECT_EQ(ReadText(dir / "ZF101.dll").find("ZF101"), std::string::npos);
    // Once the deciphered contents are dropped, reads fall back to their defaults.
    ini.DeleteDecipheredFile();
    EXPECT_EQ(ini.GetString("Chip", "Name", "gone"), "gone");
}

TEST_F(DescriptionTest, UnreadableDescriptionsReadAsEmptyAndReportOnce) {
    struct Case {
        const char* what;
        void (*spoil)(const std::filesystem::path& sealed);
    };
    // Each case spoils the sealed file or the key a different way: removed, one bit flipped in the
    // middle byte, cut to 20 bytes, a different current key, or the plain text written in its
    // place.
    const Case cases[] = {
        {"missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"tampered",
         [](const std::filesystem::path& f) {
             std::string bytes = ReadText(f);
             bytes[bytes.size() / 2] ^= 0x01;
             WriteText(f, bytes);
         }},
        {"truncated",
         [](const std::filesystem::path& f) { WriteText(f, ReadText(f).substr(0, 20)); }},
        {"other key", [](const std::filesystem::path&) { qk::SetDescriptionKey(KeyOf(2)); }},
        {"plain text", [](const std::filesystem::path& f) { WriteText(f, kDescription); }},
    };
    for (const auto& c : cases) {
        // SetUp runs again so each case starts from a freshly sealed file and KeyOf(1), which also
        // undoes the key change made by the other-key case.
        SetUp();
        messages.clear();
        c.spoil(dir / "ZF101.dll");
        std::string name;
        int32_t size = 0;
        // Three reads, yet exactly one message, and that message names the sealed .dll.
        EXPECT_EQ(OpenAndRead(name, size), 1u) << c.what;
        EXPECT_EQ(name, "none") << c.what;
        EXPECT_EQ(size, -1) << c.what;
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages[0].find("ZF101.dll"), std::string::npos) << messages[0];
    }
}

TEST_F(DescriptionTest, KeyComesFromTheEnvironmentFirstThenTheKeyFile) {
    qk::ClearDescriptionKey();
    // 64 hex digits give the 32 key bytes, and the space and newline among them are accepted:
    // key[0] is 0x01 and key[31] is 0x20.
    WriteText(dir / "mine.key",
              "0102030405060708 090a0b0c0d0e0f10\n1112131415161718191a1b1c1d1e1f20\n");
    std::string error;
    ASSERT_TRUE(qk::LoadDescriptionKey(dir.path(), "mine.key", error)) << error;
    qk::DescriptionKey key{};
    ASSERT_TRUE(qk::CurrentDescriptionKey(key, error));
    EXPECT_EQ(key[0], 0x01);
    EXPECT_EQ(key[31], 0x20);

    ::setenv("QK_DESCRIPTION_KEY", std::string(64, 'a').c_str(), 1);
    // With the variable set to 64 'a' digits, it wins over the same key file, so key[0] becomes
    // 0xAA.
    ASSERT_TRUE(qk::LoadDescriptionKey(dir.path(), "mine.key", error)) << error;
    ASSERT_TRUE(qk::CurrentDescriptionKey(key, error));
    EXPECT_EQ(key[0], 0xAA);
    ::unsetenv("QK_DESCRIPTION_KEY");

    // Refused: empty text, too few digits, non-hex characters, and 33 bytes, one too many.
    const char* bad[] = {"", "abc",
                         "zz"
                         "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e",
                         "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021"};
    for (const char* text : bad) {
        WriteText(dir / "bad.key", text);
        EXPECT_FALSE(qk::LoadDescriptionKey(dir.path(), "bad.key", error)) << text;
    }
    EXPECT_FALSE(qk::LoadDescriptionKey(dir.path(), "absent.key", error));
}

TEST_F(DescriptionTest, WithoutALoadedKeyTheKeyNamedBySettingsIsUsed) {
    qk::ClearDescriptionKey();
    // DEV/setting.ini names the key file relative to DEV; the key is written as lowercase hex of
    // KeyOf(1).
    std::filesystem::create_directories(dir / "DEV/keys");
    WriteText(dir / "DEV/setting.ini", "[SET]\r\nDescriptionKey=keys/sample.key\r\n");
    std::string hex;
    for (uint8_t b : KeyOf(1)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    WriteText(dir / "DEV/keys/sample.key", hex + "\n");
    const auto saved = qk::ProgramFolder();
    qk::SetProgramFolder(dir.path());
    std::string name;
    int32_t size = 0;
    OpenAndRead(name, size);
    // With the named key file gone and no key loaded, the second open fails with one message.
    std::filesystem::remove(dir / "DEV/keys/sample.key");
    const size_t messagesBefore = messages.size();
    std::string missingName;
    OpenAndRead(missingName, size);
    // The program folder is put back to what it was before the checks run.
    qk::SetProgramFolder(saved);
    EXPECT_EQ(name, "ZF101");
    EXPECT_EQ(messagesBefore, 0u);
    EXPECT_EQ(missingName, "none");
    EXPECT_EQ(messages.size(), 1u);
}

// A path not ending in .dev is read as plain text and not marked enciphered.
TEST_F(DescriptionTest, NonDevPathsOpenAsPlainFiles) {
    WriteText(dir / "chip.ini", kDescription);
    qk::CIniFile ini;
    ASSERT_TRUE(ini.OpenDescription((dir / "chip.ini").string()));
    EXPECT_FALSE(ini.enciphered());
    EXPECT_EQ(ini.GetString("Chip", "Name", ""), "ZF101");
}

TEST(DescriptionShippedKey, SampleKeyFileIsAValidKey) {
    qk::DescriptionKey key{};
    std::string error;
    ::unsetenv("QK_DESCRIPTION_KEY");
    // The key file under the source tree's data/DEV must parse as a valid key.
    EXPECT_TRUE(qk::ReadDescriptionKey(
        std::filesystem::path(qk::test::SourceDir()) / "data/DEV/description.key", key, error))
        << error;
}

}  // namespace
