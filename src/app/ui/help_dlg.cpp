/*
 * Opens the manual file and shows it as Markdown in a text browser that fills the window. External
 * links open outside the program. If the file cannot be opened, the window stays empty and no
 * error is shown.
 */
#include "app/ui/help_dlg.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/strings.h"

namespace qk {
namespace {

constexpr TextPair kCaption{"QK-Programmer Manual", "QK-Programmer 使用手册"};

}  // namespace

CHelpDlg::CHelpDlg(const std::filesystem::path& manual, uint16_t langId, QWidget* parent)
    : QDialog(parent), browser_(new QTextBrowser(this)) {
    setWindowTitle(QString::fromUtf8(Pick(kCaption, langId)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    const QString path = QString::fromStdString(manual.string());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Links between the manual's own sections resolve against its folder.
        browser_->setSearchPaths({QString::fromStdString(manual.parent_path().string())});
        browser_->setMarkdown(QString::fromUtf8(file.readAll()));
    }
    // This is set whether or not the manual loaded.
    browser_->setOpenExternalLinks(true);
    resize(760, 640);
}

}  // namespace qk
