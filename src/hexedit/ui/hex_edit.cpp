/*
 * A Qt scroll-area widget that shows and edits a CHexEditModel. It turns key, mouse, wheel,
 * scroll-bar and clipboard events into model calls, and it paints the lines the model formats.
 * After each change, AfterChange reports any pending resize error, resyncs the scroll bars from
 * the model, restarts the caret blink and repaints. The vertical bar mirrors the model's scaled
 * scroll state. The horizontal bar only offsets the painter and hit points by its value. Two basic
 * timers drive the caret blink and the auto-scroll of a drag held outside the viewport.
 */
#include "hexedit/ui/hex_edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QWheelEvent>
#include <cmath>
#include <string>

#include "hexedit/edit_data.h"

namespace qk {

namespace {

// Milliseconds between selection steps while a drag is held outside the viewport.
constexpr int kScrollTimerMs = 150;
const QColor kTextColour(200, 200, 200);

// Line texts are single-byte characters, one per byte, so each maps directly to one QChar.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A non-owning view; it is only valid while the QByteArray lives and is unchanged.
std::span<const uint8_t> AsBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The font must be applied before SyncScrollBar so the layout the bars read already holds
    // character metrics.
    ApplyFont();
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CHexEdit::OnScrollAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CHexEdit::OnScrollValue);
    SyncScrollBar();
}

void CHexEdit::ApplyFont() {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Columns, caret and hit-testing work in whole character cells; round the advance to
    // whole pixels so the drawn text never drifts away from them along a line.
    const qreal advance = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('0'));
    // An advance of 7.4 gives a cell of 7 and letter spacing of -0.4, while 7.6 gives 8 and +0.4.
    // The max keeps the cell at least one pixel wide.
    const int cell = std::max(1, static_cast<int>(std::lround(advance)));
    font_.setLetterSpacing(QFont::AbsoluteSpacing, cell - advance);
    const QFontMetrics metrics(font_);
    ascent_ = metrics.ascent();
    // Model layout, caret points and hit tests all use this cell width and the font's line spacing
    // as the row height.
    model_.ComputeLayout(cell, metrics.lineSpacing());
    viewport()->setFont(font_);
}

void CHexEdit::SetBytes(std::span<const uint8_t> bytes) {
    model_.Load(bytes);
    AfterChange();
}

void CHexEdit::SetBytesPerLine(int bytes) {
    model_.SetBytesPerLine(bytes);
    AfterChange();
}

void CHexEdit::Refresh() { AfterChange(); }

void CHexEdit::AfterChange() {
    // TakeError empties the message, so each failed resize is reported once.
    const std::string error = model_.TakeError();
    if (!error.empty()) {
        QMessageBox::warning(this, QString(), QString::fromStdString(error));
    }
    SyncScrollBar();
    RestartBlink();
    viewport()->update();
}

void CHexEdit::SyncScrollBar() {
    const HexEditLayout& l = model_.layout();
    const HexScrollBarState state = model_.UpdateScrollBar();
    QScrollBar* bar = verticalScrollBar();
    // Signals are blocked so that setting the range and value does not reach OnScrollValue and
    // scroll the model to a stale position.
    const QSignalBlocker block(bar);
    bar->setRange(0, state.maximum);
    // The page step is kept at least 1 while the model reports an empty page, for example before
    // the viewport has a height.
    bar->setPageStep(std::max(1, state.page));
    bar->setSingleStep(1);
    bar->setValue(state.position);
    // The horizontal bar only shifts the painting; its signals also tell the scroll area
    // whether to show it.
    QScrollBar* across = horizontalScrollBar();
    // The range reaches one character past the end of the character column. With asciiEnd 500,
    // charWidth 8 and a width of 400 the maximum is 108; at 508 pixels or wider it is 0 and the
    // as-needed bar hides.
    across->setRange(0, std::max(0, l.asciiEnd + l.charWidth - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(l.charWidth);
}

void CHexEdit::OnScrollAction(int action) {
    HexScroll code;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = HexScroll::LineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = HexScroll::LineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = HexScroll::PageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = HexScroll::PageUp;
            break;
        default:
            return;  // thumb moves arrive as value changes
    }
    // Steps move whole lines even when the bar's positions are scaled.
    model_.VScroll(code);
    // This emits valueChanged, but OnScrollValue returns early because the value now equals the
    // model's position.
    verticalScrollBar()->setSliderPosition(model_.UpdateScrollBar().position);
    viewport()->update();
}

void CHexEdit::OnScrollValue(int value) {
    // A value equal to the model's own position came from the model, not from the thumb, so
    // nothing is scrolled twice.
    if (value == model_.UpdateScrollBar().position) return;
    model_.VScroll(HexScroll::Thumb, value);
    viewport()->update();
}

// The model and the painter offset do the scrolling, so the default pixel shift is replaced by a
// plain repaint.
void CHexEdit::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void CHexEdit::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The model derives its view rows and page size from this height.
    model_.SetClientHeight(viewport()->height());
    SyncScrollBar();
}

