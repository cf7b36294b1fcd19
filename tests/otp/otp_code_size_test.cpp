// Chips at the ends of the code sizes: a 32K-word chip, whose program has 0x10000 bytes, and
// chips above 4K words, whose code addresses meet the option words in a read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/crc16.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

using test::OtpBench;

std::vector<uint8_t> Pattern(size_t words) {
    std::vector<uint8_t> bytes(2 * words);
    for (size_t n = 0; n < words; ++n) {
        bytes[2 * n] = static_cast<uint8_t>(n * 7 + 1);
        bytes[2 * n + 1] = static_cast<uint8_t>(n >> 8);
    }
    return bytes;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OtpCodeSize, ThirtyTwoKWordChipKeepsAllItsBytes) {
    test::TempFolder folder;
    OtpBench b(InstrumentKind::EMUL, "ZO201");
    b.UseResizedChip(folder, "ZO201", 0x8000);
    ASSERT_EQ(b.burner->CodeWords(), 0x8000);
    const std::vector<uint8_t> code = Pattern(0x8000);
    std::copy(code.begin(), code.end(), b.burner->CODE.begin());
    b.burner->readBack = b.burner->CODE;

    // The exported BIN holds every byte of the chip.
    const std::string bin = folder.File("chip.bin");
    ASSERT_TRUE(b.burner->ExportBin(bin));
    EXPECT_EQ(Slurp(bin), std::string(code.begin(), code.end()));

    // The information text's CRC covers all 0x10000 bytes.
    char crcLine[32];
    std::snprintf(crcLine, sizeof crcLine, "Code CRC: 0x%04X\r\n",
                  Crc16Xmodem(code.data(), code.size()));
    EXPECT_NE(b.burner->BuildInfoText().find(crcLine), std::string::npos) << crcLine;

    // A saved project carries the whole program and opens with it.
    const std::string project = folder.File("p.qk");
    ASSERT_TRUE(b.burner->SaveProject(project)) << b.window.LogTextNow();
    EXPECT_GT(std::filesystem::file_size(project), 0x10000u);
    std::fill(b.burner->CODE.begin(), b.burner->CODE.end(), 0);
    ASSERT_TRUE(b.burner->LoadProject(project)) << b.window.LogTextNow();
    EXPECT_TRUE(std::equal(code.begin(), code.end(), b.burner->CODE.begin()));

    // The editor is offered every byte.
    b.window.editAnswers.push_back([](std::vector<uint8_t>& data, int) {
        EXPECT_EQ(data.size(), 0x10000u);
        return false;
    });
    b.burner->EditCode(16);
}

// Above 4K words the code addresses of a read run into the option words at 0x2000: such a chip
// is not read, and nothing is asked of the instrument.
TEST(OtpCodeSize, ChipsAboveFourKWordsAreNotRead) {
    const struct {
        const char* base;
        size_t words;
        bool reads;
    } cases[] = {
        {"ZO201", 0x1000, true},
        {"ZO201", 0x2000, false},
        {"ZA203", 0x1000, true},
        {"ZA203", 0x2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " of " + std::to_string(c.words) + " words");
        test::TempFolder folder;
        OtpBench b(InstrumentKind::EMUL, c.base);
        b.UseResizedChip(folder, c.base, c.words);
        ASSERT_TRUE(b.Attach());
        b.Chip().code[0x1000] = 0x1234;
        b.Chip().chipId = b.burner->HEAD[head::kChipId2];  // a chip of the model selected
        b.transport->writes.clear();
        EXPECT_EQ(b.burner->ReadChip(), c.reads) << b.window.LogTextNow();
        if (c.reads) continue;
        EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
        EXPECT_TRUE(b.window.LogContains("The chip has 0x2000 program words"))
            << b.window.LogTextNow();
        EXPECT_TRUE(b.transport->writes.empty());
    }
}

}  // namespace
}  // namespace qk
