// The ARM settings sheet window over the sample chips of each option model, opened by the
// burner's Settings button: each page shows the chip record and the option image, OK stores what
// was changed, Cancel nothing, a refusing page keeps the sheet open; and the option-byte dialog.
// With QK_SCREENSHOT_DIR set, every tab of every option model is also saved as a PNG there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

#include "arm/arm_burner.h"
#include "arm/ui/arm_option_views.h"
#include "arm/ui/arm_set_burner.h"
#include "burner/device_link.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "ui/sheet_texts.h"

namespace qk {

namespace {

// A burner on one of the sample chips whose Settings button runs `use` on the sheet window.
struct Bench {
    // Builds a CArmBurner on a fresh default simulator reached through a simulated transport.
    // deviceIndex picks the instrument: the tests use 0, and 1 for a WR programmer that hides the
    // EMUL checkbox. langId picks the sheet language: 1033 English, 2052 Chinese.
    explicit Bench(const char* chip, int32_t deviceIndex = 0, uint16_t langId = 1033) {
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(
            std::make_shared<SimTransport>(CSimulator::MakeDefault()));
        context.window = &window;
        context.langId = langId;
        context.deviceIndex = deviceIndex;
        // Any wait the burner asks for returns at once, so the tests spend no real time.
        context.wait = [](uint32_t) {};
        burner = std::make_unique<CArmBurner>(context);
        burner->chipName = chip;
        // As the main window does: the description, then the configuration reset.
        burner->LoadDevice(std::string(test::BinDir()) + "/DEV", true);
        burner->ResetConfig(true);
    }

    // Runs the Settings button; `use` works the shown sheet and leaves it accepted or not.
    bool Settings(const std::function<void(CArmSetBurner&)>& use) {
        // The answer is queued on the recording window before ShowSettings runs. It wraps whatever
        // sheet it is handed in a real CArmSetBurner dialog, so the pages the tests drive are the
        // shipped widgets.
        window.settingsAnswers.push_back([this, use](ISettingsSheet& s) {
            auto* sheet = dynamic_cast<CArmSettingsSheet*>(&s);
            // A sheet of another family is answered as not accepted, and nothing is shown.
            if (sheet == nullptr) return false;
            CArmSetBurner dialog(*sheet);
            // Messages are collected instead of shown in a box, so a refused accept neither blocks
            // the test nor goes unseen.
            dialog.showMessage = [this](const QString& text) { messages << text; };
            dialog.show();
            use(dialog);
            // A page that refuses OK leaves the dialog visible. This flag records that state after
            // `use` returns.
            stillOpen = dialog.isVisible();
            // After reject, or an accept that a page refused, the result is not Accepted. The
            // tests then expect Settings to return false.
            return dialog.result() == QDialog::Accepted;
        });
        return burner->ShowSettings();
    }

    // Handed to the burner as its window and holding the queued settings answers.
    RecordingMainWindow window;
    std::unique_ptr<CArmBurner> burner;
    QStringList messages;
    bool stillOpen = false;
};

// Controls are found by an object name equal to their numeric id. A missing one aborts the run
// with a message naming the id, instead of handing back null for a later crash.
template <class T>
T* Find(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    if (w == nullptr) qFatal("control %d missing", id);
    return w;
}

// A control of the wrong type gives null from qobject_cast.
template <class T>
T* Option(CArmNamedOptionView* view, size_t index) {
    return qobject_cast<T*>(view->OptionControl(index));
}

// Tab 3 is the chip page ("Chip Setting"). Processing events lets the tab switch settle before the
// page is inspected.
void SelectChipTab(CArmSetBurner& dialog) {
    dialog.Tabs()->setCurrentIndex(3);
    QCoreApplication::processEvents();
}

}  // namespace

class ArmSettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void namedModelOkStoresAChangeOnEveryPage();
    void cancelChangesNothing();
    void genericModelRowsAndProtection();
    void rangeModelWords();
    void chipWithoutOptionModelHasADisabledPage();
    void refusingPageKeepsTheSheetOpen();
    void optionByteDialogEditsTheReadBytes();
    void registeredForTheArmFamily();
    void englishSheetHoldsNoChinese();
    void screenshots();
};

