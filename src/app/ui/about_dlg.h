// The about box: "About " + Name, the name with its version and the program's icon.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QIcon;
class QLabel;

namespace qk {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    CAboutDlg(const std::string& name, const std::string& version, uint16_t langId,
              QWidget* parent = nullptr);

    QLabel* VersionText() const { return version_; }

private:
    QLabel* version_;
};

// The program's icon (window, about box).
QIcon ProgramIcon();

}  // namespace qk
