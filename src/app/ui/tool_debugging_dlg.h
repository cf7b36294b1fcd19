// "Tool Debugging" (Service Mode): the pin and power choices of the programmer's test bench.
// The dialog only shows the choices; "send" has no action.
#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;

namespace qk {

class CToolDebuggingDlg : public QDialog {
    Q_OBJECT

public:
    explicit CToolDebuggingDlg(uint16_t langId, QWidget* parent = nullptr);

    QComboBox* PinCombo() const { return pin_; }
    QComboBox* PowerCombo() const { return power_; }

private:
    QComboBox* pin_;
    QComboBox* power_;
};

}  // namespace qk
