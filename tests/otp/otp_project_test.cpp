// OTP/MTP burn-project files: building, protecting, reading back, the check values, the old
// layout and hostile files.
#include "otp/otp_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "burner/fake_transport.h"
#include "flash/temp_folder.h"
#include "formats/ini_file.h"
#include "formats/program_folder.h"
#include "otp/otp_checksums.h"
#include "otp/otp_description.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProjectBench {
    explicit ProjectBench(const std::string& chip = "ZO101") {
        test::UseBuiltProgramFolder();
        context.window = &window;
        context.profile = &profile;
        context.langId = 1033;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<test::FakeTransport>());
        burner = test::MakeOtpBurner(context, chip);
    }
    // A second burner of the same family, as a fresh program would make it.
    std::unique_ptr<COtpBurner> Fresh(const std::string& chip) {
        return test::MakeOtpBurner(context, chip);
    }
    void Pattern(COtpBurner& b, uint16_t seed = 3) {
        for (size_t n = 0; n < b.CodeWords(); ++n) {
            b.SetWord(n, static_cast<uint16_t>((n * 131 + seed) & b.ProgramBlank()));
        }
    }
    std::string Save(COtpBurner& b, const std::string& name) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(b.SaveProject(path)) << window.LogTextNow();
        return path;
    }

    test::TempFolder folder;
    RecordingMainWindow window;
    test::MemoryProfile profile;
    BurnerContext context;
    std::unique_ptr<COtpBurner> burner;
};

TEST(OtpChecksums, IdentityCoversTheFirstEightOptionWordsAndTheCode) {
    OtpImages images;
    for (size_t k = 0; k < 8; ++k) images.SetOption(k, 0x3FFF);
    images.HEAD[2] = 16;  // 16 code words
    for (uint8_t i = 0; i < 32; ++i) images.CODE[i] = i;
    EXPECT_EQ(OtpIdentity(images), 0xE3B6);
    EXPECT_EQ(images.HEAD[32], 0xB6);  // low byte of option word 0x2008
    EXPECT_EQ(images.HEAD[34], 0xE3);  // low byte of option word 0x2009
    EXPECT_EQ(images.HEAD[49], 0x20);  // bits 4-5 of 0x200D are 00: only 0x200D programmed
    images.HEAD[42] = 0x10;
    OtpIdentity(images);
    EXPECT_EQ(images.HEAD[49], 0x23);
}

TEST(OtpProjectFile, PlainOtpProjectRoundTripsByteForByte) {
    ProjectBench b;
    b.Pattern(*b.burner);
    b.burner->HEAD[0] |= 0x20;  // with a rolling code of 3 words
    b.burner->RolCode[0] = 2;
    b.burner->RefreshDisplay();  // as the window does before anything is saved
    const std::string first = b.Save(*b.burner, "a.qk");
    const std::vector<uint8_t> bytes = ReadAll(first);
    // HEAD 32 + code 2048 + identity 2 + CaliBrate 4 + 2 items + OpenShort 10 + rolling 14
    // + CheckSum 2 + header extension 32.
    EXPECT_EQ(bytes.size(), 32u + 2048 + 2 + 4 + 24 + 10 + 14 + 2 + 32);
    EXPECT_EQ(bytes[1], 0x20);

    auto other = b.Fresh("ZO102");
    ASSERT_TRUE(other->LoadProject(first)) << b.window.LogTextNow();
    EXPECT_EQ(other->chipName, "ZO101");
    const std::string second = b.Save(*other, "b.qk");
    EXPECT_EQ(ReadAll(second), bytes);
}

TEST(OtpProjectFile, MtpProjectWithEepromTableAndExternalFlashRoundTrips) {
    ProjectBench b("ZA202");
    COtpBurner& m = *b.burner;
    b.Pattern(m);
    for (size_t i = 0; i < 128; ++i) m.eeprom[i] = static_cast<uint8_t>(i ^ 0x5A);
    m.configTable[40] = 0x77;
    m.externFlash[1021] = 1;
    m.externFlash[5] = 0x42;
    m.HEAD[0] |= 0x20 | 0x04;  // serial number, EEPROM counted in the signature
    m.RolCode[0] = 2;          // a serial block shorter than the long-standing 11 bytes
    m.RolCode[4] = 0x99;
    m.mtpParam[4] = 0x01;
    m.mtpParam[5] = 0x10;
    // HEAD bytes 38-39 that read as 0xFF come back as 0 (an MTP reading rule), so the word at
    // 0x200B holds its chip ID here rather than the blank word.
    m.SetOption(11, 0x1092);
    m.RefreshDisplay();
    const std::string path = b.Save(m, "m.qk");
    const std::vector<uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(bytes.size(), 32u + 4096 + 2 + 4 + 10 + 11 + 2 + 32 + 16 + 128 + 512 + 1024);

    auto other = b.Fresh("ZA202");
    ASSERT_TRUE(other->LoadProject(path)) << b.window.LogTextNow();
    EXPECT_EQ(other->RolCode[4], 0x99);
    EXPECT_EQ(other->RolCode[14], 0x01);  // serial start copied behind the block
    EXPECT_EQ(other->eeprom[127], 127 ^ 0x5A);
    EXPECT_EQ(other->configTable[40], 0x77);
    EXPECT_EQ(other->externFlash[5], 0x42);
    EXPECT_EQ(ReadAll(b.Save(*other, "m2.qk")), bytes);
}

