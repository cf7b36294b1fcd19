// The gang panel of the desktop program: "Program All" on several simulated instruments at once.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fstream>

#include "app/ui/color_static.h"
#include "app/ui/gang_dlg.h"
#include "app/ui/programmer_dlg.h"
#include "flash/flash_burner.h"
#include "sim/flash_sim_handler.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "window_bench.h"

using namespace qk;
using qk::test::AcceptNextModal;
using qk::test::WriteFile;

namespace {

// One Intel HEX data record at address 0 and the end record.
std::string HexFile(const std::vector<uint8_t>& bytes) {
    char field[8];
    std::string line = ":";
    uint8_t sum = static_cast<uint8_t>(bytes.size());
    std::snprintf(field, sizeof field, "%02X0000", static_cast<unsigned>(bytes.size()));
    line += field;
    line += "00";
    for (uint8_t b : bytes) {
        std::snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum = static_cast<uint8_t>(sum + b);
    }
    std::snprintf(field, sizeof field, "%02X", static_cast<uint8_t>(-sum) & 0xFF);
    return line + field + "\r\n:00000001FF\r\n";
}

}  // namespace

class GangPanelTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::shared_ptr<CSimulator> simulator_;
    int counter_ = 0;

    // The main window on the WR programmers of a bench with `perKind` instruments of each kind.
    std::unique_ptr<CProgrammerDlg> MakeWindow(size_t perKind) {
        simulator_ = CSimulator::MakeBench(perKind);
        InstallFlashSimHandler(*simulator_);
        auto window = test::OpenWindow(
            simulator_, home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)), 1033, 1);
        window->UpdateMenuStates();
        return window;
    }

    static void WaitForRun(CGangDlg& panel) { QTRY_VERIFY_WITH_TIMEOUT(!panel.Running(), 120000); }

    CSimInstrument& InstrumentOf(CGangDlg& panel, size_t index) {
        CSimInstrument* instrument =
            simulator_->FindByPath(panel.Label(index)->toolTip().toStdString());
        if (instrument == nullptr) throw std::logic_error("no such instrument");
        return *instrument;
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        if (!CBurnerFactory::IsRegistered(kFamilyFlash)) CFlashBurner::RegisterFactory();
    }

    void singleInstrumentSeesNoGangItem() {
        auto window = MakeWindow(1);
        QVERIFY(!window->GangAction()->isVisible());
    }

    // Every instrument loads the main window's code file and programs it: three PASS, and each
    // simulated chip holds the code.
    void programAllPassesOnEveryInstrument() {
        auto window = MakeWindow(3);
        QVERIFY(window->GangAction()->isVisible());
        QVERIFY(window->GangAction()->isEnabled());
        const std::vector<uint8_t> code = {0x02, 0x01, 0x00, 0x75, 0x81, 0x30, 0x12, 0x34,
                                           0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
        const QString hex = home_.filePath(QStringLiteral("fw.hex"));
        WriteFile(hex, HexFile(code));
        AcceptNextModal();
        QVERIFY(window->Core().OpenFile(hex.toStdString()));
        QCOMPARE(window->Core().loadedFiles(), std::vector<std::string>{hex.toStdString()});

        CGangDlg* panel = window->ShowGangPanel();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->InstrumentCount(), size_t{3});
        QVERIFY(panel->ProgramAll());
        QVERIFY(!panel->ProgramButton()->isEnabled());
        WaitForRun(*panel);
        for (size_t i = 0; i < panel->InstrumentCount(); ++i) {
            QCOMPARE(panel->Indicator(i)->text(), QStringLiteral("PASS"));
            std::lock_guard lock(simulator_->Mutex());
            const std::vector<uint8_t>& chip =
                FlashSimHandler(InstrumentOf(*panel, i))->Chip().code;
            QVERIFY(std::equal(code.begin(), code.end(), chip.begin()));
        }
        QCOMPARE(panel->Summary()->text(), QStringLiteral("3 passed, 0 failed"));
        QVERIFY(panel->ProgramButton()->isEnabled());
        // Each instrument's log reaches the main window under its own label.
        const std::string log = window->LogBuffer().Text();
        for (size_t i = 0; i < panel->InstrumentCount(); ++i) {
            const std::string label = "[" + panel->Label(i)->text().toStdString() + "] ";
            QVERIFY2(log.find(label) != std::string::npos, log.c_str());
        }
        // The main window's own indicator is not the gang's.
        QVERIFY(window->Indicator()->Text() != QStringLiteral("PASS"));
    }

    // A control hub's 24 programmers, more than the panel shows at once: the list scrolls, every
    // row shows its progress and its result, and the summary counts them as they come.
    void twentyFourInstrumentsScrollAndEachShowsItsResult() {
        auto window = MakeWindow(24);
        CGangDlg* panel = window->ShowGangPanel();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->InstrumentCount(), size_t{24});
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(panel->List()->verticalScrollBar()->maximum() > 0);
        QVERIFY(panel->List()->height() < panel->List()->widget()->height());
        {
            std::lock_guard lock(simulator_->Mutex());
            InstrumentOf(*panel, 7).Faults().unplugAfterReports = 6;
        }
        QVERIFY(panel->ProgramAll());
        QCOMPARE(panel->Summary()->text(), QStringLiteral("0 passed, 0 failed, 24 running"));
        WaitForRun(*panel);
        for (size_t i = 0; i < panel->InstrumentCount(); ++i) {
            QCOMPARE(panel->Indicator(i)->text(),
                     i == 7 ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            if (i != 7) QCOMPARE(panel->Progress(i)->value(), 100);
        }
        QCOMPARE(panel->Summary()->text(), QStringLiteral("23 passed, 1 failed"));
        // The last row can be scrolled into view.
        panel->List()->ensureWidgetVisible(panel->Indicator(23));
        QVERIFY(panel->List()->verticalScrollBar()->value() > 0);
    }

    void faultedInstrumentFailsAlone() {
        auto window = MakeWindow(3);
        CGangDlg* panel = window->ShowGangPanel();
        QVERIFY(panel != nullptr);
        QCOMPARE(panel->InstrumentCount(), size_t{3});
        {
            std::lock_guard lock(simulator_->Mutex());
            // Connected and checked, then this programmer leaves the bus.
            InstrumentOf(*panel, 1).Faults().unplugAfterReports = 6;
        }
        QVERIFY(panel->ProgramAll());
        WaitForRun(*panel);
        QCOMPARE(panel->Indicator(0)->text(), QStringLiteral("PASS"));
        QCOMPARE(panel->Indicator(1)->text(), QStringLiteral("FAIL"));
        QCOMPARE(panel->Indicator(2)->text(), QStringLiteral("PASS"));
        QCOMPARE(panel->Summary()->text(), QStringLiteral("2 passed, 1 failed"));
    }
};

QTEST_MAIN(GangPanelTest)
#include "gang_panel_test.moc"
