/*
 * Keeps the whole text in one string and indexes it as a start offset and a length for each line.
 * Painting draws only the rows from the vertical scroll value on. The vertical range therefore
 * counts lines, while the horizontal range counts pixels, taken from the widest line times the
 * width of a digit. SetText rebuilds the index and scrolls back to the top. Resize and font
 * changes recompute both ranges through SyncScrollBars. Masking takes effect only when a line is
 * painted; the stored text is kept, and CopyAll refuses while it is on.
 */
#include "app/ui/memory_display.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qk {

CMemoryDisplay::CMemoryDisplay(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    // An empty text still yields one empty line, so LineCount is 1: start 0 is not beyond size 0,
    // and the break below needs a line already stored.
    SetText({});
}

void CMemoryDisplay::SetText(std::string text) {
    text_ = std::move(text);
    lineStarts_.clear();
    lineLengths_.clear();
    widestLine_ = 0;
    size_t start = 0;
    const size_t size = text_.size();
    // Only a capacity hint of about 48 bytes per line.
    lineStarts_.reserve(size / 48 + 1);
    lineLengths_.reserve(size / 48 + 1);
    // "ab\ncd" gives (0,2) and (3,2); "ab\r\n" gives only (0,2), because the pass at start 4 finds
    // no text and breaks.
    while (start <= size) {
        const size_t newline = text_.find('\n', start);
        size_t end = newline == std::string::npos ? size : newline;
        size_t length = end - start;
        // Only a "\r" directly before the end of the line is dropped; a lone "\r" inside a line
        // stays.
        if (length > 0 && text_[start + length - 1] == '\r') --length;
        // A text that ends with a line break has no empty line after it.
        if (newline == std::string::npos && length == 0 && !lineStarts_.empty()) break;
        // Offsets and lengths are stored as 32-bit values.
        lineStarts_.push_back(static_cast<uint32_t>(start));
        lineLengths_.push_back(static_cast<uint32_t>(length));
        // widestLine_ counts bytes of the UTF-8 text.
        widestLine_ = std::max(widestLine_, length);
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    SyncScrollBars();
    // The ranges have just changed, so both bars go back to the origin.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

std::string_view CMemoryDisplay::Line(size_t i) const {
    if (i >= lineStarts_.size()) return {};
    // The view points into text_ and stays valid only until the next SetText.
    return std::string_view(text_).substr(lineStarts_[i], lineLengths_[i]);
}

QString CMemoryDisplay::VisibleLine(size_t i) const {
    const std::string_view line = Line(i);
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // fill keeps the length, giving one "*" per UTF-16 unit of the line.
    if (masked_) text.fill(QLatin1Char('*'));
    return text;
}

void CMemoryDisplay::SetMasked(bool masked) {
    if (masked_ == masked) return;
    masked_ = masked;
    viewport()->update();
}

int CMemoryDisplay::VisibleLineCount() const {
    const int height = QFontMetrics(font()).lineSpacing();
    // For example, a 400 px viewport with line spacing 16 gives (400 - 6) / 16 = 24 lines; the
    // result is never below 1, and a zero spacing counts as 1.
    return std::max(1, (viewport()->height() - 2 * kMargin) / std::max(1, height));
}

int CMemoryDisplay::FirstVisibleLine() const { return verticalScrollBar()->value(); }

void CMemoryDisplay::ScrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CMemoryDisplay::SyncScrollBars() {
    const QFontMetrics metrics(font());
    const int lines = static_cast<int>(lineStarts_.size());
    const int page = VisibleLineCount();
    // 100 lines with a page of 24 give a range of 0 to 76, so the last page ends on the last line.
    verticalScrollBar()->setRange(0, std::max(0, lines - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    // The digits' real advance: a font whose digits are a fraction of a pixel wider than the
    // rounded advance would otherwise leave the ends of long rows out of reach.
    const double digit = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    // A digit of 7.2 px over a widest line of 80 gives ceil(576) = 576 px; the rounded 7 px
    // advance would give 560.
    const int widest = static_cast<int>(std::ceil(digit * static_cast<double>(widestLine_)));
    const int width = viewport()->width() - 2 * kMargin;
    horizontalScrollBar()->setRange(0, std::max(0, widest - width));
    horizontalScrollBar()->setPageStep(std::max(1, width));
    horizontalScrollBar()->setSingleStep(metrics.horizontalAdvance(QLatin1Char('0')));
}

void CMemoryDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.lineSpacing();
    const int first = FirstVisibleLine();
    // One extra row draws the partly visible line at the bottom.
    const int count = VisibleLineCount() + 1;
    const int x = kMargin - horizontalScrollBar()->value();
    for (int i = 0; i < count; ++i) {
        const size_t line = static_cast<size_t>(first + i);
        if (line >= lineStarts_.size()) break;
        // The baseline of row i: the margin, plus i whole line spacings, plus the ascent.
        const int y = kMargin + i * lineHeight + metrics.ascent();
        painter.drawText(x, y, VisibleLine(line));
    }
}

void CMemoryDisplay::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    SyncScrollBars();
}

void CMemoryDisplay::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // A font change alters the line spacing and the digit width, and both ranges depend on them.
    if (e->type() == QEvent::FontChange) SyncScrollBars();
}

void CMemoryDisplay::CopyAll() const {
    if (masked_) return;
    QApplication::clipboard()->setText(QString::fromStdString(text_));
}

void CMemoryDisplay::keyPressEvent(QKeyEvent* e) {
    // With no selection to make, Select All also copies the whole text.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
        CopyAll();
        return;
    }
    switch (e->key()) {
        case Qt::Key_Home:
            verticalScrollBar()->setValue(0);
            return;
        case Qt::Key_End:
            ScrollToEnd();
            return;
        default:
            // Other keys, such as arrows and Page Up or Page Down, go to the base class, which
            // scrolls through the bars.
            QAbstractScrollArea::keyPressEvent(e);
    }
}

}  // namespace qk