TEST(OtpProjectFile, MtpSerialBlockOfTheLongStandingFormKeepsItsLength) {
    ProjectBench b("ZA201");  // the description's serial block: byte 0 = 8
    b.burner->HEAD[0] |= 0x20;
    const std::string path = b.Save(*b.burner, "s.qk");
    auto other = b.Fresh("ZA201");
    ASSERT_TRUE(other->LoadProject(path)) << b.window.LogTextNow();
    EXPECT_EQ(MtpSerialFileSize(*other), 11u);
    EXPECT_EQ(other->RolCode[0], 8);
}

TEST(OtpProjectFile, ProtectedProjectDecodesInMemoryAndKeepsItsRestrictions) {
    ProjectBench b;
    b.Pattern(*b.burner);
    otple::Put32(&b.burner->HEAD[4], 500);
    b.burner->stamp = 0x12345678;
    b.burner->filePassword = {0x12, 0x34, 0x56, 0x78};
    b.burner->WR_ID.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    b.burner->downloadLimit = 3;
    const std::string path = b.Save(*b.burner, "p.qk");
    const std::vector<uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(bytes[1] & 0xF8, 0x28);  // version bits and the protected mark
    const std::vector<uint8_t> plain = b.burner->ProjectBytes();
    EXPECT_EQ(bytes.size(), plain.size() + 16);
    // Nothing of the password is in the file in the clear.
    const std::vector<uint8_t> secret{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());

    auto other = b.Fresh("ZO101");
    ASSERT_TRUE(other->LoadProject(path)) << b.window.LogTextNow();
    EXPECT_EQ(other->ProgramLimit(), 500u);
    EXPECT_EQ(other->stamp, 0x12345678u);
    EXPECT_EQ(other->filePassword, b.burner->filePassword);
    ASSERT_EQ(other->WR_ID.size(), 1u);
    EXPECT_EQ(other->WR_ID[0][11], 12);
    EXPECT_EQ(other->downloadLimit, 3);
    EXPECT_EQ(other->burnMode, kModeProduction);
    // Only the project itself is in the folder: no decoded copy was ever written.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(b.folder.File(""))) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(OtpProjectFile, RestrictionsWithoutABurnLimitAreRefusedNotDropped) {
    ProjectBench b;
    b.burner->filePassword = {1, 0, 0, 0};
    EXPECT_FALSE(b.burner->SaveProject(b.folder.File("r.qk")));
    EXPECT_TRUE(b.window.LogContains("chip burn limit"));
    EXPECT_FALSE(std::filesystem::exists(b.folder.File("r.qk")));
}

TEST(OtpProjectFile, DamagedFilesFailWithTheirReadingMessage) {
    ProjectBench b;
    b.Pattern(*b.burner);
    const std::vector<uint8_t> good = ReadAll(b.Save(*b.burner, "g.qk"));
    const size_t openShortAt = 32 + 2048 + 2 + 4 + 24;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
        const char* notMessage;
    };
    const Case cases[] = {
        {"code byte", [](auto& f) { f[40] ^= 1; }, "Failed to check Identity", nullptr},
        {"OpenShort byte", [&](auto& f) { f[openShortAt] ^= 1; }, "Failed to check CheckSum",
         "Failed to check Identity"},
        {"one byte more", [](auto& f) { f.push_back(0); }, "Size=0x", nullptr},
        {"one byte less", [](auto& f) { f.pop_back(); }, "Size=0x", nullptr},
        {"16 bytes only", [](auto& f) { f.resize(16); }, "The file format is incorrect", nullptr},
        {"nine calibration items", [](auto& f) { f[32 + 2048 + 2] = 9; },
         "Failed to read CaliBrate.byData!", nullptr},
        // 0x9000 words do not fit the 64 KB code image.
        {"program beyond the code image", [](auto& f) { f[3] = 0x90; }, "Failed to read CODE!",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        c.damage(file);
        const std::string path = b.folder.File("d.qk");
        test::WriteBytes(path, file);
        b.window.log.Clear();
        auto other = b.Fresh("ZO101");
        EXPECT_FALSE(other->LoadProject(path));
        EXPECT_TRUE(b.window.LogContains(c.message)) << b.window.LogTextNow();
        if (c.notMessage != nullptr) {
            EXPECT_FALSE(b.window.LogContains(c.notMessage));
        }
    }
}

