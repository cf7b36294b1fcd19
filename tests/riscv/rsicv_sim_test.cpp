// The simulated RISC-V chip is a strict peer: frames written here byte for byte (not with the
// host's frame code) and what it answers to good and broken ones.
#include <gtest/gtest.h>

#include <vector>

#include "sim/rsicv_boot_loader.h"

namespace qk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame: header with its sum, then payload sum and payload.
Bytes Frame(uint8_t command, uint8_t option6, uint8_t option7, const Bytes& payload) {
    Bytes f = {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, command, option6, option7, 0, 0, 0, 0};
    const uint16_t length = payload.empty() ? 0 : static_cast<uint16_t>(payload.size() + 4);
    f[8] = static_cast<uint8_t>(length);
    f[9] = static_cast<uint8_t>(length >> 8);
    uint32_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum += f[i];
    f[10] = static_cast<uint8_t>(sum);
    f[11] = static_cast<uint8_t>(sum >> 8);
    if (!payload.empty()) {
        uint32_t p = 0;
        for (uint8_t b : payload) p += b;
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(p >> (8 * i)));
        f.insert(f.end(), payload.begin(), payload.end());
    }
    return f;
}

// The status byte of the only answer.
int Status(CSimRsicvChip& chip, const Bytes& frame) {
    const auto answers = chip.Feed(frame);
    if (answers.size() != 1 || answers[0].size() < 12) return -1;
    return answers[0][5];
}

const Bytes kConnect = Frame(0, 0, 0, {});

TEST(RsicvSimChip, AnswersTheConnectWithAHeaderWhoseByteElevenIsThree) {
    CSimRsicvChip chip;
    const auto answers = chip.Feed(kConnect);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD8,
                                 0x03}));
    // Split across pieces, the frame still arrives whole; stray bytes before it are dropped.
    chip.Reset();
    EXPECT_TRUE(chip.Feed(Bytes{0x00, 0x13, 0xD4, 0xC3}).empty());
    EXPECT_EQ(chip.Feed(Bytes(kConnect.begin() + 2, kConnect.end())).size(), 1u);
}

TEST(RsicvSimChip, RefusesBrokenFramesAndCommandsOutOfOrder) {
    const Bytes write = Frame(1, 0, 6, {0x00, 0x00, 0x80, 0x1F, 0x12, 0x34, 0x56, 0x78});
    Bytes badHeader = kConnect;
    badHeader[10] ^= 1;
    Bytes badPayload = write;
    badPayload.back() ^= 1;
    struct Case {
        const char* name;
        bool connectFirst;
        Bytes frame;
        int status;
    };
    const std::vector<Case> cases = {
        {"write before connect", false, write, 7},
        {"header sum", false, badHeader, 1},
        {"payload sum", true, badPayload, 2},
        {"query with other bytes", true, Frame(6, 0, 0, {0x11, 0x11, 0, 0x41, 5, 0, 0x0D, 0xFE, 0, 0}), 3},
        {"read without its options", true, Frame(5, 0, 0, {0, 0, 0, 0x10, 1, 0, 0, 0}), 8},
        {"write naming FLASH at an OTP address", true,
         Frame(1, 0, 5, {0x00, 0x00, 0x80, 0x1F, 1, 2, 3, 4}), 4},
        {"continued write without a first block", true, Frame(1, 0, 2, {1, 2, 3, 4}), 4},
        {"erase outside FLASH", true, Frame(3, 0, 0, {0, 0, 0x80, 0x1F, 1, 0, 0, 0}), 4},
        {"unknown command", true, Frame(9, 0, 0, {}), 5},
        {"OTP write", true, write, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimRsicvChip chip;
        if (c.connectFirst) {
            ASSERT_EQ(Status(chip, kConnect), 0);
        }
        EXPECT_EQ(Status(chip, c.frame), c.status);
    }
}

TEST(RsicvSimChip, OtpIsWrittenOnceFlashOnlyClearsBitsAndReadsReturnTheBytes) {
    CSimRsicvChip chip;
    ASSERT_EQ(Status(chip, kConnect), 0);
    const Bytes otpWrite = Frame(1, 0, 6, {0x00, 0x00, 0x80, 0x1F, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(Status(chip, otpWrite), 0);
    EXPECT_EQ(Status(chip, otpWrite), 6);
    EXPECT_EQ(Status(chip, Frame(1, 0, 5, {0x00, 0x00, 0x00, 0x10, 0xF0, 0x0F})), 0);
    EXPECT_EQ(Status(chip, Frame(1, 0, 5, {0x00, 0x00, 0x00, 0x10, 0x3C, 0xFF})), 0);
    const auto answers = chip.Feed(Frame(5, 0x10, 0x00, {0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0, 0}));
    ASSERT_EQ(answers.size(), 1u);
    // Header (length 8), payload sum, the four bytes.
    ASSERT_EQ(answers[0].size(), 20u);
    EXPECT_EQ(answers[0][8], 8);
    EXPECT_EQ(Bytes(answers[0].begin() + 16, answers[0].end()), (Bytes{0x30, 0x0F, 0xFF, 0xFF}));
}

TEST(RsicvSimChip, TheChecksumAnswersOnlyWhileTheChecksumProgramRuns) {
    CSimRsicvChip chip;
    ASSERT_EQ(Status(chip, kConnect), 0);
    ASSERT_EQ(Status(chip, Frame(1, 0, 5, {0x00, 0x00, 0x00, 0x10, 0x31, 0x32, 0x33, 0x34})), 0);
    // Checksum of 4 bytes at 0x10000000, selector 2: 55 AA 0B 23 10 02 00 00 00 10 04 00 00 00 xor.
    Bytes request = {0x55, 0xAA, 0x0B, 0x23, 0x10, 0x02, 0x00, 0x00, 0x00, 0x10, 0x04, 0x00, 0x00, 0x00};
    uint8_t x = 0;
    for (size_t i = 2; i < 14; ++i) x ^= request[i];
    request.push_back(x);
    auto answer = chip.Feed(request);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].size(), 22u);
    EXPECT_EQ(answer[0][2], 0x12);
    EXPECT_NE(answer[0][5], 0);  // nothing runs yet
    // A run from RAM that holds no program starts nothing either.
    ASSERT_EQ(Status(chip, Frame(4, 0, 0, {0x00, 0x00, 0x00, 0x20})), 0);
    EXPECT_NE(chip.Feed(request)[0][5], 0);
    ASSERT_EQ(Status(chip, Frame(1, 0, 4, {0x00, 0x00, 0x00, 0x20, 0x13, 0x05, 0x00, 0x00})), 0);
    ASSERT_EQ(Status(chip, Frame(4, 0, 0, {0x00, 0x00, 0x00, 0x20})), 0);
    answer = chip.Feed(request);
    ASSERT_EQ(answer[0][5], 0);
    // CRC-16/XMODEM of "1234" is 0xD789.
    EXPECT_EQ(answer[0][19], 0x89);
    EXPECT_EQ(answer[0][20], 0xD7);
    uint8_t y = 0;
    for (size_t i = 2; i <= 20; ++i) y ^= answer[0][i];
    EXPECT_EQ(answer[0][21], y);
    // Selector 3 names OTP: not where this range is.
    request[5] = 0x03;
    request[14] ^= 0x02 ^ 0x03;
    EXPECT_NE(chip.Feed(request)[0][5], 0);
}

}  // namespace
}  // namespace qk::test
