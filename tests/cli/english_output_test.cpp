// qkprog --lang en speaks English only: program, read, verify, erase, project create and info and
// download for a sample chip of every family on the simulated instruments print no Chinese
// character, on stdout or stderr, whether the command passes or is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// A Han character, CJK punctuation or a full-width form, in UTF-8.
std::string FirstChinese(const std::string& text) {
    // Finds any UTF-8 lead byte from 0xE0 to 0xEF and builds the code point from its low four bits
    // and the low six bits of the two bytes after it. The bound i + 2 < size keeps both of those
    // bytes in range. For example, bytes E4 B8 AD give 0x4000 | 0xE00 | 0x2D = 0x4E2D, which lies
    // in 0x3400..0x9FFF.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0xE0 || b >= 0xF0) continue;
        const char32_t c = (char32_t{b & 0x0Fu} << 12) |
                           (char32_t{static_cast<unsigned char>(text[i + 1]) & 0x3Fu} << 6) |
                           (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        // The ranges are CJK punctuation, the unified ideographs with extension A, compatibility
        // ideographs and full-width forms. On a hit the whole line around the byte is returned, so
        // a failing expectation prints the offending sentence rather than one character.
        if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
            // If no newline comes before i, the line starts at 0; if none comes after, it runs to
            // the end of the text. The length is end minus the start found before it.
            const size_t start = text.rfind('\n', i);
            const size_t end = text.find('\n', i);
            return text.substr(start == std::string::npos ? 0 : start + 1,
                               end == std::string::npos
                                   ? std::string::npos
                                   : end - (start == std::string::npos ? 0 : start + 1));
        }
    }
    // An empty result means no such character was found, and the tests compare against exactly
    // that.
    return {};
}

// One command in a family's run and the exit code it must end with; the run counts as checked
// whether it passes or is refused.
struct Step {
    std::vector<std::string> args;  // after the family's own options; "@/" is the sandbox
    int exitCode;
    // Passed to --kind, so it picks the type of simulated instrument; download steps switch it to
    // WR.
    const char* kind = "EMUL";
};

// A chip family's options, which go before every step's own arguments, together with the sample
// image and the commands run against it in order.
struct Family {
    const char* name;
    std::vector<std::string> options;  // the chip and what the family needs
    std::string firmware;              // written to fw.bin
    std::vector<Step> steps;
};

// Fills byte i with (i * 7 + seed) & mask. For example, seed 3 gives 03 0A 11 18 and so on; a
// narrower mask limits every byte.
std::string Bytes(size_t size, unsigned seed, unsigned mask = 0xFF) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + seed) & mask);
    return image;
}

// 14-bit words: every odd byte below 0x40.
std::string Words(size_t words, unsigned seed) {
    std::string image;
    for (size_t n = 0; n < words; ++n) {
        // Masks each word to 14 bits and stores the low byte first. For example, n = 1 and seed =
        // 1 give 30 = 0x1E, stored as bytes 1E 00.
        const unsigned word = (n * 29 + seed) & 0x3FFF;
        image += static_cast<char>(word & 0xFF);
        image += static_cast<char>(word >> 8);
    }
    return image;
}

// Turns "@/name" into the full path of name inside this sandbox and leaves other arguments
// unchanged, so the family table can stay free of temporary paths.
std::vector<std::string> Expand(const CliSandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        out.push_back(a.starts_with("@/") ? (box / a.substr(2)).string() : a);
    }
    return out;
}

