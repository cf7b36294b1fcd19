// The chip model and result indicator (control 1004): a centred text on a coloured ground.
// Hovering brings the chip name back after "PASS" or "FAIL"; a click opens the chip dialog.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

namespace qk {

// Windows colour values as the indicator rules give them: 0x00BBGGRR.
QColor FromColorRef(uint32_t colorRef);

namespace indicator {
inline constexpr uint32_t kFail = 0x0000FF;
inline constexpr uint32_t kPass = 0x009B00;
inline constexpr uint32_t kChip = 0xFFCD87;
inline constexpr uint32_t kWait = 0x00FFFF;
inline constexpr uint32_t kHover = 0xFFBA87;
}  // namespace indicator

class CColorStatic : public QWidget {
    Q_OBJECT

public:
    explicit CColorStatic(QWidget* parent = nullptr);

    // Shows `text` on `background`; the text colour stays black.
    void SetState(uint32_t background, const QString& text);
    // The chip name shown again on hover after a result.
    void SetChipName(const QString& name) { chipName_ = name; }
    const QString& ChipName() const { return chipName_; }
    QString Text() const { return text_; }
    uint32_t Background() const { return background_; }

signals:
    void clicked();
    // Hovering over "PASS" or "FAIL": the progress bar goes back to 0.
    void resultCleared();

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    uint32_t background_ = indicator::kChip;
    QString text_;
    QString chipName_;
};

}  // namespace qk
