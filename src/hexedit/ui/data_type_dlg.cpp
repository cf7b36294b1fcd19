/*
 * Builds and runs a modal dialog asking whether loaded data is code or EEPROM, with the code
 * option checked at the start. Ask constructs the dialog, runs exec and then reads Choice. choice_
 * is set only in accept and reject: OK maps the checked radio button to a data type, while Cancel
 * or closing the window leaves kDataTypeCancelled.
 */
#include "hexedit/ui/data_type_dlg.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qk {

namespace {

// Uses the view's explicit length, so the text need not be zero-terminated.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CDataTypeDlg::CDataTypeDlg(int langId, QWidget* parent) : QDialog(parent) {
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 10));
    const QString caption = Text(DataTypeCaption(langId));
    setWindowTitle(caption);

    auto* group = new QGroupBox(caption, this);
    code_ = new QRadioButton(Text(kDataTypeCodeText), group);
    eeprom_ = new QRadioButton(Text(kDataTypeEepromText), group);
    code_->setChecked(true);
    auto* radios = new QVBoxLayout(group);
    radios->addWidget(code_);
    radios->addWidget(eeprom_);

    auto* ok = new QPushButton(Text(kDialogOkText), this);
    auto* cancel = new QPushButton(Text(kDialogCancelText), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDataTypeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDataTypeDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

int CDataTypeDlg::Ask(int langId, QWidget* parent) {
    CDataTypeDlg dialog(langId, parent);
    dialog.exec();
    return dialog.Choice();
}

void CDataTypeDlg::accept() {
    // Only the EEPROM button is tested; any other state counts as code.
    choice_ = eeprom_->isChecked() ? kDataTypeEeprom : kDataTypeCode;
    QDialog::accept();
}

void CDataTypeDlg::reject() {
    // Cancel answers "no choice" whichever button is checked.
    choice_ = kDataTypeCancelled;
    QDialog::reject();
}

}  // namespace qk
