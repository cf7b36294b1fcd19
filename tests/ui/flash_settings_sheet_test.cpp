// The FLASH settings sheet window over a sample chip: each page shows the blocks, OK stores what
// was changed, a refusing page keeps the sheet open, and the burn page's sector list drives the
// other pages. With QK_SCREENSHOT_DIR set, each tab is also saved as a PNG there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "burner/burner.h"
#include "burner/ui/family_views.h"
#include "burner/ui/page_dlg.h"
#include "burner/ui/uid_list_ctrl.h"
#include "flash/ui/flash_set_burner.h"
#include "formats/ini_file.h"
#include "ui/sheet_texts.h"

namespace qk {

namespace {

// A 16 KiB series-0 chip with two option fields on byte 0x30, its complement in 0x31 and a
// watchdog bit in 0x32.
const char* kSample = R"([COMMU_TYPE]
ITEM0_NAME=JTAG
ITEM0_VALUE=0
ITEM1_NAME=SWD
ITEM1_VALUE=1
[IND_SFRADDR0]
IND_SFRADDR0[0]ForAllBlock=0x0C
IND_SFRADDR0[0]=0x0D
[OPTION0]
EN_NAME=LVR
ADDR=0x30
BIT_START=0
BIT_END=3
ITEM0_NAME=1.8V
ITEM0_VALUE=0
ITEM1_NAME=2.7V
ITEM1_VALUE=5
[OPTION1]
EN_NAME=OSC
ADDR=0x30
BIT_START=4
BIT_END=7
ITEM0_NAME=IRC 16MHz
ITEM0_VALUE=1
ITEM1_NAME=XTAL
ITEM1_VALUE=0x0A
[OPTION2]
EN_NAME=WDT
ADDR=0x32
BIT_START=2
BIT_END=2
ITEM0_NAME=Disable
ITEM0_VALUE=0
ITEM1_NAME=Enable
ITEM1_VALUE=1
[OPTION3]
EN_NAME=CFG_C
ADDR=0x31
COMPLEMENT=1
COMPLEMENT_ADDR=0x30
)";

// Holds one complete sheet over the sample INI. The dialog is declared after the sheet it wraps,
// so it is destroyed first.
struct Bench {
    explicit Bench(int32_t burnMode = kModeRnD, uint16_t langId = 1033) {
        facts.burnMode = burnMode;
        facts.deviceKind = "EMUL";
        facts.langId = langId;
        // The INI is parsed before the sheet is built, because the sheet receives it in its
        // constructor.
        ini.OpenText(kSample);
        CProgramInfo& info = images.programInfo;
        // 0x4000 bytes is the 16 KiB ROM. The sector list built from it shows 17 rows, and row 0
        // spans 0x0000-0x3FFF.
        info.SetU32(pinfo::kRomSize, 0x4000);
        BuildSectorMap(info);
        info.SetU8(pinfo::kModeFlags, 0x0F);
        info.SetU8(pinfo::kPowerSelect, 2);
        info.SetU8(pinfo::kPowerDownTime, 2);
        // 0x15 puts 5 in bits 0-3 (LVR 2.7V) and 1 in bits 4-7 (OSC IRC 16MHz). 0xEA in 0x31 is
        // its complement, matching OPTION3's COMPLEMENT_ADDR.
        images.optionImage[0x30] = 0x15;
        images.optionImage[0x31] = 0xEA;
        chip.jtagTck = 7;
        chip.swdTck = 3;
        chip.hasData = true;
        sheet = std::make_unique<CFlashSettingsSheet>(images, chip, "ZF101", facts, ini, nullptr,
                                                      MessageSink{});
        // A fixed clock keeps anything the sheet stamps with the time the same from run to run.
        sheet->now = [] { return 0x01020304u; };
        dialog = std::make_unique<CFlashSetBurner>(*sheet);
        // Messages and questions are collected in `messages` instead of shown, so accept never
        // blocks. Every question is answered yes.
        dialog->showMessage = [this](const QString& text) { messages << text; };
        dialog->ask = [this](const QString& text, const QString&) {
            messages << text;
            return true;
        };
    }

    FlashImages images;
    FlashChipParams chip;
    FlashSheetFacts facts;
    CIniFile ini;
    std::unique_ptr<CFlashSettingsSheet> sheet;
    std::unique_ptr<CFlashSetBurner> dialog;
    QStringList messages;
};

// Controls are named by their numeric resource id. A missing one aborts the whole run with qFatal,
// rather than handing a test a null pointer.
template <class T>
T* Find(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    if (w == nullptr) qFatal("control %d missing", id);
    return w;
}

}  // namespace

class FlashSettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void tabsInOrder();
    void okStoresAChangeOnEveryPage();
    void refusingPageKeepsTheSheetOpen();
    void sectorListDisablesSerialAndChipEdits();
    void passwordEditsAreMaskedAndHexOnly();
    void ispModeShowsTheSpeedBox();
    void registeredForTheFlashFamily();
    void englishSheetHoldsNoChinese();
    void screenshots();
};

// Every page of the English sheet, in every burning mode, in English; the Chinese sheet shows
// its own texts (the check sees them).
void FlashSettingsSheetTest::englishSheetHoldsNoChinese() {
    // Every tab of every mode is visited, so the pages' shown texts are all checked.
    for (const int32_t mode : {kModeRnD, kModeIsp, kModeService, kModeProduction}) {
        Bench bench(mode);
        bench.dialog->show();
        for (int tab = 0; tab < bench.dialog->Tabs()->count(); ++tab) {
            bench.dialog->Tabs()->setCurrentIndex(tab);
            const QStringList chinese = test::ChineseTexts(bench.dialog.get());
            QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
        }
    }
    // The 2052 sheet must show Chinese texts, which proves the check actually finds them.
    Bench chinese(kModeRnD, 2052);
    QVERIFY(!test::ChineseTexts(chinese.dialog.get()).isEmpty());
}

// Five tabs; index 3 is the chip page, and Page(3) must return the same widget as ChipPage().
void FlashSettingsSheetTest::tabsInOrder() {
    Bench bench;
    QTabBar* tabs = bench.dialog->Tabs();
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Basic Setting"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Chip Setting"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("Burn Restriction"));
    QCOMPARE(bench.dialog->windowTitle(), QStringLiteral("Flash chip burn settings"));
    QCOMPARE(bench.dialog->Page(3), static_cast<QWidget*>(bench.dialog->ChipPage()));
}

