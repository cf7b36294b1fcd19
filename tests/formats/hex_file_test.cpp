/*
 * Tests the Intel HEX readers and writers, the binary file reader and the factory that picks a
 * format by path, each against files written into a per-test temporary folder. Reads go through
 * Read, ReadPlain or ReadExtended into a caller buffer bounded by the object's capacity field. A
 * failed read returns 0 and leaves a message in LastError, prefixed by the path and the one-based
 * line of the faulty record; address faults in extended reads also go to the message sink. Writers
 * are checked byte for byte against expected record text, then usually read back to confirm the
 * round trip.
 */
#include "formats/hex_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/bin_file.h"
#include "formats/temp_folder.h"

namespace {

using qk::CArmHexFile;
using qk::CHexFile;
using qk::test::ReadText;
using qk::test::TempFolder;
using qk::test::WriteText;

// Fills an image from a fixed-seed Mersenne Twister, keeping only the low byte of each draw, so a
// test's data is the same on every run.
std::vector<uint8_t> RandomImage(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(size);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    return image;
}

// Gives each test its own TempFolder; Write stores text under a name and returns the full path
// that the code under test is handed.
class HexFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        WriteText(dir / name, text);
        return Path(name);
    }
    TempFolder dir;
};

TEST_F(HexFileTest, BrokenFilesGiveZeroAndKeepEarlierRecords) {
    // The good record reads as length 4, address 0, type 0, data 01 02 03 04, and checksum 0x100
    // minus (4+1+2+3+4) = 0xF2; it is never followed by an end record here.
    const std::string good = ":0400000001020304F2\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // In "bad checksum" the sum 4+0x10+1+2+3+4 = 0x1E needs E2, not F3. "length does not match
    // data" has a correct checksum, E1, but claims five data bytes with four present. "262 pairs"
    // is more bytes than any record can hold, since the length byte allows at most 255 data bytes
    // plus 5 others. ":0100000400FB" is an upper-address record carrying one byte.
    const Case cases[] = {
        {"comment first", "; made by hand\n" + good},
        {"byte-order mark first", "\xEF\xBB\xBF" + good},
        {"bad checksum", good + ":0400100001020304F3\n"},
        {"odd digit count", good + ":0400100001020304F\n"},
        {"not a hex digit", good + ":04001000010203G4E2\n"},
        {"length does not match data", good + ":0500100001020304E1\n"},
        {"too short", good + ":0000\n"},
        {"262 pairs", good + ":" + std::string(524, '0') + "\n"},
        {"bad upper address record", good + ":0100000400FB\n"},
        {"missing file", ""},
    };
    for (const auto& c : cases) {
        const std::string path =
            std::string(c.what) == "missing file" ? Path("absent.hex") : Write("f.hex", c.text);
        for (bool extended : {false, true}) {
            std::vector<uint8_t> buffer(64, 0xEE);
            CHexFile hex;
            EXPECT_EQ(hex.Read(buffer.data(), path, extended, 0), 0u) << c.what;
            // Only files that start with the good record are checked for it: the comment and
            // byte-order-mark cases fail on their first line, and the missing-file text is empty.
            // Byte 3 being 0x04 shows that records before the bad one were already stored, even
            // though the read as a whole returns 0.
            const bool keptFirst = c.text.rfind(good, 0) == 0;
            if (keptFirst) {
                EXPECT_EQ(buffer[3], 0x04) << c.what;
            }
        }
    }
}

