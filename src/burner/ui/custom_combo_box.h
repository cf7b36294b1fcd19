// A combo box whose items are drawn by the program: a selected or focused item in the system's
// highlight colours, the others in the control's own colours.
#pragma once

#include <QComboBox>

namespace qk {

class CCustomComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CCustomComboBox(QWidget* parent = nullptr);
};

}  // namespace qk