// Every page of the English sheet of every sample chip (each option model) and both instruments
// holds no Chinese text; the Chinese sheet shows its own texts (the check sees them).
void ArmSettingsSheetTest::englishSheetHoldsNoChinese() {
    // Opens the sheet of one chip, instrument and language and visits every tab so each page is
    // shown. It collects the texts that test::ChineseTexts flags, then rejects, so nothing is
    // stored.
    const auto chineseOf = [](const char* chip, int32_t device, uint16_t lang) {
        Bench bench(chip, device, lang);
        QStringList found;
        bench.Settings([&found](CArmSetBurner& dlg) {
            for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
                dlg.Tabs()->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                found << test::ChineseTexts(&dlg);
            }
            dlg.reject();
        });
        return found;
    };
    // Five chips on two instruments give ten English sheets. A failure names the chip and lists
    // the offending texts.
    for (const char* chip : {"QK32F030", "QK32F031", "QK32F103", "QK32F407", "QK32H750"}) {
        for (const int32_t device : {0, 1}) {
            const QStringList found = chineseOf(chip, device, 1033);
            QVERIFY2(found.isEmpty(), qPrintable(QString::fromLatin1(chip) + QLatin1Char('\n') +
                                                 found.join(QLatin1Char('\n'))));
        }
    }
    // Guards against a check that never finds anything: the Chinese sheet must yield texts.
    QVERIFY(!chineseOf("QK32F030", 0, 2052).isEmpty());
}