TEST_F(HexFileTest, AFileCutShortOrBrokenIsRefusedNamingTheLine) {
    // Four lines: an upper address, 4 bytes at 0x0000, 4 bytes at 0x0010, the end record.
    const std::vector<std::string> lines = {
        ":020000040000FA",
        ":0400000001020304F2",
        ":0400100005060708D2",
        ":00000001FF",
    };
    // Every part, the last one included, ends with "\n", so a joined file ends with a complete
    // line.
    const auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += part + "\n";
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        size_t line;         // the line the message names; 0: the file loads
        const char* reason;  // part of the message
        uint32_t plain;      // results of a file that loads
        uint32_t extended;
    };
    const Case cases[] = {
        {"whole file", join(lines), 0, nullptr, 0x10, 0x14},
        // The first end record ends the file, as the format says; what follows is not read.
        {"end record in the middle, data after it",
         join({lines[0], lines[1], lines[3], lines[2], "not even a record"}), 0, nullptr, 0, 4},
        {"cut at a line boundary (head -n 3)", join({lines[0], lines[1], lines[2]}), 4,
         "no end-of-file record", 0, 0},
        {"cut after the first data line", join({lines[0], lines[1]}), 3, "no end-of-file record", 0,
         0},
        {"trailing empty lines count", join({lines[0], lines[1], lines[2]}) + "\n\r\n", 6,
         "no end-of-file record", 0, 0},
        {"empty file", "", 1, "no end-of-file record", 0, 0},
        {"cut inside a line", join({lines[0], lines[1]}) + ":04001000050607", 3,
         "length byte does not match", 0, 0},
        {"bad checksum", join({lines[0], lines[1], ":0400100005060708D3", lines[3]}), 3,
         "checksum does not match", 0, 0},
        {"bad character", join({lines[0], lines[1], ":04001000050607X8D2", lines[3]}), 3,
         "not a hex digit", 0, 0},
        {"a blank line before the bad one", join({lines[0], "", ":0400000001020304", lines[3]}), 3,
         "length byte does not match", 0, 0},
        {"no colon", join({lines[0], "0400000001020304F2", lines[3]}), 2, "not a HEX record", 0, 0},
        {"odd digit count", join({lines[0], ":0400000001020304F", lines[3]}), 2,
         "odd number of hex digits", 0, 0},
        {"upper address of one byte", join({lines[0], ":0100000400FB", lines[3]}), 2,
         "must carry 2 bytes", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("cut.hex", c.text);
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(extended ? "extended" : "plain");
            std::vector<uint8_t> buffer(0x40, 0xEE);
            CHexFile hex;
            // Capacity 0x40 matches the buffer, so the records at 0x00 and 0x10 fit and no case
            // fails for lack of room.
            hex.capacity = 0x40;
            const uint32_t result = hex.Read(buffer.data(), path, extended, 0);
            if (c.line == 0) {
                EXPECT_EQ(result, extended ? c.extended : c.plain) << hex.LastError();
                EXPECT_EQ(hex.LastError(), "");
                EXPECT_EQ(buffer[0x03], 0x04);
                // Byte 0x10 is written only when the record at 0x10 was read: the whole file
                // reaches 0x14, while the file whose end record comes first stops at 4 and leaves
                // the 0xEE fill.
                EXPECT_EQ(buffer[0x10], c.extended > 0x10 ? 0x05 : 0xEE);
                continue;
            }
            EXPECT_EQ(result, 0u);
            // The message must begin with the path, the line and ": ", and carry the reason
            // somewhere after that.
            const std::string where = path + ": line " + std::to_string(c.line) + ": ";
            EXPECT_EQ(hex.LastError().rfind(where, 0), 0u) << hex.LastError();
            EXPECT_NE(hex.LastError().find(c.reason), std::string::npos) << hex.LastError();
        }
    }
}