TEST(OtpProjectFile, UidCountBeyondTheFileIsRefused) {
    ProjectBench b;
    otple::Put32(&b.burner->HEAD[4], 1);
    b.burner->WR_ID.resize(2);
    std::vector<uint8_t> plain = b.burner->ProjectBytes();
    const size_t countAt = plain.size() - 32 - 1 - 24 - 1;
    plain[countAt] = 200;  // 200 UIDs claimed, two present
    OtpImages images = *b.burner;
    std::string error;
    EXPECT_FALSE(ParseOtpProject(plain, *b.burner, images, 1033, error));
    EXPECT_EQ(error, "Failed to read WR_ID!");
}

TEST(OtpProjectFile, EveryTruncationOfAProjectFailsCleanly) {
    for (const char* chip : {"ZO101", "ZA202"}) {
        ProjectBench b(chip);
        b.Pattern(*b.burner);
        otple::Put32(&b.burner->HEAD[4], 7);
        b.burner->WR_ID.resize(1);
        const std::vector<uint8_t> plain = b.burner->ProjectBytes();
        for (size_t length = 0; length < plain.size(); ++length) {
            OtpImages images = *b.burner;
            std::string error;
            ASSERT_FALSE(
                ParseOtpProject(std::span(plain.data(), length), *b.burner, images, 1033, error))
                << chip << " " << length;
            EXPECT_FALSE(error.empty());
        }
        OtpImages images = *b.burner;
        std::string error;
        EXPECT_TRUE(ParseOtpProject(plain, *b.burner, images, 1033, error)) << error;
    }
}

TEST(OtpProjectFile, OldLayoutIsReadAndConverted) {
    ProjectBench b;
    // HEAD: flags, version 0x00, 1 KB of code, name "ZO101", four option words.
    std::vector<uint8_t> file(32, 0);
    file[0] = 0x03;
    file[2] = 1;
    const char name[] = "ZO101";
    std::copy(name, name + 5, file.begin() + 3);
    for (size_t i = 8; i < 16; i += 2) {
        file[i] = 0xFF;  // not a letter: the name ends before the option words
        file[i + 1] = 0x15;
    }
    uint32_t dataSum = 0;
    for (size_t i = 0; i < 1024; ++i) {
        file.push_back(static_cast<uint8_t>(i));
        dataSum += static_cast<uint8_t>(i);
    }
    uint32_t fileSum = dataSum;
    for (size_t i = 0; i < 32; ++i) fileSum += file[i];
    for (int i = 0; i < 4; ++i) fileSum += static_cast<uint8_t>(dataSum >> (8 * i));
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(dataSum >> (8 * i)));
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(fileSum >> (8 * i)));
    const std::string path = b.folder.File("old.qk");
    test::WriteBytes(path, file);

    ASSERT_TRUE(b.burner->LoadProject(path)) << b.window.LogTextNow();
    EXPECT_TRUE(b.window.LogContains("This is an old version of the file"));
    EXPECT_EQ(b.burner->chipName, "ZO101");
    EXPECT_EQ(b.burner->FileVersion(), 0x10);
    EXPECT_EQ(b.burner->Flags() & 0x80, 0x80);
    EXPECT_EQ(b.burner->CodeWords(), 0x400);  // the description's size after the reload
    EXPECT_EQ(b.burner->Option(3), 0x15FF);
    EXPECT_EQ(b.burner->Option(4), 0x3FFF);
    EXPECT_EQ(b.burner->CODE[1023], 0xFF);

    file[40] ^= 1;  // the data sum no longer matches
    test::WriteBytes(path, file);
    EXPECT_FALSE(b.Fresh("ZO101")->LoadProject(path));
    EXPECT_TRUE(b.window.LogContains("The data area checksum does not match!"));
}

