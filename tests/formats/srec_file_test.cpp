/*
 * Tests CSRecFile, the Motorola S-record reader and writer. Each test writes text into a private
 * TempFolder, reads it with ReadPlain, ReadExtended or Read, and checks the returned value,
 * LastError, imageEnd, neededSize, overflow and the bytes left in the buffer. Where objcopy or
 * srec_cat can be run, their output and input are checked against the class as well; without them,
 * those tests are skipped. Each reader is given a capacity, and most buffers are larger than that
 * capacity so that writes past it show up. Messages sent through SetMessageSink are collected and
 * compared with the two expected texts.
 */
#include "formats/srec_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/temp_folder.h"

namespace {

using qk::CSRecFile;
using qk::test::ReadText;
using qk::test::TempFolder;
using qk::test::WriteText;

// The start-address message names the base the code was read against.
constexpr const char* kStartAddressMessage = "hex文件code地址存在问题，起始地址应大于0x08000001";
constexpr const char* kRomSizeMessage = "hex文件code地址存在问题，超出了芯片ROM大小";

// The same seed always gives the same image, so a failure can be repeated; each byte is the low 8
// bits of one generator output.
std::vector<uint8_t> RandomImage(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(size);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    return image;
}

class SRecFileTest : public ::testing::Test {
protected:
    // Path gives the full name of a file in the test's folder; Write creates that file with the
    // given text and returns its name.
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        WriteText(dir / name, text);
        return Path(name);
    }
    // The exit status of std::system is 0 only when the command ran and succeeded, so a missing
    // tool reads as false; stderr is dropped to keep the test output quiet.
    bool Shell(const std::string& command) const {
        return std::system((command + " 2>/dev/null").c_str()) == 0;
    }
    TempFolder dir;
};