void CHexEdit::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    const QRect clip = e->rect();
    painter.fillRect(clip, Qt::black);
    painter.setFont(font_);
    // Hit tests add the same horizontal value back, so painting and clicks share content
    // coordinates.
    painter.translate(-horizontalScrollBar()->value(), 0);

    const HexEditLayout& l = model_.layout();
    const int bpl = model_.bytesPerLine();
    const int cw = l.charWidth;
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightText = palette().color(QPalette::HighlightedText);

    // Only the lines that meet the clip box are formatted and drawn.
    HexLineText line;
    // With a line height of 16 and a clip top of 40, drawing starts at row 2, at topOffset plus
    // two lines of bytes.
    int row = std::max(0, clip.top() / l.lineHeight);
    int64_t offset = static_cast<int64_t>(model_.topOffset()) + static_cast<int64_t>(row) * bpl;
    const int64_t end = model_.length();
    // The loop stops at the clip bottom or the end of the data, so rows past the last byte stay
    // black.
    for (; row * l.lineHeight <= clip.bottom() && offset < end; ++row, offset += bpl) {
        const auto start = static_cast<uint32_t>(offset);
        model_.FormatLine(start, line);
        const int y = row * l.lineHeight;
        const int baseline = y + ascent_;
        painter.setPen(kTextColour);
        painter.drawText(l.addrX, baseline, Latin1(line.Address()));
        painter.drawText(l.hexX, baseline, Latin1(line.Hex()));
        painter.drawText(l.asciiX, baseline, Latin1(line.Ascii()));

        const HexLineSelection sel = model_.LineSelection(start);
        if (sel.first < sel.last) {
            // In the hex column the gap between two selected bytes is highlighted, the one
            // after the last is not.
            const int count = sel.last - sel.first;
            // Each byte takes three cells in the hex column. With first 2 and last 5, the
            // highlight starts 6 cells in and is 8 cells wide.
            const int hexLeft = l.hexX + sel.first * 3 * cw;
            painter.fillRect(hexLeft, y, (count * 3 - 1) * cw, l.lineHeight, highlight);
            const int asciiLeft = l.asciiX + sel.first * cw;
            painter.fillRect(asciiLeft, y, count * cw, l.lineHeight, highlight);
            painter.setPen(highlightText);
            // The selected slice is drawn again over the highlight in the highlighted-text colour.
            painter.drawText(hexLeft, baseline,
                             Latin1(line.Hex().substr(sel.first * 3, count * 3 - 1)));
            painter.drawText(asciiLeft, baseline, Latin1(line.Ascii().substr(sel.first, count)));
        }
    }

    if (hasFocus() && caretOn_) {
        const HexCaretPoint point = model_.CaretPoint();
        const QRect caret(point.x, point.y, 1, l.lineHeight);
        const QRect client(horizontalScrollBar()->value(), 0, viewport()->width(),
                           viewport()->height());
        // Only the caret's top-left corner is tested against the visible area, shifted by the same
        // horizontal offset as the painter.
        if (client.contains(caret.topLeft())) painter.fillRect(caret, Qt::white);
    }
}

