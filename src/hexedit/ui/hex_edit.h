#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>

#include <cstdint>
#include <span>

#include "hexedit/hex_edit_model.h"

namespace qk {

// Clipboard format that carries the byte count of a copy next to the text/plain bytes.
inline constexpr char kHexBinaryMimeType[] = "application/x-hexworks-binary";

// Hex dump editor: address, hex and character columns on black, caret, mouse and keyboard
// selection, clipboard. A thin view over CHexEditModel, which holds every rule.
class CHexEdit : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CHexEdit(QWidget* parent = nullptr);

    CHexEditModel& Model() { return model_; }
    const CHexEditModel& Model() const { return model_; }

    // Replaces the contents (caret, selection and first line back to 0) and repaints.
    void SetBytes(std::span<const uint8_t> bytes);
    void SetBytesPerLine(int bytes);
    // Call after changing the model directly.
    void Refresh();

    void CopySelection();
    void CutSelection();
    void Paste();
    bool CanPaste() const;

    // The language of the context menu (2052 Chinese, any other English).
    int langId = 2052;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ApplyFont();
    void SyncScrollBar();
    void AfterChange();
    void RestartBlink();
    bool HandleControlKey(QKeyEvent* e);
    void OnScrollAction(int action);
    void OnScrollValue(int value);

    CHexEditModel model_;
    QFont font_;
    int ascent_ = 0;
    bool dragging_ = false;
    bool caretOn_ = false;
    QBasicTimer scrollTimer_;
    QBasicTimer blinkTimer_;
};

}  // namespace qk
