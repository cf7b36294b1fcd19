#pragma once

#include <QDialog>

#include "hexedit/edit_data.h"

class QRadioButton;

namespace qk {

// "Type selection": does the code file being loaded hold CODE or EEPROM data?
class CDataTypeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CDataTypeDlg(int langId, QWidget* parent = nullptr);

    // Runs the dialog; kDataTypeCode, kDataTypeEeprom or kDataTypeCancelled.
    static int Ask(int langId, QWidget* parent = nullptr);

    // kDataTypeCancelled until OK is pressed.
    int Choice() const { return choice_; }

    QRadioButton* CodeButton() const { return code_; }
    QRadioButton* EepromButton() const { return eeprom_; }

    void accept() override;
    void reject() override;

private:
    QRadioButton* code_;
    QRadioButton* eeprom_;
    int choice_ = kDataTypeCancelled;
};

}  // namespace qk
