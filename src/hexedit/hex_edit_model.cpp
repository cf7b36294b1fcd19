/*
 * Keeps the state of a hex editor apart from any window: the bytes, the first offset shown, the
 * caret with its nibble and line-end form, the selection and the pixel layout. Input arrives
 * through KeyDown, TypeChar, HitTest, VScroll and Paste. Most of those paths end in SetCaret,
 * which clamps the caret, scrolls it into view and updates the selection. Drawing reads the state
 * back through FormatLine, LineSelection, CaretPoint and UpdateScrollBar. A failed allocation
 * empties the buffer and leaves a message for TakeError.
 */
#include "hexedit/hex_edit_model.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace qk {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char32_t ch) {
    if (ch >= U'0' && ch <= U'9') return static_cast<int>(ch - U'0');
    if (ch >= U'A' && ch <= U'F') return static_cast<int>(ch - U'A') + 10;
    if (ch >= U'a' && ch <= U'f') return static_cast<int>(ch - U'a') + 10;
    return -1;
}

}  // namespace

// Little-endian: 0x00012345 gives 45 23 01 00, and DecodeHexBinaryCount reads it back.
std::array<uint8_t, 4> EncodeHexBinaryCount(uint32_t count) {
    return {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
}

std::optional<int32_t> DecodeHexBinaryCount(std::span<const uint8_t> block) {
    if (block.size() < 4) return std::nullopt;
    const uint32_t raw = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                         static_cast<uint32_t>(block[2]) << 16 |
                         static_cast<uint32_t>(block[3]) << 24;
    // Counts of 0x80000000 and above come back negative, and Paste then refuses them.
    return static_cast<int32_t>(raw);
}

// Capped at INT32_MAX because the caret, offsets and selection are held in int32_t.
CHexEditModel::CHexEditModel(uint32_t maxLength)
    : maxLength_(std::min<uint32_t>(maxLength, std::numeric_limits<int32_t>::max())) {
    // Until the widget hands over its font, lay out for an 8 x 16 pixel cell.
    ComputeLayout(8, 16);
}

void CHexEditModel::ResetBuffer() {
    std::vector<uint8_t>().swap(data_);
    topOffset_ = 0;
    caret_ = 0;
    lowDigit_ = false;
    atLineEnd_ = false;
    selAnchor_ = 0;
    selStart_ = 0;
    selEnd_ = 0;
}

uint32_t CHexEditModel::InsertBytes(uint32_t n) {
    // Room left under maxLength_: with a limit of 100 and 98 bytes held, a request for 5 is
    // trimmed to 2.
    const uint32_t room = length() >= maxLength_ ? 0 : maxLength_ - length();
    n = std::min(n, room);
    if (n == 0) return 0;
    try {
        data_.insert(data_.begin() + caret_, n, uint8_t{0});
    } catch (const std::bad_alloc&) {
        error_ = std::string(kHexOutOfMemoryText);
        // After a failed allocation the editor starts again from an empty buffer, and the message
        // waits in error_ for TakeError.
        ResetBuffer();
        return 0;
    }
    return n;
}

uint32_t CHexEditModel::Load(std::span<const uint8_t> bytes) {
    ResetBuffer();
    const uint32_t wanted =
        static_cast<uint32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max()));
    const uint32_t n = InsertBytes(wanted);
    std::copy_n(bytes.begin(), n, data_.begin());
    return n;
}

void CHexEditModel::ComputeLayout(int charWidth, int lineHeight) {
    const int w = std::max(charWidth, 1);
    HexEditLayout& l = layout_;
    l.charWidth = w;
    l.lineHeight = std::max(lineHeight, 1);
    // Example with 8-pixel cells and 16 bytes a line: address 4..68, hex 80..456 (three cells a
    // byte, with no space after the last), ASCII 468..596.
    l.addrX = w / 2;
    l.addrEnd = w / 2 + 8 * w;
    l.hexX = l.addrEnd + 3 * w / 2;
    l.hexEnd = l.hexX + w * (3 * bytesPerLine_ - 1);
    l.asciiX = l.hexEnd + 3 * w / 2;
    l.asciiEnd = l.asciiX + w * bytesPerLine_;
}

// Only whole rows count: 100 pixels of 16-pixel lines give 6.
int CHexEditModel::ViewRows() const { return clientHeight_ / layout_.lineHeight; }

