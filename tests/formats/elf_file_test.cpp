/*
 * Tests CElfFile on ELF files made on the fly with objcopy and ld, skipping when those tools are
 * missing. ReadPlain places a loadable segment at its physical address in a buffer limited by
 * capacity. ReadExtended places it relative to a base, and files without program headers give
 * their sections instead. Broken or oversized files must fail with a message and leave the buffer
 * untouched, and writing is refused. MakeCodeFile is checked for the reader it picks from a path's
 * extension or, failing that, from its content.
 */
#include "formats/elf_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/bin_file.h"
#include "formats/srec_file.h"
#include "formats/temp_folder.h"

namespace {

using qk::CElfFile;
using qk::test::ReadText;
using qk::test::TempFolder;
using qk::test::WriteText;

// Fixed seed, so each run produces the same bytes.
std::vector<uint8_t> RandomImage(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(size);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    return image;
}

class ElfFileTest : public ::testing::Test {
protected:
    ElfFileTest() {
        // 1000 random bytes; in.bin is the raw input each ELF file here is built from.
        image = RandomImage(1000, 7);
        WriteText(dir / "in.bin", std::string(image.begin(), image.end()));
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    bool Shell(const std::string& command) const {
        // Output is discarded; the result is true only when the command exits with status 0.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // An executable whose one loadable segment runs at 0x20000000 but is stored at physical
    // address 0x1000, followed by 0x100 bytes of zero-filled memory.
    bool LinkExecutable(const std::string& out) const {
        WriteText(dir / "s.ld",
                  "SECTIONS {\n"
                  "  .text 0x20000000 : AT(0x1000) { *(.data) }\n"
                  "  .bss (NOLOAD) : { . += 0x100; }\n"
                  "}\n");
        // objcopy wraps in.bin as the .data section of an x86-64 object, which the script then
        // links at virtual address 0x20000000 with load address 0x1000.
        return Shell("objcopy -I binary -O elf64-x86-64 '" + Path("in.bin") + "' '" + Path("in.o") +
                     "'") &&
               Shell("ld -T '" + Path("s.ld") + "' '" + Path("in.o") + "' -o '" + Path(out) + "'");
    }
    TempFolder dir;
    std::vector<uint8_t> image;
};

TEST_F(ElfFileTest, LoadableSegmentGoesToItsPhysicalAddress) {
    if (!LinkExecutable("fw.elf")) GTEST_SKIP() << "objcopy or ld is not available";
    // Prefilled with 0xEE so any byte written outside the segment shows.
    std::vector<uint8_t> buffer(0x2000, 0xEE);
    CElfFile elf;
    elf.capacity = 0x2000;
    // ReadPlain returns 0x1000, where the segment was placed. imageEnd is 0x1000 + 1000 = 0x13E8,
    // leaving out the 0x100 NOLOAD bytes.
    EXPECT_EQ(elf.ReadPlain(buffer.data(), Path("fw.elf")), 0x1000u) << elf.LastError();
    EXPECT_EQ(elf.imageEnd, 0x1000u + image.size()) << "the zero-filled part is not code";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin() + 0x1000));
    EXPECT_EQ(buffer[0x0FFF], 0xEE);
    EXPECT_EQ(buffer[0x1000 + image.size()], 0xEE);

    // The extended form counts from the base; the virtual address plays no part.
    std::vector<uint8_t> extended(0x1000, 0);
    // With base 0x800 the segment lands at 0x1000 - 0x800 = 0x800, and the return value is its
    // end, 0x800 + 1000.
    EXPECT_EQ(elf.ReadExtended(extended.data(), Path("fw.elf"), 0x800), 0x800u + image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), extended.begin() + 0x800));
}

TEST_F(ElfFileTest, FilesWithoutProgramHeadersGiveTheirSections) {
    // objcopy makes relocatable files with one .data section, in either byte order.
    for (const char* target : {"elf32-little", "elf32-big", "elf64-little"}) {
        SCOPED_TRACE(target);
        // --change-section-address gives .data the address 0x08000000. Read with that base, the
        // data lands at buffer offset 0 and its length is returned.
        if (!Shell(std::string("objcopy -I binary -O ") + target +
                   " --change-section-address .data=0x08000000 '" + Path("in.bin") + "' '" +
                   Path("fw.axf") + "'")) {
            // GTEST_SKIP returns from the whole test, so the remaining targets are not tried.
            GTEST_SKIP() << "objcopy is not available";
        }
        std::vector<uint8_t> buffer(0x1000, 0);
        CElfFile elf;
        elf.capacity = 0x1000;
        EXPECT_EQ(elf.ReadExtended(buffer.data(), Path("fw.axf"), 0x08000000), image.size())
            << elf.LastError();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin()));
    }
}

