/*
 * Tests the dialogs shared across chip families, built directly with a language id (2052 Chinese,
 * 1033 English) and no burner behind them. It covers the region chooser's check rules and row
 * ranges, the password forms' prefilled hex and byte reading, the input checks of the restriction
 * and advanced pages, editing in the UID list, and the property sheet's key handling. It also
 * checks the about and tool debugging texts. Tests that depend on focus or key presses first show
 * and activate their window through ShowActive.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "app/ui/about_dlg.h"
#include "app/ui/tool_debugging_dlg.h"
#include "burner/ui/input_password_dlg.h"
#include "burner/ui/page_dlg.h"
#include "burner/ui/set_burner.h"
#include "burner/ui/uid_list_ctrl.h"

using namespace qk;

namespace {

// Reads column 0's check state of each row as 1 or 0, the same shape States() returns, so the two
// can be compared directly.
std::vector<uint8_t> Checks(const QTableWidget* table) {
    std::vector<uint8_t> states;
    for (int r = 0; r < table->rowCount(); ++r)
        states.push_back(table->item(r, 0)->checkState() == Qt::Checked ? 1 : 0);
    return states;
}

// Focus changes and key presses only reach an active window. QVERIFY inside this helper only
// returns from the helper, so the calling test carries on after a failed activation.
void ShowActive(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

class SharedDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // 4096 bytes in one-unit regions gives four 0x400 regions below row 0, so row 4 covers
    // 0x0C00-0x0FFF. Row 0 stands for the whole area: checking it checks every row, unchecking row
    // 3 clears row 0 too, and rechecking row 3 while the others are on sets row 0 again.
    void regionChooserKeepsRowZeroInStep() {
        RegionPrompt prompt;
        prompt.caption = "Import";
        prompt.sizeBytes = 4096;
        prompt.unitsPerRegion = 1;
        prompt.rows = {0, 1, 1, 0, 0};
        CPageDlg dlg(prompt, 2052);
        QTableWidget* table = dlg.List()->Table();
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("页号"));
        QCOMPARE(table->item(4, 2)->text(), QStringLiteral("0x0C00-0x0FFF"));
        dlg.List()->SetChecked(0, true);
        QCOMPARE(Checks(table), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
        dlg.List()->SetChecked(3, false);
        QCOMPARE(Checks(table), (std::vector<uint8_t>{0, 1, 1, 0, 1}));
        dlg.List()->SetChecked(3, true);
        QCOMPARE(Checks(table), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
        QCOMPARE(dlg.States(), Checks(table));
    }

    // Row 0 starts unchecked because not every region row below it is checked.
    void regionChooserOpensFromNonUniformFlags() {
        // What SelectImportRegions hands over for region flags {1, 0, 0, 1}: row 0 first.
        RegionPrompt prompt;
        prompt.sizeBytes = 4096;
        prompt.unitsPerRegion = 1;
        prompt.rows = {0, 1, 0, 0, 1};
        CPageDlg dlg(prompt, 1033);
        QCOMPARE(Checks(dlg.List()->Table()), (std::vector<uint8_t>{0, 1, 0, 0, 1}));
        // OK without a change gives the same rows back.
        QCOMPARE(dlg.States(), prompt.rows);

        prompt.sizeBytes = 8192;
        prompt.unitsPerRegion = 4;
        prompt.rows = {0, 0, 1};
        // The same rule holds with four units per region: three rows, with only the last one
        // checked and row 0 off.
        CPageDlg four(prompt, 1033);
        QCOMPARE(Checks(four.List()->Table()), (std::vector<uint8_t>{0, 0, 1}));
    }

    // With two units per region, the chooser lists a single row covering the whole area, labelled
    // 00-15.
    void regionChooserWithOtherUnitsShowsTheWholeAreaOnly() {
        RegionPrompt prompt;
        prompt.sizeBytes = 16384;
        prompt.unitsPerRegion = 2;
        prompt.rows = {0};
        CPageDlg dlg(prompt, 1033);
        QCOMPARE(dlg.List()->Table()->rowCount(), 1);
        QCOMPARE(dlg.List()->Table()->item(0, 1)->text(), QStringLiteral("00-15"));
    }

    // Each password byte shows as two upper-case hex digits, so four bytes allow 8 characters and
    // three allow 6. Six digits typed into the flash form read back as A1 B2 C3, with the missing
    // fourth byte as 00. The OTP form keeps only hex digits and upper-cases them, so a9xq gives
    // A9.
    void passwordFormsPrefillAndReadBytes() {
        CFlashInputPasswordDlg flash({0x12, 0xAB, 0x00, 0x7F}, 2052);
        QCOMPARE(flash.windowTitle(), QStringLiteral("请输入密码"));
        QCOMPARE(flash.Edit()->text(), QStringLiteral("12AB007F"));
        QCOMPARE(flash.Edit()->maxLength(), 8);
        flash.Edit()->setText(QStringLiteral("A1B2C3"));
        QCOMPARE(flash.Bytes(), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0x00}));
        CArmInputPasswordDlg arm({1, 2, 3}, 1033);
        QCOMPARE(arm.Edit()->text(), QStringLiteral("010203"));
        QCOMPARE(arm.Edit()->maxLength(), 6);
        COtpInputPasswordDlg otp("Service code", 4, 1033);
        QCOMPARE(otp.windowTitle(), QStringLiteral("Service code"));
        QTest::keyClicks(otp.Edit(), "a9xq");
        QCOMPARE(otp.Text(), std::string("A9"));
    }

    void restrictionPasswordCannotBeLeftAtTheWrongLength_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("kept");
        QTest::newRow("short") << "12AB" << true;
        QTest::newRow("exact") << "12AB34CD" << false;
    }

    // With the length set to 8, four typed digits keep focus on the password field when focus is
    // moved to control 1079, while eight let it go. The short wait lets the focus change be
    // handled before it is checked.
    void restrictionPasswordCannotBeLeftAtTheWrongLength() {
        QFETCH(QString, typed);
        QFETCH(bool, kept);
        CLimitSettingDlg page(1033);
        page.SetPasswordLength(8);
        ShowActive(page);
        auto* password = page.ControlAs<QLineEdit>(1160);
        password->setFocus();
        QTest::keyClicks(password, typed);
        page.ControlAs<QLineEdit>(1079)->setFocus();
        QTest::qWait(20);
        QCOMPARE(password->hasFocus(), kept);
    }

    // Typed text keeps only hex digits and spaces, so 12 zz:AB becomes 12 AB. Scrolling commits
    // the cell and closes its editor. Clicking control 1000 empties the cell but leaves all 100
    // rows.
    void uidCellsTakeHexDigitsAndBlanks() {
        CLimitSettingDlg page(1033);
        ShowActive(page);
        CUIDListCtrl* list = page.UidList();
        QCOMPARE(list->rowCount(), 100);
        list->BeginEdit(2, 1);
        QVERIFY(list->CellEdit() != nullptr);
        QCOMPARE(list->CellEdit()->objectName(), QStringLiteral("10000"));
        QTest::keyClicks(list->CellEdit(), "12 zz:AB");
        // Scrolling the list writes the cell and closes the edit.
        list->verticalScrollBar()->setValue(5);
        QVERIFY(list->CellEdit() == nullptr);
        QCOMPARE(list->item(2, 1)->text(), QStringLiteral("12 AB"));
        QTest::mouseClick(page.Control(1000), Qt::LeftButton);
        QCOMPARE(list->item(2, 1)->text(), QString());
        QCOMPARE(list->rowCount(), 100);
    }

    void advancedPageChecksStepsAndFiltersHex_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper limit") << "65535" << true;
        QTest::newRow("lower limit") << "-65535" << true;
        QTest::newRow("above") << "65536" << false;
        QTest::newRow("not a number") << "1x" << false;
    }

    // Steps are accepted from -65535 to 65535 inclusive, with field 1160 set to 1 in every row.
    // The address field drops non-hex characters and upper-cases the rest, so 1f-g2 becomes 1F2.
    void advancedPageChecksStepsAndFiltersHex() {
        QFETCH(QString, step);
        QFETCH(bool, valid);
        CSeniorSettingDlg page(1033);
        page.ControlAs<QLineEdit>(1157)->setText(step);
        page.ControlAs<QLineEdit>(1160)->setText(QStringLiteral("1"));
        QCOMPARE(page.CheckData(), valid);
        auto* address = page.ControlAs<QLineEdit>(1187);
        QTest::keyClicks(address, "1f-g2");
        QCOMPARE(address->text(), QStringLiteral("1F2"));
        // Turning the roll code off disables both control 1156 and control 1160.
        page.EnableRollCode(false);
        QVERIFY(!page.Control(1156)->isEnabled() && !page.Control(1160)->isEnabled());
    }

    // Escape and Return are both swallowed: the sheet stays visible after each key. Switching to
    // tab 4 shows the page that was set there.
    void sheetSwallowsEscapeAndSwitchesPages() {
        CSetBurner sheet(2052);
        QCOMPARE(sheet.Tabs()->count(), 5);
        QCOMPARE(sheet.Tabs()->tabText(0), QStringLiteral("基本设置"));
        QCOMPARE(sheet.Tabs()->tabText(4), QStringLiteral("烧录限制"));
        auto* basic = new CSetBurnerDlg(2052);
        auto* limit = new CLimitSettingDlg(2052);
        sheet.SetPage(0, basic);
        sheet.SetPage(4, limit);
        ShowActive(sheet);
        QVERIFY(sheet.Initialised());
        QVERIFY(basic->isVisible());
        sheet.Tabs()->setCurrentIndex(4);
        QVERIFY(limit->isVisible());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(sheet.isVisible());
    }

    // The version line puts V before the version string. The tool debugging dialog offers six pins
    // and starts on VDD with power ON.
    void aboutAndToolDebuggingTexts() {
        CAboutDlg about("QK-Programmer", "1.0.0.0", 2052);
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 QK-Programmer"));
        QCOMPARE(about.VersionText()->text(), QStringLiteral("QK-Programmer V1.0.0.0"));
        CAboutDlg english("QK-Programmer", "1.0.0.0", 1033);
        QCOMPARE(english.windowTitle(), QStringLiteral("About QK-Programmer"));
        CToolDebuggingDlg tool(1033);
        QCOMPARE(tool.windowTitle(), QStringLiteral("Tool Debugging"));
        QCOMPARE(tool.PinCombo()->count(), 6);
        QCOMPARE(tool.PinCombo()->currentText(), QStringLiteral("VDD"));
        QCOMPARE(tool.PowerCombo()->currentText(), QStringLiteral("ON"));
    }
};

QTEST_MAIN(SharedDialogsTest)
#include "shared_dialogs_test.moc"