bool CHexEditModel::SetBytesPerLine(int bytes) {
    // Only 8 and 16 are taken; End's bit trick depends on a power of two.
    if (bytes != 8 && bytes != 16) return false;
    if (bytes == bytesPerLine_) return true;
    bytesPerLine_ = bytes;
    ComputeLayout(layout_.charWidth, layout_.lineHeight);
    ScrollTo(topOffset_);
    // Re-clamps the top and the caret for the new width; Extend with no selection leaves none,
    // because the caret does not move.
    SetCaret(caret_, HexSelect::Extend, false);
    return true;
}

int64_t CHexEditModel::MaxTop() const {
    if (length() < static_cast<uint32_t>(bytesPerLine_)) return 0;
    return LineStart(static_cast<int64_t>(length()) - bytesPerLine_);
}

void CHexEditModel::SetCaret(int64_t pos, HexSelect mode, bool lowDigit) {
    const int32_t oldCaret = caret_;
    if (pos < 0) {
        pos = 0;
        atLineEnd_ = false;
    } else if (pos > length()) {
        pos = length();
        atLineEnd_ = false;
    }
    caret_ = static_cast<int32_t>(pos);
    lowDigit_ = lowDigit;

    // Keep the caret in view. A window lower than one line still counts as one row, otherwise
    // the caret would be pushed out of view on every move.
    const int64_t rows = std::max(ViewRows(), 1);
    const int64_t screen = rows * bytesPerLine_;
    // In line-end form the caret is drawn after byte caret - 1, so that byte decides the scroll.
    // With 4 rows of 16 bytes and top 0, caret 64 in that form stays at the end of row 3; without
    // the form, and given enough data, the top scrolls to 16.
    if (atLineEnd_) {
        if (caret_ - 1 < topOffset_) {
            ScrollTo(caret_ - 1);
        } else if (topOffset_ + screen < caret_) {
            ScrollTo(caret_ - screen);
        }
    } else if (caret_ < topOffset_) {
        ScrollTo(caret_);
    } else if (caret_ >= topOffset_ + screen) {
        ScrollTo(caret_ - (rows - 1) * bytesPerLine_);
    }

    switch (mode) {
        case HexSelect::Extend:
            // The anchor is the caret before this move: Shift+Right from 5 selects 5..6.
            if (!HasSelection()) selAnchor_ = oldCaret;
            SetSelection(selAnchor_, caret_);
            break;
        case HexSelect::Collapse:
            if (HasSelection()) SetSelection(0, 0);
            break;
        case HexSelect::Keep:
            break;
    }

    // The line-end form only holds for a caret on the first column of a line, high digit.
    if (caret_ - topOffset_ >= 0) {
        // Example with 16 bytes a line: caret 32 on its high digit keeps the form, while caret 33
        // or the low digit clears it.
        const bool lineEndForm =
            atLineEnd_ && caret_ % bytesPerLine_ == 0 && caret_ != 0 && !lowDigit_;
        if (!lineEndForm) atLineEnd_ = false;
    }
}

void CHexEditModel::SetSelection(int64_t a, int64_t b) {
    const int64_t end = length();
    // The ends may come in either order and lie beyond the buffer; an empty range is stored as
    // 0..0.
    const int64_t lo = std::clamp(std::min(a, b), int64_t{0}, end);
    const int64_t hi = std::clamp(std::max(a, b), int64_t{0}, end);
    if (lo == hi) {
        selStart_ = 0;
        selEnd_ = 0;
        return;
    }
    selStart_ = static_cast<int32_t>(lo);
    selEnd_ = static_cast<int32_t>(hi);
}

bool CHexEditModel::DeleteSelection() {
    if (!HasSelection()) return false;
    const int32_t start = selStart_;
    const int32_t end = selEnd_;
    // The caret ends up on the first byte after the removed range, which now sits at `start`.
    SetCaret(start, HexSelect::Keep, false);
    data_.erase(data_.begin() + start, data_.begin() + end);
    selStart_ = 0;
    selEnd_ = 0;
    // The first line may now lie past the end; bring the last line back into view.
    if (topOffset_ > MaxTop()) ScrollTo(topOffset_);
    return true;
}

HexCaretPoint CHexEditModel::CaretPoint() const {
    const HexEditLayout& l = layout_;
    const int64_t rel = static_cast<int64_t>(caret_) - topOffset_;
    int64_t row = -1;
    int64_t column = 0;
    bool lineEnd = false;
    if (rel >= 0) {
        row = rel / bytesPerLine_;
        column = rel % bytesPerLine_;
        // Line-end form: the caret is drawn after the last byte of the row above. With 8-pixel
        // cells, 16 bytes a line and hexX 80, column 16 gives x = 16 * 24 + 80 - 8 = 456, the end
        // of the hex area.
        if (atLineEnd_ && column == 0 && caret_ != 0 && !lowDigit_) {
            row -= 1;
            column = bytesPerLine_;
            lineEnd = true;
        }
    }
    HexCaretPoint point;
    point.y = static_cast<int>(row * l.lineHeight);
    if (inHexArea_) {
        point.x = static_cast<int>(column * 3 * l.charWidth + l.hexX);
        if (lineEnd) point.x -= l.charWidth;
        if (lowDigit_) point.x += l.charWidth;
    } else {
        point.x = static_cast<int>(column * l.charWidth + l.asciiX);
    }
    return point;
}

