#pragma once

// What the main-window tests share: profile files, a started window over the shipped data and a
// simulated bench, and a way past the modal dialog a code load opens.

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTimer>

#include <fstream>
#include <memory>
#include <string>

#include "app/ui/programmer_dlg.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace qk::test {

inline void WriteFile(const QString& path, const std::string& text) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

// A started, shown window over the program's shipped data whose instruments are `simulator`'s.
// The profile written at `profile` sets the language and the instrument kind (0 EMUL, 1 WR).
inline std::unique_ptr<CProgrammerDlg> OpenWindow(const std::shared_ptr<CSimulator>& simulator,
                                                  const QString& profile, int langId, int device) {
    WriteFile(profile, "[Settings]\r\nLANGID=" + std::to_string(langId) +
                           "\r\nDevice=" + std::to_string(device) + "\r\n");
    CCoreOptions options;
    options.programFolder = BinDir();
    options.profileFile = profile.toStdString();
    options.transport = std::make_shared<SimTransport>(simulator);
    options.wait = [](uint32_t) {};
    auto window = std::make_unique<CProgrammerDlg>(options, simulator);
    window->Start();
    window->show();
    return window;
}

// Accepts the next modal dialog (the region chooser of a code load) opened within 2 s.
inline void AcceptNextModal() {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr && ++*ticks < 200) return;
        timer->stop();
        timer->deleteLater();
        if (modal != nullptr) modal->accept();
    });
    timer->start();
}

}  // namespace qk::test
