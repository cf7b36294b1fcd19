/*
 * Shows a Qt window over a CArmExternFlashDialog model that holds the state: the title, button
 * texts, status, progress and enabled flags all come from the model. The constructor initializes
 * the model, builds the widgets and calls Show, which copies the model's status, progress and
 * button states into the widgets. Browse converts the model's file filter to Qt's form, loads the
 * chosen file into the model and refreshes. Start only closes the window as accepted, and the
 * registered view reports that result to its caller. No widget state is read back into the model.
 */
#include "arm/ui/arm_extern_flash_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include "burner/burner.h"
#include "burner/ui/family_views.h"

namespace qk {

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

CArmExternFlashDlg::CArmExternFlashDlg(CArmExternFlashDialog& dialog, QWidget* parent)
    : QDialog(parent), dialog_(dialog) {
    // The model is initialized before Title, StartText, CancelText and the first Show read from
    // it.
    dialog_.OnInitDialog();
    setWindowTitle(Q(dialog_.Title()));
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("1248"));
    path_->setReadOnly(true);
    browse_ = new QPushButton(QStringLiteral("..."), this);
    browse_->setObjectName(QStringLiteral("1249"));
    start_ = new QPushButton(Q(dialog_.StartText()), this);
    start_->setObjectName(QStringLiteral("1250"));
    cancel_ = new QPushButton(Q(dialog_.CancelText()), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("1251"));
    progress_->setRange(0, 100);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("1252"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(path_, 0, 0, 1, 2);
    layout->addWidget(browse_, 0, 2);
    layout->addWidget(progress_, 1, 0, 1, 3);
    layout->addWidget(status_, 2, 0, 1, 3);
    layout->addWidget(start_, 3, 1);
    layout->addWidget(cancel_, 3, 2);
    connect(browse_, &QPushButton::clicked, this, &CArmExternFlashDlg::OnBrowse);
    connect(start_, &QPushButton::clicked, this, &CArmExternFlashDlg::OnStart);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Makes the first copy of status, progress and the enabled state of Start and Cancel from the
    // freshly initialized model.
    Show();
    resize(460, 150);
}

QString CArmExternFlashDlg::QtFilter(const std::string& filter) {
    // "Name|patterns|Name|patterns||" -> "Name (p1 p2);;Name (p)"
    const QStringList parts = Q(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList out;
    // Parts are read as name/pattern pairs, so a trailing name with no patterns is dropped.
    // Because empty parts are skipped, "Hex|*.hex;*.bin||" splits into ["Hex", "*.hex;*.bin"] and
    // becomes "Hex (*.hex *.bin)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

void CArmExternFlashDlg::OnBrowse() {
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                      QtFilter(dialog_.FileFilter()));
    // A cancelled file dialog returns an empty path, and then nothing is loaded.
    if (!path.isEmpty()) ChooseFile(path);
}

void CArmExternFlashDlg::ChooseFile(const QString& path) {
    path_->setText(path);
    dialog_.LoadFile(path.toStdString());
    // Refreshes after the load so that Start follows the model's StartEnabled for the new file.
    Show();
}

void CArmExternFlashDlg::OnStart() {
    // The write belongs to the device worker, which runs it once the dialog is closed.
    if (dialog_.StartEnabled()) accept();
}

void CArmExternFlashDlg::Show() {
    status_->setText(Q(dialog_.Status()));
    progress_->setValue(dialog_.Progress());
    start_->setEnabled(dialog_.StartEnabled());
    cancel_->setEnabled(dialog_.CancelEnabled());
}

void RegisterArmExternFlashView() {
    CFamilyViews::RegisterSettingsView(
        kFamilyArm,
        [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
            // Returns false for any sheet that is not a CArmExternFlashSheet, and otherwise
            // whether the user accepted the modal dialog.
            auto* extern_ = dynamic_cast<CArmExternFlashSheet*>(&sheet);
            if (extern_ == nullptr) return false;
            CArmExternFlashDlg dlg(extern_->Dialog(), parent);
            return dlg.exec() == QDialog::Accepted;
        },
        CArmExternFlashSheet::kDialogId);
}

}  // namespace qk
