/*
 * Checks CHexEditModel, the editor model behind the hex dump. It holds a byte buffer capped at a
 * maximum length, a caret with a flag for the low hex digit, a selection, the top offset of the
 * view, a pixel layout and a scroll bar state. KeyDown takes a key, then Ctrl, then Shift. Most
 * tests build the model as the dialog does, through DialogModel, then check bytes, caret and view
 * after typing, erasing, navigation, the clipboard, line formatting, hit tests and scrolling. A
 * default model inserts when typing, lets Insert toggle the mode and shows 8 bytes a line. The
 * last test drives random input and checks the range invariants after each step.
 */
#include "hexedit/hex_edit_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using qk::CHexEditModel;
using qk::HexKey;
using qk::HexScroll;
using qk::HexSelect;

// Copies a span into a vector so EXPECT_EQ can compare whole buffers.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Byte i holds i modulo 256, so in short buffers a value shows its own offset.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

// The editor as the edit-data dialog sets it up: 16 bytes a line, overwrite, 8 x 16 cells and
// ten visible rows.
CHexEditModel DialogModel(std::span<const uint8_t> bytes) {
    CHexEditModel m;
    m.SetBytesPerLine(16);
    m.SetInsertMode(false);
    // With the toggle off, the Insert key is refused and the model stays in overwrite mode.
    m.SetInsertToggle(false);
    m.ComputeLayout(8, 16);
    // 160 pixels over 16-pixel lines is the ten visible rows.
    m.SetClientHeight(160);
    m.Load(bytes);
    return m;
}

// The first digit replaces the high nibble and leaves the caret, setting lowDigit. The second
// digit fills the low nibble and moves on. A digit that is not hex returns false and changes
// nothing.
TEST(HexEditTyping, TwoHexDigitsOverwriteOneByte) {
    const std::vector<uint8_t> image = {0x00, 0x11, 0x37};
    CHexEditModel m = DialogModel(image);

    ASSERT_TRUE(m.TypeChar(U'A'));
    EXPECT_EQ(m.data()[0], 0xA0);
    EXPECT_EQ(m.caret(), 0);
    EXPECT_TRUE(m.lowDigit());

    ASSERT_TRUE(m.TypeChar(U'5'));
    EXPECT_EQ(m.data()[0], 0xA5);
    EXPECT_EQ(m.caret(), 1);
    EXPECT_FALSE(m.lowDigit());

    // The high digit keeps the low four bits of a byte it overwrites; lower case counts too.
    m.SetCaret(2, HexSelect::Collapse, false);
    ASSERT_TRUE(m.TypeChar(U'c'));
    // 'c' typed over 0x37 gives 0xC7, keeping the low 7.
    EXPECT_EQ(m.data()[2], 0xC7);
    EXPECT_FALSE(m.TypeChar(U'g'));
    EXPECT_EQ(m.length(), 3u);
}

// A model built with a maximum length of 4 starts in insert mode.
TEST(HexEditTyping, InsertModeInsertsAndStopsAtMaxLength) {
    CHexEditModel m(4);
    const std::vector<uint8_t> image = {0x11, 0x22};
    m.Load(image);
    ASSERT_TRUE(m.insertMode());

    ASSERT_TRUE(m.TypeChar(U'7'));  // inserted before 0x11 with a clear low digit
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{0x70, 0x11, 0x22}));
    // The second digit completes the inserted byte rather than inserting another one.
    ASSERT_TRUE(m.TypeChar(U'f'));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{0x7F, 0x11, 0x22}));

    m.SetCaret(3, HexSelect::Collapse, false);
    EXPECT_TRUE(m.TypeChar(U'1'));
    EXPECT_EQ(m.length(), 4u);
    m.SetCaret(4, HexSelect::Collapse, false);
    EXPECT_FALSE(m.TypeChar(U'2'));  // full: nothing happens
    EXPECT_EQ(m.length(), 4u);
    EXPECT_EQ(m.caret(), 4);

    // A larger request inserts only what fits.
    CHexEditModel small(10);
    // With room for 10, the first call gets 7, the next gets only the 3 left, and then 0. A
    // clipped insert records no error.
    EXPECT_EQ(small.InsertBytes(7), 7u);
    EXPECT_EQ(small.InsertBytes(7), 3u);
    EXPECT_EQ(small.InsertBytes(1), 0u);
    EXPECT_EQ(small.length(), 10u);
    EXPECT_TRUE(small.TakeError().empty());
}

