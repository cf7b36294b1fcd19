// The editable UID list: a click on a cell opens a one-line edit over it; only blanks and
// hexadecimal digits can be typed. The edit writes its text back into the cell when it loses
// the focus, when the list scrolls, or when EndEdit is called.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

namespace qk {

class CUIDListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CUIDListCtrl(QWidget* parent = nullptr);

    // Clears the list and gives it `rows` empty rows.
    void ResetRows(int rows);
    // Opens the cell edit (what a click on the cell does).
    void BeginEdit(int row, int column);
    // Writes an open cell edit back and closes it.
    void EndEdit();
    QLineEdit* CellEdit() const { return edit_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLineEdit> edit_;
    int row_ = -1;
    int column_ = -1;
};

}  // namespace qk