void ArmSettingsSheetTest::namedModelOkStoresAChangeOnEveryPage() {
    Bench bench("QK32F030");
    CArmBurner& b = *bench.burner;
    // Taken before OK, so a recomputed checksum shows up as a different value.
    const uint16_t arxBefore = b.arxCrc;
    QVERIFY(bench.Settings([](CArmSetBurner& dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("ARM chip burn settings"));
        QCOMPARE(dlg.Tabs()->tabText(3), QStringLiteral("Chip Setting"));

        auto* supply = Find<QComboBox>(dlg.BasicPage(), 1152);
        // The F030 offers two supplies, 3.3V first. Choosing index 1 stores 1 in kSupply.
        QCOMPARE(supply->count(), 2);
        QCOMPARE(supply->currentText(), QStringLiteral("3.3V"));
        supply->setCurrentIndex(1);
        auto* reset = Find<QComboBox>(dlg.BasicPage(), 1153);
        QCOMPARE(reset->itemText(1), QStringLiteral("HW Reset"));
        reset->setCurrentIndex(1);
        QVERIFY(!Find<QComboBox>(dlg.BasicPage(), 1151)->isEnabled());
        QVERIFY(Find<QCheckBox>(dlg.BasicPage(), 1088)->isVisible());  // an EMUL instrument

        auto* roll = Find<QLineEdit>(dlg.AdvancedPage(), 1156);
        QCOMPARE(roll->text(), QStringLiteral("0000000000000000"));
        QVERIFY(!roll->isEnabled());
        // The roll-code edit stays disabled until checkbox 1080 is ticked.
        Find<QCheckBox>(dlg.AdvancedPage(), 1080)->setChecked(true);
        QVERIFY(roll->isEnabled());
        roll->setText(QStringLiteral("0000000000000001"));
        Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("-2"));

        QTableWidget* erase = dlg.BurnPage()->EraseList();
        // Row 0 spans the whole range and checks or unchecks as a group. Unchecking row 3 clears
        // row 0 too. Once not every row is checked, kEraseType becomes 1 and kEraseMapSmall
        // becomes 0xFB, which is 0xFF with bit 2 (0x04) cleared.
        QCOMPARE(erase->rowCount(), 65);
        QCOMPARE(erase->item(0, 1)->text(), QStringLiteral("0x08000000 - 0x0800ffff"));
        QCOMPARE(erase->item(0, 0)->checkState(), Qt::Checked);
        erase->item(3, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(erase->item(0, 0)->checkState(), Qt::Unchecked);

        SelectChipTab(dlg);
        auto* chip = qobject_cast<CArmMcuSettingDlg*>(dlg.ChipPage());
        QVERIFY(chip != nullptr);
        CArmNamedOptionView* view = chip->View();
        auto* protection = Option<QComboBox>(view, 0);
        QCOMPARE(protection->currentText(), QStringLiteral("Disabled"));
        // Protection index 1 is stored as 0x55 in option byte 0.
        protection->setCurrentIndex(1);
        // Options the description does not enable are shown disabled.
        QVERIFY(!Option<QCheckBox>(view, 3)->isEnabled());
        QVERIFY(Option<QCheckBox>(view, 29)->isEnabled());
        QVERIFY(!Option<QLineEdit>(view, 34)->isEnabled());
        Option<QCheckBox>(view, 30)->setChecked(false);
        Option<QLineEdit>(view, 41)->setText(QStringLiteral("0x5A"));
        QTableWidget* rows = view->Protection()->Table();
        QCOMPARE(rows->rowCount(), 16);
        QCOMPARE(rows->item(4, 3)->text(), QStringLiteral("No protection"));
        // Checking row 4 turns its state text to write protection. It takes option byte 43 to
        // 0xFD, with bit 1 cleared.
        rows->item(4, 0)->setCheckState(Qt::Checked);
        QCOMPARE(rows->item(4, 3)->text(), QStringLiteral("Write protection"));

        Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("3"));
        // The restriction page offers 20 UID rows. Filling the first one gives kUidCount 1, and
        // its twelfth byte, 0x0C, lands at kUids + 11.
        QCOMPARE(dlg.LimitPage()->UidList()->rowCount(), 20);
        dlg.LimitPage()->UidList()->item(0, 0)->setText(
            QStringLiteral("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
        dlg.accept();
    }));
    QVERIFY(bench.messages.isEmpty());
    QVERIFY(b.configured);
    QCOMPARE(int(b.chipRecord[arec::kSupply]), 1);
    QCOMPARE(int(b.chipRecord[arec::kResetType]), 1);
    QCOMPARE(int(b.chipRecord[61]), 1);
    QCOMPARE(int(b.chipRecord[69]), 2);
    QCOMPARE(int(b.chipRecord[53]), 0x0C);
    QCOMPARE(int(b.chipRecord[arec::kEraseType]), 1);
    QCOMPARE(int(b.chipRecord[arec::kEraseMapSmall]), 0xFB);
    QCOMPARE(int(b.optionImage[0]), 0x55);
    QCOMPARE(int(b.optionImage[30]), 0);
    QCOMPARE(int(b.optionImage[41]), 0x5A);
    QCOMPARE(int(b.optionImage[43]), 0xFD);
    QCOMPARE(int(b.chipRecord[arec::kDownloadLimit]), 3);
    QCOMPARE(int(b.chipRecord[arec::kUidCount]), 1);
    QCOMPARE(int(b.chipRecord[arec::kUids + 11]), 0x0C);
    // The checksums were recomputed and the limited project has an identity.
    QVERIFY(b.arxCrc != arxBefore);
    // Byte 0 of the limit stamp repeats the download limit 3. The 32-bit value after it must be
    // nonzero.
    QCOMPARE(int(b.limitStamp[0]), 3);
    QVERIFY(Le32(b.limitStamp, 1) != 0);
}

void ArmSettingsSheetTest::cancelChangesNothing() {
    Bench bench("QK32F030");
    CArmBurner& b = *bench.burner;
    const ArmRecord record = b.chipRecord;
    const ArmOptionImage option = b.optionImage;
    // Every page is edited, including select-all on protection and the erase list. Reject must
    // still leave record, option image and configured state untouched.
    QVERIFY(!bench.Settings([](CArmSetBurner& dlg) {
        Find<QComboBox>(dlg.BasicPage(), 1152)->setCurrentIndex(1);
        SelectChipTab(dlg);
        auto* chip = qobject_cast<CArmMcuSettingDlg*>(dlg.ChipPage());
        Option<QComboBox>(chip->View(), 0)->setCurrentIndex(1);
        chip->View()->Protection()->SelectAllButton()->click();
        dlg.BurnPage()->EraseList()->item(0, 0)->setCheckState(Qt::Unchecked);
        Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("9"));
        dlg.reject();
    }));
    QVERIFY(b.chipRecord == record);
    QVERIFY(b.optionImage == option);
    QVERIFY(!b.configured);
}