TEST(HexEditTyping, CharacterAreaTypesPrintableCharacters) {
    const std::vector<uint8_t> image = {0x00, 0x00};
    CHexEditModel m = DialogModel(image);
    // Tab moves the caret into the character column, where typing takes characters from space to
    // '~'. DEL and ESC are refused.
    ASSERT_TRUE(m.KeyDown(HexKey::Tab, false, false));
    ASSERT_FALSE(m.inHexArea());

    EXPECT_TRUE(m.TypeChar(U'Q'));
    EXPECT_FALSE(m.TypeChar(U'\x7F'));
    EXPECT_FALSE(m.TypeChar(U'\x1B'));
    EXPECT_TRUE(m.TypeChar(U'~'));
    // At the end even an overwriting editor grows.
    EXPECT_TRUE(m.TypeChar(U' '));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{'Q', '~', ' '}));
    EXPECT_EQ(m.caret(), 3);
}

// This model is a default one, in insert mode. The two selected bytes, 2 and 3, are removed and
// one new byte, 0x90, takes their place.
TEST(HexEditTyping, TypingReplacesTheSelection) {
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5};
    CHexEditModel m;
    m.Load(image);
    m.SetCaret(1, HexSelect::Collapse, false);
    m.KeyDown(HexKey::Right, false, true);
    m.KeyDown(HexKey::Right, false, true);
    ASSERT_EQ(m.selStart(), 1);
    ASSERT_EQ(m.selEnd(), 3);

    ASSERT_TRUE(m.TypeChar(U'9'));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{1, 0x90, 4, 5}));
    EXPECT_FALSE(m.HasSelection());
}

// One erase case: the key, the caret before it, whether a high digit was typed first, and the
// bytes and caret expected after it.
struct EraseCase {
    const char* name;
    HexKey key;
    int caret;
    bool lowDigit;
    std::vector<uint8_t> expected;
    int expectedCaret;
};

// With no selection, Backspace and Delete zero a byte instead of removing it. Which byte is zeroed
// depends on the caret and the lowDigit flag, as in the case names.
TEST(HexEditErase, BackspaceAndDeleteClearBytesWithoutChangingLength) {
    const std::vector<EraseCase> cases = {
        {"backspace on the low digit clears that byte",
         HexKey::Backspace,
         1,
         true,
         {0x11, 0x00, 0x33},
         1},
        {"backspace on the high digit clears the byte before",
         HexKey::Backspace,
         2,
         false,
         {0x11, 0x00, 0x33},
         1},
        {"backspace at the start does nothing", HexKey::Backspace, 0, false, {0x11, 0x22, 0x33}, 0},
        {"backspace after the last byte clears it",
         HexKey::Backspace,
         3,
         false,
         {0x11, 0x22, 0x00},
         2},
        {"delete clears the byte under the caret", HexKey::Delete, 1, false, {0x11, 0x00, 0x33}, 1},
        {"delete at the end does nothing", HexKey::Delete, 3, false, {0x11, 0x22, 0x33}, 3},
    };
    const std::vector<uint8_t> image = {0x11, 0x22, 0x33};
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHexEditModel m = DialogModel(image);
        if (c.lowDigit) {
            // Reach the low digit the way a user does: type the high one first.
            m.SetCaret(c.caret, HexSelect::Collapse, false);
            // '2' over 0x22 leaves the byte as it was, so only the lowDigit flag changes.
            m.TypeChar(U'2');
            ASSERT_TRUE(m.lowDigit());
        } else {
            m.SetCaret(c.caret, HexSelect::Collapse, false);
        }
        m.KeyDown(c.key, false, false);
        EXPECT_EQ(Bytes(m.data()), c.expected);
        EXPECT_EQ(m.caret(), c.expectedCaret);
    }
}

