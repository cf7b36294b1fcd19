// Every text the program shows exists in English and Chinese. The texts live in tables of pairs
// (the family *_texts.h tables, the numbered table, the small pair tables of the dialogs), so a
// missing translation shows there. These tests read every source file under src/ and check that
//  - every pair's English side holds no Chinese character and neither side is empty, and
//  - no Chinese text stands on its own outside a pair;
// then walk the numbered table as the program sees it.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/strings.h"
#include "test_paths.h"

namespace qk {
namespace {

// Chinese words in the sources that are no text for the user: the names the chip descriptions
// write for the calibrations the program knows, the manual's file name, the marker the update
// check finds on the download page and font families.
const std::set<std::string> kNotTexts = {
    "IRC校准",     "1.7M校准",       "2.4M校准", "3.0M校准", "3.3M校准",
    "使用手册.md", "上位机软件下载", "微软雅黑", "宋体",
};

// A Han character, CJK punctuation or a full-width form.
bool IsChineseCodePoint(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool HasChinese(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        size_t length = 1;
        if (b >= 0xF0) {
            c = b & 0x07u;
            length = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0Fu;
            length = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1Fu;
            length = 2;
        }
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        if (IsChineseCodePoint(c)) return true;
        i += length;
    }
    return false;
}

struct Token {
    enum Kind { Text, Mark } kind;
    std::string value;  // a string literal's body (adjacent literals joined), or one character
    int line;
};

// The string literals and punctuation of a C++ source; comments, character literals and names
// are dropped (a name splits two literals, so it leaves a mark).
std::vector<Token> Tokens(const std::string& s) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    const auto skipTo = [&](const std::string& end) {
        const size_t at = s.find(end, i);
        const size_t stop = at == std::string::npos ? s.size() : at + end.size();
        for (; i < stop; ++i) line += s[i] == '\n';
    };
    while (i < s.size()) {
        const char c = s[i];
        if (s.compare(i, 2, "//") == 0) {
            skipTo("\n");
        } else if (s.compare(i, 2, "/*") == 0) {
            skipTo("*/");
        } else if (c == '\'' || c == '"') {
            const int start = line;
            std::string body;
            for (++i; i < s.size() && s[i] != c; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) body += s[i++];
                line += s[i] == '\n';
                body += s[i];
            }
            ++i;
            if (c == '\'') {
                out.push_back({Token::Mark, "'", start});
            } else if (!out.empty() && out.back().kind == Token::Text) {
                out.back().value += body;
            } else {
                out.push_back({Token::Text, body, start});
            }
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            const size_t begin = i;
            while (i < s.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
                ++i;
            }
            const std::string word = s.substr(begin, i - begin);
            const bool prefix = i < s.size() && s[i] == '"' &&
                                (word == "u8" || word == "L" || word == "u" || word == "U");
            if (!prefix) out.push_back({Token::Mark, word, line});
        } else {
            line += c == '\n';
            if (!std::isspace(static_cast<unsigned char>(c))) {
                out.push_back({Token::Mark, std::string(1, c), line});
            }
            ++i;
        }
    }
    return out;
}

struct SourceFile {
    std::string path;  // below src/
    std::vector<Token> tokens;
};

std::vector<SourceFile> Sources() {
    const std::filesystem::path root = std::filesystem::path(test::SourceDir()) / "src";
    std::vector<SourceFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files.push_back(
            {std::filesystem::relative(entry.path(), root).string(), Tokens(text.str())});
    }
    return files;
}

bool IsTable(const std::string& path) {
    return path.ends_with("_texts.h") || path == "app/strings.cpp" || path == "app/strings.h";
}

