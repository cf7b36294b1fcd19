/*
 * Builds the about box from the program's name and version, with each text picked from an
 * English/Chinese pair by `langId`. The 48-pixel icon sits beside a label reading "<name>
 * V<version>", and a single OK button closes the dialog through `accept()`.
 */
#include "app/ui/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "burner/burner_texts.h"

namespace qk {
namespace {
constexpr TextPair kAbout{"About ", "关于 "};
constexpr TextPair kOk{"OK", "确定"};
constexpr int kIconSize = 48;
}  // namespace

// The ":/" prefix makes Qt look the image up in the program's compiled-in resources, so no file
// beside the program is read.
QIcon ProgramIcon() { return QIcon(QStringLiteral(":/qk/qk-programmer.png")); }

CAboutDlg::CAboutDlg(const std::string& name, const std::string& version, uint16_t langId,
                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(Pick(kAbout, langId)) + QString::fromStdString(name));
    auto* icon = new QLabel(this);
    // The object name lets code that holds the dialog find this label with `findChild`.
    icon->setObjectName(QStringLiteral("1252"));
    icon->setPixmap(ProgramIcon().pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);
    version_ = new QLabel(QString::fromStdString(name + " V" + version), this);
    version_->setObjectName(QStringLiteral("1193"));
    auto* buttons = new QDialogButtonBox(this);
    // `addButton` returns the new push button; making it the default lets Enter press OK.
    buttons->addButton(QString::fromUtf8(Pick(kOk, langId)), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    // Stretch factor 1 gives the version label all the spare width, while the icon keeps its fixed
    // 48×48 size.
    row->addWidget(version_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setMinimumWidth(300);
}

}  // namespace qk