// SetSelection(6, 2) selects offsets 2 to 5, with its ends given in either order. Either key
// removes them and leaves the caret at 2.
TEST(HexEditErase, WithASelectionBothKeysRemoveTheSelectedBytes) {
    for (HexKey key : {HexKey::Backspace, HexKey::Delete}) {
        CHexEditModel m;
        m.Load(Counting(8));
        m.SetSelection(6, 2);
        ASSERT_TRUE(m.KeyDown(key, false, false));
        EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{0, 1, 6, 7}));
        EXPECT_EQ(m.caret(), 2);
        EXPECT_FALSE(m.HasSelection());
    }
}

// Every key is also tried with Ctrl and Shift. None of them may move the caret or the view in an
// empty buffer.
TEST(HexEditEmpty, EmptyBufferIgnoresEditingAndShowsNoBytes) {
    CHexEditModel m = DialogModel({});
    for (HexKey key : {HexKey::Backspace, HexKey::Delete, HexKey::End, HexKey::Home, HexKey::Left,
                       HexKey::Right, HexKey::Up, HexKey::Down, HexKey::PageUp, HexKey::PageDown}) {
        m.KeyDown(key, false, false);
        m.KeyDown(key, true, true);
    }
    EXPECT_EQ(m.length(), 0u);
    EXPECT_EQ(m.caret(), 0);
    EXPECT_EQ(m.topOffset(), 0);
    EXPECT_FALSE(m.CopySelection().has_value());
    EXPECT_EQ(m.HitTest(500, 500), 0);
    const qk::HexScrollBarState bar = m.UpdateScrollBar();
    EXPECT_EQ(bar.maximum, 0);
    EXPECT_EQ(bar.position, 0);
    qk::HexLineText line;
    m.FormatLine(0, line);
    // 47 is 16 bytes of three characters each, less the trailing space.
    EXPECT_EQ(line.Hex(), std::string(47, ' '));
}

TEST(HexEditNavigation, EndThenHomeStayOnTheSameLine) {
    CHexEditModel m = DialogModel(Counting(64));
    m.SetCaret(0x13, HexSelect::Collapse, false);

    m.KeyDown(HexKey::End, false, false);
    EXPECT_EQ(m.caret(), 0x20);
    EXPECT_TRUE(m.atLineEnd());
    // Drawn after the last byte of line 0x10, not at the start of line 0x20.
    const qk::HexEditLayout& l = m.layout();
    EXPECT_EQ(m.CaretPoint().y, 1 * l.lineHeight);
    // x is the end of the 47-character hex text: hexX + 48 * charWidth - charWidth.
    EXPECT_EQ(m.CaretPoint().x, 16 * 3 * l.charWidth + l.hexX - l.charWidth);

    m.KeyDown(HexKey::Home, false, false);
    EXPECT_EQ(m.caret(), 0x10);
    EXPECT_FALSE(m.atLineEnd());

    m.KeyDown(HexKey::End, true, false);
    EXPECT_EQ(m.caret(), 64);
    m.KeyDown(HexKey::Home, true, false);
    EXPECT_EQ(m.caret(), 0);
}

TEST(HexEditNavigation, EndOnAShortLastLineStopsAfterTheLastByte) {
    CHexEditModel m = DialogModel(Counting(20));
    m.SetCaret(17, HexSelect::Collapse, false);
    m.KeyDown(HexKey::End, false, false);
    EXPECT_EQ(m.caret(), 20);
    EXPECT_FALSE(m.atLineEnd());
}