void ArmSettingsSheetTest::genericModelRowsAndProtection() {
    // Device 1 runs the generic option model, which lists the options as rows of combo boxes. Byte
    // 8 is preset to 0xFE, so row 0 of the protection table starts checked.
    Bench bench("QK32F031", 1);
    CArmBurner& b = *bench.burner;
    b.optionImage[8] = 0xFE;  // the first write-protect block protected
    QVERIFY(bench.Settings([](CArmSetBurner& dlg) {
        // A WR programmer and a 3.3 V-only chip.
        QVERIFY(!Find<QCheckBox>(dlg.BasicPage(), 1088)->isVisible());
        QCOMPARE(Find<QComboBox>(dlg.BasicPage(), 1152)->count(), 1);
        SelectChipTab(dlg);
        auto* chip = qobject_cast<CArmMcuOptionSettingDlg*>(dlg.ChipPage());
        QVERIFY(chip != nullptr);
        QTableWidget* rows = chip->Rows()->Table();
        // The third row, boot selection, is disabled. Byte 2 is still rebuilt from all three rows.
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->item(1, 1)->text(), QStringLiteral("Watchdog"));
        QCOMPARE(chip->Rows()->Box(0)->currentText(), QStringLiteral("Level 0"));
        QCOMPARE(chip->Rows()->Box(1)->currentText(), QStringLiteral("Software"));
        QVERIFY(!chip->Rows()->Box(2)->isEnabled());
        // Level index 1 is stored as 0xBB in byte 0.
        chip->Rows()->Box(0)->setCurrentIndex(1);
        chip->Rows()->Box(1)->setCurrentIndex(0);
        QVERIFY(chip->Protection() != nullptr);
        QTableWidget* protection = chip->Protection()->Table();
        QCOMPARE(protection->rowCount(), 32);
        QCOMPARE(protection->item(0, 0)->checkState(), Qt::Checked);
        // Unchecking row 0 and checking row 8 takes byte 8 from 0xFE to 0xFD: bit 0 is set again
        // and bit 1 cleared.
        protection->item(0, 0)->setCheckState(Qt::Unchecked);
        protection->item(8, 0)->setCheckState(Qt::Checked);
        dlg.accept();
    }));
    QVERIFY(b.configured);
    QCOMPARE(int(b.optionImage[0]), 0xBB);
    // Byte 2 is rebuilt from its rows: watchdog 0, and the disabled boot selection keeps its
    // field 3 (bits 4-5), which none of its choices has.
    QCOMPARE(int(b.optionImage[2]), 0x30);
    QCOMPARE(int(b.optionImage[8]), 0xFD);
}

void ArmSettingsSheetTest::rangeModelWords() {
    // The range model shows each protected range as a start and an end edit of up to eight hex
    // digits. FFFFFFFF marks an unused range.
    Bench bench("QK32F103");
    CArmBurner& b = *bench.burner;
    QVERIFY(bench.Settings([](CArmSetBurner& dlg) {
        SelectChipTab(dlg);
        auto* chip = qobject_cast<CArmMcuSetting401Dlg*>(dlg.ChipPage());
        QVERIFY(chip != nullptr);
        QCOMPARE(chip->Rows()->Table()->rowCount(), 1);
        QCOMPARE(chip->RangeEdit(0, true)->text(), QStringLiteral("08000000"));
        QCOMPARE(chip->RangeEdit(0, false)->text(), QStringLiteral("0803FFFF"));
        QCOMPARE(chip->RangeEdit(1, true)->text(), QStringLiteral("FFFFFFFF"));
        QCOMPARE(chip->RangeEdit(1, true)->maxLength(), 8);
        // Range 1 is stored little-endian: start 0x08010000 in bytes 12-15 (00 00 01 08) and end
        // 0x0801FFFF in bytes 16-19 (FF FF 01 08). Hence bytes 12, 14, 15, 17 and 18 below.
        chip->RangeEdit(1, true)->setText(QStringLiteral("08010000"));
        chip->RangeEdit(1, false)->setText(QStringLiteral("0801FFFF"));
        // Combo index 1 here is stored as 0xCC in byte 0.
        chip->Rows()->Box(0)->setCurrentIndex(1);
        dlg.accept();
    }));
    QCOMPARE(int(b.optionImage[0]), 0xCC);
    QCOMPARE(int(b.optionImage[12]), 0x00);
    QCOMPARE(int(b.optionImage[14]), 0x01);
    QCOMPARE(int(b.optionImage[15]), 0x08);
    QCOMPARE(int(b.optionImage[18]), 0x01);
    QCOMPARE(int(b.optionImage[17]), 0xFF);
}