TEST(CliEnglish, EveryFamilyAnswersInEnglish) {
    // Each family pairs commands that should pass with commands its chip must refuse. OTP and MTP
    // verify and erase must end with exit code 2, and a second program of different code on OTP
    // must end with 1. The refusal messages have to be English too.
    const std::vector<Family> families = {
        {"FLASH",
         {"--chip", "ZF101"},
         Bytes(0x300, 3),
         {{{"program", "--file", "@/fw.hex"}, 0},
          {{"read", "--out", "@/back.bin", "--size", "0x300"}, 0},
          {{"verify", "--file", "@/fw.bin"}, 0},
          {{"erase"}, 0},
          {{"project", "create", "--file", "@/fw.hex", "-o", "@/p.qkf"}, 0},
          {{"project", "info", "@/p.qkf"}, 0},
          {{"download", "--project", "@/p.qkf"}, 0, "WR"},
          {{"program", "--file", "@/nope.hex"}, 2}}},
        {"OTP",
         {"--chip", "ZO101"},
         Words(0x400, 1),
         {{{"program", "--file", "@/fw.hex"}, 0},
          {{"read", "--out", "@/back.bin"}, 0},
          {{"verify", "--file", "@/fw.hex"}, 2},
          {{"erase"}, 2},
          {{"program", "--file", "@/other.hex"}, 1},
          {{"project", "create", "--file", "@/fw.hex", "-o", "@/p.qk"}, 0},
          {{"project", "info", "@/p.qk"}, 0},
          {{"download", "--project", "@/p.qk"}, 0, "WR"}}},
        {"MTP",
         {"--chip", "ZA102", "--data-type", "code"},
         Words(0x400, 5),
         {{{"program", "--file", "@/fw.hex"}, 0},
          {{"read", "--out", "@/back.bin"}, 0},
          {{"verify", "--file", "@/fw.hex"}, 2},
          {{"erase"}, 2},
          {{"project", "create", "--file", "@/fw.hex", "-o", "@/p.qk"}, 0},
          {{"project", "info", "@/p.qk"}, 0},
          {{"download", "--project", "@/p.qk"}, 0, "WR"}}},
        {"ARM",
         {"--chip", "QK32F030"},
         Bytes(0x900, 9),
         {{{"program", "--accept-options", "--file", "@/fw.bin"}, 0},
          {{"read", "--address", "0x08000000", "--size", "0x900", "--out", "@/back.bin"}, 0},
          {{"verify", "--accept-options", "--file", "@/fw.bin"}, 0},
          {{"erase"}, 0},
          {{"project", "create", "--accept-options", "--file", "@/fw.bin", "-o", "@/p.arx"}, 0},
          {{"project", "info", "@/p.arx"}, 0},
          {{"download", "--project", "@/p.arx"}, 0, "WR"},
          {{"program", "--accept-options", "--file", "@/low.hex"}, 2}}},
        {"RISC-V",
         {"--chip", "QKV105"},
         Bytes(0x900, 11),
         {{{"program", "--file", "@/fw.bin"}, 0},
          {{"read", "--address", "0x10000000", "--size", "0x900", "--out", "@/back.bin"}, 0},
          {{"verify", "--file", "@/fw.bin"}, 0},
          {{"erase"}, 0},
          {{"project", "create", "--file", "@/fw.bin", "-o", "@/p.rvx"}, 0},
          {{"project", "info", "@/p.rvx"}, 0},
          {{"download", "--project", "@/p.rvx"}, 0, "WR"},
          {{"program", "--file", "@/low.hex"}, 2}}},
    };
    // Each family gets a fresh sandbox, so its bench.state starts from a new bench. Inside one
    // family every step shares that state file, so read, verify and project see what program
    // wrote.
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        CliSandbox box;
        CliSandbox::Write(box / "fw.bin", family.firmware);
        // Only the OTP family uses other.hex, to program different code over a chip that already
        // holds its firmware.
        CliSandbox::Write(box / "other.bin", Words(0x400, 2));
        // ASSERT returns from the whole test body, so a failed conversion skips every remaining
        // family, not just this one.
        ASSERT_EQ(
            box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()}).exitCode, 0);
        ASSERT_EQ(box.Run({"convert", (box / "other.bin").string(), (box / "other.hex").string()})
                      .exitCode,
                  0);
        // Code below any flash: the address message names the chip's own flash base.
        CliSandbox::Write(box / "low.hex", ":020000040000FA\n:0400000001020304F2\n:00000001FF\n");
        for (const Step& step : family.steps) {
            // The order is global options, then the instrument kind, then the family's chip
            // options, then the step's own command.
            std::vector<std::string> args = {"--lang", "en",
                                             "--simulate=" + (box / "bench.state").string(),
                                             "--kind", step.kind};
            args.insert(args.end(), family.options.begin(), family.options.end());
            const std::vector<std::string> own = Expand(box, step.args);
            args.insert(args.end(), own.begin(), own.end());
            std::string command;
            // The trace is built from the unexpanded arguments, so it reads "@/fw.hex" instead of
            // a temporary path.
            for (const std::string& a : step.args) command += a + " ";
            SCOPED_TRACE(command);
            const RunResult run = box.Run(args);
            // Both streams are printed on a mismatch, since a refused command may explain itself
            // on either one.
            EXPECT_EQ(run.exitCode, step.exitCode) << run.out << run.err;
            // Both streams are checked for every step, including the steps that are expected to be
            // refused.
            EXPECT_EQ(FirstChinese(run.out), "") << run.out;
            EXPECT_EQ(FirstChinese(run.err), "") << run.err;
        }
    }
}

// The same command in Chinese speaks Chinese: the check above sees it.
TEST(CliEnglish, ChineseRunIsSeen) {
    // This is the control case. If FirstChinese stopped detecting anything, the English test would
    // pass without checking anything, and this expectation would catch it.
    CliSandbox box;
    const RunResult run = box.Run({"--lang", "zh", "--simulate=" + (box / "bench.state").string(),
                                   "--kind", "EMUL", "--chip", "ZF101", "erase"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(FirstChinese(run.out), "") << run.out;
}

}  // namespace
}  // namespace qk::test
