/*
 * Lets the operator type into the table's cells through one line edit laid over the clicked cell.
 * BeginEdit closes any open edit first, and EndEdit copies the text back and removes the edit.
 * Focus loss and vertical scrolling both lead to EndEdit, so at most one edit is open at a time.
 */
#include "burner/ui/uid_list_ctrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>

#include "burner/hex_text.h"

namespace qk {

CUIDListCtrl::CUIDListCtrl(QWidget* parent) : QTableWidget(parent) {
    // The table never edits cells itself; only the overlay edit changes their text.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    setShowGrid(true);
}

void CUIDListCtrl::ResetRows(int rows) {
    EndEdit();
    clearContents();
    setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columnCount(); ++c) setItem(r, c, new QTableWidgetItem(QString()));
    }
}

void CUIDListCtrl::BeginEdit(int row, int column) {
    // Closing the previous edit first writes its text into its own cell before row_ and column_
    // move on.
    EndEdit();
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return;
    row_ = row;
    column_ = column;
    edit_ = new QLineEdit(viewport());
    edit_->setObjectName(QStringLiteral("10000"));
    edit_->setFont(font());
    edit_->setFrame(false);
    QTableWidgetItem* cell = item(row, column);
    edit_->setText(cell != nullptr ? cell->text() : QString());
    edit_->setGeometry(visualRect(model()->index(row, column)));
    // Typed text passes through FilterHexCell; when the filter changes anything, the edit is
    // refilled and the cursor is put at the end.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString filtered = QString::fromStdString(FilterHexCell(text.toStdString()));
        if (filtered != text) {
            edit_->setText(filtered);
            edit_->setCursorPosition(static_cast<int>(filtered.size()));
        }
    });
    edit_->installEventFilter(this);
    edit_->show();
    edit_->setFocus();
}

void CUIDListCtrl::EndEdit() {
    if (!edit_) return;
    QLineEdit* edit = edit_;
    // edit_ is cleared first, so a focus-out raised while the edit is being hidden re-enters
    // EndEdit and returns at once.
    edit_ = nullptr;
    edit->removeEventFilter(this);
    if (row_ < rowCount() && column_ < columnCount()) {
        QTableWidgetItem* cell = item(row_, column_);
        if (cell == nullptr) {
            cell = new QTableWidgetItem;
            setItem(row_, column_, cell);
        }
        cell->setText(edit->text());
    }
    edit->hide();
    // deleteLater is used because EndEdit can run from inside the edit's own focus-out event.
    edit->deleteLater();
    row_ = column_ = -1;
}

void CUIDListCtrl::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid()) {
        BeginEdit(index.row(), index.column());
        return;
    }
    QTableWidget::mousePressEvent(e);
}

void CUIDListCtrl::scrollContentsBy(int dx, int dy) {
    // The edit sits at a fixed place in the viewport, so a vertical scroll closes it rather than
    // leave it over another row.
    if (dy != 0) EndEdit();
    QTableWidget::scrollContentsBy(dx, dy);
}

bool CUIDListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut) EndEdit();
    return QTableWidget::eventFilter(watched, event);
}

}  // namespace qk