TEST(HexEditNavigation, ArrowsAndPagesMoveAndShiftSelects) {
    CHexEditModel m = DialogModel(Counting(0x400));  // 64 lines, 10 visible
    m.KeyDown(HexKey::Down, false, false);
    EXPECT_EQ(m.caret(), 16);
    // Shift+Left twice selects from 14 to 16. The plain Right that follows clears the selection
    // and leaves the caret at 15.
    m.KeyDown(HexKey::Left, false, true);
    m.KeyDown(HexKey::Left, false, true);
    EXPECT_EQ(m.selStart(), 14);
    EXPECT_EQ(m.selEnd(), 16);
    m.KeyDown(HexKey::Right, false, false);
    EXPECT_FALSE(m.HasSelection());

    // A page is the ten visible rows, 160 bytes, and it moves both the caret and the top.
    m.KeyDown(HexKey::PageDown, false, false);
    EXPECT_EQ(m.caret(), 15 + 160);
    EXPECT_EQ(m.topOffset(), 160);
    m.KeyDown(HexKey::PageUp, false, false);
    EXPECT_EQ(m.caret(), 15);
    EXPECT_EQ(m.topOffset(), 0);

    // Ctrl+Down scrolls the view only.
    m.KeyDown(HexKey::Down, true, false);
    EXPECT_EQ(m.caret(), 15);
    EXPECT_EQ(m.topOffset(), 16);

    // A caret moved below the screen drags the view: it becomes the last visible line.
    m.SetCaret(0x200, HexSelect::Collapse, false);
    EXPECT_EQ(m.topOffset(), 0x200 - 9 * 16);
    m.KeyDown(HexKey::Home, true, false);
    EXPECT_EQ(m.topOffset(), 0);
}

TEST(HexEditNavigation, InsertKeyTogglesOnlyWhenAllowed) {
    CHexEditModel m;
    EXPECT_TRUE(m.KeyDown(HexKey::Insert, false, false));
    EXPECT_FALSE(m.insertMode());
    CHexEditModel locked = DialogModel({});
    EXPECT_FALSE(locked.KeyDown(HexKey::Insert, false, false));
    EXPECT_FALSE(locked.insertMode());
}

// The text block ends in an added zero. The binary block holds the count as 4 little-endian bytes,
// so a paste can keep the copied 0x00.
TEST(HexEditClipboard, CopyGivesTextWithTrailingZeroAndCount) {
    const std::vector<uint8_t> image = {0x10, 0x00, 0x41, 0xFF, 0x42, 0x43};
    CHexEditModel m = DialogModel(image);
    m.SetSelection(0, 4);
    const auto clip = m.CopySelection();
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->text, (std::vector<uint8_t>{0x10, 0x00, 0x41, 0xFF, 0x00}));
    EXPECT_EQ(clip->binary, (std::array<uint8_t, 4>{4, 0, 0, 0}));
    EXPECT_EQ(qk::DecodeHexBinaryCount(clip->binary), 4);
    EXPECT_EQ(m.lastCopyLength(), 4u);

    // Pasted with no selection where four bytes follow: those four are overwritten.
    m.SetCaret(2, HexSelect::Collapse, false);
    // Pasted with a count at caret 2, the four bytes from 2 to 5 are overwritten. The length stays
    // 6 and the caret ends at 6.
    ASSERT_TRUE(m.Paste(clip->text, qk::DecodeHexBinaryCount(clip->binary)));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{0x10, 0x00, 0x10, 0x00, 0x41, 0xFF}));
    EXPECT_EQ(m.length(), 6u);
    EXPECT_EQ(m.caret(), 6);
}

TEST(HexEditClipboard, ForeignTextInsertsUpToTheFirstZero) {
    const std::vector<uint8_t> image = {1, 2, 3};
    const std::vector<uint8_t> text = {'a', 'b', 0, 'c'};
    CHexEditModel m = DialogModel(image);
    m.SetCaret(1, HexSelect::Collapse, false);
    // No copy was made on this model, and the text is inserted even though the dialog model
    // overwrites when typing.
    ASSERT_TRUE(m.Paste(text, std::nullopt));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{1, 'a', 'b', 2, 3}));
    EXPECT_EQ(m.caret(), 3);
}

struct PasteCase {
    const char* name;
    std::vector<uint8_t> text;
    std::optional<int32_t> count;
    std::vector<uint8_t> expected;
};

