#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// Upper bound of the edit buffer unless a caller asks for another one.
inline constexpr uint32_t kHexEditMaxLength = 0x200000;
// Windows-style scroll bars hold 15-bit positions; longer dumps are scaled into this range.
inline constexpr int kHexScrollRangeLimit = 0x7FFF;
// The widest line the control draws.
inline constexpr int kHexMaxBytesPerLine = 16;

inline constexpr std::string_view kHexOutOfMemoryText =
    "Out of memory : Insufficient memory to resize edit buffer.";

// Pixel edges of the three columns, derived from the font's character width.
struct HexEditLayout {
    int charWidth = 0;
    int lineHeight = 0;
    int addrX = 0;
    int addrEnd = 0;
    int hexX = 0;
    int hexEnd = 0;
    int asciiX = 0;
    int asciiEnd = 0;
};

// What a caret move does to the selection.
enum class HexSelect {
    Collapse = 0,  // clear a selection
    Keep = 1,      // leave the selection alone
    Extend = 2,    // extend from the anchor (Shift held)
};

enum class HexKey {
    Backspace,
    Tab,
    PageUp,
    PageDown,
    End,
    Home,
    Left,
    Right,
    Up,
    Down,
    Insert,
    Delete
};

enum class HexScroll { LineUp, LineDown, PageUp, PageDown, Thumb };

// The three texts of one dump line. Fixed storage so painting never allocates per byte.
struct HexLineText {
    std::array<char, 8> address{};
    std::array<char, 3 * kHexMaxBytesPerLine - 1> hex{};
    std::array<char, kHexMaxBytesPerLine> ascii{};
    int hexLength = 0;
    int asciiLength = 0;

    std::string_view Address() const { return {address.data(), address.size()}; }
    std::string_view Hex() const { return {hex.data(), static_cast<size_t>(hexLength)}; }
    std::string_view Ascii() const { return {ascii.data(), static_cast<size_t>(asciiLength)}; }
};

// The two clipboard formats a copy produces: the bytes as text with a trailing zero, and the
// private binary format holding the byte count as a 4-byte little-endian integer.
struct HexClipboardData {
    std::vector<uint8_t> text;
    std::array<uint8_t, 4> binary{};
};

std::array<uint8_t, 4> EncodeHexBinaryCount(uint32_t count);
// The count of the private format; nothing when the block is too short to hold one.
std::optional<int32_t> DecodeHexBinaryCount(std::span<const uint8_t> block);

struct HexCaretPoint {
    int x = 0;
    int y = 0;
};

struct HexScrollBarState {
    int maximum = 0;
    int position = 0;
    int page = 0;
};

// Columns [first, last) of a line that lie in the selection; first == last when none do.
struct HexLineSelection {
    int first = 0;
    int last = 0;
};

// The hex dump editor without any display: buffer, caret, selection, typing, keys, scrolling
// and clipboard bytes. The widget feeds it font metrics and the client height and draws what
// it describes.
class CHexEditModel {
public:
    explicit CHexEditModel(uint32_t maxLength = kHexEditMaxLength);

    // Buffer.
    void ResetBuffer();
    // Makes room for n bytes at the caret; returns how many fitted under maxLength.
    uint32_t InsertBytes(uint32_t n);
    // ResetBuffer, room for the bytes (at most maxLength) and a copy of them; returns the count.
    uint32_t Load(std::span<const uint8_t> bytes);
    std::span<const uint8_t> data() const { return data_; }
    uint32_t length() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t maxLength() const { return maxLength_; }

    // View metrics and layout.
    void ComputeLayout(int charWidth, int lineHeight);
    const HexEditLayout& layout() const { return layout_; }
    void SetClientHeight(int pixels) { clientHeight_ = pixels; }
    int ViewRows() const;
    int bytesPerLine() const { return bytesPerLine_; }
    // 8 or 16; keeps the first line and the caret in view. False for any other width.
    bool SetBytesPerLine(int bytes);

    // Modes.
    bool insertMode() const { return insertMode_; }
    void SetInsertMode(bool on) { insertMode_ = on; }
    bool insertToggle() const { return insertToggle_; }
    void SetInsertToggle(bool on) { insertToggle_ = on; }
    bool inHexArea() const { return inHexArea_; }

    // Caret and selection.
    int32_t caret() const { return caret_; }
    bool lowDigit() const { return lowDigit_; }
    bool atLineEnd() const { return atLineEnd_; }
    int32_t topOffset() const { return topOffset_; }
    int32_t selStart() const { return selStart_; }
    int32_t selEnd() const { return selEnd_; }
    bool HasSelection() const { return selStart_ != selEnd_; }
    uint32_t lastCopyLength() const { return lastCopyLength_; }

    void SetCaret(int64_t pos, HexSelect mode, bool lowDigit);
    void SetSelection(int64_t a, int64_t b);
    void SelectAll() { SetSelection(0, length()); }
    bool DeleteSelection();
    HexCaretPoint CaretPoint() const;
    // Byte index under a client point; also picks the column (hex or characters) it lies in.
    int32_t HitTest(int x, int y);

    // Scrolling. ScrollTo returns the pixel distance the contents moved (positive: down).
    int ScrollTo(int64_t offset);
    void VScroll(HexScroll code, int thumb = 0);
    HexScrollBarState UpdateScrollBar() const;

    // Input. Each returns true when it changed the bytes or the caret.
    bool KeyDown(HexKey key, bool ctrl, bool shift);
    bool TypeChar(char32_t ch);

    // Clipboard bytes. Copy needs a selection.
    std::optional<HexClipboardData> CopySelection();
    // text: the clipboard text bytes; binaryCount: the private format's count when offered.
    bool Paste(std::span<const uint8_t> text, std::optional<int32_t> binaryCount);

    // Painting help.
    void FormatLine(uint32_t lineStart, HexLineText& out) const;
    HexLineSelection LineSelection(uint32_t lineStart) const;

    // The message of a failed resize, once; empty when nothing failed.
    std::string TakeError();

private:
    void Move(int64_t target, bool shift);
    int64_t LineStart(int64_t offset) const {
        return offset & -static_cast<int64_t>(bytesPerLine_);
    }
    int64_t MaxTop() const;
    int64_t ScrollBarLines() const;

    std::vector<uint8_t> data_;
    uint32_t maxLength_;
    int32_t caret_ = 0;
    int32_t topOffset_ = 0;
    bool lowDigit_ = false;
    bool atLineEnd_ = false;
    int32_t selStart_ = 0;
    int32_t selEnd_ = 0;
    int32_t selAnchor_ = 0;
    bool insertMode_ = true;
    bool insertToggle_ = true;
    bool inHexArea_ = true;
    int bytesPerLine_ = 8;
    uint32_t lastCopyLength_ = 0;
    HexEditLayout layout_;
    int clientHeight_ = 0;
    std::string error_;
};

}  // namespace qk
