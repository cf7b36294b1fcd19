/*
 * Shows the option words of a decoded service record, read only. The description file named in the
 * record is loaded into an option model together with the words read, and a non-editable option
 * list displays it. A package the model could not match is warned about once, when the view first
 * appears.
 */
#include "otp/ui/option_show_read.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include "burner/burner_texts.h"
#include "formats/ini_file.h"
#include "otp/otp_texts.h"
#include "otp/ui/otp_set_burner.h"

namespace qk {

COptionShowRead::COptionShowRead(const OtpServiceRecord& record, uint16_t langId, QWidget* parent)
    : QDialog(parent), langId_(langId) {
    setObjectName(QStringLiteral("232"));
    setWindowTitle(QStringLiteral("OPTION"));
    setAttribute(Qt::WA_DeleteOnClose);
    CIniFile ini(record.descriptionPath);
    model_.Load(ini, kOptionBase, record.options, record.openShort);
    warnPackage_ = model_.unknownPackage;
    list_ = new COtpOptionList(model_, langId, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    showMessage = [this](const QString& text, const QString& caption) {
        QMessageBox::warning(this, caption, text);
    };
    resize(460, 360);
}

void COptionShowRead::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!warnPackage_) return;
    // Cleared before the message so the warning comes only on the first show.
    warnPackage_ = false;
    showMessage(QString::fromUtf8(Pick(otext::kUnknownPackage, langId_)),
                QString::fromUtf8(Pick(otext::kWarning, langId_)));
}

}  // namespace qk