void CHexEdit::RestartBlink() {
    // The caret shows at once after each change. Toggling every half flash time makes one on-off
    // cycle last the full flash time; with no flash time or no focus the timer stops.
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus()) {
        blinkTimer_.start(flash / 2, this);
    } else {
        blinkTimer_.stop();
    }
}

bool CHexEdit::event(QEvent* e) {
    // Tab switches between the hex and character columns; Ctrl+Tab leaves the control.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (key->modifiers() & Qt::ControlModifier) {
                focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
            } else {
                model_.KeyDown(HexKey::Tab, false, false);
                AfterChange();
            }
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// Returns false for unhandled letters so the caller can ignore the event.
bool CHexEdit::HandleControlKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_A:
            model_.SelectAll();
            AfterChange();
            return true;
        case Qt::Key_C:
            CopySelection();
            return true;
        case Qt::Key_V:
            Paste();
            return true;
        case Qt::Key_X:
            CutSelection();
            return true;
        default:
            return false;
    }
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    std::optional<HexKey> key;
    switch (e->key()) {
        case Qt::Key_Backspace:
            key = HexKey::Backspace;
            break;
        case Qt::Key_PageUp:
            key = HexKey::PageUp;
            break;
        case Qt::Key_PageDown:
            key = HexKey::PageDown;
            break;
        case Qt::Key_End:
            key = HexKey::End;
            break;
        case Qt::Key_Home:
            key = HexKey::Home;
            break;
        case Qt::Key_Left:
            key = HexKey::Left;
            break;
        case Qt::Key_Right:
            key = HexKey::Right;
            break;
        case Qt::Key_Up:
            key = HexKey::Up;
            break;
        case Qt::Key_Down:
            key = HexKey::Down;
            break;
        case Qt::Key_Insert:
            key = HexKey::Insert;
            break;
        case Qt::Key_Delete:
            key = HexKey::Delete;
            break;
        default:
            break;
    }
    if (key) {
        // The Ctrl and Shift flags go to the model, which decides how each navigation key uses
        // them.
        model_.KeyDown(*key, ctrl, shift);
        AfterChange();
        return;
    }
    if (ctrl) {
        // Other control characters are swallowed; the dialog keeps its own shortcuts.
        if (!HandleControlKey(e)) e->ignore();
        return;
    }
    const QString text = e->text();
    // Alt combinations are the dialog's mnemonics, not typing.
    if (text.isEmpty() || (e->modifiers() & Qt::AltModifier)) {
        e->ignore();
        return;
    }
    bool typed = false;
    // The model call comes first so that every character is offered even after one has been
    // accepted.
    for (char32_t ch : text.toUcs4()) typed = model_.TypeChar(ch) || typed;
    // Rejected text is ignored so it propagates to the parent.
    if (!typed) {
        e->ignore();
        return;
    }
    AfterChange();
}

void CHexEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    // Converts the viewport point to content coordinates by adding the horizontal scroll, matching
    // the painter's translation.
    const QPoint p = e->position().toPoint() + QPoint(horizontalScrollBar()->value(), 0);
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Shift+click extends from the anchor and a plain click collapses the selection; the caret
    // starts on the high digit.
    model_.SetCaret(model_.HitTest(p.x(), p.y()), shift ? HexSelect::Extend : HexSelect::Collapse,
                    false);
    dragging_ = true;
    AfterChange();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e) {
    // While the auto-scroll timer runs, its ticks extend the selection instead of move events.
    if (!dragging_ || scrollTimer_.isActive()) return;
    const QPoint p = e->position().toPoint() + QPoint(horizontalScrollBar()->value(), 0);
    const int32_t hit = model_.HitTest(p.x(), p.y());
    if (hit != model_.caret()) {
        model_.SetCaret(hit, HexSelect::Extend, false);
        AfterChange();
    }
    // Outside the window the selection keeps growing while the button is held.
    if (!viewport()->rect().contains(e->position().toPoint())) {
        // Once started, further moves are ignored until timerEvent sees the cursor inside again
        // and stops the timer.
        scrollTimer_.start(kScrollTimerMs, this);
    }
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    scrollTimer_.stop();
}

