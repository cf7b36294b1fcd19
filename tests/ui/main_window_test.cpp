/*
 * Exercises the main programmer window and its dialogs against a simulated bench. Each test builds
 * a fresh window through MakeWindow, which replaces the shared simulator_ with a default one that
 * carries the flash handler and gives the window its own profile file in the temporary home;
 * Instrument then finds an instrument of that bench by kind, for fault injection or plugging.
 * Modal prompts are answered by AnswerNextModal, armed before the call that opens them. Operations
 * run on a worker, so a test clicks a control and polls Core().running() before checking the
 * indicator, the log and the status pane.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "app/ui/color_static.h"
#include "app/ui/mcu_dlg.h"
#include "app/ui/memory_display.h"
#include "app/ui/programmer_dlg.h"
#include "flash/flash_burner.h"
#include "sim/flash_sim_handler.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "window_bench.h"

using namespace qk;
using qk::test::WriteFile;

namespace {

// Answers the next modal dialog or message box once it is open: `answer` gets it and closes it.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
    // The timer has no parent and deletes itself after the first modal it finds, so each call
    // answers exactly one dialog; polling every 10 ms lets it catch a modal opened by a blocking
    // call made after this returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        timer->stop();
        timer->deleteLater();
        // The callback runs while the modal's own event loop is spinning, so closing the dialog
        // there hands control back to the blocked caller.
        answer(modal);
    });
    timer->start();
}

// Returns the first descendant button whose text matches exactly, or nullptr; callers use the
// result unchecked, so the text must exist.
QAbstractButton* ButtonWithText(QWidget* box, const QString& text) {
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // Replaced on every MakeWindow, so Instrument only ever sees the bench behind the latest
    // window.
    std::shared_ptr<CSimulator> simulator_;

    // A window over the shipped data and the simulated bench; the profile sets the language and
    // the instrument kind (0 EMUL, 1 WR).
    std::unique_ptr<CProgrammerDlg> MakeWindow(int langId = 1033, int device = 0) {
        simulator_ = CSimulator::MakeDefault();
        // Only the flash handler is installed, so these windows work with flash chips; the default
        // chip is ZF101, as the program test checks.
        InstallFlashSimHandler(*simulator_);
        return test::OpenWindow(simulator_,
                                home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)),
                                langId, device);
    }

    CSimInstrument& Instrument(InstrumentKind kind) {
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            if (instrument->Kind() == kind) return *instrument;
        }
        // Throws instead of returning a reference when the current bench has no instrument of that
        // kind.
        throw std::logic_error("no such instrument");
    }

    static void WaitForWorker(CProgrammerDlg& window) {
        // QTRY keeps processing events while it waits, so the worker's updates reach the window;
        // it gives up after 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!window.Core().running(), 30000);
    }

    int counter_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // The profile and anything else the program keeps per user stay in the temporary folder.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        // The check keeps the flash factory from being registered twice in one process.
        if (!CBurnerFactory::IsRegistered(kFamilyFlash)) CFlashBurner::RegisterFactory();
    }

    void chipDialogShowsCatalogueInFileOrder() {
        const QString mcu = home_.filePath(QStringLiteral("Mcu.ini"));
        // Entries are out of alphabetical order (B Series before A Series, B2 before B1), so a
        // sorted tree would fail the checks below; OTP is listed with no section.
        WriteFile(mcu,
                  "[SERIES]\r\nSERIES0=FLASH\r\nSERIES1=OTP\r\nSERIES2=ARM\r\n"
                  "[FLASH]\r\nSERIES0=B Series\r\nSERIES1=A Series\r\n"
                  "[B Series]\r\nTYPE=0\r\nMCU0=B2\r\nMCU1=B1\r\n"
                  "[A Series]\r\nTYPE=1\r\nMCU0=A1\r\n"
                  "[ARM]\r\nSERIES0=M Series\r\n[M Series]\r\nTYPE=0\r\nMCU0=M1\r\n");
        CChipList list;
        QVERIFY(list.LoadChipList(mcu.toStdString()));
        // The dialog opens with B1 preselected: both the tree's current item and the edit show it.
        CMcuDlg dlg("B1", list, 1033);
        QTreeWidget* tree = dlg.Tree();
        // OTP has no series and is not shown.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("FLASH"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("ARM"));
        QTreeWidgetItem* flash = tree->topLevelItem(0);
        QCOMPARE(flash->child(0)->text(0), QStringLiteral("B Series"));
        QCOMPARE(flash->child(1)->text(0), QStringLiteral("A Series"));
        QCOMPARE(flash->child(0)->child(0)->text(0), QStringLiteral("B2"));
        QCOMPARE(flash->child(0)->child(1)->text(0), QStringLiteral("B1"));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("B1"));
        QCOMPARE(dlg.Edit()->text(), QStringLiteral("B1"));
        // Selecting another model updates the edit, here to A1.
        tree->setCurrentItem(flash->child(1)->child(0));
        QCOMPARE(dlg.Edit()->text(), QStringLiteral("A1"));
    }

    void chipDialogAsksForAModelOnASeries_data() {
        QTest::addColumn<int>("langId");
        QTest::addColumn<QString>("message");
        QTest::newRow("english") << 1033 << QStringLiteral("Please select a specific chip model");
        QTest::newRow("chinese") << 2052 << QStringLiteral("请选择具体芯片型号");
    }

    void chipDialogAsksForAModelOnASeries() {
        QFETCH(int, langId);
        QFETCH(QString, message);
        CChipList list;
        const QString mcu = home_.filePath(QStringLiteral("Mcu2.ini"));
        // One family, one series S holding one model X1.
        WriteFile(mcu, "[SERIES]\r\nSERIES0=FLASH\r\n[FLASH]\r\nSERIES0=S\r\n[S]\r\nMCU0=X1\r\n");
        QVERIFY(list.LoadChipList(mcu.toStdString()));
        CMcuDlg dlg("", list, static_cast<uint16_t>(langId));
        dlg.show();
        QVERIFY(dlg.Edit()->text().isEmpty());
        QTreeWidgetItem* series = dlg.Tree()->topLevelItem(0)->child(0);
        dlg.Tree()->setCurrentItem(series);
        QString shown;
        // Armed before accept(), which shows the warning; the box is accepted, and the dialog must
        // stay open with result 0.
        AnswerNextModal([&shown](QWidget* box) {
            shown = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->accept();
        });
        dlg.accept();
        QCOMPARE(shown, message);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.result(), 0);
        // With a model selected the same accept succeeds and Result returns X1.
        dlg.Tree()->setCurrentItem(series->child(0));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Result(), std::string("X1"));
    }

    // With the probe the chip is programmed directly; with the programmer the worker first
    // downloads the project into the instrument's storage and programs from there.
    void programButtonPassesOnTheSimulatedInstruments_data() {
        QTest::addColumn<int>("device");
        QTest::newRow("EMUL") << 0;
        QTest::newRow("WR") << 1;
    }

    void programButtonPassesOnTheSimulatedInstruments() {
        QFETCH(int, device);
        auto window = MakeWindow(1033, device);
        QCOMPARE(window->Core().chipModel(), std::string("ZF101"));
        auto* program = static_cast<QPushButton*>(window->Control(ctl::kProgram));
        QVERIFY(program->isEnabled());
        QTest::mouseClick(program, Qt::LeftButton);
        // Right after the click the worker is either still busy or already done with PASS; both
        // are accepted because the simulator can finish quickly.
        QVERIFY(window->Core().running() || window->Indicator()->Text() == "PASS");
        WaitForWorker(*window);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("PASS"));
        QCOMPARE(window->Indicator()->Background(), indicator::kPass);
        const std::string log = window->LogBuffer().Text();
        // The text is checked in the log buffer and again in the log view, so it must reach both.
        QVERIFY2(log.find("Automatic operation finished") != std::string::npos, log.c_str());
        QVERIFY(window->LogView()->toPlainText().contains(
            QStringLiteral("Automatic operation finished")));
        QVERIFY(program->isEnabled());
        // After the worker ends, Program is enabled again and status pane 0 is back to "ready".
        QCOMPARE(window->StatusPane(0)->text(), QStringLiteral("ready"));
    }

    void instrumentLeavingDuringAnOperationFails() {
        auto window = MakeWindow(1033, 0);
        // Connected, checked and online, then the probe is pulled out.
        Instrument(InstrumentKind::EMUL).Faults().unplugAfterReports = 6;
        QTest::mouseClick(window->Control(ctl::kProgram), Qt::LeftButton);
        WaitForWorker(*window);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("FAIL"));
        QCOMPARE(window->Indicator()->Background(), indicator::kFail);
        const std::string log = window->LogBuffer().Text();
        QVERIFY2(log.find("Automatic operation failed") != std::string::npos, log.c_str());
    }

    // The probe is pulled out after a PASS: the next Program cannot connect, and the indicator
    // turns red instead of keeping the old green.
    void unpluggedProbeAfterAPassShowsFail() {
        auto window = MakeWindow(1033, 0);
        QTest::mouseClick(window->Control(ctl::kProgram), Qt::LeftButton);
        WaitForWorker(*window);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("PASS"));
        {
            // The bench is changed while holding the simulator's mutex, the same way each plug and
            // unplug in these tests is done.
            std::lock_guard lock(simulator_->Mutex());
            simulator_->Unplug(Instrument(InstrumentKind::EMUL));
        }
        QTest::mouseClick(window->Control(ctl::kProgram), Qt::LeftButton);
        WaitForWorker(*window);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("FAIL"));
        QCOMPARE(window->Indicator()->Background(), indicator::kFail);
        const std::string log = window->LogBuffer().Text();
        // The connect failure message shows the second run tried to connect afresh instead of
        // keeping the first run's state.
        QVERIFY2(log.find("Failed to connect the emulator!") != std::string::npos, log.c_str());
    }

    void hotPlugRefreshesTheInstrumentList() {
        auto window = MakeWindow(1033, 1);
        auto* ports = static_cast<QComboBox*>(window->Control(ctl::kPortList));
        // With WR as the device, the list holds one programmer entry named "QK-Programmer#..."
        QCOMPARE(ports->count(), 1);
        QVERIFY(ports->itemText(0).startsWith(QStringLiteral("QK-Programmer#")));
        const QString name = ports->itemText(0);
        {
            std::lock_guard lock(simulator_->Mutex());
            simulator_->Unplug(Instrument(InstrumentKind::WR));
        }
        // The poll timer notices it within about a second.
        QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 0, 3000);
        {
            std::lock_guard lock(simulator_->Mutex());
            simulator_->Plug(Instrument(InstrumentKind::WR));
        }
        // The replug is picked up by calling PollInstruments directly, without waiting for the
        // timer; the same name returns at index 0.
        window->PollInstruments();
        QCOMPARE(ports->count(), 1);
        QCOMPARE(ports->itemText(0), name);
        QCOMPARE(ports->currentIndex(), 0);
    }

    void menuItemsFollowTheModeTable_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        // The mode constants are copied into ints because the column is int. Each row checks one
        // menu action for a mode and device (0 EMUL, 1 WR), e.g. Erase is enabled in Production
        // with EMUL but disabled with WR.
        const int production = kModeProduction;
        const int rnd = kModeRnD;
        QTest::newRow("production checked")
            << production << 0 << menu::kProductionMode << true << true;
        QTest::newRow("production: R&D unchecked")
            << production << 0 << menu::kRdMode << true << false;
        QTest::newRow("production: no save")
            << production << 0 << menu::kSaveFile << false << false;
        QTest::newRow("production: erase with EMUL")
            << production << 0 << menu::kErase << true << false;
        QTest::newRow("production: erase not with WR")
            << production << 1 << menu::kErase << false << false;
        QTest::newRow("production: no code edit")
            << production << 0 << menu::kEditCode << false << false;
        QTest::newRow("production: no reset")
            << production << 0 << menu::kResetConfig << false << false;
        QTest::newRow("production: service off")
            << production << 0 << menu::kServiceMode << false << false;
        QTest::newRow("production: quality off")
            << production << 0 << menu::kQuality << false << false;
        QTest::newRow("R&D checked") << rnd << 0 << menu::kRdMode << true << true;
        QTest::newRow("R&D: production unchecked")
            << rnd << 0 << menu::kProductionMode << true << false;
        QTest::newRow("R&D: save") << rnd << 0 << menu::kSaveFile << true << false;
        QTest::newRow("R&D: verify with EMUL") << rnd << 0 << menu::kVerify << true << false;
        QTest::newRow("R&D: verify not with WR") << rnd << 1 << menu::kVerify << false << false;
        QTest::newRow("R&D: code edit") << rnd << 0 << menu::kEditCode << true << false;
        QTest::newRow("R&D: extern flash off") << rnd << 0 << menu::kExternFlash << false << false;
        QTest::newRow("R&D: extern flash program off")
            << rnd << 0 << menu::kProgramExternFlash << false << false;
        QTest::newRow("R&D: english checked") << rnd << 0 << menu::kEnglish << true << true;
        QTest::newRow("R&D: chinese unchecked") << rnd << 0 << menu::kChinese << true << false;
    }

    void menuItemsFollowTheModeTable() {
        QFETCH(int, mode);
        QFETCH(int, device);
        QFETCH(int, id);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        auto window = MakeWindow(1033, device);
        QVERIFY(window->Core().ApplyBurnMode(mode));
        // The states are recomputed when a menu opens.
        window->UpdateMenuStates();
        QAction* action = window->MenuAction(id);
        QVERIFY(action != nullptr);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isChecked(), checked);
    }

    void menuTextsFollowTheFamily() {
        auto window = MakeWindow(2052, 0);
        window->UpdateMenuStates();
        QCOMPARE(window->MenuAction(menu::kProgram)->text(), QStringLiteral("烧录"));
        QCOMPARE(window->MenuAction(menu::kOptionBytes)->text(), QStringLiteral("自动"));
    }

    void productionModeMasksTheMemoryDisplay() {
        auto window = MakeWindow(1033, 0);
        // "000000: 12 34" is 13 characters, so in Production the masked first line must be 13
        // asterisks; back in R&D the real text shows again.
        window->SetMemoryText("000000: 12 34\r\n000010: 56 78\r\n");
        CMemoryDisplay* display = window->MemoryDisplay();
        QVERIFY(window->Core().ApplyBurnMode(kModeProduction));
        QVERIFY(display->Masked());
        QVERIFY(display->isVisible());
        QCOMPARE(display->VisibleLine(0), QStringLiteral("*************"));
        QVERIFY(window->Core().ApplyBurnMode(kModeRnD));
        QVERIFY(!display->Masked());
        QCOMPARE(display->VisibleLine(1), QStringLiteral("000010: 56 78"));
    }

    void logEmptiesPastItsLimit() {
        auto window = MakeWindow(1033, 0);
        window->LogText(false, "CLEAR");
        // 60 lines of 99 characters plus a line break add up to about 6000, over the 4095 limit,
        // so the log must empty at least once; the 120 of slack allows one more line past the
        // limit.
        const std::string line(99, 'x');
        int longest = 0;
        for (int i = 0; i < 60; ++i) {
            window->LogText(true, line);
            longest = std::max(longest, int(window->LogView()->toPlainText().size()));
        }
        // Never much more than the limit: the view empties itself with the buffer.
        QVERIFY2(longest <= 4095 + 120, QByteArray::number(longest));
        // The view must equal the buffer with its CR characters removed, since the buffer breaks
        // lines with CRLF.
        QCOMPARE(window->LogView()->toPlainText().toStdString(), [&] {
            std::string text = window->LogBuffer().Text();
            std::erase(text, '\r');
            return text;
        }());
        QVERIFY(window->LogBuffer().Length() < 4095);
    }

    void workerCallsWaitForTheWindowAndItsPrompts() {
        auto window = MakeWindow(1033, 0);
        std::atomic<bool> done{false};
        MsgAnswer answer = MsgAnswer::Ok;
        std::string text;
        AnswerNextModal([](QWidget* box) { ButtonWithText(box, QStringLiteral("No"))->click(); });
        // Window calls made from another thread must run on the GUI thread and wait, so the main
        // thread keeps processing events in QTRY while the worker blocks; the message box is
        // answered No.
        std::thread worker([&] {
            window->SetControlText(ctl::kDisplaySize, "1000");
            text = window->GetControlText(ctl::kDisplaySize);
            answer = window->MessageBox("Continue?", "Tip", MsgButtons::YesNo, MsgIcon::Question);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        worker.join();
        QCOMPARE(text, std::string("1000"));
        QVERIFY(answer == MsgAnswer::No);
    }

    void passwordPromptHidesAndFiltersTheText() {
        auto window = MakeWindow(1033, 0);
        PasswordPrompt prompt;
        prompt.maxChars = 8;
        prompt.hexOnly = true;
        AnswerNextModal([](QWidget* dlg) {
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("1147"));
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            // Of "1g2hAb3z4" the non-hex g, h and z are dropped and letters are uppercased, giving
            // "12AB34", six characters within the limit of 8.
            QTest::keyClicks(edit, "1g2hAb3z4");
            static_cast<QDialog*>(dlg)->accept();
        });
        std::string entered;
        QVERIFY(window->AskPassword(prompt, entered));
        QCOMPARE(entered, std::string("12AB34"));
    }

    void resultIndicatorHoverAndChipChange() {
        auto window = MakeWindow(1033, 0);
        // Progress at 7 of 10 before hovering; the hover below must reset it to 0 and show the
        // chip name.
        window->SetProgressRange(10);
        window->SetProgressPos(7);
        window->SetResult(ResultKind::Pass);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("PASS"));
        // The enter event is sent directly, so hover is simulated without moving the real cursor.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(window->Indicator(), &enter);
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("ZF101"));
        QCOMPARE(window->Indicator()->Background(), indicator::kHover);
        QCOMPARE(window->Progress()->value(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window->Indicator(), &leave);
        QCOMPARE(window->Indicator()->Background(), indicator::kChip);

        // Clicking the indicator opens the chip dialog; the answer finds ZF102 anywhere in the
        // tree and accepts it.
        AnswerNextModal([](QWidget* dlg) {
            auto* mcu = static_cast<CMcuDlg*>(dlg);
            QTreeWidgetItem* item =
                mcu->Tree()
                    ->findItems(QStringLiteral("ZF102"), Qt::MatchExactly | Qt::MatchRecursive)
                    .value(0);
            QVERIFY(item != nullptr);
            mcu->Tree()->setCurrentItem(item);
            mcu->accept();
        });
        QTest::mouseClick(window->Indicator(), Qt::LeftButton);
        QCOMPARE(window->Core().chipModel(), std::string("ZF102"));
        QCOMPARE(window->Indicator()->Text(), QStringLiteral("ZF102"));
    }

    void clicksAreSwallowedWhileNotReady() {
        auto window = MakeWindow(1033, 0);
        QSignalSpy clicks(window->Indicator(), &CColorStatic::clicked);
        // With operations disabled, status pane 0 reads "wait" and the indicator emits no clicked
        // signal.
        window->Core().EnableOperations(false, false);
        QCOMPARE(window->StatusPane(0)->text(), QStringLiteral("wait"));
        QTest::mouseClick(window->Indicator(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);
        window->Core().EnableOperations(true, false);
        // Once enabled, the click opens the chip dialog, which is rejected.
        AnswerNextModal([](QWidget* dlg) { static_cast<QDialog*>(dlg)->reject(); });
        QTest::mouseClick(window->Indicator(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        // Cancel in the chip dialog changes nothing.
        QCOMPARE(window->Core().chipModel(), std::string("ZF101"));
    }

    void languageSwitchStoresTheChoiceAndAsksForARestart() {
        auto window = MakeWindow(2052, 0);
        QVERIFY(window->MenuAction(menu::kChinese)->text() == QStringLiteral("中文(简体)"));
        // Choosing English in a Chinese window stores 1033 in the profile; Restart returns true
        // and the window is hidden.
        window->MenuAction(menu::kEnglish)->trigger();
        QVERIFY(window->Restart());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->Core().profile().LangId(), uint16_t(1033));
    }

    void memoryDisplayKeepsTheFamiliesLines() {
        CMemoryDisplay display;
        // The empty line between two CRLFs is kept as an empty line; text with no break is one
        // line.
        display.SetText("000000: 00 01\r\n\r\nEEPROM:000000: FF\r\n");
        QCOMPARE(display.LineCount(), size_t(3));
        QCOMPARE(display.Line(0), std::string_view("000000: 00 01"));
        QCOMPARE(display.Line(1), std::string_view(""));
        QCOMPARE(display.Line(2), std::string_view("EEPROM:000000: FF"));
        display.SetText("no break");
        QCOMPARE(display.LineCount(), size_t(1));
        QCOMPARE(display.Line(0), std::string_view("no break"));
    }

    void displayWidthFollowsTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lineWidth");
        // Window width sets the bytes per line: 1900 gives 48, 1320 gives 32, 1000 gives 16, 900
        // gives 8 and 800 gives 4.
        QTest::newRow("four times the log") << 1900 << 48;
        QTest::newRow("twice the log") << 1320 << 32;
        QTest::newRow("as wide as the log") << 1000 << 16;
        QTest::newRow("narrower than the log") << 900 << 8;
        QTest::newRow("under three fifths") << 800 << 4;
    }

    void displayWidthFollowsTheWindow() {
        QFETCH(int, width);
        QFETCH(int, lineWidth);
        auto window = MakeWindow(1033, 0);
        window->resize(width, 700);
        // The resize may be applied later, so the width is waited for before the layout is
        // checked.
        QTRY_COMPARE(window->width(), width);
        QCOMPARE(window->LineWidth(), lineWidth);
        const QRect display = window->MemoryDisplay()->geometry();
        // The display ends 8 px short of the central widget's right edge and reaches its bottom.
        QCOMPARE(display.right(), window->centralWidget()->width() - 8 - 1);
        QCOMPARE(display.bottom(), window->centralWidget()->height() - 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
