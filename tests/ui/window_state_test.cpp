// The main window shows what is loaded: the chip of an opened project, a title that names the
// loaded file, a result that belongs to the last load, and File commands that wait for a worker.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <fstream>
#include <memory>

#include "app/families.h"
#include "app/strings.h"
#include "app/ui/color_static.h"
#include "app/ui/help_dlg.h"
#include "app/ui/memory_display.h"
#include "app/ui/programmer_dlg.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "window_bench.h"

using namespace qk;
using qk::test::AcceptNextModal;
using qk::test::WriteFile;

namespace {

// Every window title starts with this prefix; titleNamesWhatIsLoaded checks for it once the title
// no longer names a file.
constexpr const char* kTitle = "QK-Programmer V";

}  // namespace

// All windows share one temporary home, and initTestCase points HOME and XDG_CONFIG_HOME at it.
// Each test builds its own windows through MakeWindow.
class WindowStateTest : public QObject {
    Q_OBJECT

private:
    // Holds every profile, project and code file the tests write, and is deleted along with the
    // test object.
    QTemporaryDir home_;
    // Each MakeWindow call replaces it, so it keeps only the latest window's simulator alive.
    std::shared_ptr<CSimulator> simulator_;
    // Advances with every file name built from home_, so names never repeat. For example, the
    // first SavedProject call writes profile-0.ini for its window and then project-1.qkf.
    int counter_ = 0;

    // An English window over the shipped data and a simulated EMUL and WR with every family.
    std::unique_ptr<CProgrammerDlg> MakeWindow(const std::string& chip, int langId = 1033) {
        // Each window gets a fresh default simulator. The family handler installer is added before
        // test::OpenWindow receives the simulator.
        simulator_ = CSimulator::MakeDefault();
        simulator_->AddHandlerInstaller(InstallFamilyHandlers);
        // Each window gets its own numbered profile file, so windows read and write separate
        // profiles.
        auto window = test::OpenWindow(
            simulator_, home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)), langId,
            0);
        // SelectChip runs only when the opened window reports a different chip, so a window
        // already on chip is left as it is.
        if (window->Core().chipModel() != chip) window->Core().SelectChip(chip);
        return window;
    }

    // A project of `chip` saved by the program itself.
    QString SavedProject(const std::string& chip, const QString& extension) {
        // The saving window is destroyed on return, so the project exists on disk before the
        // caller builds the window under test.
        auto window = MakeWindow(chip);
        const QString path =
            home_.filePath(QStringLiteral("project-%1.%2").arg(counter_++).arg(extension));
        // An empty path signals a failed save; every caller checks for it with QVERIFY.
        if (!window->Core().SaveFile(path.toStdString())) return {};
        return path;
    }

    // Four code bytes at address 0.
    QString HexFile() {
        // Each call writes a new file, so no test loads a code file another test already loaded.
        const QString path = home_.filePath(QStringLiteral("code-%1.hex").arg(counter_++));
        WriteFile(path, ":0400000001020304F2\r\n:00000001FF\r\n");
        return path;
    }

    static QString Title(CProgrammerDlg& window) { return window.windowTitle(); }

