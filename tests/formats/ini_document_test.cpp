/*
 * Checks IniDocument, which parses INI text, edits it in place and serializes it back. A seeded
 * run of random Set, RemoveKey, RemoveSection and ClearSection calls compares, after every edit,
 * the document's answers with those of a fresh Parse of its own Serialize output. A table of
 * single Set calls pins where new keys and sections land in the text.
 */
#include "formats/ini_document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qk {
namespace {

// What the document answers for a set of names must equal what a fresh read of its own text
// answers: an index kept up to date edit by edit may not drift from the text it describes.
void ExpectSameAsReread(const IniDocument& doc, const std::vector<std::string>& sections,
                        const std::vector<std::string>& keys) {
    // Serializing the reparsed document must give the same text, so one parse-and-write pass loses
    // nothing.
    const std::string text = doc.Serialize();
    const IniDocument reread = IniDocument::Parse(text);
    EXPECT_EQ(reread.Serialize(), text);
    EXPECT_EQ(doc.SectionNames(), reread.SectionNames()) << text;
    for (const std::string& section : sections) {
        EXPECT_EQ(doc.KeyNames(section), reread.KeyNames(section)) << section << "\n" << text;
        for (const std::string& key : keys) {
            const std::string* a = doc.Find(section, key);
            const std::string* b = reread.Find(section, key);
            ASSERT_EQ(a == nullptr, b == nullptr) << section << "/" << key << "\n" << text;
            if (a != nullptr) {
                EXPECT_EQ(*a, *b) << section << "/" << key;
            }
        }
    }
}

TEST(IniDocument, EditsKeepTheIndexInStepWithTheText) {
    // The names mix case variants, brackets, a semicolon, an equals sign and padding, and the
    // start text has both "[SET]" and "[set]", so lookups must pick the same section before and
    // after a reparse.
    const std::vector<std::string> sections = {"SET", "set", "Mcu", "X", "[odd", " Pad "};
    const std::vector<std::string> keys = {"A", "a", "B", "Key", "[k", "k]", ";c"};
    const std::vector<std::string> values = {"1", "", " spaced ", "\"q\"", "v]", "x=y"};
    std::mt19937 rng(15);
    auto pick = [&rng](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    IniDocument doc = IniDocument::Parse(
        "; head\r\n[SET]\r\nA=0\r\n\r\n[Mcu]\r\nKey\r\n; note\r\n[set]\r\nA=shadowed\r\n");
    // Seed 15 fixes the sequence. Set takes two of the five draws, and removing or clearing a
    // section happens only one time in four of its draws, so the document keeps content to test.
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        switch (rng() % 5) {
            case 0:
            case 1:
                doc.Set(pick(sections), pick(keys), pick(values));
                break;
            case 2:
                doc.RemoveKey(pick(sections), pick(keys));
                break;
            case 3:
                if (rng() % 4 == 0) doc.RemoveSection(pick(sections));
                break;
            default:
                if (rng() % 4 == 0) doc.ClearSection(pick(sections));
                break;
        }
        ExpectSameAsReread(doc, sections, keys);
        // Stops at the first failing step so that the trace names it.
        if (testing::Test::HasFailure()) return;
    }
}

TEST(IniDocument, EditsLandWhereThePrivateProfileFunctionsPutThem) {
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        const char* key;
        const char* value;
        const char* expected;
    };
    // Section lookup ignores case ("a" edits "[A]"), new lines follow the file's own line ending,
    // and a missing final line end is added before the new key.
    const Case cases[] = {
        {"new key after the section's last key, before its blank line", "[A]\r\nx=1\r\n\r\n[B]\r\n",
         "a", "y", "2", "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\n"},
        {"new key in an empty section", "[A]\r\n[B]\r\nz=0\r\n", "A", "y", "2",
         "[A]\r\ny=2\r\n[B]\r\nz=0\r\n"},
        {"new section after a blank line", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        {"first of two same-named sections", "[A]\nx=1\n[a]\nx=2\n", "A", "x", "3",
         "[A]\nx=3\n[a]\nx=2\n"},
        {"key at the very end gains the line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument doc = IniDocument::Parse(c.text);
        doc.Set(c.section, c.key, c.value);
        EXPECT_EQ(doc.Serialize(), c.expected);
    }
}

}  // namespace
}  // namespace qk
