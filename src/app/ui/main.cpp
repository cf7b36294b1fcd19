// qk-programmer: the desktop program.
#include <QApplication>
#include <QMessageBox>

#include <string>

#include "app/ui/programmer_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qk-programmer"));
    QApplication::setDesktopFileName(QStringLiteral("qk-programmer"));
    qk::CProgrammerApp app;
    std::string message;
    if (!app.InitInstance(QApplication::arguments(), message)) {
        QMessageBox::critical(nullptr, QStringLiteral("QK-Programmer"),
                              QString::fromStdString(message));
        return 1;
    }
    return app.Run();
}