// The addends that hide a protected project's key are tool-wide: two users whose profiles hold
// different values open each other's projects, and an old profile value is taken over into
// "setting.ini" once, so that a user without it opens the files made with it.
TEST(OtpProjectFile, ScrambleAddendsAreToolWide) {
    test::TempFolder program;
    std::filesystem::create_directories(program.File("DEV"));
    std::filesystem::copy_file(std::string(test::BinDir()) + "/DEV/setting.ini",
                               program.File("DEV/setting.ini"));
    ProjectBench b;
    SetProgramFolder(program.File(""));
    b.Pattern(*b.burner);
    otple::Put32(&b.burner->HEAD[4], 50);
    b.burner->stamp = 77;

    b.profile.SetInt("Settings", "OtpProjectAddend1", 0x11);
    const std::string path = b.Save(*b.burner, "p.qk");
    CIniFile settings(program.File("DEV/setting.ini"));
    EXPECT_EQ(settings.GetInt("SET", "OtpProjectAddend1", -1), 0x11);
    EXPECT_EQ(settings.GetInt("SET", "OtpProjectAddend2", -1), -1);

    // Another user: a profile without the value, or with a different one.
    for (int32_t value : {-1, 0x22}) {
        test::MemoryProfile other;
        if (value >= 0) other.SetInt("Settings", "OtpProjectAddend1", value);
        BurnerContext context = b.context;
        context.profile = &other;
        std::unique_ptr<COtpBurner> reader = test::MakeOtpBurner(context, "ZO101");
        EXPECT_TRUE(reader->LoadProject(path)) << value << b.window.LogTextNow();
        EXPECT_EQ(reader->ProgramLimit(), 50u);
    }
    test::UseBuiltProgramFolder();
}

// One rule recovers a project's chip model: the first prefixed name that occurs in the chip
// catalogue, whatever description files the folder holds besides.
TEST(OtpProjectFile, ChipModelIsRecoveredFromTheCatalogue) {
    const std::vector<std::string> catalogue = {"ZO101", "ZC102", "ZSB7A"};
    const struct {
        const char* name;
        const char* model;
    } cases[] = {{"ZO101", "ZO101"}, {"102", "ZC102"}, {"7A", "ZSB7A"}, {"O1", "O1"}, {"X9", "X9"}};
    for (const auto& c : cases) EXPECT_EQ(RecoverOtpModel(c.name, catalogue), c.model) << c.name;

    // A folder that also describes "QKZO101", a model the catalogue does not list.
    test::TempFolder dev;
    const std::filesystem::path built = std::string(test::BinDir()) + "/DEV";
    for (const char* model : {"ZO101", "QKZO101"}) {
        const auto description = OtpDescriptionPath(dev.File(""), false, model);
        std::filesystem::create_directories(description.parent_path());
        std::filesystem::copy_file(OtpDescriptionPath(built, false, "ZO101"), description);
    }
    ProjectBench b;
    const std::string path = b.Save(*b.burner, "p.qk");
    std::unique_ptr<COtpBurner> reader = b.Fresh("ZO102");
    reader->LoadDevice(dev.File(""), true);
    reader->catalogue = catalogue;
    ASSERT_TRUE(reader->LoadProject(path)) << b.window.LogTextNow();
    EXPECT_EQ(reader->chipName, "ZO101");
}

TEST(OtpProjectFile, SaveAppendsTheExtensionOnce) {
    ProjectBench b;
    for (const char* name : {"x", "x.qk", "x.qk.qk"}) {
        ASSERT_TRUE(b.burner->SaveProject(b.folder.File(name)));
    }
    EXPECT_TRUE(std::filesystem::exists(b.folder.File("x.qk")));
    EXPECT_FALSE(std::filesystem::exists(b.folder.File("x")));
    EXPECT_FALSE(std::filesystem::exists(b.folder.File("x.qk.qk")));
}

// Only the file name's extension is the project's: a folder named with it stays as it is, and a
// file of the same name without it is not overwritten.
TEST(OtpProjectFile, SaveLeavesTheFoldersOfThePathAlone) {
    ProjectBench b;
    std::filesystem::create_directories(b.folder.File("lot.qk.d"));
    std::filesystem::create_directories(b.folder.File("lot.d"));
    test::WriteBytes(b.folder.File("lot.d/out.qk"), {1, 2, 3});
    ASSERT_TRUE(b.burner->SaveProject(b.folder.File("lot.qk.d/out.qk"))) << b.window.LogTextNow();
    EXPECT_EQ(ReadAll(b.folder.File("lot.qk.d/out.qk")), b.burner->ProjectBytes());
    EXPECT_EQ(ReadAll(b.folder.File("lot.d/out.qk")), (std::vector<uint8_t>{1, 2, 3}));
}

// The reader takes an MTP EEPROM of at most 2048 bytes, so a larger one is not saved (it could
// not be opened again), and the file a save would replace stays as it was.
TEST(OtpProjectFile, MtpEepromTheReaderRefusesIsNotSaved) {
    ProjectBench b("ZA201");
    const std::string path = b.folder.File("big.qk");
    test::WriteBytes(path, {9, 9});
    b.burner->eepromSize = 4096;
    EXPECT_FALSE(b.burner->SaveProject(path));
    EXPECT_TRUE(b.window.LogContains("The project's EEPROM size 0x1000 does not fit"))
        << b.window.LogTextNow();
    EXPECT_TRUE(b.window.LogContains("Failed to save file!"));
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{9, 9}));
}

}  // namespace
}  // namespace qk