// The count is cut to the text size. A count of zero or less, or text with no count that starts
// with a zero, pastes nothing. With a count, zero bytes are pasted too.
TEST(HexEditClipboard, PasteCountIsBoundedAndAnEmptyPasteKeepsTheBytes) {
    const std::vector<PasteCase> cases = {
        {"count larger than the text is cut to the text", {7, 8}, 9, {1, 7, 8, 2, 3}},
        {"a zero count leaves the bytes alone", {7, 8}, 0, {1, 2, 3}},
        {"a negative count leaves the bytes alone", {7, 8}, -5, {1, 2, 3}},
        {"text starting with a zero leaves the bytes alone", {0, 8}, std::nullopt, {1, 2, 3}},
        {"text without a zero is taken whole", {7, 8}, std::nullopt, {1, 7, 8, 2, 3}},
        {"the count may carry zero bytes", {0, 9, 0}, 3, {1, 0, 9, 0, 2, 3}},
    };
    const std::vector<uint8_t> image = {1, 2, 3};
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHexEditModel m = DialogModel(image);
        m.SetCaret(1, HexSelect::Collapse, false);
        m.Paste(c.text, c.count);
        EXPECT_EQ(Bytes(m.data()), c.expected);
    }
}

TEST(HexEditClipboard, EmptyPasteAfterACopyDoesNotEraseTheReplaceRange) {
    const std::vector<uint8_t> image = {1, 2, 3, 4};
    CHexEditModel m = DialogModel(image);
    m.SetSelection(0, 2);
    ASSERT_TRUE(m.CopySelection().has_value());
    m.SetCaret(1, HexSelect::Collapse, false);
    const std::vector<uint8_t> empty = {0};
    // The paste returns false and leaves the bytes after the caret, which the earlier copy's
    // length would otherwise have replaced.
    EXPECT_FALSE(m.Paste(empty, std::nullopt));
    EXPECT_EQ(Bytes(m.data()), image);
}

// A block shorter than 4 bytes gives no count. Encode and Decode round-trip a 32-bit value.
TEST(HexEditClipboard, ShortPrivateBlockIsNoCount) {
    const std::vector<uint8_t> shortBlock = {4, 0};
    EXPECT_FALSE(qk::DecodeHexBinaryCount(shortBlock).has_value());
    EXPECT_EQ(qk::DecodeHexBinaryCount(qk::EncodeHexBinaryCount(0x01020304)), 0x01020304);
}

TEST(HexEditPaste, PasteIntoAFullBufferInsertsWhatFits) {
    CHexEditModel m(4);
    const std::vector<uint8_t> image = {1, 2, 3};
    m.Load(image);
    m.SetCaret(3, HexSelect::Collapse, false);
    const std::vector<uint8_t> text = {7, 8, 9, 0};
    // Only one byte of the three fits under the maximum of 4. The paste still returns true, and
    // the caret ends at 4.
    ASSERT_TRUE(m.Paste(text, std::nullopt));
    EXPECT_EQ(Bytes(m.data()), (std::vector<uint8_t>{1, 2, 3, 7}));
    EXPECT_EQ(m.caret(), 4);
}

// The image is cut to 0x1236 bytes, so the line at 0x1230 holds 6 bytes. The address has six hex
// digits and 'h:'. Hex is padded to 47 columns and characters to 16. Only 0x20 to 0x7E are shown
// as themselves; 0x00, 0x7F and 0xFF print as '.'.
TEST(HexEditLines, LineTextsShowAddressHexAndCharacters) {
    std::vector<uint8_t> image(0x1240, 0x00);
    const std::vector<uint8_t> tail = {0x41, 0x00, 0x7E, 0x7F, 0x20, 0xFF};
    std::copy(tail.begin(), tail.end(), image.begin() + 0x1230);
    image.resize(0x1236);
    CHexEditModel m = DialogModel(image);

    qk::HexLineText line;
    m.FormatLine(0x1230, line);
    EXPECT_EQ(line.Address(), "001230h:");
    EXPECT_EQ(line.Hex(), "41 00 7E 7F 20 FF" + std::string(47 - 17, ' '));
    EXPECT_EQ(line.Ascii(), "A.~. ." + std::string(10, ' '));

    // Eight bytes a line, and addresses keep their low 24 bits.
    CHexEditModel narrow;
    // A default model shows 8 bytes a line, so the hex text is 8 * 3 - 1 = 23 characters with no
    // padding.
    narrow.Load(Counting(8));
    narrow.FormatLine(0, line);
    EXPECT_EQ(line.Hex(), "00 01 02 03 04 05 06 07");
    EXPECT_EQ(line.Ascii(), "........");
    narrow.FormatLine(0x1000010, line);
    EXPECT_EQ(line.Address(), "000010h:");
}