// What is wrong with the texts of one file, one line per fault.
std::vector<std::string> Faults(const SourceFile& file) {
    std::vector<std::string> faults;
    const std::vector<Token>& t = file.tokens;
    const auto where = [&](const Token& token) {
        return file.path + ":" + std::to_string(token.line) + ": ";
    };
    const auto isText = [&](size_t k) {
        return t[k].kind == Token::Text && kNotTexts.count(t[k].value) == 0;
    };
    for (size_t k = 0; k < t.size(); ++k) {
        if (!isText(k)) continue;
        const bool secondOfPair =
            k >= 2 && t[k - 1].kind == Token::Mark && t[k - 1].value == "," && isText(k - 2);
        if (secondOfPair && IsTable(file.path) && (t[k].value.empty() || t[k - 2].value.empty())) {
            faults.push_back(where(t[k - 2]) + "a text with an empty side");
        }
        if (!HasChinese(t[k].value)) continue;
        // The English side of a pair whose Chinese side follows is reported with the pair.
        const bool englishOfPair = k + 2 < t.size() && t[k + 1].kind == Token::Mark &&
                                   t[k + 1].value == "," && isText(k + 2) &&
                                   HasChinese(t[k + 2].value);
        if (!secondOfPair && englishOfPair) continue;
        if (!secondOfPair) {
            faults.push_back(where(t[k]) + "a Chinese text without English: \"" + t[k].value +
                             "\"");
        } else if (HasChinese(t[k - 2].value)) {
            faults.push_back(where(t[k - 2]) + "English with Chinese characters: \"" +
                             t[k - 2].value + "\"");
        }
    }
    return faults;
}

TEST(TextTables, EveryTextHasItsEnglish) {
    const std::vector<SourceFile> files = Sources();
    size_t tables = 0;
    std::string report;
    for (const SourceFile& file : files) {
        tables += IsTable(file.path);
        for (const std::string& fault : Faults(file)) report += fault + "\n";
    }
    // The family tables and the numbered table were all read.
    EXPECT_GE(tables, 7u);
    EXPECT_TRUE(report.empty()) << report;
}

// The checker itself: each kind of fault in a small source is found, a sound table passes.
TEST(TextTables, TheCheckFindsEachFault) {
    const struct {
        const char* what;
        const char* path;
        const char* source;
        size_t faults;
    } cases[] = {
        {"pairs in a table", "x/x_texts.h",
         "inline constexpr TextPair kA{\"Start\", \"开始\"};\n"
         "inline constexpr TextPair kB{\"Two \"\n \"lines\", \"两\"\n \"行\"};",
         0},
        {"Chinese on both sides", "x/x_texts.h",
         "constexpr TextPair kA{\"开始烧录\", \"开始烧录\"};", 1},
        {"full-width colon in English", "x/x.cpp", "Q({\"Old Password：\", \"旧密码：\"}, lang)",
         1},
        {"Chinese alone", "x/x.cpp", "Fail(\"读EEPROM失败!\");", 1},
        {"Chinese in a ternary", "x/x.cpp", "zh ? \"编辑\" : \"Edit\";", 1},
        {"empty entry in a table", "x/x_texts.h", "constexpr TextPair kA{\"\", \"\"};", 1},
        {"a Chinese word in a comment", "x/x.cpp", "// 开始烧录\nint a = 0; /* 擦除 */", 0},
        {"a description key", "x/x.cpp", "const char* k[] = {\"IRC校准\", \"1.7M校准\"};", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> faults = Faults({c.path, Tokens(c.source)});
        EXPECT_EQ(faults.size(), c.faults) << (faults.empty() ? "" : faults[0]);
    }
}

// The numbered table as the program reads it: both sides of every text, English without Chinese.
TEST(TextTables, NumberedTableHasBothSides) {
    int seen = 0;
    for (int id = 0; id < 1000; ++id) {
        if (!HasString(id)) continue;
        ++seen;
        SCOPED_TRACE(id);
        EXPECT_STRNE(GetString(id, kLangEnglish), "");
        EXPECT_STRNE(GetString(id, kLangChinese), "");
        EXPECT_FALSE(HasChinese(GetString(id, kLangEnglish)));
    }
    EXPECT_GT(seen, 50);
}

}  // namespace
}  // namespace qk