TEST_F(ElfFileTest, BrokenFilesAreRefusedWithoutWritingBeyondTheBuffer) {
    if (!LinkExecutable("fw.elf")) GTEST_SKIP() << "objcopy or ld is not available";
    const std::string whole = ReadText(dir / "fw.elf");
    WriteText(dir / "cut.elf", whole.substr(0, 0x1100));  // the segment ends at 0x13E8
    WriteText(dir / "text.elf", "S00600004844521B\n");
    // Removing .data leaves an ELF file with nothing loadable.
    ASSERT_TRUE(Shell("objcopy -I binary -O elf32-little --change-section-address .data=0 '" +
                      Path("in.bin") + "' '" + Path("empty.elf") + "' --remove-section .data"));
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"cut.elf", "beyond the end of the file"},
        {"text.elf", "not an ELF file"},
        {"empty.elf", "no loadable segment"},
        {"absent.elf", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> buffer(0x2000, 0xEE);
        CElfFile elf;
        elf.capacity = 0x2000;
        // Each failure returns 0, names its cause in LastError, and writes no byte of the buffer.
        EXPECT_EQ(elf.ReadPlain(buffer.data(), Path(c.file)), 0u);
        EXPECT_NE(elf.LastError().find(c.message), std::string::npos) << elf.LastError();
        EXPECT_EQ(buffer, std::vector<uint8_t>(0x2000, 0xEE));
    }

    // A segment beyond the capacity is an overflow, as in a HEX file.
    std::vector<uint8_t> small(0x1010, 0xEE);
    CElfFile elf;
    elf.capacity = 0x1010;
    // The segment would end at 0x13E8, past capacity 0x1010, so nothing is copied. overflow is
    // set, and neededSize is the 0x13E8 that would have been needed.
    EXPECT_EQ(elf.ReadPlain(small.data(), Path("fw.elf")), 0u);
    EXPECT_EQ(elf.overflow, 1);
    EXPECT_EQ(elf.neededSize, 0x1000u + image.size());
    EXPECT_EQ(small, std::vector<uint8_t>(0x1010, 0xEE));
}

TEST_F(ElfFileTest, WritingIsRefused) {
    CElfFile elf;
    const uint32_t count = static_cast<uint32_t>(image.size());
    for (const bool extended : {false, true}) {
        // Both the plain and the extended form fail and leave a message.
        EXPECT_FALSE(elf.Write(image.data(), &count, Path("out.elf"), extended));
        EXPECT_FALSE(elf.LastError().empty());
    }
    // No output file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.elf"));
}

TEST(MakeCodeFile, ExtensionThenContentChooseTheNewFormats) {
    TempFolder dir;
    WriteText(dir / "image",
              "\x7F"
              "ELF and the rest");
    WriteText(dir / "fw.txt", "\r\n  S00600004844521B\n");
    WriteText(dir / "notes.txt", "Some words\n");
    WriteText(dir / "fw.hex", "S00600004844521B\n");
    WriteText(dir / "robin.dat", "S00600004844521B\n");
    enum Kind { kNone, kHex, kSRec, kElf, kBin };
    struct Case {
        std::string path;
        Kind kind;
    };
    // The extension decides first, whatever its case: .srec, .s19, .s28, .s37 and .mot give
    // S-records; .elf, .axf and a.out give ELF; .hex gives HEX. Directory names such as /hex or
    // /bin have no say. Other names are judged by content: the ELF magic, or an S0 record even
    // after blank space. Plain words give no file, and a path that does not exist gives a binary
    // reader.
    const Case cases[] = {
        {"/x/fw.srec", kSRec},
        {"/x/FW.S19", kSRec},
        {"/x/fw.s28", kSRec},
        {"/x/fw.s37", kSRec},
        {"/hex/fw.mot", kSRec},
        {"/x/fw.elf", kElf},
        {"/bin/fw.AXF", kElf},
        {"/x/a.out", kElf},
        {(dir / "image").string(), kElf},
        {(dir / "fw.txt").string(), kSRec},
        {(dir / "notes.txt").string(), kNone},
        {(dir / "fw.hex").string(), kHex},  // the extension says HEX: its content is not asked
        {(dir / "robin.dat").string(), kSRec},
        {"/home/robin/absent.dat", kBin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = qk::MakeCodeFile(c.path);
        // dynamic_cast of a null pointer yields null, so when no file is made kind stays kNone.
        Kind kind = kNone;
        if (dynamic_cast<CElfFile*>(file.get())) {
            kind = kElf;
        } else if (dynamic_cast<qk::CSRecFile*>(file.get())) {
            kind = kSRec;
        } else if (dynamic_cast<qk::CHexFile*>(file.get())) {
            kind = kHex;
        } else if (dynamic_cast<qk::CBinFile*>(file.get())) {
            kind = kBin;
        }
        EXPECT_EQ(kind, c.kind);
        if (file) {
            // Each reader made here gets a capacity of 0x200000 bytes.
            EXPECT_EQ(file->capacity, 0x200000u);
        }
    }
}

}  // namespace
