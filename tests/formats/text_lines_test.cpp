/*
 * Tests CTextLineReader. Each test writes a file into a TempFolder, opens it with a size limit and
 * calls Next until it returns something other than Step::Line. The tests check the line numbers
 * and text that come out, and the error text for files that cannot be read. The inputs include
 * blank and whitespace-only lines, "\r\n" line ends, files of several megabytes and a single line
 * longer than any piece the reader reads at a time.
 */
#include "formats/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/temp_folder.h"

namespace {

using qk::CTextLineReader;
using qk::test::TempFolder;
using qk::test::WriteText;

using Lines = std::vector<std::pair<size_t, std::string>>;

// The limit of 1 GiB lets every test file open. An error from Open or Next is left in error for
// the caller to check, and the lines read before it are returned.
Lines ReadAll(const std::string& path, std::string& error) {
    CTextLineReader reader;
    Lines lines;
    if (!reader.Open(path, uintmax_t{1} << 30, error)) return lines;
    std::string_view line;
    // The number is taken from LineNumber after each line, so skipped blank lines show up as gaps
    // in the numbers.
    while (reader.Next(line, error) == CTextLineReader::Step::Line) {
        lines.emplace_back(reader.LineNumber(), std::string(line));
    }
    return lines;
}

TEST(TextLineReader, HandsOutEveryLineWhereverThePiecesOfTheFileEnd) {
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    std::vector<Case> cases = {
        {"blanks dropped, empty lines counted, last line without a line end",
         " \ta\r\n\n \t\r\nb \nc",
         {{1, "a"}, {4, "b"}, {5, "c"}}},
        {"nothing but empty lines", "\n\r\n  \n", {}},
        {"an empty file", "", {}},
    };
    // Lines of every length from 1 to 97 characters, ending in "\r\n", over several megabytes:
    // the ends of the pieces read fall inside lines and between "\r" and "\n".
    Case many{"many lines of varying length", {}, {}};
    // Line i is its number followed by i % 97 'x' characters. The loop stops once the text reaches
    // 3 MiB.
    for (size_t i = 1; many.text.size() < (size_t{3} << 20); ++i) {
        std::string line = std::to_string(i);
        line.append(i % 97, 'x');
        many.text += line + "\r\n";
        many.lines.emplace_back(i, line);
    }
    cases.push_back(std::move(many));
    // A line far longer than any piece, between two short ones.
    const std::string longLine = "L" + std::string((size_t{5} << 20) + 3, 'y') + "L";
    cases.push_back({"a line longer than a piece",
                     "a\n" + longLine + "\nz\n",
                     {{1, "a"}, {2, longLine}, {3, "z"}}});

    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir / "f.txt", c.text);
        std::string error;
        const Lines lines = ReadAll((dir / "f.txt").string(), error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(lines.size(), c.lines.size());
        // Comparing the sizes first stops the loop early on a count mismatch, before the full
        // comparison.
        EXPECT_TRUE(lines == c.lines);
    }
}

TEST(TextLineReader, FilesThatCannotBeReadAreRefusedWithTheReason) {
    TempFolder dir;
    WriteText(dir / "ten.txt", "0123456789");
    struct Case {
        const char* what;
        std::string path;
        uintmax_t maxSize;
        bool opens;
        std::string error;
    };
    // The folder opens but fails on the first Next. The other two fail in Open itself: the missing
    // file reports the system error text, and the 10-byte file is larger than its limit of 9.
    const Case cases[] = {
        {"a missing file", (dir / "absent.txt").string(), 100, false,
         "cannot open " + (dir / "absent.txt").string() + ": No such file or directory"},
        {"a file above the size limit", (dir / "ten.txt").string(), 9, false,
         (dir / "ten.txt").string() + " is too large"},
        {"a folder", dir.path().string(), 100, true,
         "cannot read " + dir.path().string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextLineReader reader;
        std::string error;
        ASSERT_EQ(reader.Open(c.path, c.maxSize, error), c.opens);
        if (c.opens) {
            std::string_view line;
            EXPECT_EQ(reader.Next(line, error), CTextLineReader::Step::Failed);
        }
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