TEST_F(HexFileTest, AddressFaultsNameTheirLineToo) {
    struct Case {
        const char* what;
        std::string text;
        bool extended;
        size_t line;
        const char* message;
    };
    const Case cases[] = {
        {"plain, beyond the capacity", ":0400000001020304F2\n:0400FE00AABBCCDDF0\n:00000001FF\n",
         false, 2, "data beyond the end of the buffer"},
        {"extended, below the base", ":020000040800F2\n:020000040000FA\n:00000001FF\n", true, 2,
         "hex文件code地址存在问题，起始地址应大于0x08000000"},
        {"extended, beyond the ROM", ":020000040800F2\n\n:0400FE00AABBCCDDF0\n:00000001FF\n", true,
         3, "hex文件code地址存在问题，超出了芯片ROM大小"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> messages;
        std::vector<uint8_t> buffer(0x110, 0);
        CHexFile hex;
        // The buffer is 0x110 bytes against a capacity of 0x100, so a stray write past capacity
        // would land inside the vector.
        hex.capacity = 0x100;
        hex.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
        const std::string path = Write("a.hex", c.text);
        EXPECT_EQ(hex.Read(buffer.data(), path, c.extended, 0x08000000), 0u);
        EXPECT_EQ(hex.LastError(), path + ": line " + std::to_string(c.line) + ": " + c.message);
        // What goes to the sink stays the product's text word for word.
        if (c.extended) {
            // Only extended reads are checked against the sink, which gets the bare message while
            // LastError adds path and line.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
        }
    }
}

TEST_F(HexFileTest, ReadPlainReturnsTheLoadAddressOfTheLastRecord) {
    std::string text = ":020000040000FA\n";
    // Leading blanks, a blank line and a CRLF ending around a record are all accepted.
    text += "\n   :10000000000102030405060708090A0B0C0D0E0F78\r\n";  // blanks around, CRLF
    text += ":10007000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF08\n";
    text += ":00000001FF\n";
    text += "garbage after the end is not read\n";
    std::vector<uint8_t> buffer(0x100, 0);
    CHexFile hex;
    // ReadPlain returns 0x0070, the load address of the last data record, not the end of the data,
    // which is 0x80.
    EXPECT_EQ(hex.ReadPlain(buffer.data(), Write("p.hex", text)), 0x0070u);
    EXPECT_EQ(buffer[0x0F], 0x0F);
    EXPECT_EQ(buffer[0x70], 0xF0);
    EXPECT_EQ(buffer[0x7F], 0xFF);
    EXPECT_EQ(hex.overflow, 0);
}

TEST_F(HexFileTest, ReadPlainFlagsDataBeyondTheCapacityWithoutWritingThere) {
    const std::string path = Write("o.hex",
                                   ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                   ":0400FE00AABBCCDDF0\n"
                                   ":00000001FF\n");
    std::vector<uint8_t> buffer(0x110, 0x5A);
    CHexFile hex;
    hex.capacity = 0x100;
    // The record at 0xFE needs bytes up to 0x101, so neededSize is 0x102 and overflow is set; the
    // read returns 0 and stores none of the record's four bytes, not even the two below 0x100, as
    // the loop over the 0x5A fill shows.
    EXPECT_EQ(hex.ReadPlain(buffer.data(), path), 0u);
    EXPECT_EQ(hex.overflow, 1);
    EXPECT_EQ(hex.neededSize, 0x102u);
    EXPECT_EQ(buffer[0x0F], 0x0F);
    for (size_t i = 0xFE; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5A) << i;

    // The flag belongs to one read: a later good read clears it.
    hex.capacity = 0x200;
    // With room for 0x200 bytes the same file loads and returns 0xFE, the last record's address.
    EXPECT_EQ(hex.ReadPlain(buffer.data(), path), 0xFEu);
    EXPECT_EQ(hex.overflow, 0);
}

TEST_F(HexFileTest, ReadExtendedChecksAddressesAgainstBaseAndCapacity) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t expected;
        const char* message;
    };
    // The first two cases put data or an upper address below the base 0x08000000. In "upper and
    // segment", upper 0x0800 plus segment 0x0008 (times 16 gives 0x80) places four bytes at
    // 0x08000080, so the result, counted from the base, is 0x84. In "largest end wins" the record
    // at 0x20 ends at 0x24, and the later record at 0 does not lower the result.
    const Case cases[] = {
        {"data before any upper address", ":0400000001020304F2\n:00000001FF\n", 0,
         "hex文件code地址存在问题，起始地址应大于0x08000000"},
        {"upper address below base", ":020000040000FA\n", 0,
         "hex文件code地址存在问题，起始地址应大于0x08000000"},
        {"beyond the capacity", ":020000040800F2\n:0400FE00AABBCCDDF0\n", 0,
         "hex文件code地址存在问题，超出了芯片ROM大小"},
        {"upper and segment",
         ":020000040800F2\n:020000020008F4\n:0400000001020304F2\n:00000001FF\n", 0x84, nullptr},
        {"largest end wins",
         ":020000040800F2\n:0400200001020304D2\n:0400000001020304F2\n:00000001FF\n", 0x24, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> messages;
        std::vector<uint8_t> buffer(0x110, 0);
        CHexFile hex;
        hex.capacity = 0x100;
        hex.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
        EXPECT_EQ(hex.ReadExtended(buffer.data(), Write("e.hex", c.text), 0x08000000), c.expected)
            << c.what;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u) << c.what;
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_TRUE(messages.empty()) << c.what;
        }
        // Byte 0x100, the first past capacity, stays 0 in every case, whether the file was
        // accepted or refused.
        EXPECT_EQ(buffer[0x100], 0) << c.what;
    }
}