TEST(HexEditLines, SelectionColumnsPerLine) {
    CHexEditModel m = DialogModel(Counting(64));
    m.SetSelection(14, 35);
    EXPECT_EQ(m.LineSelection(0).first, 14);
    EXPECT_EQ(m.LineSelection(0).last, 16);
    EXPECT_EQ(m.LineSelection(16).first, 0);
    EXPECT_EQ(m.LineSelection(16).last, 16);
    EXPECT_EQ(m.LineSelection(32).first, 0);
    EXPECT_EQ(m.LineSelection(32).last, 3);
    EXPECT_EQ(m.LineSelection(48).first, m.LineSelection(48).last);
}

TEST(HexEditLayout, ColumnsFollowTheCharacterWidth) {
    CHexEditModel m;
    m.SetBytesPerLine(16);
    // With 7-pixel characters: the address starts at 3 and is 8 characters (56 px). A 10 px gap
    // leads to hexX 69, and hex is 47 characters. Another 10 px gap leads to the 16 character
    // columns.
    m.ComputeLayout(7, 15);
    const qk::HexEditLayout& l = m.layout();
    EXPECT_EQ(l.addrX, 3);
    EXPECT_EQ(l.addrEnd, 3 + 56);
    EXPECT_EQ(l.hexX, 59 + 10);
    EXPECT_EQ(l.hexEnd, 69 + 7 * 47);
    EXPECT_EQ(l.asciiX, 398 + 10);
    EXPECT_EQ(l.asciiEnd, 408 + 7 * 16);
    // 12 bytes a line is refused, and the width stays at 16.
    EXPECT_FALSE(m.SetBytesPerLine(12));
    EXPECT_EQ(m.bytesPerLine(), 16);
}

struct HitCase {
    const char* name;
    int x;
    int y;
    int32_t expected;
    bool inHex;
    bool atLineEnd;
};

TEST(HexEditMouse, HitTestFindsTheByteUnderThePoint) {
    CHexEditModel m = DialogModel(Counting(40));
    const qk::HexEditLayout& l = m.layout();  // 8 x 16 cells: hexX 84, asciiX 472
    const std::vector<HitCase> cases = {
        {"first hex digit", l.hexX, 0, 0, true, false},
        {"third byte of line two", l.hexX + 2 * 24 + 4, 16 + 3, 18, true, false},
        {"left of the hex column", 0, 0, 0, true, false},
        {"past the last column", l.hexEnd + 2, 0, 16, true, true},
        {"character column", l.asciiX + 5 * 8, 0, 5, false, false},
        {"below the data", l.hexX + 10 * 24, 10 * 16, 40, true, false},
        {"above the window", l.hexX + 3 * 24, -20, 3, true, false},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.HitTest(c.x, c.y), c.expected);
        EXPECT_EQ(m.inHexArea(), c.inHex);
        EXPECT_EQ(m.atLineEnd(), c.atLineEnd);
    }
}

