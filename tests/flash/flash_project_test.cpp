/*
 * Tests the flash project file: a burner's state is saved with SaveProject, read back with
 * LoadProject or ParseFlashProject, and compared block by block. A file is either the plain
 * payload or that payload behind a 16-byte header with the key and the addends. The helpers build
 * restrictions (Restrict, UidOf), capture the state a file must carry (Snapshot) and build the
 * unscrambled payload (PlainPayload, FullPayload). The online tests go further: they download a
 * loaded project to a simulated instrument, program a chip, and check UID binding and the download
 * count kept in a saved simulator state. Each test makes its own FlashBench and TempFolder, so no
 * burner state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash/flash_project.h"
#include "flash_fixture.h"
#include "formats/crc16.h"
#include "temp_folder.h"

namespace qk {
namespace {

using test::FlashBench;
using test::TempFolder;

// Exact text the burner must report when a bound project is downloaded to an instrument whose UID
// is not in the project's list.
constexpr char kUidNotListed[] =
    "U_ID is not included in the current program file, please reconfigure the file!";

// Byte i is n*31 + i*7 + 1 kept to 8 bits, so n = 1 gives 32, 39, 46, ... Because 31 is odd, the
// first bytes differ for every n below 256, so the 100 listed UIDs and UidOf(42) never collide.
std::array<uint8_t, 12> UidOf(int n) {
    std::array<uint8_t, 12> uid{};
    for (size_t i = 0; i < uid.size(); ++i) uid[i] = static_cast<uint8_t>(n * 31 + i * 7 + 1);
    return uid;
}

// Restrictions of a project: a download limit, `uids` bound instruments and a password.
void Restrict(CFlashBurner& b, uint8_t downloadLimit, int uids, uint32_t password) {
    b.limitBlock[limit::kDownloadLimit] = downloadLimit;
    // The project identity is written only with a download limit, so projects without a limit keep
    // those bytes as they were.
    if (downloadLimit != 0) WriteLe32(&b.limitBlock[limit::kProjectIdentity], 0x5EED0001);
    b.limitBlock[limit::kUidCount] = static_cast<uint8_t>(uids);
    // Entries are packed 12 bytes apart from kUidList, and the count is a single byte; the tests
    // pass 0 to 100.
    for (int i = 0; i < uids; ++i) {
        const auto uid = UidOf(i);
        std::copy(uid.begin(), uid.end(), &b.limitBlock[limit::kUidList + 12 * i]);
    }
    WriteLe32(b.projectPassword.data(), password);
}

// The whole project state that a file must carry.
struct Snapshot {
    // Only romSize() code bytes are copied, so code beyond the ROM size never takes part in a
    // comparison. The barcode is the three settings bytes 0x62 to 0x64.
    explicit Snapshot(const CFlashBurner& b)
        : programInfo(b.programInfo.bytes),
          option(b.optionImage),
          code(b.codeImage.begin(), b.codeImage.begin() + b.programInfo.romSize()),
          data(b.dataImage),
          limits(b.limitBlock),
          password(b.projectPassword),
          barcode(b.settingsBlock.begin() + 0x62, b.settingsBlock.begin() + 0x65) {}

    // Field by field, so a difference names its block (and its first offset).
    void ExpectEqual(const Snapshot& other) const {
        EXPECT_EQ(FirstDifference(programInfo, other.programInfo), -1) << "programInfo";
        EXPECT_EQ(FirstDifference(option, other.option), -1) << "optionImage";
        EXPECT_EQ(FirstDifference(code, other.code), -1) << "codeImage";
        // FirstDifference returns -1 when `code` is a prefix of the other vector, so the sizes are
        // checked on their own.
        EXPECT_EQ(code.size(), other.code.size());
        EXPECT_EQ(FirstDifference(data, other.data), -1) << "dataImage";
        EXPECT_EQ(FirstDifference(limits, other.limits), -1) << "limitBlock";
        EXPECT_EQ(password, other.password);
        EXPECT_EQ(barcode, other.barcode);
    }
    // Gives the index of the first differing byte, or -1 if none is found before `a` ends. For
    // example, {1,2,3} against {1,9,3} gives 1.
    static long FirstDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
        const auto [at, unused] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return at == a.end() ? -1 : static_cast<long>(at - a.begin());
    }

    std::array<uint8_t, 512> programInfo;
    std::array<uint8_t, 256> option;
    std::vector<uint8_t> code;
    std::array<uint8_t, 128> data;
    std::array<uint8_t, kFlashLimitBlockSize> limits;
    std::array<uint8_t, 4> password;
    std::vector<uint8_t> barcode;
};

// A build failure is only a non-fatal expectation carrying the error text; the payload is returned
// either way.
std::vector<uint8_t> PlainPayload(const CFlashBurner& b) {
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_TRUE(BuildFlashProjectPayload(b, payload, error)) << error;
    return payload;
}

// An empty span counts as all zero.
bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0; });
}

// Six chip, scrambling and UID combinations are each saved and then loaded into a bench of another
// chip. Every block in Snapshot must come back unchanged, and so must the chip name and hasData.
TEST(FlashProjectFile, SaveThenLoadGivesTheSameProject) {
    struct Case {
        const char* chip;
        bool scrambled;
        int uids;
    };
    const Case cases[] = {
        {"ZF101", true, 0}, {"ZF101", false, 0},   {"ZF101", true, 100},
        {"ZF105", true, 0}, {"ZF105", false, 100}, {"ZF105", true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + (c.scrambled ? " scrambled " : " plain ") +
                     std::to_string(c.uids));
        TempFolder folder;
        FlashBench source(InstrumentKind::WR, c.chip);
        CFlashBurner& a = *source.burner;
        // The cases rely on ZF105 being the only one of the two chips here with DATA work.
        ASSERT_EQ(a.programInfo.HasDataWork(), std::string(c.chip) == "ZF105");
        source.LoadPattern(a.programInfo.romSize() - 0x100, 3);
        if (a.programInfo.HasDataWork()) {
            for (size_t i = 0; i < a.dataImage.size(); ++i)
                a.dataImage[i] = static_cast<uint8_t>(i + 9);
        }
        a.optionImage[0x30] = 0x5A;
        a.settingsBlock[0x62] = 0x12;
        a.settingsBlock[0x63] = 0x34;
        a.settingsBlock[0x64] = 0x08;
        // UID cases also get download limit 7 and a password; cases without UIDs get neither.
        Restrict(a, c.uids != 0 ? 7 : 0, c.uids, c.uids != 0 ? 0xA1B2C3D4 : 0);
        a.RefreshDisplay();

        const std::string path = folder.File("project.qkf");
        ASSERT_TRUE(a.SaveProject(path)) << a.errorText;
        const Snapshot saved(a);
        const std::vector<uint8_t> payload = PlainPayload(a);
        const std::vector<uint8_t> file = test::ReadBytes(path);
        // A saved file is the plain payload plus a 16-byte header. Its first byte is a key byte,
        // which NewFlashProjectKey keeps above 1 (see the key draws in the next test).
        ASSERT_EQ(file.size(), payload.size() + 16);
        ASSERT_GT(file[0], 1);
        // For plain cases the file is replaced by the bare payload, so LoadProject must accept
        // both forms.
        if (!c.scrambled) test::WriteBytes(path, payload);

        // The target starts as ZF108, so the chip name and blocks checked below can only come from
        // the file.
        FlashBench target(InstrumentKind::WR, "ZF108");
        ASSERT_TRUE(target.burner->LoadProject(path)) << target.burner->errorText;
        EXPECT_EQ(target.burner->chipName, c.chip);
        Snapshot(*target.burner).ExpectEqual(saved);
        EXPECT_EQ(target.burner->hasData, a.hasData);
    }
}

TEST(FlashProjectFile, PayloadLayoutAndScrambledForm) {
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    bench.LoadPattern(0x800);
    const uint32_t rom = b.programInfo.romSize();

    // Plain project without restrictions: just the blocks and the code.
    std::vector<uint8_t> payload = PlainPayload(b);
    // A plain payload is 0x400 bytes of blocks followed by exactly romSize() code bytes.
    // programInfo starts at 0 and the option image at 0x300.
    ASSERT_EQ(payload.size(), 0x400 + rom);
    EXPECT_TRUE(
        std::equal(b.programInfo.bytes.begin(), b.programInfo.bytes.end(), payload.begin()));
    EXPECT_TRUE(std::equal(b.optionImage.begin(), b.optionImage.end(), payload.begin() + 0x300));
    EXPECT_TRUE(std::equal(payload.begin() + 0x400, payload.end(), b.codeImage.begin()));

    // A password without a limit still carries the zero restriction header before it.
    WriteLe32(b.projectPassword.data(), 0x11223344);
    payload = PlainPayload(b);
    // A password alone still brings the 6-byte restriction header, all zero, and then the 4
    // password bytes.
    ASSERT_EQ(payload.size(), 0x400 + rom + 6 + 4);
    EXPECT_TRUE(AllZero({payload.data() + 0x400 + rom, 6}));
    EXPECT_EQ(ReadLe32(&payload[0x400 + rom + 6]), 0x11223344u);

    // Scrambled: the header is the key with the two addends; payload byte j XOR key byte j % 16.
    FlashProjectKey key{};
    // The key is 0xF0 to 0xFF.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xF0 + i);
    const FlashProjectScramble scramble{0x10, 0x20};
    const std::vector<uint8_t> file = ScrambleFlashProject(payload, key, scramble);
    ASSERT_EQ(file.size(), payload.size() + 16);
    EXPECT_EQ(file[0], 0xF0);
    // Header byte 7 takes the first addend and bytes 8 to 15 take the second, with 8-bit wrap:
    // 0xF7+0x10 = 0x07, 0xF8+0x20 = 0x18, 0xFF+0x20 = 0x1F.
    EXPECT_EQ(file[7], static_cast<uint8_t>(0xF7 + 0x10));
    EXPECT_EQ(file[8], static_cast<uint8_t>(0xF8 + 0x20));
    EXPECT_EQ(file[15], static_cast<uint8_t>(0xFF + 0x20));
    // Payload byte 0x21 sits after the 16-byte header, and 0x21 % 16 = 1, so it is XORed with
    // key[1] = 0xF1.
    EXPECT_EQ(file[16 + 0x21], payload[0x21] ^ key[1]);
    FlashProject back;
    std::string error;
    ASSERT_TRUE(ParseFlashProject(file, scramble, back, error)) << error;
    EXPECT_EQ(back.projectPassword, b.projectPassword);
    // Read with other addends the file is refused or reads as something else.
    FlashProject other;
    // Either a refusal or a parse that gives another password passes.
    EXPECT_FALSE(ParseFlashProject(file, FlashProjectScramble{}, other, error) &&
                 other.projectPassword == b.projectPassword);

    // Over 200 draws, the first byte of a new key is always above 1.
    for (int draw = 0; draw < 200; ++draw) ASSERT_GT(NewFlashProjectKey()[0], 1);
}

TEST(FlashProjectFile, TheScrambleIsTheToolsNotTheUsers) {
    // Addends left in one user's profile must not make the file unreadable elsewhere: the file
    // carries the tool-wide addends (the shipped setting.ini names none, so the defaults).
    TempFolder folder;
    const std::string path = folder.File("project.qkf");
    FlashBench writer(InstrumentKind::WR);
    // The addends set in the writer's profile must not reach the file: parsing with the default
    // addends below succeeds.
    writer.profile.values["Settings/FlashProjectAddend1"] = "1";
    writer.profile.values["Settings/FlashProjectAddend2"] = "2";
    writer.LoadPattern(0x800, 3);
    ASSERT_TRUE(writer.burner->SaveProject(path)) << writer.burner->errorText;

    const std::vector<uint8_t> file = test::ReadBytes(path);
    FlashProject project;
    std::string error;
    ASSERT_TRUE(ParseFlashProject(file, FlashProjectScramble{}, project, error)) << error;
    EXPECT_EQ(project.chipName, "ZF101");

    // An EMUL bench reads the WR bench's file to the same state.
    FlashBench reader(InstrumentKind::EMUL);
    ASSERT_TRUE(reader.burner->LoadProject(path)) << reader.burner->errorText;
    Snapshot(*writer.burner).ExpectEqual(Snapshot(*reader.burner));
}

// A plain payload of a small chip with DATA work, a UID list and a password.
std::vector<uint8_t> FullPayload(FlashBench& bench, uint32_t rom, int uids) {
    CFlashBurner& b = *bench.burner;
    // The DATA erase bit makes the payload carry the 128-byte data image after the code. Restrict
    // then adds a 6-byte header, 12 bytes per UID and a 4-byte password.
    b.programInfo.SetU32(pinfo::kRomSize, rom);
    b.programInfo.SetBits(pinfo::kEraseBlankFlags, pinfo::kDataE, true);
    std::fill_n(b.codeImage.begin(), rom, 0x3C);
    b.dataImage.fill(0x5D);
    Restrict(b, 2, uids, 0xCAFEF00D);
    return PlainPayload(b);
}

TEST(FlashProjectFile, ReaderRefusesDamagedFiles) {
    FlashBench bench(InstrumentKind::WR);
    const uint32_t rom = 0x400;
    const std::vector<uint8_t> good = FullPayload(bench, rom, 3);
    // The restriction header starts after 0x400 block bytes, the ROM and 128 data bytes: 0x880 for
    // a 0x400 ROM. Its byte 5 holds the UID count.
    const size_t restriction = 0x400 + rom + 128;
    ASSERT_EQ(good.size(), restriction + 6 + 36 + 4);

    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // A declared ROM too big for the file, or a UID count needing more bytes than exist, is
    // reported as a size error of the whole file. Counts above 100 get their own U_ID message. For
    // example, 4 UIDs need 48 list bytes, but only 36 plus the 4-byte password are present.
    const std::vector<Case> cases = {
        {"empty", {}, "File Size Error 0."},
        {"short header", {0x40, 0x41, 0x42}, "File Size Error 3."},
        {"no code", with([](auto& v) { v.resize(0x3FF); }), "File Size Error 1023."},
        {"code cut", with([](auto& v) { v.resize(0x500); }), "File Size Error 1280."},
        {"huge rom", with([](auto& v) { WriteLe32(&v[pinfo::kRomSize], 0xFFFFFFF0); }),
         "File Size Error " + std::to_string(good.size()) + "."},
        {"101 UIDs", with([&](auto& v) { v[restriction + 5] = 101; }), "U_ID Error 101"},
        {"255 UIDs", with([&](auto& v) { v[restriction + 5] = 255; }), "U_ID Error 255"},
        {"UID list past the end", with([&](auto& v) { v[restriction + 5] = 4; }),
         "File Size Error " + std::to_string(good.size()) + "."},
        {"trailing bytes", with([](auto& v) { v.push_back(0); }),
         "File Size Error " + std::to_string(good.size() + 1) + "."},
    };
    for (const Case& c : cases) {
        FlashProject project;
        std::string error;
        // Every case is parsed with the default addends, and the error text must match exactly.
        EXPECT_FALSE(ParseFlashProject(c.bytes, FlashProjectScramble{}, project, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
}

// Every prefix of a plain file and of a scrambled file is parsed. Only the prefixes ending where a
// part ends may load: after the code, after the DATA, after the header plus 2 UIDs without a
// password, and the whole file.
TEST(FlashProjectFile, EveryCutOfAFileIsRefusedOrLoadsWhereAPartEnds) {
    FlashBench bench(InstrumentKind::WR);
    const uint32_t rom = 0x400;
    const std::vector<uint8_t> payload = FullPayload(bench, rom, 2);
    // The lengths at which the optional parts may end.
    const std::vector<size_t> ends = {0x400 + rom, 0x400 + rom + 128, 0x400 + rom + 128 + 6 + 24,
                                      payload.size()};
    FlashProjectKey key{};
    key.fill(0x77);
    const std::vector<uint8_t> scrambled =
        ScrambleFlashProject(payload, key, FlashProjectScramble{});
    for (bool isScrambled : {false, true}) {
        const std::vector<uint8_t>& whole = isScrambled ? scrambled : payload;
        const size_t header = isScrambled ? 16 : 0;
        for (size_t length = 0; length <= whole.size(); ++length) {
            FlashProject project;
            std::string error;
            const bool loaded =
                ParseFlashProject({whole.data(), length}, FlashProjectScramble{}, project, error);
            // A scrambled prefix shorter than its 16-byte header never loads. Otherwise the body
            // length is checked against the ends.
            const bool expected =
                length >= header && std::count(ends.begin(), ends.end(), length - header) == 1;
            ASSERT_EQ(loaded, expected) << length << " " << error;
            // A parse either succeeds with no error text or fails with some.
            ASSERT_EQ(error.empty(), loaded) << length;
        }
    }
}

TEST(FlashProjectFile, AFailedLoadKeepsTheLoadedWorkAndSaysWhy) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    const std::string good = folder.File("good.qkf");
    bench.LoadPattern(0x1000);
    Restrict(b, 3, 1, 0x01020304);
    ASSERT_TRUE(b.SaveProject(good)) << b.errorText;
    std::vector<uint8_t> bytes = test::ReadBytes(good);

    const std::string cut = folder.File("cut.qkf");
    // The cut keeps 0x900 bytes including the 16-byte header, so the reported size is 0x900 - 16 =
    // 2288.
    test::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x900));
    const std::string unknown = folder.File("unknown.qkf");
    FlashBench other(InstrumentKind::WR);
    std::vector<uint8_t> payload = PlainPayload(*other.burner);
    // Names the chip "ZQ999" over 5 bytes in an otherwise valid payload. The same payload with
    // "../.." must be refused the same way.
    payload[pinfo::kNameLength] = 5;
    std::copy_n("ZQ999", 5, &payload[pinfo::kChipName]);
    test::WriteBytes(unknown, payload);
    const std::string escaping = folder.File("escaping.qkf");
    std::copy_n("../..", 5, &payload[pinfo::kChipName]);
    test::WriteBytes(escaping, payload);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder.File("missing.qkf"), "Open " + folder.File("missing.qkf") + " fail."},
        {cut, "File Size Error " + std::to_string(0x900 - 16) + "."},
        {unknown, "The chip \"ZQ999\" of this project has no description."},
        {escaping, "The chip \"../..\" of this project has no description."},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        // The work loaded now: other code, restrictions and a changed setting.
        bench.LoadPattern(0x1000, 9);
        Restrict(b, 3, 1, 0x01020304);
        b.programInfo.SetU8(pinfo::kPowerSelect, 1);
        const Snapshot before(b);
        // On failure the reason is in errorText and in the log, and the chip name and every
        // Snapshot block are as before.
        EXPECT_FALSE(b.LoadProject(path));
        EXPECT_EQ(b.errorText, message);
        EXPECT_TRUE(bench.window.LogContains(message));
        EXPECT_EQ(b.chipName, "ZF101");
        before.ExpectEqual(Snapshot(b));
    }
}

TEST(FlashProjectFile, AFailedSaveKeepsThePreviousFile) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    const std::string path = folder.File("project.qkf");
    bench.LoadPattern(0x400);
    ASSERT_TRUE(b.SaveProject(path)) << b.errorText;
    const std::vector<uint8_t> before = test::ReadBytes(path);

    // A UID count beyond the list is never written out.
    b.limitBlock[limit::kUidCount] = 101;
    // The refused save reports the U_ID error and leaves the earlier file's bytes as they were.
    EXPECT_FALSE(b.SaveProject(path));
    EXPECT_EQ(b.errorText, "U_ID Error 101");
    EXPECT_EQ(test::ReadBytes(path), before);

    // Saving into a folder that does not exist fails, and its error text is logged.
    EXPECT_FALSE(b.SaveProject(folder.File("no/such/folder/project.qkf")));
    EXPECT_TRUE(bench.window.LogContains(b.errorText));
}

TEST(FlashProjectFile, APlainFileOfJustTheBlocksAndCodeLoadsWithoutRestrictions) {
    TempFolder folder;
    FlashBench source(InstrumentKind::WR);
    source.LoadPattern(0x4000);
    const std::vector<uint8_t> payload = PlainPayload(*source.burner);
    // The default chip's ROM is 0x4000 bytes, so this payload has no restriction part.
    ASSERT_EQ(payload.size(), 0x400u + 0x4000);
    const std::string path = folder.File("plain.qkf");
    test::WriteBytes(path, payload);

    FlashBench target(InstrumentKind::WR);
    CFlashBurner& b = *target.burner;
    // The target has restrictions before loading. A file without a restriction part must zero the
    // limit block and the password, not keep them.
    Restrict(b, 5, 2, 0x99);
    ASSERT_TRUE(b.LoadProject(path)) << b.errorText;
    EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x4000,
                           source.burner->codeImage.begin()));
    EXPECT_TRUE(AllZero(b.limitBlock));
    EXPECT_TRUE(AllZero(b.projectPassword));
}

TEST(FlashProjectFile, OpeningAProjectKeepsProductionModeAndTakesTheStorageSlot) {
    TempFolder folder;
    FlashBench source(InstrumentKind::WR);
    source.LoadPattern(0x400);
    // A base of 2 * 0x40000 is saved as slot 2 in programInfo. Loading sets the base back to slot
    // * 0x40000 and leaves the bench's burn mode as it was built.
    source.burner->storageBase = 2 * 0x40000;
    const std::string path = folder.File("slot.qkf");
    ASSERT_TRUE(source.burner->SaveProject(path));
    EXPECT_EQ(source.burner->programInfo.U8(pinfo::kStorageSlot), 2);

    for (int32_t mode : {kModeProduction, kModeRnD}) {
        FlashBench target(InstrumentKind::WR, "ZF101", mode);
        ASSERT_TRUE(target.burner->LoadProject(path)) << target.burner->errorText;
        EXPECT_EQ(target.burner->burnMode, mode);
        EXPECT_EQ(target.burner->storageBase, 2u * 0x40000);
    }
}

TEST(FlashProjectPassword, AskedOnlyWhenSetAndNeverShown) {
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    // With the bench's initial password no prompt is shown and the check passes.
    EXPECT_TRUE(b.CheckProjectPassword());
    EXPECT_TRUE(bench.window.passwordPrompts.empty());

    b.projectPassword = {0x12, 0x34, 0xAB, 0xCD};
    struct Case {
        std::vector<std::string> answers;  // none: cancelled
        bool accepted;
        bool wrongMessage;
    };
    // Hex case does not matter. A wrong digit or a short answer shows "Password is wrong!", and no
    // answer means cancel, which fails without that message.
    const Case cases[] = {
        {{"1234ABCD"}, true, false}, {{"1234abcd"}, true, false}, {{"1234ABCE"}, false, true},
        {{"1234"}, false, true},     {{}, false, false},
    };
    for (const Case& c : cases) {
        bench.window.messages.clear();
        bench.window.passwordPrompts.clear();
        bench.window.passwordAnswers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(b.CheckProjectPassword(), c.accepted) << ::testing::PrintToString(c.answers);
        ASSERT_EQ(bench.window.passwordPrompts.size(), 1u);
        // Each check asks once, with an empty prefill and at most 8 characters.
        EXPECT_EQ(bench.window.passwordPrompts[0].prefill, "");
        EXPECT_EQ(bench.window.passwordPrompts[0].maxChars, 8u);
        EXPECT_EQ(
            !bench.window.messages.empty() && bench.window.messages[0].text == "Password is wrong!",
            c.wrongMessage);
    }
    // Neither a typed nor a spaced hex form of the password may reach the log.
    EXPECT_FALSE(bench.window.LogContains("1234ABCD"));
    EXPECT_FALSE(bench.window.LogContains("12 34 AB CD"));
}

// From an opened project file to a programmed chip on the simulated programmer.
TEST(FlashProjectOnline, WrProgramsFromTheDownloadedProject) {
    TempFolder folder;
    const std::string path = folder.File("online.qkf");
    {
        FlashBench source(InstrumentKind::WR);
        source.LoadPattern(0x3400, 11);
        source.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);
        source.burner->RefreshDisplay();
        ASSERT_TRUE(source.burner->SaveProject(path));
    }
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    ASSERT_TRUE(b.LoadProject(path)) << b.errorText;
    ASSERT_TRUE(bench.Attach());
    b.SetOperation(kOperationAutoProgram);

    // Checking the stored project downloads it, and the code must appear in instrument storage
    // from offset 0x20000.
    ASSERT_TRUE(b.CheckStoredProject()) << b.errorText;
    EXPECT_TRUE(bench.window.LogContains("Download finished"));
    const auto& storage = bench.instrument->Storage();
    EXPECT_TRUE(
        std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x4000, storage.begin() + 0x20000));
    ASSERT_TRUE(b.AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(
        std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x4000, bench.Chip().code.begin()));
    // The CRC logged after reading the chip back must equal Crc16Xmodem of the first 0x4000 code
    // bytes.
    ASSERT_TRUE(b.Read(0, {}, 0)) << b.errorText;
    EXPECT_EQ(bench.LoggedHex("CODE   CRC: 0x"), Crc16Xmodem(b.codeImage.data(), 0x4000));

    // "Program" again with the project unchanged: nothing is downloaded.
    const size_t storageWrites = bench.transport->Of(fcmd::kStorageWrite).size();
    ASSERT_TRUE(b.CheckStoredProject());
    ASSERT_TRUE(b.AutoProgram()) << bench.window.LogTextNow();
    EXPECT_EQ(bench.transport->Of(fcmd::kStorageWrite).size(), storageWrites);
}

TEST(FlashProjectOnline, ABoundProjectGoesOnlyToItsInstrument) {
    TempFolder folder;
    const std::string path = folder.File("bound.qkf");
    FlashBench bench(InstrumentKind::WR);
    // A second instrument with UidOf(42), which is not in the project's list.
    CSimInstrument& stranger = bench.simulator->AddInstrument(InstrumentKind::WR, UidOf(42));
    {
        CFlashBurner& b = *bench.burner;
        bench.LoadPattern(0x400);
        // The project is bound to the bench's own instrument UID and has a password.
        b.limitBlock[limit::kUidCount] = 1;
        const auto uid = bench.instrument->Uid();
        std::copy(uid.begin(), uid.end(), &b.limitBlock[limit::kUidList]);
        b.projectPassword = {0, 0, 0, 1};
        ASSERT_TRUE(b.SaveProject(path));
    }
    ASSERT_TRUE(bench.burner->LoadProject(path)) << bench.burner->errorText;
    ASSERT_TRUE(bench.Attach());
    EXPECT_TRUE(bench.burner->Download()) << bench.burner->errorText;
    bench.burner->Disconnect();

    bench.burner->SetDevicePath(stranger.Path());
    ASSERT_TRUE(bench.Attach());
    EXPECT_FALSE(bench.burner->Download());
    EXPECT_EQ(bench.burner->errorText, kUidNotListed);
    // The stranger's storage at 0x18000, where a downloaded programInfo goes (compare the last
    // test), still reads 0xFF at the ROM-size field, so nothing was written there.
    EXPECT_EQ(stranger.Storage()[0x18000 + pinfo::kRomSize], 0xFF);
}

TEST(FlashProjectOnline, TheInstrumentKeepsProjectCountsAndEepromAcrossItsStateFile) {
    TempFolder folder;
    const std::string project = folder.File("counted.qkf");
    const std::string state = folder.File("bench.state");
    std::array<uint8_t, 16> eepromInfo{};
    {
        FlashBench bench(InstrumentKind::WR);
        CFlashBurner& b = *bench.burner;
        bench.LoadPattern(0x800);
        // Download limit 3, with no UIDs and no password.
        Restrict(b, 3, 0, 0);
        ASSERT_TRUE(b.SaveProject(project));
        ASSERT_TRUE(b.LoadProject(project)) << b.errorText;
        ASSERT_TRUE(bench.Attach());
        ASSERT_TRUE(b.Download()) << b.errorText;
        // Keeps the 16 EEPROM-info bytes of programInfo as they were at the download, to compare
        // with the restored instrument.
        std::copy_n(&b.programInfo.bytes[pinfo::kEepromInfo], 16, eepromInfo.begin());
        b.Disconnect();
        std::string message;
        // The simulator state is saved before the bench is destroyed, so the next bench starts
        // from that file alone.
        ASSERT_TRUE(bench.simulator->SaveState(state, message)) << message;
    }
    FlashBench bench(InstrumentKind::WR);
    std::string message;
    ASSERT_TRUE(bench.simulator->LoadState(state, message)) << message;
    const auto& storage = bench.instrument->Storage();
    // After one of three downloads, the byte at 0x1CC00 + 1 reads 2, and the next download below
    // reports 1 left.
    EXPECT_EQ(storage[0x1CC00 + 1], 2);
    EXPECT_TRUE(
        std::equal(eepromInfo.begin(), eepromInfo.end(), bench.instrument->Eeprom().begin()));

    CFlashBurner& b = *bench.burner;
    ASSERT_TRUE(b.LoadProject(project)) << b.errorText;
    // The first 0x1B2 programInfo bytes of the reloaded project match the storage at 0x18000
    // restored from the state file.
    EXPECT_TRUE(std::equal(b.programInfo.bytes.begin(), b.programInfo.bytes.begin() + 0x1B2,
                           storage.begin() + 0x18000));
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(b.Download()) << b.errorText;
    EXPECT_TRUE(bench.window.LogContains(
        "The number of file downloads is limited to 3 times; downloads left: 1."));
}

}  // namespace
}  // namespace qk