TEST_F(SRecFileTest, ReadsWhatObjcopyWritesInEveryAddressWidth) {
    // 70 KiB + 5 needs 24-bit addresses from 0; at the ARM flash base 32-bit ones.
    const auto image = RandomImage(70 * 1024 + 5, 1);
    // The raw image goes through objcopy's binary input, so the S-record file holds exactly these
    // bytes from address 0 or from the changed base.
    WriteText(dir / "in.bin", std::string(image.begin(), image.end()));
    struct Case {
        const char* what;
        const char* options;
        bool extended;
        const char* firstData;  // the record type objcopy must have used
    };
    const Case cases[] = {
        {"S2 from 0, plain", "", false, "\nS2"},
        {"S1 forced to S3, plain", "--srec-forceS3", false, "\nS3"},
        {"S3 at the flash base, extended", "--change-addresses 0x08000000", true, "\nS3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failure here means objcopy could not be run, and the test is skipped rather than
        // failed.
        if (!Shell(std::string("objcopy -I binary -O srec ") + c.options + " '" + Path("in.bin") +
                   "' '" + Path("in.srec") + "'")) {
            GTEST_SKIP() << "objcopy is not available";
        }
        // Finding the record type right after a line end proves that objcopy used the address
        // width this case is meant to test.
        ASSERT_NE(ReadText(dir / "in.srec").find(c.firstData), std::string::npos);
        CSRecFile srec;
        // The capacity equals the image size, so any record that reached past the image would be
        // refused.
        srec.capacity = static_cast<uint32_t>(image.size());
        std::vector<uint8_t> back(image.size(), 0);
        if (c.extended) {
            // In extended form the result equals the number of image bytes, counted from the
            // 0x08000000 base.
            EXPECT_EQ(srec.ReadExtended(back.data(), Path("in.srec"), 0x08000000), image.size());
        } else {
            // The plain result is the last record's load address, as for HEX.
            EXPECT_EQ(srec.ReadPlain(back.data(), Path("in.srec")), image.size() - 5);
            EXPECT_EQ(srec.imageEnd, image.size());
        }
        EXPECT_TRUE(srec.LastError().empty()) << srec.LastError();
        EXPECT_EQ(back, image);
    }
}

TEST_F(SRecFileTest, BrokenLinesAreRefusedWithTheirLineNumber) {
    // The same header that WritePlain writes, so the bad record is preceded by a valid S0 record.
    const std::string header = "S0100000514B2D50726F6772616D6D65720A\n";
    // Count 07 covers 2 address bytes, 4 data bytes and the checksum. The checksum is the ones'
    // complement of 07+00+10+10+11+12+13 = 0x5D, which is A2.
    const std::string good = "S107001010111213A2\n";  // 4 bytes at 0x0010
    struct Case {
        const char* what;
        std::string line;
        const char* reason;
    };
    // Each line breaks one rule. In the "checksum" case the last byte is one off from the correct
    // 83 used in the "no S" case, and in the "count byte" case the count claims more bytes than
    // follow. S4 is not a known type, and an S3 with count 04 has fewer bytes than its 4-byte
    // address. The S5 claims 2 records where only 1 precedes it.
    const Case cases[] = {
        {"checksum", "S106001011223384", "checksum"},
        {"count byte", "S107001011223382", "count byte"},
        {"odd digits", "S10600101122338", "odd number"},
        {"not hex", "S1060010112G3383", "not a hex digit"},
        {"S4", "S4030000FC", "S4"},
        {"no S", "X106001011223383", "not an S-record"},
        {"Intel HEX", ":0400000001020304F2", "not an S-record"},
        {"shorter than its address", "S304000000FB", "shorter than its address"},
        {"count record", "S5030002FA", "record count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blank lines count: the bad record is on line 4.
        const std::string path = Write("bad.s19", header + good + "\n" + c.line + "\n" + good);
        for (const bool extended : {false, true}) {
            std::vector<uint8_t> buffer(0x40, 0xEE);
            CSRecFile srec;
            // Both forms must return 0 for the same broken line.
            EXPECT_EQ(srec.Read(buffer.data(), path, extended, 0), 0u);
            // The message starts with the path and the line number, and the reason follows, so
            // both are checked separately.
            EXPECT_NE(srec.LastError().find(path + ": line 4: "), std::string::npos)
                << srec.LastError();
            EXPECT_NE(srec.LastError().find(c.reason), std::string::npos) << srec.LastError();
            // Records before the bad line stay in the buffer.
            EXPECT_EQ(buffer[0x10], 0x10);
            EXPECT_EQ(buffer[0x14], 0xEE);
        }
    }
}

TEST_F(SRecFileTest, EndRecordStopsAndCountRecordMustMatch) {
    // The S1 record puts 3 bytes at 0x10, the S5 count of 1 matches it, and S9 ends the file.
    const std::string text =
        "S106001011223383\n"
        "S5030001FB\n"  // one data record before it
        "S9030000FC\n"
        "this line is never read\n";
    std::vector<uint8_t> buffer(0x20, 0);
    CSRecFile srec;
    // The result is the last record's load address (0x10). imageEnd is one past its last byte
    // (0x13), and the garbage after S9 raises no error.
    EXPECT_EQ(srec.ReadPlain(buffer.data(), Write("end.srec", text)), 0x10u);
    EXPECT_TRUE(srec.LastError().empty()) << srec.LastError();
    EXPECT_EQ(srec.imageEnd, 0x13u);
    EXPECT_EQ(buffer[0x12], 0x33);
}

TEST_F(SRecFileTest, AFileWithoutItsEndRecordIsRefusedNamingTheLine) {
    const std::string header = "S0100000514B2D50726F6772616D6D65720A\n";
    const std::string s1 = "S107001010111213A2\n";      // 4 bytes at 0x0010
    const std::string s2 = "S2080000202021222351\n";    // 4 bytes at 0x000020
    const std::string s3 = "S309000000303031323300\n";  // 4 bytes at 0x00000030
    struct Case {
        const char* what;
        std::string text;
        size_t line;  // the line the message names; 0: the file loads
    };
    const Case cases[] = {
        {"S9 ends S1 data", header + s1 + "S9030000FC\n", 0},
        {"S8 ends S2 data", header + s2 + "S804000000FB\n", 0},
        {"S7 ends S3 data", header + s3 + "S70500000000FA\n", 0},
        {"an end record of another width still ends the file", header + s1 + "S70500000000FA\n", 0},
        {"cut after the data (head -n 2)", header + s1, 3},
        {"cut after the count record", header + s1 + "S5030001FB\n", 4},
        {"empty lines at the end count", header + s1 + "\n\n", 5},
        {"a header alone", header, 2},
        {"empty file", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("cut.srec", c.text);
        for (const bool extended : {false, true}) {
            std::vector<uint8_t> buffer(0x40, 0xEE);
            CSRecFile srec;
            srec.capacity = 0x40;
            const uint32_t result = srec.Read(buffer.data(), path, extended, 0);
            if (c.line == 0) {
                EXPECT_NE(result, 0u) << srec.LastError();
                EXPECT_EQ(srec.LastError(), "");
                continue;
            }
            EXPECT_EQ(result, 0u);
            // The whole message is compared, so its text and the line number must match exactly.
            EXPECT_EQ(srec.LastError(), path + ": line " + std::to_string(c.line) +
                                            ": no S7, S8 or S9 end record: the file is incomplete");
        }
    }
}

TEST_F(SRecFileTest, DataTheBufferCannotTakeNamesItsLine) {
    std::vector<std::string> messages;
    // The buffer is 0x10 bytes larger than the capacity, and those bytes are filled with 0x5A.
    std::vector<uint8_t> buffer(0x110, 0x5A);
    CSRecFile srec;
    srec.capacity = 0x100;
    srec.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    const std::string path =
        Write("far.srec", "S107001010111213A2\n\nS2060100000102F5\nS9030000FC\n");
    EXPECT_EQ(srec.ReadPlain(buffer.data(), path), 0u);
    // The plain reader reports the overflow only through LastError.
    EXPECT_EQ(srec.LastError(), path + ": line 3: data beyond the end of the buffer");
    EXPECT_EQ(srec.ReadExtended(buffer.data(), path, 0), 0u);
    // The extended reader uses the ROM-size text in LastError and sends it through the sink too.
    EXPECT_EQ(srec.LastError(), path + ": line 3: " + kRomSizeMessage);
    // Only one message reached the sink over both reads, the one from the extended read.
    EXPECT_EQ(messages, std::vector<std::string>{kRomSizeMessage});
}

TEST_F(SRecFileTest, AddressesFollowTheRulesOfTheHexForms) {
    struct Case {
        const char* what;
        std::string text;
        bool extended;
        uint32_t base;
        uint32_t expected;
        const char* message;  // reported through the message sink
        // neededSize is the address plus data length the buffer would need. It stays 0 when
        // nothing overflowed.
        uint32_t neededSize;  // plain overflow
    };
    const Case cases[] = {
        {"extended below the base", "S30808000000ABABABEE\n", true, 0x08000001, 0,
         kStartAddressMessage, 0},
        {"extended at the base", "S30808000000ABABABEE\nS70500000000FA\n", true, 0x08000000, 3,
         nullptr, 0},
        {"extended beyond the capacity", "S30808000100ABABABED\n", true, 0x08000000, 0,
         kRomSizeMessage, 0},
        {"plain beyond the capacity", "S2060100000102F5\n", false, 0, 0, nullptr, 0x10002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> messages;
        std::vector<uint8_t> buffer(0x110, 0x5A);
        CSRecFile srec;
        srec.capacity = 0x100;
        srec.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
        EXPECT_EQ(srec.Read(buffer.data(), Write("a.srec", c.text), c.extended, c.base),
                  c.expected);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_EQ(srec.neededSize, c.neededSize);
        EXPECT_EQ(srec.overflow, c.neededSize != 0 ? 1 : 0);
        // The byte at the capacity itself must stay untouched in every case.
        EXPECT_EQ(buffer[0x100], 0x5A) << "nothing is written beyond the capacity";
    }
}

TEST_F(SRecFileTest, WriterFormsAndAddressWidths) {
    std::vector<uint8_t> twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<uint8_t>(i);
    CSRecFile srec;
    ASSERT_TRUE(srec.WritePlain(twenty.data(), 20, Path("plain.srec"))) << srec.LastError();
    // The 20 bytes become a 16-byte S1 record at 0 and a 4-byte record at 0x10. The S5 counts
    // these 2 records, and S9 ends the file.
    EXPECT_EQ(ReadText(dir / "plain.srec"),
              "S0100000514B2D50726F6772616D6D65720A\n"
              "S1130000000102030405060708090A0B0C0D0E0F74\n"
              "S107001010111213A2\n"
              "S5030002FA\n"
              "S9030000FC\n");

    const std::vector<uint8_t> three(3, 0xAB);
    ASSERT_TRUE(srec.WriteExtended(three.data(), 3, Path("base.srec")));
    // The extended writer starts at 0x08000000 with S3 records, and S7 ends the file.
    EXPECT_EQ(ReadText(dir / "base.srec"),
              "S0100000514B2D50726F6772616D6D65720A\n"
              "S30808000000ABABABEE\n"
              "S5030001FB\n"
              "S70500000000FA\n");

    // Zero lines are written, and an image ending above 64 KiB takes 24-bit addresses.
    const std::vector<uint8_t> zeros(0x10002, 0);
    ASSERT_TRUE(srec.WritePlain(zeros.data(), 0x10002, Path("wide.srec")));
    const std::string wide = ReadText(dir / "wide.srec");
    // 0x10002 bytes make 4096 full 16-byte records plus a 2-byte record at 0x010000, which needs
    // S2, so the whole file uses S2 and ends with S8. The S5 count is 4097 (0x1001).
    EXPECT_NE(wide.find("\nS2060100000000F8\n"), std::string::npos);
    EXPECT_NE(wide.find("\nS5031001EB\n"), std::string::npos) << "4097 data records";
    EXPECT_NE(wide.find("\nS804000000FB\n"), std::string::npos);
}

TEST_F(SRecFileTest, RoundTripAndSrecCatAgree) {
    const auto image = RandomImage(200 * 1024 + 3, 2);
    CSRecFile srec;
    const auto count = static_cast<uint32_t>(image.size());
    // 200 KiB + 3 bytes is larger than 16-bit addresses can reach, so this trip goes through the
    // wider records.
    ASSERT_TRUE(srec.WritePlain(image.data(), count, Path("r.srec")));
    std::vector<uint8_t> back(image.size(), 0);
    srec.capacity = count;
    srec.ReadPlain(back.data(), Path("r.srec"));
    EXPECT_EQ(back, image);

    // The round trip is checked before this step, so even when srec_cat is missing and the test is
    // skipped, that check has already run.
    if (!Shell("srec_cat '" + Path("r.srec") + "' -o '" + Path("cat.bin") + "' -binary")) {
        GTEST_SKIP() << "srec_cat is not available";
    }
    EXPECT_EQ(ReadText(dir / "cat.bin"), std::string(image.begin(), image.end()));
}

TEST_F(SRecFileTest, ImagesThatDoNotFitBelow4GiBAreRefused) {
    const std::vector<uint8_t> image(32, 1);
    CSRecFile srec;
    // 0xFFFFFFF0 + 32 = 0x1_0000_0010, which passes 4 GiB, so the write fails and no file is
    // created.
    srec.writeBase = 0xFFFFFFF0;
    EXPECT_FALSE(srec.WriteExtended(image.data(), 32, Path("high.srec")));
    EXPECT_FALSE(srec.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "high.srec"));
    // 0xFFFFFFE0 + 32 ends exactly at 0x1_0000_0000, so the last byte is at 0xFFFFFFFF and the
    // write is accepted.
    srec.writeBase = 0xFFFFFFE0;
    EXPECT_TRUE(srec.WriteExtended(image.data(), 32, Path("high.srec")));
}

}  // namespace