// Changes one control on each page, accepts, and checks the stored bytes. No message means no page
// refused.
void FlashSettingsSheetTest::okStoresAChangeOnEveryPage() {
    Bench bench;
    CFlashSetBurner& dlg = *bench.dialog;
    dlg.show();

    // The box with id 1152 holds 13 entries and starts at index 1 with the Bench's settings.
    auto* supply = Find<QComboBox>(dlg.BasicPage(), 1152);
    QCOMPARE(supply->count(), 13);
    QCOMPARE(supply->currentIndex(), 1);
    // After accept, the power-down time byte reads 240.
    Find<QComboBox>(dlg.BasicPage(), 1153)->setCurrentIndex(11);  // 6000 ms

    auto* sn = Find<QLineEdit>(dlg.AdvancedPage(), 1156);
    // Sixteen zeros is the serial number before any edit. Of the short text "1234", the assertions
    // below expect 0x12 at kSnValue+7 and 0x34 at kSnValue+6.
    QCOMPARE(sn->text(), QStringLiteral("0000000000000000"));
    sn->setText(QStringLiteral("1234"));

    Find<QCheckBox>(dlg.BurnPage(), 1082)->setChecked(false);

    // XTAL's value 0x0A goes into bits 4-7 of 0x30, so 0x15 becomes 0xA5. The complement in 0x31
    // becomes 0x5A.
    QComboBox* osc = dlg.ChipPage()->OptionBox(1);
    QVERIFY(osc != nullptr);
    QCOMPARE(osc->currentText(), QStringLiteral("IRC 16MHz"));
    osc->setCurrentIndex(osc->findText(QStringLiteral("XTAL")));
    QTabWidget* protection = dlg.ChipPage()->ProtectionTabs();
    // Four protection tabs, with ICP_EWP selected first. Checking row 10 of the ICP_RP list is
    // expected to leave 0x02 in 0xA2 and its complement 0xFD in 0xA3.
    QCOMPARE(protection->count(), 4);
    QCOMPARE(protection->tabText(protection->currentIndex()), QStringLiteral("ICP_EWP"));
    auto* icpRp = qobject_cast<CPageChildDlg*>(protection->widget(2));
    QCOMPARE(protection->tabText(2), QStringLiteral("ICP_RP"));
    QCOMPARE(icpRp->List()->Table()->rowCount(), 17);
    icpRp->List()->SetChecked(10, true);  // row 9: bit 1 of 0xA2

    // 1144 is the download limit. A filled first UID row gives a UID count of 1, with its twelfth
    // byte 0x0C at kUidList+11. The 1160 password's first byte is 0xCA.
    Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("9"));
    dlg.LimitPage()->UidList()->item(0, 0)->setText(
        QStringLiteral("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
    Find<QLineEdit>(dlg.LimitPage(), 1160)->setText(QStringLiteral("CAFEF00D"));

    dlg.accept();
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(bench.messages.isEmpty());
    const CProgramInfo& info = bench.images.programInfo;
    QCOMPARE(int(info.U8(pinfo::kPowerDownTime)), 240);
    QCOMPARE(int(info.bytes[pinfo::kSnValue + 7]), 0x12);
    QCOMPARE(int(info.bytes[pinfo::kSnValue + 6]), 0x34);
    QVERIFY(!info.Has(pinfo::kModeFlags, pinfo::kStepProgram));
    QCOMPARE(int(bench.images.optionImage[0x30]), 0xA5);
    QCOMPARE(int(bench.images.optionImage[0x31]), 0x5A);
    QCOMPARE(int(bench.images.optionImage[0xA2]), 0x02);
    QCOMPARE(int(bench.images.optionImage[0xA3]), 0xFD);
    QCOMPARE(int(bench.images.limitBlock[limit::kDownloadLimit]), 9);
    QCOMPARE(int(bench.images.limitBlock[limit::kUidCount]), 1);
    QCOMPARE(int(bench.images.limitBlock[limit::kUidList + 11]), 0x0C);
    QCOMPARE(int(bench.images.projectPassword[0]), 0xCA);
}

// 70000 is outside ±65535, so the advanced page refuses and the dialog stays open. The basic page
// was stored, but the limit page was not.
void FlashSettingsSheetTest::refusingPageKeepsTheSheetOpen() {
    Bench bench;
    CFlashSetBurner& dlg = *bench.dialog;
    dlg.show();
    Find<QComboBox>(dlg.BasicPage(), 1153)->setCurrentIndex(11);
    Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("7"));
    Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("70000"));
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(bench.messages,
             QStringList{QStringLiteral("Enter an integer between -65535 and 65535.")});
    // The page before the refusing one was stored, the restriction page after it not.
    QCOMPARE(int(bench.images.programInfo.U8(pinfo::kPowerDownTime)), 240);
    QCOMPARE(int(bench.images.limitBlock[limit::kDownloadLimit]), 0);

    bench.messages.clear();
    Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("1"));
    // 23 hex digits is not a whole number of bytes, so this UID row is refused even after the
    // range error is fixed.
    dlg.LimitPage()->UidList()->item(3, 0)->setText(QStringLiteral("0102030405060708090A0B0"));
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(bench.messages, QStringList{QStringLiteral("The format of U_ID is not correct")});

    bench.messages.clear();
    // An empty UID row is accepted; accept then closes the dialog and stores the limit of 7.
    dlg.LimitPage()->UidList()->item(3, 0)->setText(QString());
    dlg.accept();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(bench.messages.isEmpty());
    QCOMPARE(int(bench.images.limitBlock[limit::kDownloadLimit]), 7);
}

