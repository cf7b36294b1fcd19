// S-record and ELF code files reach the FLASH code image the way a HEX file does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "temp_folder.h"

namespace qk {
namespace {

using test::FlashBench;
using test::TempFolder;

// Runs the command through the shell with all output discarded. Returns true only when the exit
// status is 0.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// objcopy turns one 0x900-byte binary into an S-record, an ELF and a forced-S3 S-record with an
// unknown extension, each moved to address 0x300. Each one must load to exactly those bytes at
// 0x300.
TEST(FlashLoadCodeFormats, ObjcopyMadeSRecordAndElfLoadLikeTheBinAtTheirAddress) {
    TempFolder folder;
    std::vector<uint8_t> code(0x900);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 29 + 3);
    const std::string bin = folder.File("code.bin");
    test::WriteBytes(bin, code);
    struct Case {
        const char* file;
        const char* objcopy;
    };
    const Case cases[] = {
        {"code.s19", "-O srec --change-addresses 0x300"},
        {"code.elf", "-O elf32-little --change-section-address .data=0x300"},
        {"code.img", "-O srec --srec-forceS3 --change-addresses 0x300"},  // known by content
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.File(c.file);
        if (!Shell(std::string("objcopy -I binary ") + c.objcopy + " '" + bin + "' '" + path +
                   "'")) {
            // A machine without objcopy skips this test rather than failing it.
            GTEST_SKIP() << "objcopy is not available";
        }
        FlashBench bench(InstrumentKind::WR);
        CFlashBurner& b = *bench.burner;
        bench.window.regionAnswers.push_back([](RegionPrompt&) { return true; });
        ASSERT_EQ(b.LoadCode(path), LoadResult::Loaded) << b.errorText;
        EXPECT_TRUE(std::equal(code.begin(), code.end(), b.codeImage.begin() + 0x300));
        // 0x2FF is the byte just before the code, and 0xC00 (0x300 + 0x900) the first byte after
        // it. Both must stay zero.
        EXPECT_EQ(b.codeImage[0x2FF], 0);
        EXPECT_EQ(b.codeImage[0xC00], 0);
        // Each format raises exactly one region prompt, just as a HEX file does.
        ASSERT_EQ(bench.window.regionPrompts.size(), 1u) << "the same region chooser";
    }
}

// A bad checksum and an address past the code buffer both fail with the reader's own message,
// before any region prompt appears.
TEST(FlashLoadCodeFormats, BrokenOrOversizedSRecordsAreRefused) {
    TempFolder folder;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"S00600004844521B\nS106001011223384\n", "line 2: checksum does not match"},
        // 3 bytes at 0x020000, beyond the 128 KiB code buffer: the HEX size message.
        {"S20702000011223390\n", "Code size is 0x20003, exceed the rom size!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FlashBench bench(InstrumentKind::WR);
        CFlashBurner& b = *bench.burner;
        const std::string path = folder.File("bad.srec");
        test::WriteText(path, c.text);
        // The accepting answer is queued so that a failure can only come from reading the file.
        bench.window.regionAnswers.push_back([](RegionPrompt&) { return true; });
        EXPECT_EQ(b.LoadCode(path), LoadResult::Failed);
        EXPECT_NE(b.errorText.find(c.message), std::string::npos) << b.errorText;
        EXPECT_TRUE(bench.window.regionPrompts.empty());
    }
}

}  // namespace
}  // namespace qk