// The start-address message names the base the chip's code starts at (a RISC-V flash at
// 0x10000000 is not an ARM flash at 0x08000000), in the language asked for.
TEST_F(HexFileTest, StartAddressMessageNamesTheBaseInTheLanguage) {
    // langId 1033 yields the English text and 2052 the other; either way the base passed to
    // ReadExtended appears in the message as eight hex digits.
    const struct {
        uint32_t base;
        uint16_t langId;
        const char* message;
    } cases[] = {
        {0x10000000, 1033,
         "The code addresses of the HEX file are wrong: the start address must not be below "
         "0x10000000"},
        {0x10000000, 2052, "hex文件code地址存在问题，起始地址应大于0x10000000"},
        {0x08000000, 1033,
         "The code addresses of the HEX file are wrong: the start address must not be below "
         "0x08000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> messages;
        std::vector<uint8_t> buffer(0x100, 0);
        CHexFile hex;
        hex.capacity = 0x100;
        hex.langId = c.langId;
        hex.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
        // The lone upper-address record 0x0000 lies below both bases, so every case fails with
        // exactly one message.
        EXPECT_EQ(hex.ReadExtended(buffer.data(), Write("low.hex", ":020000040000FA\n"), c.base),
                  0u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
}

TEST_F(HexFileTest, WritePlainFormatAndShortFinalRecord) {
    std::vector<uint8_t> image(0x34, 0);
    for (size_t i = 0; i < 16; ++i) image[i] = static_cast<uint8_t>(i);
    image[0x30] = 0xAB;  // the last 4 bytes form a short record; 0x10-0x2F are zero
    CHexFile hex;
    const uint32_t count = static_cast<uint32_t>(image.size());
    // Write is given "plain" and creates "plain.hex". Even with extended set to false it starts
    // with an upper address of 0x0000. The all-zero lines at 0x10 and 0x20 are left out, and the
    // last record holds only the four remaining bytes, with checksum 0x100 minus (4+0x30+0xAB) =
    // 0x21.
    ASSERT_TRUE(hex.Write(image.data(), &count, Path("plain"), false)) << hex.LastError();
    EXPECT_EQ(ReadText(dir / "plain.hex"),
              ":020000040000FA\n"
              ":10000000000102030405060708090A0B0C0D0E0F78\n"
              ":04003000AB00000021\n"
              ":00000001FF\n");
    std::vector<uint8_t> back(0x40, 0);
    // ReadPlain returns 0x30, the short record's address; the skipped zero lines still compare
    // equal because back starts zeroed.
    EXPECT_EQ(hex.ReadPlain(back.data(), Path("plain.hex")), 0x30u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
}

TEST_F(HexFileTest, EveryWrittenBlockStartsWithItsUpperAddress) {
    // Block 1 starts with an all-zero line; its upper address must still precede its first
    // written record. Block 2 is all zero and gets nothing.
    std::vector<uint8_t> image(0x30000, 0);
    // Byte 0x10015 sits in block 1 at offset 0x15, so block 1's first line, 0x10000 to 0x1000F, is
    // all zero and skipped. In the expected text the extended CHexFile numbers upper addresses
    // from 0x0800, while CArmHexFile in extended mode and CHexFile in plain mode start from
    // 0x0000; the 0x0001 line's checksum is 0x100 minus (2+4+1) = 0xF9.
    image[0x00005] = 1;
    image[0x10015] = 2;
    const uint32_t count = static_cast<uint32_t>(image.size());
    struct Case {
        std::unique_ptr<CHexFile> hex;
        bool extended;
        const char* expected;
    };
    // Each case holds its writer through a CHexFile pointer, so one loop drives both classes.
    Case cases[] = {
        {std::make_unique<CHexFile>(), true,
         ":020000040800F2\n:1000000000000000000100000000000000000000EF\n"
         ":020000040801F1\n:1000100000000000000200000000000000000000DE\n:00000001FF\n"},
        {std::make_unique<CArmHexFile>(), true,
         ":020000040000FA\n:1000000000000000000100000000000000000000EF\n"
         ":020000040001F9\n:1000100000000000000200000000000000000000DE\n:00000001FF\n"},
        {std::make_unique<CHexFile>(), false,
         ":020000040000FA\n:1000000000000000000100000000000000000000EF\n"
         ":020000040001F9\n:1000100000000000000200000000000000000000DE\n:00000001FF\n"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.hex->Write(image.data(), &count, Path("b.hex"), c.extended));
        EXPECT_EQ(ReadText(dir / "b.hex"), c.expected);
    }
}

TEST_F(HexFileTest, ExtendedRoundTripOf200KiBAtFlashBase) {
    auto image = RandomImage(200 * 1024, 1);
    // Zeros fill 0x4000 to 0x13FFF, a 64 KiB stretch that crosses the boundary at 0x10000; the
    // nonzero last byte keeps the image ending in data, so the end that Read reports can equal
    // count.
    std::fill(image.begin() + 0x4000, image.begin() + 0x14000, 0);  // a whole zero block
    image.back() = 0x55;
    CHexFile hex;
    const uint32_t count = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(hex.Write(image.data(), &count, Path("r.hex"), true));
    // The buffer takes the object's default capacity, which must hold the 200 KiB image.
    std::vector<uint8_t> back(hex.capacity, 0);
    EXPECT_EQ(hex.Read(back.data(), Path("r.hex"), true, 0x08000000), count);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
}

TEST_F(HexFileTest, WriteHexAtKeepsEveryByteAtItsAddress) {
    // Eight zero bytes just below a 64 KiB boundary (kept: the file holds what was given), then
    // sixteen past it.
    std::vector<uint8_t> data(8, 0x00);
    for (uint8_t b = 1; b <= 16; ++b) data.push_back(b);
    std::string error;
    // 0x0800FFF8 splits into upper address 0x0800 and offset 0xFFF8. The eight zero bytes, written
    // here unlike with Write, reach 0x0800FFFF; the sixteen after them need a new upper address,
    // 0x0801, at offset 0. The first data record's checksum is 0x100 minus the low byte of
    // 8+0xFF+0xF8, that is 0x01.
    ASSERT_TRUE(qk::WriteHexAt(data.data(), static_cast<uint32_t>(data.size()), 0x0800FFF8,
                               Path("at.hex"), error))
        << error;
    EXPECT_EQ(ReadText(dir / "at.hex"),
              ":020000040800F2\n:08FFF800000000000000000001\n"
              ":020000040801F1\n:100000000102030405060708090A0B0C0D0E0F1068\n:00000001FF\n");
    // Read back as the ARM code loader reads it, from the flash base.
    CHexFile hex;
    std::vector<uint8_t> back(hex.capacity, 0xFF);
    // The result, 0xFFF8 + 24 = 0x10010, is the end of the data counted from the base.
    EXPECT_EQ(hex.Read(back.data(), Path("at.hex"), true, 0x08000000), 0xFFF8 + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 0xFFF8));
    // Data that would pass 4 GiB is refused and writes nothing.
    EXPECT_FALSE(qk::WriteHexAt(data.data(), 16, 0xFFFFFFF8, Path("over.hex"), error));
    EXPECT_FALSE(std::filesystem::exists(dir / "over.hex"));
}

TEST_F(HexFileTest, PlainRoundTripBeyond64KiB) {
    const auto image = RandomImage(128 * 1024, 2);
    CHexFile hex;
    const uint32_t count = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(hex.WritePlain(image.data(), count, Path("code.hex")));
    std::vector<uint8_t> back(image.size(), 0);
    hex.capacity = count;
    // The result is count - 16 = 0x1FFF0, the address of the last 16-byte record; setting capacity
    // to count lets the whole 128 KiB in.
    EXPECT_EQ(hex.ReadPlain(back.data(), Path("code.hex")), count - 16);
    EXPECT_EQ(back, image);
}

TEST_F(HexFileTest, ReadsWhatObjcopyWrites) {
    // objcopy places a binary with segment records, or with upper addresses when it sits at the
    // ARM flash base.
    const auto image = RandomImage(200 * 1024 + 5, 3);
    WriteText(dir / "in.bin", std::string(image.begin(), image.end()));
    const auto objcopy = [&](const std::string& options, const std::string& out) {
        const std::string command = "objcopy -I binary -O ihex " + options + " '" + Path("in.bin") +
                                    "' '" + Path(out) + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    };
    // If either conversion fails, through objcopy missing or exiting non-zero, the test is skipped
    // rather than failed.
    if (!objcopy("", "segments.hex") || !objcopy("--change-addresses 0x08000000", "upper.hex")) {
        GTEST_SKIP() << "objcopy is not available";
    }
    CHexFile hex;
    hex.capacity = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> plain(image.size(), 0);
    EXPECT_EQ(hex.ReadPlain(plain.data(), Path("segments.hex")), image.size() - 5);
    EXPECT_EQ(plain, image);
    std::vector<uint8_t> segments(image.size(), 0);
    // The segment-record file is read extended with base 0, and the upper-address file with the
    // flash base it was shifted to.
    EXPECT_EQ(hex.ReadExtended(segments.data(), Path("segments.hex"), 0), image.size());
    EXPECT_EQ(segments, image);
    std::vector<uint8_t> upper(image.size(), 0);
    EXPECT_EQ(hex.ReadExtended(upper.data(), Path("upper.hex"), 0x08000000), image.size());
    EXPECT_EQ(upper, image);
}

TEST_F(HexFileTest, BinFilesHonourTheCapacity) {
    const auto image = RandomImage(1000, 4);
    qk::CBinFile bin;
    const uint32_t count = static_cast<uint32_t>(image.size());
    ASSERT_TRUE(bin.Write(image.data(), &count, Path("c.bin"), false));
    std::vector<uint8_t> back(1000, 0);
    bin.capacity = 1000;
    EXPECT_EQ(bin.Read(back.data(), Path("c.bin"), false, 0), 1000u);
    EXPECT_EQ(back, image);

    std::vector<uint8_t> small(1000, 0x77);
    // Capacity 999 is one below the 1000-byte file, so Read returns 0 and every 0x77 stays in
    // place: a file that does not fit is not partly loaded.
    bin.capacity = 999;
    EXPECT_EQ(bin.Read(small.data(), Path("c.bin"), false, 0), 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(1000, 0x77));
    EXPECT_EQ(bin.Read(small.data(), Path("absent.bin"), false, 0), 0u);
    EXPECT_FALSE(bin.LastError().empty());
}

TEST_F(HexFileTest, WritesLeaveTheOldFileWhenTheTargetCannotBeReplaced) {
    const uint8_t byte = 1;
    const uint32_t count = 1;
    CHexFile hex;
    // A target folder that does not exist makes the write fail with a message.
    EXPECT_FALSE(hex.WriteExtended(&byte, count, Path("no/such/folder/x.hex")));
    EXPECT_FALSE(hex.LastError().empty());
    // A directory standing at the target name cannot be replaced: the write fails, the directory
    // survives, and the folder still holds only that one entry, so no side file is left behind.
    std::filesystem::create_directory(dir / "taken.hex");
    EXPECT_FALSE(hex.WritePlain(&byte, count, Path("taken.hex")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.hex"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(MakeCodeFile, ChoosesByTheTextOfThePath) {
    struct Case {
        const char* path;
        const char* kind;
    };
    // The choice goes by the path's text, not just its extension: "/hexes/code.bin" has "hex" in a
    // folder name and becomes a hex file. The match is case-sensitive, so "CODE.HEX" matches
    // nothing, and an unknown extension gives nullptr.
    const Case cases[] = {
        {"/x/code.hex", "hex"},   {"/hexes/code.bin", "hex"}, {"/x/code.bin", "bin"},
        {"/x/CODE.HEX", nullptr}, {"/x/code.txt", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = qk::MakeCodeFile(c.path);
        if (!c.kind) {
            EXPECT_EQ(file, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.path;
        EXPECT_EQ(file->capacity, 0x200000u);
        // The dynamic_cast is non-null only when the object is a CHexFile or derives from one.
        const bool isHex = dynamic_cast<CHexFile*>(file.get()) != nullptr;
        EXPECT_EQ(isHex, std::string(c.kind) == "hex") << c.path;
    }
}

}  // namespace
