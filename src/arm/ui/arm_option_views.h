// The views of the ARM option pages: the named option controls with their write-protect list
// (used by the chip-setting page of model 0 and by the option-byte dialog), the generic option
// rows, and the option-byte dialog itself.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "arm/arm_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace qk {

// "Flash sectors protection": a check list over a CArmProtectList, written at each click, with
// "Select all" and "Unselect all".
class CArmProtectListView : public QWidget {
    Q_OBJECT

public:
    CArmProtectListView(CArmProtectList& list, uint16_t langId, QWidget* parent = nullptr);
    QTableWidget* Table() const { return table_; }
    QPushButton* SelectAllButton() const { return selectAll_; }
    QPushButton* UnselectAllButton() const { return unselectAll_; }

private:
    void Fill();
    void OnChanged(QTableWidgetItem* item);

    CArmProtectList& list_;
    QTableWidget* table_;
    QPushButton* selectAll_;
    QPushButton* unselectAll_;
    bool filling_ = false;
};

// The 43 named option controls, each enabled by its `optionEnable` byte, and the protection
// list.
class CArmNamedOptionView : public QWidget {
    Q_OBJECT

public:
    CArmNamedOptionView(CArmNamedOptionPage& page, uint16_t langId, QWidget* parent = nullptr);
    // Writes the controls into the page.
    void Collect();
    // The control of option i: a QComboBox (read protection), QCheckBox or QLineEdit.
    QWidget* OptionControl(size_t index) const { return controls_[index]; }
    CArmProtectListView* Protection() const { return protect_; }

private:
    CArmNamedOptionPage& page_;
    std::vector<QWidget*> controls_;
    CArmProtectListView* protect_;
};

// The "OPTION" list of the generic models: number, "OPTION_ITEM", and an "OPTION_VALUE"
// drop-down per row.
class CArmOptionRowsView : public QWidget {
    Q_OBJECT

public:
    CArmOptionRowsView(std::vector<ArmOptionRow>& rows, QWidget* parent = nullptr);
    void Collect();
    QTableWidget* Table() const { return table_; }
    QComboBox* Box(size_t row) const { return boxes_[row]; }

private:
    std::vector<ArmOptionRow>& rows_;
    QTableWidget* table_;
    std::vector<QComboBox*> boxes_;
};

// The option-byte dialog (137): the option bytes read from the chip, edited like the named
// option page; OK stores them for writing.
class COptionByteDlg : public QDialog {
    Q_OBJECT

public:
    COptionByteDlg(CArmOptionByteSheet& sheet, uint16_t langId, QWidget* parent = nullptr);
    CArmNamedOptionView* View() const { return view_; }
    void accept() override;

    // How a refused field's message reaches the user; a message box by default.
    std::function<void(const QString& text)> showMessage;

private:
    CArmOptionByteSheet& sheet_;
    CArmNamedOptionView* view_;
};

}  // namespace qk