void ArmSettingsSheetTest::chipWithoutOptionModelHasADisabledPage() {
    // The H750 has no option model. Its chip page is a disabled placeholder, and OK still
    // configures the burner.
    Bench bench("QK32H750");
    QVERIFY(bench.Settings([](CArmSetBurner& dlg) {
        SelectChipTab(dlg);
        QVERIFY(!dlg.ChipPage()->isEnabled());
        QVERIFY(qobject_cast<CArmMcuSettingDlg*>(dlg.ChipPage()) == nullptr);
        dlg.accept();
    }));
    QVERIFY(bench.burner->configured);
}

void ArmSettingsSheetTest::refusingPageKeepsTheSheetOpen() {
    Bench bench("QK32F030");
    CArmBurner& b = *bench.burner;
    const ArmRecord record = b.chipRecord;
    QVERIFY(!bench.Settings([&bench](CArmSetBurner& dlg) {
        // The supply change on the first page must not survive the rejected sheet.
        Find<QComboBox>(dlg.BasicPage(), 1152)->setCurrentIndex(1);
        // Fifteen digits are refused with the message below, and the dialog stays open.
        Find<QLineEdit>(dlg.AdvancedPage(), 1156)->setText(QStringLiteral("000000000000001"));
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(bench.messages, QStringList{QStringLiteral("roll code is not equal 16!")});
        bench.messages.clear();
        Find<QLineEdit>(dlg.AdvancedPage(), 1156)->setText(QStringLiteral("0000000000000001"));
        // Twenty-three hex digits are not twelve bytes, so the UID row is refused the same way.
        dlg.LimitPage()->UidList()->item(2, 0)->setText(
            QStringLiteral("0102030405060708090A0B0"));
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(bench.messages, QStringList{QStringLiteral("The format of U_ID is not correct")});
        dlg.reject();
    }));
    // Only reject closes the dialog here, so the record equals the one taken before.
    QVERIFY(b.chipRecord == record);
}

