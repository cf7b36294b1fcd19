/*
 * Paints the indicator as a rectangle filled with a Windows-style colour value, with centred black
 * text. The mouse handlers make it interactive: entering the widget over a "PASS" or "FAIL" result
 * signals `resultCleared` and swaps in the stored chip name, leaving it resets the colour, and a
 * left press emits `clicked`.
 */
#include "app/ui/color_static.h"

#include <QMouseEvent>
#include <QPainter>

namespace qk {

// The low byte is red, the next green, the third blue, and the top byte is dropped. For example,
// `indicator::kFail` 0x0000FF gives QColor(255, 0, 0).
QColor FromColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

CColorStatic::CColorStatic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void CColorStatic::SetState(uint32_t background, const QString& text) {
    background_ = background;
    text_ = text;
    // `repaint` draws at once, not on the next event-loop pass as `update` would.
    repaint();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), FromColorRef(background_));
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

void CColorStatic::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (text_ == QLatin1String("FAIL") || text_ == QLatin1String("PASS")) {
        emit resultCleared();
        text_ = chipName_;
    }
    background_ = indicator::kHover;
    update();
}

void CColorStatic::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // The ground always returns to the chip colour, so a green or red result ground is not shown
    // again after a hover.
    background_ = indicator::kChip;
    update();
}

void CColorStatic::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
}

}  // namespace qk
