// The "Program extern QSPI flash" dialog: a thin window over CArmExternFlashDialog.
#pragma once

#include <QDialog>

#include "arm/arm_extern_dialog.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qk {

class CArmExternFlashDlg : public QDialog {
    Q_OBJECT

public:
    CArmExternFlashDlg(CArmExternFlashDialog& dialog, QWidget* parent = nullptr);

    // The browse result, as if the file had been chosen in the open-file dialog.
    void ChooseFile(const QString& path);
    // Start closes the dialog accepted once a file is loaded; the caller writes it.
    void OnStart();
    // The open-file dialog's filter in Qt's form.
    static QString QtFilter(const std::string& filter);

private:
    void OnBrowse();
    void Show();

    CArmExternFlashDialog& dialog_;
    QLineEdit* path_;
    QPushButton* browse_;
    QPushButton* start_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QLabel* status_;
};

// Registers the dialog as the ARM family's view of dialog 241.
void RegisterArmExternFlashView();

}  // namespace qk