// 0x104 bytes make 17 lines, so the bar maximum is 17 - 10 = 7. A thumb value past 7 is clamped.
TEST(HexEditScroll, ShortDumpScrollsLineByLine) {
    CHexEditModel m = DialogModel(Counting(0x100 + 4));  // 17 lines, 10 visible
    qk::HexScrollBarState bar = m.UpdateScrollBar();
    EXPECT_EQ(bar.maximum, 7);  // the thumb at its end shows the last line at the bottom
    EXPECT_EQ(bar.page, 10);
    m.VScroll(HexScroll::LineDown);
    EXPECT_EQ(m.topOffset(), 16);
    EXPECT_EQ(m.UpdateScrollBar().position, 1);
    m.VScroll(HexScroll::Thumb, 7);
    EXPECT_EQ(m.topOffset(), 7 * 16);
    m.VScroll(HexScroll::Thumb, 99);
    EXPECT_EQ(m.topOffset(), 7 * 16);
    m.VScroll(HexScroll::PageDown);
    EXPECT_EQ(m.topOffset(), 0xF0);  // the line scroll goes on up to the last full line
    EXPECT_EQ(m.UpdateScrollBar().position, 7);
    m.VScroll(HexScroll::LineDown);
    EXPECT_EQ(m.topOffset(), 0xF0);
    // The first call from 0xF0 gives 15 * 16. A second call, with the view already at the top,
    // gives 0.
    EXPECT_EQ(m.ScrollTo(0), 15 * 16);
    EXPECT_EQ(m.ScrollTo(0), 0);

    // A dump that fits the window has nothing to scroll with the bar.
    CHexEditModel fits = DialogModel(Counting(128));
    EXPECT_EQ(fits.UpdateScrollBar().maximum, 0);
}

// 0x200000 bytes is 0x20000 lines, so the bar works in kHexScrollRangeLimit steps and scales thumb
// positions to offsets. The tests check that both ends are exact and that the middle lands on a
// line start within 4 lines.
TEST(HexEditScroll, LongDumpIsScaledIntoTheScrollRangeAndReachesBothEnds) {
    CHexEditModel m = DialogModel(std::vector<uint8_t>(qk::kHexEditMaxLength, 0xEE));
    ASSERT_EQ(m.length(), 0x200000u);
    const int64_t lastScreenTop = 0x200000 - 10 * 16;  // more than 0x7FFF lines

    EXPECT_EQ(m.UpdateScrollBar().maximum, qk::kHexScrollRangeLimit);
    m.VScroll(HexScroll::Thumb, qk::kHexScrollRangeLimit);
    EXPECT_EQ(m.topOffset(), lastScreenTop);
    EXPECT_EQ(m.UpdateScrollBar().position, qk::kHexScrollRangeLimit);

    m.VScroll(HexScroll::Thumb, qk::kHexScrollRangeLimit / 2);
    EXPECT_NEAR(m.topOffset(), lastScreenTop / 2, 4 * 16);
    EXPECT_EQ(m.topOffset() % 16, 0);

    m.ScrollTo(0x100000);
    EXPECT_NEAR(m.UpdateScrollBar().position, qk::kHexScrollRangeLimit / 2, 1);
    m.VScroll(HexScroll::Thumb, 0);
    EXPECT_EQ(m.topOffset(), 0);

    // The caret at the buffer end sits on the line after the last byte. That line becomes the
    // tenth row, so the top is 0x200000 - 9 * 16, one line past lastScreenTop. The bar position
    // stays at the limit.
    m.KeyDown(HexKey::End, true, false);
    EXPECT_EQ(m.caret(), 0x200000);
    EXPECT_EQ(m.topOffset(), 0x200000 - 9 * 16);
    EXPECT_EQ(m.UpdateScrollBar().position, qk::kHexScrollRangeLimit);
}

TEST(HexEditScroll, BytesPerLineChangeKeepsTopOnALine) {
    CHexEditModel m;
    m.ComputeLayout(8, 16);
    m.SetClientHeight(64);
    m.Load(Counting(256));
    m.ScrollTo(40);
    m.SetCaret(44, HexSelect::Collapse, false);
    ASSERT_EQ(m.topOffset(), 40);
    // At 16 bytes a line, 40 is not a line start, so the top rounds down to 32. The caret keeps
    // its offset and the layout is worked out again for 16 columns.
    ASSERT_TRUE(m.SetBytesPerLine(16));
    EXPECT_EQ(m.topOffset(), 32);
    EXPECT_EQ(m.caret(), 44);
    EXPECT_EQ(m.layout().hexEnd, m.layout().hexX + 8 * 47);
}

