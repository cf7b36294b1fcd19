// The main window of every family after Program and after Read, in English and in Chinese, on
// the simulated instruments. With QK_SCREENSHOT_DIR set, each window is saved there as
// "main-<family>-<program|read>-<en|zh>.png" (scripts/screenshots); without it the test is
// skipped.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/families.h"
#include "app/ui/color_static.h"
#include "app/ui/programmer_dlg.h"
#include "sim/sim_families.h"
#include "window_bench.h"

using namespace qk;

namespace {

// Types `code` into the next password prompt and confirms it.
void AnswerNextPassword(const QString& code) {
    // The timer has no parent, so it outlives this call; it polls every 10 ms because the prompt
    // exists only once the caller has started the call that shows it, and it deletes itself after
    // the first hit.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, code] {
        auto* prompt = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // No modal yet: keep polling. The timer stops at the first modal it finds, so each call
        // answers exactly one prompt.
        if (prompt == nullptr) return;
        timer->stop();
        timer->deleteLater();
        // The edit is looked up by its object name; if none matches, the dialog is still accepted,
        // with no text entered.
        if (auto* edit = prompt->findChild<QLineEdit*>(QStringLiteral("1147"))) {
            edit->setText(code);
        }
        prompt->accept();
    });
    timer->start();
}

}  // namespace

class MainWindowScreenshotsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    QDir out_;
    int counter_ = 0;

    // Presses the button, waits for the operation and checks that it passed.
    static bool Run(CProgrammerDlg& window, int button) {
        // A click on a disabled button would do nothing and the wait would pass at once, so a
        // disabled button counts as a failed step.
        if (!window.Control(button)->isEnabled()) return false;
        QTest::mouseClick(window.Control(button), Qt::LeftButton);
        // Waits up to 60 s for the core to stop running; a timeout fails the step before the
        // indicator is read.
        if (!QTest::qWaitFor([&] { return !window.Core().running(); }, 60000)) return false;
        return window.Indicator()->Text() == QStringLiteral("PASS");
    }

    bool Save(CProgrammerDlg& window, const QString& name) {
        // Pending events are flushed first, so the grab shows the final indicator and memory
        // display.
        QCoreApplication::processEvents();
        return window.grab().save(out_.filePath(name));
    }

private slots:
    void initTestCase() {
        const QByteArray folder = qgetenv("QK_SCREENSHOT_DIR");
        // A skip in initTestCase skips every row of programAndRead.
        if (folder.isEmpty()) QSKIP("QK_SCREENSHOT_DIR is not set");
        out_ = QDir(QString::fromLocal8Bit(folder));
        QVERIFY(out_.mkpath(QStringLiteral(".")));
        QVERIFY(home_.isValid());
        // The profile and per-user files go to the temporary folder, not the real home.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        RegisterBuiltInFamilies();
    }

    void programAndRead_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<uint>("codeAddress");
        QTest::addColumn<int>("langId");
        struct Family {
            const char* name;
            const char* chip;
            uint32_t address;
        };
        const Family families[] = {{"flash", "ZF101", 0},
                                   {"otp", "ZO101", 0},
                                   {"mtp", "ZA102", 0},
                                   {"arm", "QK32F030", 0x08000000},
                                   {"riscv", "QKV103", 0x1F800000}};
        for (const Family& f : families) {
            // Each family gets an English row (1033) and a Chinese row (2052), named like
            // "arm-zh"; five families give ten rows.
            for (const auto& [lang, langId] : {std::pair{"en", 1033}, std::pair{"zh", 2052}}) {
                QTest::addRow("%s-%s", f.name, lang)
                    << QString::fromLatin1(f.name) << QString::fromLatin1(f.chip) << uint(f.address)
                    << langId;
            }
        }
    }

    void programAndRead() {
        QFETCH(QString, family);
        QFETCH(QString, chip);
        QFETCH(uint, codeAddress);
        QFETCH(int, langId);
        auto simulator = CSimulator::MakeDefault();
        // The family handlers let the simulated instruments answer for every family in the table,
        // not only flash.
        simulator->AddHandlerInstaller(InstallFamilyHandlers);
        auto window = test::OpenWindow(
            simulator, home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)), langId, 0);
        const QString hex = home_.filePath(QStringLiteral("code-%1.hex").arg(counter_++));
        QVERIFY(test::LoadSampleCode(*window, chip.toStdString(), codeAddress, hex));
        // The tag is used only in file names, e.g. family "otp", step "read" and 2052 give
        // "main-otp-read-zh.png".
        const QString lang = langId == 2052 ? QStringLiteral("zh") : QStringLiteral("en");
        const auto name = [&](const char* step) {
            return QStringLiteral("main-%1-%2-%3.png").arg(family, QLatin1String(step), lang);
        };

        QVERIFY2(Run(*window, ctl::kProgram), window->LogBuffer().Text().c_str());
        QVERIFY(Save(*window, name("program")));
        if (family == QStringLiteral("otp")) {
            // An OTP chip is read in Service Mode only, opened with the sample access code.
            AnswerNextPassword(QStringLiteral("QKSERV01"));
            QVERIFY(window->Core().ApplyBurnMode(kModeService));
        }
        QVERIFY2(Run(*window, ctl::kRead), window->LogBuffer().Text().c_str());
        QVERIFY(Save(*window, name("read")));
    }
};

QTEST_MAIN(MainWindowScreenshotsTest)
#include "main_window_screenshots_test.moc"
