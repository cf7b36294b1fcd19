/*
 * Drives CProgrammerApp through InitInstance, given command-line lists, and through Close, with
 * the simulated bench and environment variables as the only outside inputs. initTestCase points
 * HOME and the XDG folders at a temporary directory and sets the program folder, so every later
 * InitInstance reads and writes there. SetInstanceStarter replaces what Close calls to begin a new
 * instance, which lets the tests count restarts and inspect the saved bench. QtTest runs the slots
 * in the order written, so the translation slot, which changes texts for the whole process, comes
 * last.
 */
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <mutex>
#include <string>

#include "app/ui/programmer_app.h"
#include "app/ui/programmer_dlg.h"
#include "formats/program_folder.h"
#include "sim/sim_families.h"
#include "sim/simulator.h"
#include "test_paths.h"

using namespace qk;

class ProgrammerAppTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the settings, data and bench state of every slot stay
    // inside it.
    QTemporaryDir home_;

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        // Removed so that a value set in the shell running the suite cannot reach InitInstance.
        qunsetenv("QK_RECORD");
        SetProgramFolder(qk::test::BinDir());
    }

    // The new instance of a language change must find the bench as this one leaves it.
    void languageRestartStartsAfterTheBenchIsSaved() {
        const QString state = home_.filePath(QStringLiteral("bench.state"));
        CProgrammerApp app;
        std::string message;
        QVERIFY2(
            app.InitInstance(
                {QStringLiteral("qk-programmer"), QStringLiteral("--simulate=") + state}, message),
            message.c_str());
        QVERIFY(app.Simulator() != nullptr);
        // Each instrument gets the marker firmware text V9.9.9. seen can contain it only if the
        // restarted instance read the state this one saved.
        for (CSimInstrument* instrument : app.Simulator()->Instruments())
            instrument->SetFirmwareText(instrument->KindText() + " V9.9.9");
        // Changing the language is what makes Close start a new instance;
        // noRestartWithoutALanguageChange checks the case without it.
        app.MainWindow()->Core().SetLanguage(2052);

        int starts = 0;
        std::string seen;
        // The hook rebuilds a simulator from the state file the way a new instance would. It
        // counts its runs and keeps the first instrument's firmware text.
        app.SetInstanceStarter([&] {
            ++starts;
            std::string error;
            auto restored =
                MakeSimulatorFromOption(state.toStdString(), {InstallFamilyHandlers}, error);
            if (restored && !restored->Instruments().empty())
                seen = restored->Instruments().front()->FirmwareText();
        });
        app.Close();
        // One start, with the marker in seen, shows that the bench was saved before the hook ran.
        QCOMPARE(starts, 1);
        QVERIFY2(seen.find("V9.9.9") != std::string::npos, seen.c_str());
        app.Close();  // once only
        QCOMPARE(starts, 1);
    }

    void noRestartWithoutALanguageChange() {
        CProgrammerApp app;
        std::string message;
        QVERIFY(app.InitInstance({QStringLiteral("qk-programmer"), QStringLiteral("--simulate")},
                                 message));
        int starts = 0;
        app.SetInstanceStarter([&] { ++starts; });
        app.Close();
        QCOMPARE(starts, 0);
    }

    // --sim-instruments (or QK_SIM_INSTRUMENTS) sizes the simulated bench; a bad value is
    // refused before any window opens.
    void simInstrumentsSizeTheBench_data() {
        // Each row gives the arguments after the program name, the QK_SIM_INSTRUMENTS value and
        // the expected instrument count. The count is twice the requested value, which defaults to
        // one: 3 gives 6, and the environment's 4 gives 8. With both set, --sim-instruments=2 wins
        // over 5 and gives 4.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("instruments");  // -1: refused
        const QString simulate = QStringLiteral("--simulate");
        QTest::newRow("default") << QStringList{simulate} << QByteArray() << 2;
        QTest::newRow("option") << QStringList{simulate, QStringLiteral("--sim-instruments"),
                                               QStringLiteral("3")}
                                << QByteArray() << 6;
        QTest::newRow("option with =")
            << QStringList{simulate, QStringLiteral("--sim-instruments=2")} << QByteArray("5") << 4;
        QTest::newRow("environment") << QStringList{simulate} << QByteArray("4") << 8;
        // Zero and a non-number are refused. The message names --sim-instruments even when the bad
        // value came from the environment.
        QTest::newRow("zero") << QStringList{simulate, QStringLiteral("--sim-instruments=0")}
                              << QByteArray() << -1;
        QTest::newRow("not a number") << QStringList{simulate} << QByteArray("four") << -1;
    }

    void simInstrumentsSizeTheBench() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(int, instruments);
        // Set before the app exists and removed right after InitInstance, so one row's value never
        // reaches the next row.
        qputenv("QK_SIM_INSTRUMENTS", environment);
        CProgrammerApp app;
        app.SetInstanceStarter([] {});
        std::string message;
        const bool started =
            app.InitInstance(QStringList{QStringLiteral("qk-programmer")} + arguments, message);
        qunsetenv("QK_SIM_INSTRUMENTS");
        if (instruments < 0) {
            QVERIFY(!started);
            QVERIFY2(message.find("--sim-instruments") != std::string::npos, message.c_str());
            return;
        }
        QVERIFY2(started, message.c_str());
        QCOMPARE(static_cast<int>(app.Simulator()->Instruments().size()), instruments);
    }

    // QK_SIM_FAULT and QK_SIM_TRACE reach the simulated instruments.
    void simFaultAndTraceFromTheEnvironment() {
        const QString trace = home_.filePath(QStringLiteral("trace.txt"));
        qputenv("QK_SIM_FAULT", "silent@1#1");
        qputenv("QK_SIM_TRACE", trace.toUtf8());
        CProgrammerApp app;
        app.SetInstanceStarter([] {});
        std::string message;
        const bool started = app.InitInstance(
            {QStringLiteral("qk-programmer"), QStringLiteral("--simulate")}, message);
        qunsetenv("QK_SIM_FAULT");
        qunsetenv("QK_SIM_TRACE");
        QVERIFY2(started, message.c_str());
        // A report whose bytes from index 1 hold Choice, with byte 0 left at 0.
        HidOutReport choice{};
        std::memcpy(&choice[1], "Choice", 6);
        {
            std::lock_guard lock(app.Simulator()->Mutex());
            CSimInstrument* wr = app.Simulator()->Instruments().front();
            // Replies queued during start-up are dropped first, so an empty reply queue after
            // Receive comes from the QK_SIM_FAULT plan. The simulator's mutex is held while the
            // instrument is driven directly.
            wr->DropReplies();
            QVERIFY(wr->Receive(choice));
            HidReport reply{};
            QVERIFY(!wr->TakeReply(reply));
        }
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The trace line shows instrument WR#1 receiving the report, from byte 0 through the zero
        // after Choice.
        QVERIFY(file.readAll().contains("WR#1 > 00 43 68 6F 69 63 65 00"));
    }

    // A malformed plan is refused before any window opens, naming the bad item.
    void badSimFaultIsRefused() {
        // The message must name the variable and quote unplug@0, the item that was refused.
        qputenv("QK_SIM_FAULT", "status@2,unplug@0");
        CProgrammerApp app;
        app.SetInstanceStarter([] {});
        std::string message;
        const bool started = app.InitInstance(
            {QStringLiteral("qk-programmer"), QStringLiteral("--simulate")}, message);
        qunsetenv("QK_SIM_FAULT");
        QVERIFY(!started);
        QVERIFY2(message.find("QK_SIM_FAULT") != std::string::npos &&
                     message.find("\"unplug@0\"") != std::string::npos,
                 message.c_str());
    }

    // Qt's own dialogs and buttons follow a Chinese program (this changes the process's texts:
    // it runs last).
    void qtTextsFollowAChineseProgram() {
        // InstallQtTranslations gives false for 1033 and true for 2052, after which Qt's own
        // Cancel text is Chinese.
        QVERIFY(!InstallQtTranslations(1033));
        QVERIFY(InstallQtTranslations(2052));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }
};

QTEST_MAIN(ProgrammerAppTest)

#include "programmer_app_test.moc"