TEST(HexEditBuffer, LoadCutsAtMaxLengthAndResetClearsTheState) {
    CHexEditModel m(16);
    // Only the first 16 of the 20 bytes are taken, and Load returns that count.
    EXPECT_EQ(m.Load(Counting(20)), 16u);
    m.SetSelection(2, 5);
    m.SetCaret(9, HexSelect::Keep, true);
    // ResetBuffer clears the length, caret, lowDigit and selection together.
    m.ResetBuffer();
    EXPECT_EQ(m.length(), 0u);
    EXPECT_EQ(m.caret(), 0);
    EXPECT_FALSE(m.lowDigit());
    EXPECT_FALSE(m.HasSelection());
}

}  // namespace

namespace {

// Random input must never break the editor's invariants nor touch memory outside the buffer
// (the sanitizer build catches the latter).
TEST(HexEditInvariants, RandomInputKeepsCaretSelectionAndLengthInRange) {
    // A fixed seed makes a failing sequence repeat from run to run.
    std::mt19937 rng(20240611);
    const std::vector<HexKey> keys = {HexKey::Backspace, HexKey::Tab,    HexKey::PageUp,
                                      HexKey::PageDown,  HexKey::End,    HexKey::Home,
                                      HexKey::Left,      HexKey::Right,  HexKey::Up,
                                      HexKey::Down,      HexKey::Insert, HexKey::Delete};
    // Hex digits, letters that are not hex, space, '~', DEL and a control character reach both the
    // hex and character paths.
    const std::u32string typed = U"0aF9g Z~\x7F\x01";
    // Maximum lengths of 0 and 1 test a buffer that is empty or full at once. Each buffer starts
    // half full.
    for (uint32_t maxLength : {0u, 1u, 40u, 300u}) {
        CHexEditModel m(maxLength);
        m.ComputeLayout(8, 16);
        // Heights below 16 give windows shorter than one line.
        m.SetClientHeight(static_cast<int>(rng() % 100));
        m.Load(Counting(maxLength / 2));
        for (int step = 0; step < 20000; ++step) {
            switch (rng() % 8) {
                case 0:
                    m.TypeChar(typed[rng() % typed.size()]);
                    break;
                case 1: {
                    // The count runs from -1 to 4: negative, zero, within the text and longer than
                    // the text.
                    const std::vector<uint8_t> text = {'x', static_cast<uint8_t>(rng()), 0};
                    std::optional<int32_t> count;
                    if (rng() % 2) count = static_cast<int32_t>(rng() % 6) - 1;
                    m.Paste(text, count);
                    break;
                }
                case 2:
                    m.CopySelection();
                    break;
                case 3:
                    // Points range over negative and out-of-window coordinates.
                    m.HitTest(static_cast<int>(rng() % 800) - 100,
                              static_cast<int>(rng() % 600) - 100);
                    m.SetCaret(m.HitTest(static_cast<int>(rng() % 700), 0), HexSelect::Extend,
                               false);
                    break;
                case 4:
                    // All five scroll kinds are used, with thumb values from -5 to 34, including
                    // negative ones.
                    m.VScroll(static_cast<HexScroll>(rng() % 5), static_cast<int>(rng() % 40) - 5);
                    break;
                case 5:
                    m.SetBytesPerLine(rng() % 2 ? 8 : 16);
                    break;
                default:
                    m.KeyDown(keys[rng() % keys.size()], rng() % 2, rng() % 2);
                    break;
            }
            // These are checked after every step, so the first step that breaks a range stops the
            // test.
            ASSERT_LE(m.length(), m.maxLength());
            ASSERT_GE(m.caret(), 0);
            ASSERT_LE(m.caret(), static_cast<int32_t>(m.length()));
            ASSERT_LE(0, m.selStart());
            ASSERT_LE(m.selStart(), m.selEnd());
            ASSERT_LE(m.selEnd(), static_cast<int32_t>(m.length()));
            // The top must stay on a line start even after the line width changes.
            ASSERT_EQ(m.topOffset() % m.bytesPerLine(), 0);
            const qk::HexScrollBarState bar = m.UpdateScrollBar();
            ASSERT_GE(bar.position, 0);
            ASSERT_LE(bar.position, bar.maximum);
            qk::HexLineText line;
            // The line at the top is formatted each step so the sanitizer build sees any read
            // outside the buffer.
            m.FormatLine(static_cast<uint32_t>(m.topOffset()), line);
        }
    }
}

}  // namespace
