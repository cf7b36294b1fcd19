// "Select the chip model": the catalogue as a tree of families, series and models. OK (or a
// double click) on a model closes with that model; on a family or series it asks for a model.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "app/chip_list.h"

class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;

namespace qk {

class CMcuDlg : public QDialog {
    Q_OBJECT

public:
    CMcuDlg(const std::string& currentModel, CChipList chipList, uint16_t langId,
            QWidget* parent = nullptr);

    // The chosen model after OK.
    const std::string& Result() const { return result_; }

    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* Edit() const { return edit_; }

    void accept() override;

private:
    void OnSelectionChanged();
    void OnDoubleClicked(QTreeWidgetItem* item);

    CChipList chipList_;
    uint16_t langId_;
    QTreeWidget* tree_;
    QLineEdit* edit_;
    std::string result_;
};

}  // namespace qk
