#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "app/ui/programmer_app.h"
#include "app/ui/programmer_dlg.h"
#include "formats/program_folder.h"
#include "sim/simulator.h"
#include "test_paths.h"

using namespace qk;

class ProgrammerAppTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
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
        for (CSimInstrument* instrument : app.Simulator()->Instruments())
            instrument->SetFirmwareText(instrument->KindText() + " V9.9.9");
        app.MainWindow()->Core().SetLanguage(2052);

        int starts = 0;
        std::string seen;
        app.SetInstanceStarter([&] {
            ++starts;
            std::string error;
            auto restored = MakeSimulatorFromOption(state.toStdString(), {}, error);
            if (restored && !restored->Instruments().empty())
                seen = restored->Instruments().front()->FirmwareText();
        });
        app.Close();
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
};

QTEST_MAIN(ProgrammerAppTest)

#include "programmer_app_test.moc"