void CHexEdit::wheelEvent(QWheelEvent* e) {
    // Three lines a notch, in whole lines whatever the scroll bar scaling.
    const int lines = -e->angleDelta().y() / 40;
    const HexScroll code = lines > 0 ? HexScroll::LineDown : HexScroll::LineUp;
    for (int i = 0; i < std::abs(lines); ++i) model_.VScroll(code);
    SyncScrollBar();
    viewport()->update();
    e->accept();
}

void CHexEdit::timerEvent(QTimerEvent* e) {
    if (e->timerId() == blinkTimer_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update();
        return;
    }
    if (e->timerId() != scrollTimer_.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    // The cursor is read directly because a mouse held still outside the viewport sends no move
    // events.
    const QPoint local = viewport()->mapFromGlobal(QCursor::pos());
    // The timer stops when the drag has ended or the cursor is back inside.
    if (!dragging_ || viewport()->rect().contains(local)) {
        scrollTimer_.stop();
        return;
    }
    const QPoint p = local + QPoint(horizontalScrollBar()->value(), 0);
    const int32_t hit = model_.HitTest(p.x(), p.y());
    if (hit != model_.caret()) {
        model_.SetCaret(hit, HexSelect::Extend, false);
        AfterChange();
    }
}

void CHexEdit::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
    viewport()->update();
}

void CHexEdit::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blinkTimer_.stop();
    // The caret is hidden on focus loss; paintEvent also requires focus to draw it.
    caretOn_ = false;
    viewport()->update();
}

void CHexEdit::contextMenuEvent(QContextMenuEvent* e) {
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    const auto text = [](std::string_view t) {
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    };
    QMenu menu(text(EditMenuText(langId)), this);
    QAction* copy = menu.addAction(text(CopyMenuText(langId)));
    QAction* paste = menu.addAction(text(PasteMenuText(langId)));
    copy->setEnabled(model_.HasSelection());
    paste->setEnabled(CanPaste());
    // A keyboard-opened menu has no mouse point, so it opens near the viewport's top-left corner.
    const QPoint at = e->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(QPoint(5, 5))
                          : e->globalPos();
    QAction* chosen = menu.exec(at);
    if (chosen == copy) {
        CopySelection();
    } else if (chosen == paste) {
        Paste();
    }
}

void CHexEdit::CopySelection() {
    const std::optional<HexClipboardData> clip = model_.CopySelection();
    if (!clip) return;
    // The clipboard takes ownership of the mime data. Plain text and the private byte-count format
    // are both set.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"),
                  QByteArray(reinterpret_cast<const char*>(clip->text.data()),
                             static_cast<qsizetype>(clip->text.size())));
    mime->setData(QString::fromLatin1(kHexBinaryMimeType),
                  QByteArray(reinterpret_cast<const char*>(clip->binary.data()),
                             static_cast<qsizetype>(clip->binary.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void CHexEdit::CutSelection() {
    // Copy runs before delete, and nothing happens without a selection.
    if (!model_.HasSelection()) return;
    CopySelection();
    model_.DeleteSelection();
    AfterChange();
}

bool CHexEdit::CanPaste() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Plain text is enough to paste; the binary count format is optional.
    return mime != nullptr && mime->hasText();
}

void CHexEdit::Paste() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr || !mime->hasText()) return;
    // The raw text/plain bytes are preferred so a paste matches what copy wrote. When they are
    // empty, the UTF-8 form of the clipboard text is used.
    QByteArray text = mime->data(QStringLiteral("text/plain"));
    if (text.isEmpty()) text = mime->text().toUtf8();
    std::optional<int32_t> count;
    const QString binaryType = QString::fromLatin1(kHexBinaryMimeType);
    // A count is passed only when the private format is offered and its block is long enough to
    // decode.
    if (mime->hasFormat(binaryType)) count = DecodeHexBinaryCount(AsBytes(mime->data(binaryType)));
    model_.Paste(AsBytes(text), count);
    AfterChange();
}

}  // namespace qk
