/*
 * Reads the simulation options from the arguments first and the environment second, and runs the
 * program's lifetime around one main window. InitInstance registers the families and views, picks
 * the simulated bench or the HID transport, builds the window, installs Qt's translations for the
 * profile's language and starts the window. Run shows the window, runs the event loop and then
 * calls Close. Close does its work only once. It reads the window's restart request before
 * destroying the window, saves the bench to its state file, and only then starts the next
 * instance.
 */
#include "app/ui/programmer_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>

#include "app/families.h"
#include "app/ui/about_dlg.h"
#include "app/ui/family_views_setup.h"
#include "app/ui/programmer_dlg.h"
#include "burner/hid_transport.h"
#include "formats/program_folder.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk {

bool InstallQtTranslations(uint16_t langId) {
    if (langId != kLangChinese) return false;
    // The translator is parented to the application object, so it lives as long as the
    // application; it is deleted here only when loading fails.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Qt's own dialogs (file dialog, standard buttons) speak the program's language.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

std::optional<std::string> SimulateOption(const QStringList& arguments, const char* environment) {
    for (const QString& argument : arguments) {
        // The first matching argument wins; a plain "--simulate" and an empty "--simulate=" both
        // mean "1".
        if (argument == QLatin1String("--simulate")) return std::string("1");
        if (argument.startsWith(QLatin1String("--simulate="))) {
            // 11 is the length of "--simulate=".
            const std::string value = argument.mid(11).toStdString();
            return value.empty() ? std::string("1") : value;
        }
    }
    // The environment counts only when no argument matched; an empty variable counts as unset.
    if (environment != nullptr && *environment != '\0') return std::string(environment);
    return std::nullopt;
}

bool SimInstrumentsOption(const QStringList& arguments, const char* environment, size_t& count,
                          std::string& message) {
    const QString option = QStringLiteral("--sim-instruments");
    QString text;
    bool given = false;
    // The loop does not stop at a match, so the last occurrence wins; "--sim-instruments" as the
    // final argument, with no value after it, is ignored.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == option && i + 1 < arguments.size()) {
            text = arguments[i + 1];
            given = true;
        } else if (arguments[i].startsWith(option + QLatin1Char('='))) {
            text = arguments[i].mid(option.size() + 1);
            given = true;
        }
    }
    if (!given && environment != nullptr && *environment != '\0') {
        text = QString::fromUtf8(environment);
        given = true;
    }
    // count is 1 on every path unless a valid value replaces it at the end.
    count = 1;
    if (!given) return true;
    bool number = false;
    const uint value = text.toUInt(&number);
    // toUInt rejects empty, signed and non-numeric text; "0" fails the range check, and "3" gives
    // count 3.
    if (!number || value < 1 || value > kMaxSimInstrumentsPerKind) {
        message = "--sim-instruments (QK_SIM_INSTRUMENTS) must be a number from 1 to " +
                  std::to_string(kMaxSimInstrumentsPerKind) + ", not \"" + text.toStdString() +
                  "\"";
        return false;
    }
    count = value;
    return true;
}

CProgrammerApp::CProgrammerApp()
    : starter_([] {
          // mid(1) drops the program path; the new process is detached and outlives this one.
          QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                  QCoreApplication::arguments().mid(1));
      }) {}

CProgrammerApp::~CProgrammerApp() { Close(); }

void CProgrammerApp::Close() {
    if (closed_) return;
    closed_ = true;
    // The restart request is read while the window still exists, because it is destroyed on the
    // next line.
    const bool restart = window_ && window_->Restart();
    window_.reset();
    if (simulator_ && !stateFile_.empty()) {
        std::string message;
        // A failed save is not reported; its message is dropped.
        simulator_->SaveState(stateFile_, message);
    }
    // The new language takes effect in a new instance with the same arguments.
    if (restart && starter_) starter_();
}

bool CProgrammerApp::InitInstance(const QStringList& arguments, std::string& message) {
    RegisterBuiltInFamilies();
    RegisterBuiltInViews();

    CCoreOptions options;
    options.programFolder = ProgramFolder();
    options.recorder =
        std::make_shared<CRecordWriter>(LoadRecordSettings(ProgramFolder() / "DEV", "", ""));
    const std::optional<std::string> simulate =
        SimulateOption(arguments.mid(1), std::getenv("QK_SIMULATE"));
    if (simulate) {
        CSimBenchOptions bench;
        // Either reader failing leaves message set and returns before any window or simulator
        // exists.
        if (!SimInstrumentsOption(arguments.mid(1), std::getenv("QK_SIM_INSTRUMENTS"),
                                  bench.perKind, message) ||
            !SimFaultsFromEnvironment(bench, message)) {
            return false;
        }
        simulator_ = MakeSimulatorFromOption(*simulate, {InstallFamilyHandlers}, message, bench);
        if (!simulator_) return false;
        // Any value other than "1" is the state file that Close saves the bench to.
        if (*simulate != "1") stateFile_ = *simulate;
        options.transport = std::make_shared<SimTransport>(simulator_);
    } else {
        options.transport = std::make_shared<HidapiTransport>();
    }
    QApplication::setWindowIcon(ProgramIcon());
    window_ = std::make_unique<CProgrammerDlg>(std::move(options), simulator_);
    // The language comes from the window's profile, so the translations can be installed only
    // after the window is built; they cover Qt's own dialogs, not the texts chosen by Tr.
    InstallQtTranslations(window_->LangId());
    window_->Start();
    return true;
}

int CProgrammerApp::Run() {
    window_->show();
    const int code = QApplication::exec();
    // The destructor also calls Close; closed_ makes that second call do nothing.
    Close();
    return code;
}

}  // namespace qk
