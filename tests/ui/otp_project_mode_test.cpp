// Opening an OTP or MTP project in the main window applies the mode the project brings: a
// project with a burn-file password, and every project while "Production Mode after loading a
// project file" is on, opens in Production Mode with the display masked and Settings and Save
// locked; otherwise Production Mode gives way to R&D Mode.

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include "app/ui/memory_display.h"
#include "app/ui/programmer_dlg.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"
#include "sim/otp_sim_handler.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "window_bench.h"

using namespace qk;

// Each row saves a project in R&D Mode, then reopens it under the row's settings and checks the
// mode, the mask, Settings and Save together.
class OtpProjectModeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CProgrammerDlg> MakeWindow() {
        simulator_ = CSimulator::MakeDefault();
        // Only the OTP handler is installed, so the bench serves the OTP and MTP chips used here.
        InstallOtpSimHandler(*simulator_);
        return test::OpenWindow(
            simulator_, home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)), 1033, 0);
    }

    QTemporaryDir home_;
    std::shared_ptr<CSimulator> simulator_;
    int counter_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        // Each factory is registered once per process, guarded by the checks.
        if (!CBurnerFactory::IsRegistered(kFamilyOtp)) COtpBurner::RegisterFactory();
        if (!CBurnerFactory::IsRegistered(kFamilyMtp)) CMtpBurner::RegisterFactory();
    }

    void projectOpensInTheModeItBrings_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("productionAfterLoad");
        QTest::addColumn<int>("modeBefore");
        QTest::addColumn<bool>("production");
        // Three rows per chip, e.g. "ZO101 plain" starts in Production and must end in R&D.
        for (const char* chip : {"ZO101", "ZA201"}) {
            const QString c = QString::fromLatin1(chip);
            QTest::addRow("%s with password", chip) << c << true << false << kModeRnD << true;
            QTest::addRow("%s, production after loading", chip)
                << c << false << true << kModeRnD << true;
            QTest::addRow("%s plain", chip) << c << false << false << kModeProduction << false;
        }
    }

    void projectOpensInTheModeItBrings() {
        QFETCH(QString, chip);
        QFETCH(bool, password);
        QFETCH(bool, productionAfterLoad);
        QFETCH(int, modeBefore);
        QFETCH(bool, production);
        auto window = MakeWindow();
        CProgrammerCore& core = window->Core();
        QVERIFY(core.SelectChip(chip.toStdString()));
        QVERIFY(core.ApplyBurnMode(kModeRnD));
        // The cast must succeed for both chips, so the test needs the MTP chip's burner to be a
        // COtpBurner as well.
        auto* burner = dynamic_cast<COtpBurner*>(core.burner());
        QVERIFY(burner != nullptr);
        burner->SetWord(0, 0x1234);
        otple::Put32(&burner->HEAD[4], 100);
        burner->stamp = 5;
        // The four-byte file password is set only in the password rows.
        if (password) burner->filePassword = {0x12, 0x34, 0x56, 0x78};
        const std::string path = home_.filePath(chip + QStringLiteral(".qk")).toStdString();
        QVERIFY(core.SaveFile(path));

        // The rows only pass if this setting starts on: it is toggled off for the rows that do not
        // want it.
        if (!productionAfterLoad) core.ToggleMassModeAfterLoad();
        // The plain row enters Production first, so it shows that opening a plain project gives
        // way to R&D.
        if (modeBefore == kModeProduction) QVERIFY(core.ApplyBurnMode(kModeProduction));
        QVERIFY(core.OpenFile(path));
        // The mode, the mask and the lock on Settings and Save must all agree with the expected
        // result.
        QCOMPARE(core.burner()->burnMode == kModeProduction, production);
        QCOMPARE(window->MemoryDisplay()->Masked(), production);
        QCOMPARE(window->Control(ctl::kSettings)->isEnabled(), !production);
        QCOMPARE(window->Control(ctl::kSave)->isEnabled(), !production);
    }
};

QTEST_MAIN(OtpProjectModeTest)
#include "otp_project_mode_test.moc"
