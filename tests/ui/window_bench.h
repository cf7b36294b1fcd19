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
#include <vector>

#include "app/ui/programmer_dlg.h"
#include "formats/hex_file.h"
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

// Accepts every modal dialog (region chooser, data-type choice) that opens while it lives.
class CModalAcceptor {
public:
    CModalAcceptor() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modal->accept();
            }
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
};

// 256 bytes whose words suit every family, 14-bit OTP words too: even bytes climb by 7 from
// 0x11, odd bytes by 3 from 0x05 within 0x00-0x3F.
inline std::vector<uint8_t> SampleCode() {
    std::vector<uint8_t> code(256);
    for (size_t i = 0; i < code.size(); ++i) {
        code[i] = static_cast<uint8_t>(i % 2 == 0 ? i * 7 + 0x11 : (i * 3 + 5) & 0x3F);
    }
    return code;
}

// Selects `chip` in the window, confirms its chip settings where the family asks for that
// before code loads (ARM, RISC-V), and opens SampleCode() written as Intel HEX at `address`
// into `path`, accepting the dialogs of the load. False when a step fails.
inline bool LoadSampleCode(CProgrammerDlg& window, const std::string& chip, uint32_t address,
                           const QString& path) {
    CProgrammerCore& core = window.Core();
    if (core.chipModel() != chip && !core.SelectChip(chip)) return false;
    const CFamilyHooks& hooks = core.Hooks(core.burner()->family);
    if (hooks.ConfirmOptions) hooks.ConfirmOptions(*core.burner());
    const std::vector<uint8_t> code = SampleCode();
    std::string error;
    if (!WriteHexAt(code.data(), static_cast<uint32_t>(code.size()), address, path.toStdString(),
                    error)) {
        return false;
    }
    CModalAcceptor acceptor;
    return core.OpenFile(path.toStdString());
}

}  // namespace qk::test
