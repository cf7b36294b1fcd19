// Help -> View Help: the user manual (Markdown kept in Doc/ beside the program) in a window of
// its own, beside the main window.
#pragma once

#include <QDialog>

#include <cstdint>
#include <filesystem>

class QTextBrowser;

namespace qk {

class CHelpDlg : public QDialog {
    Q_OBJECT

public:
    // `manual` must be readable; the window shows it as Markdown.
    CHelpDlg(const std::filesystem::path& manual, uint16_t langId, QWidget* parent = nullptr);

    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace qk