// Sets inHexArea_ and atLineEnd_ from the point and returns the byte offset under it; the caret
// itself is not moved here.
int32_t CHexEditModel::HitTest(int x, int y) {
    const HexEditLayout& l = layout_;
    atLineEnd_ = false;
    int64_t column;
    // The hex and ASCII areas split three quarters of a cell to the left of the ASCII column.
    if (x > l.asciiX - (3 * l.charWidth) / 4) {
        inHexArea_ = false;
        column = (static_cast<int64_t>(x) - l.asciiX + l.charWidth / 2) / l.charWidth;
    } else {
        inHexArea_ = true;
        // Rounds so that a click on a byte's digits or on the space before them picks that byte:
        // with 8-pixel cells and hexX 80, x 100 gives (100 - 80 + 8) / 24 = 1.
        column = (static_cast<int64_t>(x) - l.hexX + l.charWidth) / (3 * l.charWidth);
    }
    if (column < 0) column = 0;
    // Past the last column the offset is the next line's start, taken in line-end form.
    if (column >= bytesPerLine_) {
        column = bytesPerLine_;
        atLineEnd_ = true;
    }
    const int64_t lineStart = static_cast<int64_t>(y / l.lineHeight) * bytesPerLine_ + topOffset_;
    const int64_t end = length();
    if (lineStart < 0) return static_cast<int32_t>(std::min(column, end));
    return static_cast<int32_t>(std::min(column + std::min(lineStart, LineStart(end)), end));
}