private slots:
    // Runs once before any test. The environment is redirected before any window exists, so
    // settings paths taken from these variables fall under home_. Families are registered once for
    // all windows.
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        RegisterBuiltInFamilies();
    }

    // After a project opens, everything that names the chip names the project's chip.
    void projectBringsItsChip_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("projectChip");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("pane");
        QTest::newRow("FLASH to FLASH") << "ZF101"
                                        << "ZF105"
                                        << "qkf"
                                        << "FLASH Program";
        QTest::newRow("ARM to FLASH") << "QK32F030"
                                      << "ZF105"
                                      << "qkf"
                                      << "FLASH Program";
        QTest::newRow("RISC-V to FLASH") << "QKV103"
                                         << "ZF102"
                                         << "qkf"
                                         << "FLASH Program";
        QTest::newRow("FLASH to ARM") << "ZF101"
                                      << "QK32F103"
                                      << "arx"
                                      << "ARM Program";
    }

    // Saves a project for projectChip, then opens it in a window set to another chip. The core,
    // burner, indicator, second status pane, profile MCU and title must then all name the project
    // and its chip.
    void projectBringsItsChip() {
        QFETCH(QString, from);
        QFETCH(QString, projectChip);
        QFETCH(QString, extension);
        QFETCH(QString, pane);
        const QString project = SavedProject(projectChip.toStdString(), extension);
        QVERIFY(!project.isEmpty());
        // The QCOMPARE after this line proves the window starts on from, so the later checks show
        // a change and not a leftover.
        auto window = MakeWindow(from.toStdString());
        QCOMPARE(QString::fromStdString(window->Core().chipModel()), from);
        QVERIFY(window->Core().OpenFile(project.toStdString()));

        CProgrammerCore& core = window->Core();
        QCOMPARE(QString::fromStdString(core.chipModel()), projectChip);
        QCOMPARE(QString::fromStdString(core.burner()->chipName), projectChip);
        // The family is looked up in the chip list rather than named, so the rows need no family
        // constants.
        QCOMPARE(core.burner()->family, core.chipList().FindChipFamily(projectChip.toStdString()));
        QCOMPARE(window->Indicator()->Text(), projectChip);
        QCOMPARE(window->StatusPane(1)->text(), pane);
        QCOMPARE(QString::fromStdString(core.profile().Mcu("")), projectChip);
        QVERIFY(Title(*window).endsWith(project));
    }

    // The option "Production Mode after loading a project file" decides the mode a FLASH
    // project opens in; Production Mode masks the display and turns Save and Settings off.
    void flashProjectFollowsProductionModeAfterLoad_data() {
        QTest::addColumn<bool>("productionAfterLoad");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // Saves a FLASH project in RnD mode, sets the load option to the row's value, and reopens the
    // project in the same window.
    void flashProjectFollowsProductionModeAfterLoad() {
        QFETCH(bool, productionAfterLoad);
        auto window = MakeWindow("ZF101");
        CProgrammerCore& core = window->Core();
        QVERIFY(core.ApplyBurnMode(kModeRnD));
        const QString project = home_.filePath(QStringLiteral("rnd-%1.qkf").arg(counter_++));
        QVERIFY(core.SaveFile(project.toStdString()));
        // The option only has a toggle, so it is flipped just when it differs from the wanted
        // value. Flipping it every time would invert an option that already has the wanted value.
        if (core.massModeAfterLoad() != productionAfterLoad) core.ToggleMassModeAfterLoad();

        QVERIFY(core.OpenFile(project.toStdString()));
        // The saved project is RnD, so only the option can produce kModeProduction here; with the
        // option off the mode stays kModeRnD.
        QCOMPARE(core.burner()->burnMode, productionAfterLoad ? kModeProduction : kModeRnD);
        QCOMPARE(window->MemoryDisplay()->Masked(), productionAfterLoad);
        QCOMPARE(window->Control(ctl::kSave)->isEnabled(), !productionAfterLoad);
        QCOMPARE(window->Control(ctl::kSettings)->isEnabled(), !productionAfterLoad);
    }

    // The title names the file that is loaded, and nothing once a chip change reset the code.
    void titleNamesWhatIsLoaded_data() {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the same chip again") << "ZF101";
        QTest::newRow("another chip") << "ZF102";
    }

    // Loads a hex file and then selects a chip. Whether it is the same chip again or a different
    // one, the file name must leave the title.
    void titleNamesWhatIsLoaded() {
        QFETCH(QString, chosen);
        auto window = MakeWindow("ZF101");
        const QString hex = HexFile();
        // Every code-file load in these tests is preceded by AcceptNextModal, unlike project
        // loads.
        AcceptNextModal();
        QVERIFY(window->Core().OpenFile(hex.toStdString()));
        // Two spaces separate the title text from the loaded path.
        QVERIFY(Title(*window).endsWith(QStringLiteral("  ") + hex));
        QVERIFY(window->Core().SelectChip(chosen.toStdString()));
        QVERIFY(Title(*window).startsWith(kTitle));
        // A failure prints the title, so the log shows what it still names.
        QVERIFY2(!Title(*window).contains(hex), qPrintable(Title(*window)));
    }

    // A refused load shows FAIL; the next load that succeeds shows the chip again.
    void newLoadClearsAnOldResult_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("project");
        QTest::newRow("ARM project") << "QK32F030"
                                     << "arx" << true;
        QTest::newRow("FLASH code file") << "ZF101"
                                         << "qkf" << false;
    }

    // One window fails to load a broken file, then loads a good project or hex file for the same
    // chip. The indicator must go from FAIL back to the chip name on the chip background.
    void newLoadClearsAnOldResult() {
        QFETCH(QString, chip);
        QFETCH(QString, extension);
        QFETCH(bool, project);
        // The good file is made before the window under test, since SavedProject opens and closes
        // a window of its own.
        const QString good = project ? SavedProject(chip.toStdString(), extension) : HexFile();
        QVERIFY(!good.isEmpty());
        auto window = MakeWindow(chip.toStdString());
        const QString broken =
            home_.filePath(QStringLiteral("broken-%1.%2").arg(counter_++).arg(extension));
        // The broken file is 100 repeats of one byte under the good file's extension, so the two
        // files differ in content, not in name.
        WriteFile(broken, std::string(100, '\x5A'));
        QVERIFY(!window->Core().OpenFile(broken.toStdString()));
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("FAIL"));

        if (!project) AcceptNextModal();
        QVERIFY(window->Core().OpenFile(good.toStdString()));
        QCOMPARE(window->Indicator()->Text(), chip);
        QCOMPARE(window->Indicator()->Background(), indicator::kChip);
    }

    // After a PASS the bar is full and the log shows its last line, for every family.
    void passEndsWithAFullBarAndTheLastLogLine_data() {
        QTest::addColumn<QString>("chip");
        QTest::newRow("FLASH") << "ZF101";
        QTest::newRow("OTP") << "ZO101";
        QTest::newRow("MTP") << "ZA102";
    }

    // Fills the log, presses Program and waits for the worker to end. It then checks for PASS, a
    // full progress bar, and that the log's last line lies inside the visible viewport.
    void passEndsWithAFullBarAndTheLastLogLine() {
        QFETCH(QString, chip);
        auto window = MakeWindow(chip.toStdString());
        QCOMPARE(QString::fromStdString(window->Core().chipModel()), chip);
        // Forty lines are logged before the run, so the log already holds more than the run's own
        // output when its end is checked.
        for (int i = 0; i < 40; ++i) window->LogText(true, "a line that fills the log");
        QTest::mouseClick(window->Control(ctl::kProgram), Qt::LeftButton);
        // QTRY_ processes events between polls, for up to 30 seconds; the window only learns the
        // worker finished through those events.
        QTRY_VERIFY_WITH_TIMEOUT(!window->Core().running(), 30000);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("PASS"));
        QProgressBar* bar = window->Progress();
        // With a zero-width range, value equal to maximum would hold trivially, so a real range is
        // required first.
        QVERIFY(bar->maximum() > bar->minimum());
        QCOMPARE(bar->value(), bar->maximum());

        QPlainTextEdit* log = window->LogView();
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        // cursorRect gives the end cursor's rectangle in viewport coordinates. The check passes
        // only if that rectangle lies between 0 and the viewport height.
        const QRect last = log->cursorRect(end);
        QVERIFY2(last.top() >= 0 && last.bottom() <= log->viewport()->height(),
                 qPrintable(
                     QStringLiteral("%1 of %2").arg(last.bottom()).arg(log->viewport()->height())));
    }

    // Help -> View Help shows the manual shipped beside the program, in the program's language.
    void viewHelpShowsTheManual_data() {
        QTest::addColumn<int>("langId");
        QTest::addColumn<QString>("heading");
        QTest::newRow("English") << 1033 << "A bench session";
        QTest::newRow("Chinese") << 2052 << "工作台烧录";
    }

    // Opens help in English (1033) or Chinese (2052). The browser must show that language's
    // heading and no Markdown heading marks.
    void viewHelpShowsTheManual() {
        QFETCH(int, langId);
        QFETCH(QString, heading);
        auto window = MakeWindow("ZF101", langId);
        window->MenuAction(menu::kViewHelp)->trigger();
        QVERIFY(window->HelpWindow() != nullptr);
        QVERIFY(window->HelpWindow()->isVisible());
        const QString text = window->HelpWindow()->Browser()->toPlainText();
        // On failure, the first 200 characters of the shown text are printed.
        QVERIFY2(text.contains(heading), qPrintable(text.left(200)));
        // Rendered, not shown as Markdown source.
        QVERIFY(!text.contains(QStringLiteral("## ")));
    }

    // While a worker runs, Open, Save and the menu commands wait; language and help stay.
    void fileCommandsWaitForTheWorker() {
        // Starts an auto-program run in RnD mode and checks buttons and menu items while it runs
        // and again after it ends.
        auto window = MakeWindow("ZF101");
        CProgrammerCore& core = window->Core();
        // RnD mode comes first so that Save is enabled before the run. Otherwise the later check
        // that the run disables Save would prove nothing.
        QVERIFY(core.ApplyBurnMode(kModeRnD));
        // Menu states are recomputed explicitly before each group of menu checks.
        window->UpdateMenuStates();
        QVERIFY(window->Control(ctl::kOpen)->isEnabled());
        QVERIFY(window->Control(ctl::kSave)->isEnabled());

        // The worker reaches the window only through this thread's event loop: until the test
        // lets it, the operation is still running.
        QVERIFY(core.StartOperation(op::kAutoProgram));
        // Checked right after StartOperation with no events processed, so starting the operation
        // must itself disable the buttons.
        QVERIFY(!window->Control(ctl::kOpen)->isEnabled());
        QVERIFY(!window->Control(ctl::kSave)->isEnabled());
        window->UpdateMenuStates();
        // A failing check prints the menu id.
        for (int id : {menu::kOpenFile, menu::kSaveFile, menu::kErase, menu::kRdMode,
                       menu::kEditCode, menu::kUpdateFirmware})
            QVERIFY2(!window->MenuAction(id)->isEnabled(), qPrintable(QString::number(id)));
        // Language, help and About stay usable during the run.
        for (int id : {menu::kEnglish, menu::kViewHelp, menu::kAbout})
            QVERIFY2(window->MenuAction(id)->isEnabled(), qPrintable(QString::number(id)));

        // The run must end in PASS, and everything disabled for it must be enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(!core.running(), 30000);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("PASS"));
        QVERIFY(window->Control(ctl::kOpen)->isEnabled());
        QVERIFY(window->Control(ctl::kSave)->isEnabled());
        window->UpdateMenuStates();
        for (int id : {menu::kOpenFile, menu::kSaveFile, menu::kErase, menu::kRdMode,
                       menu::kEditCode, menu::kUpdateFirmware})
            QVERIFY2(window->MenuAction(id)->isEnabled(), qPrintable(QString::number(id)));
    }
};

// Generates main, which creates the application and runs every private slot in order. The moc
// include supplies the Q_OBJECT code for this class, which is defined in a .cpp file.
QTEST_MAIN(WindowStateTest)
#include "window_state_test.moc"
