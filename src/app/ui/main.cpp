// qk-programmer: the desktop program.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/ui/programmer_app.h"

namespace {

// Answered before the toolkit starts, so they work without a display (the manual page is
// written from them at build time).
constexpr const char* kHelp =
    "Usage: qk-programmer [OPTIONS]\n"
    "\n"
    "QK-Programmer desktop program: erase, blank check, program, verify and read FLASH, OTP,\n"
    "MTP, ARM and RISC-V microcontrollers through the WR production programmer and the EMUL\n"
    "emulator probe, download burn projects for offline production and update the instruments'\n"
    "firmware. The command-line tool for production lines is qkprog.\n"
    "\n"
    "Options:\n"
    "  -h, --help              Print this help and exit\n"
    "  --version               Print the version and exit\n"
    "  --simulate[=STATEFILE]  Attach the simulated WR programmer and EMUL probe instead of USB\n"
    "                          instruments; STATEFILE keeps their storage, counters and\n"
    "                          programmed chips between runs\n"
    "  --sim-instruments N     Simulated instruments of each kind (default 1); with several,\n"
    "                          \"Program All Instruments...\" in the Operate menu programs them\n"
    "                          all at once\n"
    "\n"
    "Environment:\n"
    "  QK_SIMULATE=1|STATEFILE  The same as --simulate\n"
    "  QK_SIM_INSTRUMENTS=N     The same as --sim-instruments\n"
    "  QK_SIM_FAULT=KIND@N[#K],...  Faults of the simulated instruments: report N (counted\n"
    "                           from 1 in this run) of every instrument, or of the K-th of\n"
    "                           each kind, gets no answer from then on (silent), unplugs it\n"
    "                           (unplug), answers failure (status) or has a byte inverted\n"
    "                           (corrupt); e.g. QK_SIM_FAULT=unplug@40\n"
    "  QK_SIM_TRACE=FILE        Append every report of the simulated instruments to FILE\n"
    "                           (time, instrument, > received or < sent, bytes in hex)\n"
    "  XDG_CONFIG_HOME          The per-user profile (language, instrument kind, last chip,\n"
    "                           mode options) is $XDG_CONFIG_HOME/NOVASEMI/qk-programmer.ini\n"
    "  QK_RECORD=FILE|URL       The production record's store: a SQLite file or a\n"
    "                           postgresql:// URL (overrides setting.ini [RECORD] Store)\n"
    "  XDG_DATA_HOME            The default production record is\n"
    "                           $XDG_DATA_HOME/qk-programmer/record.sqlite\n"
    "\n"
    "Files:\n"
    "  The chip catalogue and descriptions (DEV/), the instruments' firmware images\n"
    "  (Firmware/) and the documents (Doc/, PIN/) lie beside the program.\n";

}  // namespace

// All arguments are scanned for "--help"/"-h" and "--version" before any Qt object exists, and the
// first one found wins. For example, "--version --help" prints only the version. Any other
// argument is left for `QApplication` and `InitInstance`.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // `fputs` writes the text as it stands, with no added newline and no format
            // processing.
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // `QK_VERSION` must be a string literal supplied by the build; it is joined to the
            // prefix at compile time, giving one line such as "qk-programmer <version>".
            std::puts("qk-programmer " QK_VERSION);
            return 0;
        }
    }
    // `QApplication` keeps a reference to `argc`, which therefore must outlive it; both live until
    // `main` returns.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qk-programmer"));
    // The desktop file name lets a desktop environment match the program's windows to its launcher
    // entry of the same name.
    QApplication::setDesktopFileName(QStringLiteral("qk-programmer"));
    qk::CProgrammerApp app;
    std::string message;
    // On failure `InitInstance` fills `message`, which is shown in a critical box with no parent
    // window before the program exits with status 1. The start-up arguments come from
    // `QApplication::arguments()` as a QString list.
    if (!app.InitInstance(QApplication::arguments(), message)) {
        QMessageBox::critical(nullptr, QStringLiteral("QK-Programmer"),
                              QString::fromStdString(message));
        return 1;
    }
    // `Run`'s return value becomes the process exit status.
    return app.Run();
}