// Returns how many pixels the content moved, positive when it moves down, and 0 when nothing
// changes. Moving the top from 64 to 32 with 16 bytes and 16-pixel lines gives 2 lines, which is
// 32 pixels.
int CHexEditModel::ScrollTo(int64_t offset) {
    const int64_t newTop = LineStart(std::clamp(offset, int64_t{0}, MaxTop()));
    if (newTop == topOffset_) return 0;
    const int64_t lines = (topOffset_ - newTop) / bytesPerLine_;
    topOffset_ = static_cast<int32_t>(newTop);
    return static_cast<int>(std::clamp<int64_t>(lines * layout_.lineHeight,
                                                std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

void CHexEditModel::VScroll(HexScroll code, int thumb) {
    const int64_t screen = static_cast<int64_t>(ViewRows()) * bytesPerLine_;
    const int64_t top = topOffset_;
    const int64_t end = length();
    switch (code) {
        case HexScroll::LineUp:
            if (top > 0) ScrollTo(top - bytesPerLine_);
            break;
        case HexScroll::LineDown:
            if (top + bytesPerLine_ < end) ScrollTo(top + bytesPerLine_);
            break;
        case HexScroll::PageUp:
            if (top > 0) ScrollTo(top - screen);
            break;
        case HexScroll::PageDown:
            if (top + bytesPerLine_ < end) ScrollTo(top + screen);
            break;
        case HexScroll::Thumb: {
            const int64_t maxLine = ScrollBarLines();
            const int64_t range = std::min<int64_t>(maxLine, kHexScrollRangeLimit);
            const int64_t t = std::clamp<int64_t>(thumb, 0, range);
            // Positions above the limit were scaled in UpdateScrollBar; this undoes the scaling,
            // so the thumb at `range` reaches maxLine.
            const int64_t line = maxLine <= kHexScrollRangeLimit ? t : maxLine * t / range;
            const int64_t target = line * bytesPerLine_;
            if (target != top) ScrollTo(target);
            break;
        }
    }
}

int64_t CHexEditModel::ScrollBarLines() const {
    // The thumb at its end shows the last screen: the last line at the bottom of the window.
    const int64_t lines = (static_cast<int64_t>(length()) + bytesPerLine_ - 1) / bytesPerLine_;
    const int64_t rows = std::max(ViewRows(), 1);
    return std::clamp<int64_t>(lines - rows, 0, MaxTop() / bytesPerLine_);
}

HexScrollBarState CHexEditModel::UpdateScrollBar() const {
    // Past 0x7FFF first lines the positions are scaled, so the thumb still spans the buffer.
    const int64_t maxLine = ScrollBarLines();
    const int64_t line = std::min<int64_t>(topOffset_ / bytesPerLine_, maxLine);
    HexScrollBarState state;
    state.page = ViewRows();
    if (maxLine <= kHexScrollRangeLimit) {
        state.maximum = static_cast<int>(maxLine);
        state.position = static_cast<int>(line);
    } else {
        state.maximum = kHexScrollRangeLimit;
        state.position = static_cast<int>(kHexScrollRangeLimit * line / maxLine);
    }
    return state;
}

void CHexEditModel::Move(int64_t target, bool shift) {
    SetCaret(target, shift ? HexSelect::Extend : HexSelect::Collapse, false);
}

bool CHexEditModel::KeyDown(HexKey key, bool ctrl, bool shift) {
    const int64_t screen = static_cast<int64_t>(ViewRows()) * bytesPerLine_;
    const int64_t caret = caret_;
    switch (key) {
        case HexKey::Backspace: {
            if (HasSelection()) return DeleteSelection();
            // At offset 0 on the high digit there is nothing before the caret to clear.
            if (caret == 0 && !lowDigit_) return false;
            // On the low digit the byte under the caret is cleared; else the one before it.
            SetCaret(lowDigit_ ? caret : caret - 1, HexSelect::Collapse, false);
            // The length stays the same; the guard covers a caret sitting at the end of the data.
            if (static_cast<uint32_t>(caret_) < length()) data_[caret_] = 0;
            return true;
        }
        case HexKey::Tab:
            inHexArea_ = !inHexArea_;
            SetCaret(caret, HexSelect::Keep, false);
            return true;
        case HexKey::PageUp:
            VScroll(HexScroll::PageUp);
            // The view scrolls a page first and then the caret moves a page, so it keeps its row
            // on screen.
            Move(caret - screen, shift);
            return true;
        case HexKey::PageDown:
            VScroll(HexScroll::PageDown);
            Move(caret + screen, shift);
            return true;
        case HexKey::End:
            if (ctrl) {
                atLineEnd_ = false;
                Move(length(), shift);
            } else if (!atLineEnd_) {
                atLineEnd_ = true;
                // Puts the caret on the next line's start in line-end form: caret 5 with 16 bytes
                // a line gives 5 | 15 + 1 = 16, drawn after byte 15. A second End leaves it there.
                Move((caret | (bytesPerLine_ - 1)) + 1, shift);
            } else {
                Move(caret, shift);
            }
            return true;
        case HexKey::Home:
            lowDigit_ = false;
            if (ctrl) {
                Move(0, shift);
            } else if (atLineEnd_) {
                atLineEnd_ = false;
                // From line-end form Home goes to the start of the row the caret is drawn on,
                // which is the row holding byte caret - 1.
                Move(LineStart(caret - 1), shift);
            } else {
                Move(LineStart(caret), shift);
            }
            return true;
        case HexKey::Left:
            Move(caret - 1, shift);
            return true;
        case HexKey::Right:
            Move(caret + 1, shift);
            return true;
        case HexKey::Up:
            if (ctrl) {
                VScroll(HexScroll::LineUp);
            } else {
                Move(caret - bytesPerLine_, shift);
            }
            return true;
        case HexKey::Down:
            if (ctrl) {
                VScroll(HexScroll::LineDown);
            } else {
                Move(caret + bytesPerLine_, shift);
            }
            return true;
        case HexKey::Insert:
            if (insertToggle_) insertMode_ = !insertMode_;
            return insertToggle_;
        case HexKey::Delete:
            if (HasSelection()) return DeleteSelection();
            if (static_cast<uint32_t>(caret) >= length()) return false;
            data_[caret] = 0;
            SetCaret(caret, HexSelect::Collapse, false);
            return true;
    }
    return false;
}

bool CHexEditModel::TypeChar(char32_t ch) {
    if (inHexArea_) {
        const int digit = HexDigitValue(ch);
        if (digit < 0) return false;
        // Typing replaces a selection: its bytes are removed and the caret lands at its start.
        DeleteSelection();
        // The second digit replaces the low nibble and steps to the next byte. Typing A and then 5
        // over 0x00 in overwrite mode gives 0xA5.
        if (lowDigit_ && static_cast<uint32_t>(caret_) < length()) {
            uint8_t& byte = data_[caret_];
            byte = static_cast<uint8_t>((byte & 0xF0) | digit);
            SetCaret(static_cast<int64_t>(caret_) + 1, HexSelect::Collapse, false);
            return true;
        }
        const auto high = static_cast<uint8_t>(digit << 4);
        // Overwrite keeps the old low nibble until the second digit comes; at the end of the data,
        // or in insert mode, a new byte is added.
        if (!insertMode_ && static_cast<uint32_t>(caret_) < length()) {
            uint8_t& byte = data_[caret_];
            byte = static_cast<uint8_t>(high | (byte & 0x0F));
        } else {
            if (InsertBytes(1) == 0) return false;
            data_[caret_] = high;
        }
        SetCaret(caret_, HexSelect::Collapse, true);
        return true;
    }
    if (ch < 0x20 || ch > 0x7E) return false;
    DeleteSelection();
    // At the end of the data even overwrite mode has to grow the buffer.
    if (insertMode_ || static_cast<uint32_t>(caret_) == length()) {
        if (InsertBytes(1) == 0) return false;
    }
    data_[caret_] = static_cast<uint8_t>(ch);
    SetCaret(static_cast<int64_t>(caret_) + 1, HexSelect::Collapse, false);
    return true;
}

std::optional<HexClipboardData> CHexEditModel::CopySelection() {
    if (!HasSelection()) return std::nullopt;
    const auto count = static_cast<uint32_t>(selEnd_ - selStart_);
    // Remembered for Paste, which overwrites that many bytes when nothing is selected.
    lastCopyLength_ = count;
    HexClipboardData out;
    out.text.reserve(count + 1);
    out.text.assign(data_.begin() + selStart_, data_.begin() + selEnd_);
    // The text ends with a 0, so only the binary block with the real count keeps bytes past a 0x00
    // in the copy.
    out.text.push_back(0);
    out.binary = EncodeHexBinaryCount(count);
    return out;
}

bool CHexEditModel::Paste(std::span<const uint8_t> text, std::optional<int32_t> binaryCount) {
    int64_t count;
    if (binaryCount) {
        count = *binaryCount;
    } else {
        const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
        count = zero - text.begin();
    }
    count = std::min<int64_t>(count, static_cast<int64_t>(text.size()));
    // Nothing to put in: leave the bytes alone rather than clear the range the paste would
    // have overwritten.
    if (count <= 0) return false;

    // Without a selection the paste overwrites as many bytes as the last copy held, if they fit:
    // after copying 4 bytes, caret 10 in 20 bytes replaces bytes 10 to 13. Otherwise the paste
    // inserts.
    if (!HasSelection() && static_cast<int64_t>(caret_) + lastCopyLength_ <= length()) {
        SetSelection(caret_, static_cast<int64_t>(caret_) + lastCopyLength_);
    }
    DeleteSelection();
    const uint32_t n = InsertBytes(static_cast<uint32_t>(count));
    if (n == 0) return false;
    std::copy_n(text.begin(), n, data_.begin() + caret_);
    SetCaret(static_cast<int64_t>(caret_) + n, HexSelect::Collapse, false);
    return true;
}

void CHexEditModel::FormatLine(uint32_t lineStart, HexLineText& out) const {
    // Only 24 bits are shown: 0x1234560 prints as 234560h:.
    const uint32_t address = lineStart & 0xFFFFFF;
    for (int i = 0; i < 6; ++i) out.address[i] = kHexDigits[(address >> (20 - 4 * i)) & 0xF];
    out.address[6] = 'h';
    out.address[7] = ':';

    // A line past the data shows only its address; the cells after the last byte stay blank.
    const uint32_t available = lineStart < length() ? length() - lineStart : 0;
    const int count = static_cast<int>(std::min<uint32_t>(available, bytesPerLine_));
    out.hexLength = 3 * bytesPerLine_ - 1;
    out.asciiLength = bytesPerLine_;
    std::memset(out.hex.data(), ' ', out.hex.size());
    std::memset(out.ascii.data(), ' ', out.ascii.size());
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = data_[lineStart + i];
        out.hex[3 * i] = kHexDigits[byte >> 4];
        out.hex[3 * i + 1] = kHexDigits[byte & 0xF];
        out.ascii[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
    }
}

HexLineSelection CHexEditModel::LineSelection(uint32_t lineStart) const {
    const int64_t start = lineStart;
    const int64_t end = start + bytesPerLine_;
    const int64_t lo = std::max<int64_t>(selStart_, start);
    const int64_t hi = std::min<int64_t>(selEnd_, end);
    // Half-open columns of the selection within this line, or an empty pair when none of it falls
    // there.
    if (!HasSelection() || lo >= hi) return {};
    return {static_cast<int>(lo - start), static_cast<int>(hi - start)};
}

std::string CHexEditModel::TakeError() {
    std::string message;
    message.swap(error_);
    return message;
}

}  // namespace qk