// Runs without showing the dialog. Unchecking any sector clears row 0 (the whole chip), the 1160
// box, and the serial-number, option, protection and 1077 controls; rechecking restores them.
// Unchecking row 0 clears every row.
void FlashSettingsSheetTest::sectorListDisablesSerialAndChipEdits() {
    Bench bench;
    CFlashSetBurner& dlg = *bench.dialog;
    QTableWidget* sectors = dlg.BurnPage()->SectorList();
    QCOMPARE(sectors->rowCount(), 17);
    QCOMPARE(sectors->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(sectors->item(0, 2)->text(), QStringLiteral("0x0000-0x3FFF"));
    sectors->item(4, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(sectors->item(0, 0)->checkState(), Qt::Unchecked);
    QVERIFY(!Find<QCheckBox>(dlg.BurnPage(), 1160)->isChecked());
    QVERIFY(!Find<QLineEdit>(dlg.AdvancedPage(), 1156)->isEnabled());
    QVERIFY(!dlg.ChipPage()->OptionList()->isEnabled());
    QVERIFY(!dlg.ChipPage()->ProtectionTabs()->isEnabled());
    QVERIFY(!Find<QLineEdit>(dlg.ChipPage(), 1077)->isEnabled());

    sectors->item(4, 0)->setCheckState(Qt::Checked);
    QCOMPARE(sectors->item(0, 0)->checkState(), Qt::Checked);
    QVERIFY(Find<QLineEdit>(dlg.AdvancedPage(), 1156)->isEnabled());
    QVERIFY(dlg.ChipPage()->OptionList()->isEnabled());

    sectors->item(0, 0)->setCheckState(Qt::Unchecked);
    for (int r = 1; r < sectors->rowCount(); ++r) {
        QCOMPARE(sectors->item(r, 0)->checkState(), Qt::Unchecked);
    }
}

// Processing events after switching to the chip tab lets the option table lay out, so its column
// widths can be checked.
void FlashSettingsSheetTest::passwordEditsAreMaskedAndHexOnly() {
    Bench bench;
    CFlashSetBurner& dlg = *bench.dialog;
    dlg.show();
    dlg.Tabs()->setCurrentIndex(3);
    QCoreApplication::processEvents();
    QTableWidget* options = dlg.ChipPage()->OptionList();
    QVERIFY(options->columnWidth(2) >= 5 * options->columnWidth(0));
    QVERIFY(options->columnWidth(0) > 20);
    auto* fresh = Find<QLineEdit>(dlg.ChipPage(), 1077);
    QCOMPARE(fresh->echoMode(), QLineEdit::Password);
    QCOMPARE(fresh->maxLength(), 8);
    fresh->clear();
    fresh->setFocus();
    // Only hex digits are kept and letters are upper-cased, so "zq1a-b9" becomes "1AB9" within the
    // 8-character limit.
    QTest::keyClicks(fresh, QStringLiteral("zq1a-b9"));
    QCOMPARE(fresh->text(), QStringLiteral("1AB9"));
    // Checking 1238 unmasks both chip-page password edits, 1077 and 1170. The project password
    // 1160 on the limit page is a separate control and still reads as masked here.
    Find<QCheckBox>(dlg.ChipPage(), 1238)->setChecked(true);
    QCOMPARE(fresh->echoMode(), QLineEdit::Normal);
    QCOMPARE(Find<QLineEdit>(dlg.ChipPage(), 1170)->echoMode(), QLineEdit::Normal);

    auto* project = Find<QLineEdit>(dlg.LimitPage(), 1160);
    QCOMPARE(project->echoMode(), QLineEdit::Password);
}

// ISP mode shows the 1154 speed box with 6 entries, disables 1151 and 1170, and shows 2 protection
// tabs instead of 4. Index 3 stores 5 as the mode byte. An RnD bench keeps the box hidden.
void FlashSettingsSheetTest::ispModeShowsTheSpeedBox() {
    Bench bench(kModeIsp);
    CFlashSetBurner& dlg = *bench.dialog;
    dlg.show();
    auto* isp = Find<QComboBox>(dlg.BasicPage(), 1154);
    QVERIFY(isp->isVisible());
    QCOMPARE(isp->count(), 6);
    QVERIFY(!Find<QComboBox>(dlg.BasicPage(), 1151)->isEnabled());
    QVERIFY(!Find<QLineEdit>(dlg.ChipPage(), 1170)->isEnabled());
    QCOMPARE(dlg.ChipPage()->ProtectionTabs()->count(), 2);
    isp->setCurrentIndex(3);
    dlg.accept();
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(int(bench.images.programInfo.U8(pinfo::kMode)), 5);

    Bench rnd;
    rnd.dialog->show();
    QVERIFY(!Find<QComboBox>(rnd.dialog->BasicPage(), 1154)->isVisible());
}

// The first check holds only while no earlier slot in this run has registered the flash view.
void FlashSettingsSheetTest::registeredForTheFlashFamily() {
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyFlash) == nullptr);
    RegisterFlashSettingsView();
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyFlash) != nullptr);
}

// Selecting protection tab 2 (ICP_RP) before the shots puts that list into the chip image. The
// names follow the five tabs in order, and each grab must save successfully.
void FlashSettingsSheetTest::screenshots() {
    const QByteArray folder = qgetenv("QK_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("QK_SCREENSHOT_DIR is not set");
    Bench bench;
    CFlashSetBurner& dlg = *bench.dialog;
    dlg.show();
    dlg.ChipPage()->ProtectionTabs()->setCurrentIndex(2);
    const char* names[] = {"basic", "advanced", "burn", "chip", "restriction"};
    for (int tab = 0; tab < 5; ++tab) {
        dlg.Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QString path =
            QDir(QString::fromLocal8Bit(folder))
                .filePath(QStringLiteral("flash_settings_%1.png").arg(QLatin1String(names[tab])));
        QVERIFY(dlg.grab().save(path));
    }
}

}  // namespace qk

// Builds the application and runs each private slot in declaration order.
QTEST_MAIN(qk::FlashSettingsSheetTest)
#include "flash_settings_sheet_test.moc"