void ArmSettingsSheetTest::optionByteDialogEditsTheReadBytes() {
    Bench bench("QK32F030");
    std::array<uint8_t, 64> registers{};
    // The first read word is 0x00D0480A: flags 0x02 and 0x08, 0x12 at bits 10-17 and 0x34 at bits
    // 18-25. The dialog shows 0x34 in option 42 and keeps 0x12 in byte 41.
    PutLe32(registers, 0, 0x02 | 0x08 | (0x12u << 10) | (0x34u << 18));
    // FC in byte 4 marks rows 4 and below as write-protected and row 8 as not.
    PutLe32(registers, 4, 0xFFFFFFFC);
    CArmOptionByteSheet sheet(registers, bench.burner->optionImage, bench.burner->OptionFacts());
    COptionByteDlg dialog(sheet, 1033);
    QStringList messages;
    dialog.showMessage = [&messages](const QString& text) { messages << text; };
    dialog.show();
    CArmNamedOptionView* view = dialog.View();
    QCOMPARE(Option<QComboBox>(view, 0)->currentText(), QStringLiteral("Enabled"));
    QVERIFY(Option<QCheckBox>(view, 27)->isChecked());
    QVERIFY(!Option<QCheckBox>(view, 29)->isChecked());
    QCOMPARE(Option<QLineEdit>(view, 42)->text(), QStringLiteral("0x34"));
    QTableWidget* rows = view->Protection()->Table();
    QCOMPARE(rows->item(4, 3)->text(), QStringLiteral("Write protection"));
    QCOMPARE(rows->item(8, 3)->text(), QStringLiteral("No protection"));
    // Unselecting all returns byte 43 to 0xFF after OK.
    view->Protection()->UnselectAllButton()->click();
    QCOMPARE(rows->item(4, 0)->checkState(), Qt::Unchecked);

    // Protection index 0 is stored as 0xA5. An edit holding only "0x" is accepted as 0x00 with no
    // message.
    Option<QComboBox>(view, 0)->setCurrentIndex(0);
    Option<QLineEdit>(view, 42)->setText(QStringLiteral("0x"));
    dialog.accept();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(messages.isEmpty());
    QCOMPARE(int(sheet.optionImage[0]), 0xA5);
    QCOMPARE(int(sheet.optionImage[27]), 1);
    QCOMPARE(int(sheet.optionImage[41]), 0x12);
    QCOMPARE(int(sheet.optionImage[42]), 0x00);
    QCOMPARE(int(sheet.optionImage[43]), 0xFF);
}

void ArmSettingsSheetTest::registeredForTheArmFamily() {
    // These null checks hold only while nothing earlier in the process has called
    // RegisterArmSettingsView. The other slots reach the sheet through the window's queued answers
    // instead.
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyArm) == nullptr);
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyArm, CArmOptionByteSheet::kDialogId) == nullptr);
    // Registration adds both the settings sheet and the option-byte dialog, the latter found under
    // kDialogId.
    RegisterArmSettingsView();
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyArm) != nullptr);
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyArm, CArmOptionByteSheet::kDialogId) != nullptr);
}

void ArmSettingsSheetTest::screenshots() {
    // Without the folder variable the test is skipped, not failed.
    const QByteArray folder = qgetenv("QK_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("QK_SCREENSHOT_DIR is not set");
    const QDir out(QString::fromLocal8Bit(folder));
    const struct {
        const char* chip;
        const char* model;
    } chips[] = {{"QK32F030", "named"}, {"QK32F031", "generic"}, {"QK32F103", "range"}};
    const char* tabs[] = {"basic", "advanced", "burn", "chip", "restriction"};
    for (const auto& c : chips) {
        Bench bench(c.chip);
        bench.Settings([&](CArmSetBurner& dlg) {
            for (int tab = 0; tab < 5; ++tab) {
                dlg.Tabs()->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                const QString name = QStringLiteral("arm_settings_%1_%2.png")
                                         .arg(QLatin1String(c.model), QLatin1String(tabs[tab]));
                QVERIFY(dlg.grab().save(out.filePath(name)));
            }
            dlg.reject();
        });
    }
    // The option-byte dialog is shot from a read word of 0x016A8004 (0x04, 0xA5 at bit 10, 0x5A at
    // bit 18) and a protection word with only bit 0 cleared.
    Bench bench("QK32F030");
    std::array<uint8_t, 64> registers{};
    PutLe32(registers, 0, 0x04 | (0xA5u << 10) | (0x5Au << 18));
    PutLe32(registers, 4, 0xFFFFFFFE);
    CArmOptionByteSheet sheet(registers, bench.burner->optionImage, bench.burner->OptionFacts());
    COptionByteDlg dialog(sheet, 1033);
    dialog.show();
    QCoreApplication::processEvents();
    QVERIFY(dialog.grab().save(out.filePath(QStringLiteral("arm_option_bytes.png"))));
}

}  // namespace qk

// QTEST_MAIN creates the application and runs the slots in declaration order. The moc include
// supplies the Q_OBJECT code for a class declared in this source file.
QTEST_MAIN(qk::ArmSettingsSheetTest)
#include "arm_settings_sheet_test.moc"
