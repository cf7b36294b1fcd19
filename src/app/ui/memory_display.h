// The memory display (control 1023): a read-only text of up to the 1 MiB read-back, kept as
// UTF-8 with its line offsets. Only the visible lines are painted, so filling and scrolling cost
// the same for a few lines and for sixty thousand.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

class CMemoryDisplay : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Blank pixels between the panel's edge and the text.
    static constexpr int kMargin = 3;

    explicit CMemoryDisplay(QWidget* parent = nullptr);

    // Replaces the text and scrolls to the top. Lines end at "\r\n" or "\n".
    void SetText(std::string text);
    const std::string& Text() const { return text_; }
    size_t LineCount() const { return lineStarts_.size(); }
    // Line i without its line break.
    std::string_view Line(size_t i) const;
    // The line as painted: every character an "*" while masked.
    QString VisibleLine(size_t i) const;

    // Production Mode shows every character as "*" and refuses to copy.
    void SetMasked(bool masked);
    bool Masked() const { return masked_; }

    int FirstVisibleLine() const;
    int VisibleLineCount() const;
    void ScrollToEnd();
    // Copies the whole text to the clipboard (not while masked); Ctrl+C does it.
    void CopyAll() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void SyncScrollBars();

    std::string text_;
    std::vector<uint32_t> lineStarts_;
    std::vector<uint32_t> lineLengths_;
    size_t widestLine_ = 0;
    bool masked_ = false;
};

}  // namespace qk
