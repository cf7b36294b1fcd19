// The RISC-V settings sheet window over the sample chips, opened by the burner's Settings button:
// each page shows the chip record, OK stores what was changed, Cancel nothing, a refusing page
// keeps the sheet open, and burn files added on the program page become the code image.
// With QK_SCREENSHOT_DIR set, the basic and program pages are also saved as PNGs there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>

#include "burner/device_link.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"
#include "riscv/rsicv_burner.h"
#include "riscv/ui/rsicv_set_burner.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"
#include "ui/sheet_texts.h"

namespace qk {

namespace {

using Page = CRsicvProgramSettingDlg;

// A burner on one of the sample chips whose Settings button runs `use` on the sheet window.
struct Bench {
    // The burner's context points at this bench's own window and at a device link over a simulated
    // transport. Its wait returns at once, so no step sleeps. The chip record the tests compare
    // against is whatever ResetConfig(true) leaves once the description root is the DEV folder
    // under the test binary directory. Because `burner` is declared after `window`, it is
    // destroyed first and never outlives the window its context points to.
    explicit Bench(const char* chip, uint16_t langId = 1033) {
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(
            std::make_shared<SimTransport>(CSimulator::MakeDefault()));
        context.window = &window;
        context.langId = langId;
        context.deviceIndex = 0;  // an EMUL probe
        context.wait = [](uint32_t) {};
        burner = std::make_unique<CRsicvBurner>(context);
        burner->chipName = chip;
        burner->SetDescriptionRoot(std::string(test::BinDir()) + "/DEV");
        burner->ResetConfig(true);
    }

    // Runs the Settings button; `use` works the shown sheet and leaves it accepted or not.
    bool Settings(const std::function<void(CRsicvSetBurner&)>& use) {
        // The answer is queued on the recording window before ShowSettings runs, so it is waiting
        // when the burner asks for its sheet. The lambda returns whether the sheet ended accepted.
        window.settingsAnswers.push_back([this, use](ISettingsSheet& s) {
            auto* sheet = dynamic_cast<CRsicvSettingsSheet*>(&s);
            // A sheet of any other family is answered as not accepted, without anything being
            // shown.
            if (sheet == nullptr) return false;
            CRsicvSetBurner dialog(*sheet);
            // Refusal messages are collected in `messages` instead of being shown, so tests can
            // compare their exact text.
            dialog.showMessage = [this](const QString& text) { messages << text; };
            // Each file choice takes the next queued answer from `chosen`. Once the queue is
            // empty, the chooser answers an empty string.
            dialog.ProgramPage()->chooseFile = [this] {
                return chosen.isEmpty() ? QString() : chosen.takeFirst();
            };
            dialog.show();
            use(dialog);
            // This is read after `use` returns, so a sheet that a refused OK left shown is
            // recorded here.
            stillOpen = dialog.isVisible();
            // True only when `use` left the dialog accepted.
            return dialog.result() == QDialog::Accepted;
        });
        return burner->ShowSettings();
    }

    RecordingMainWindow window;
    std::unique_ptr<CRsicvBurner> burner;
    QStringList messages;
    QStringList chosen;  // what the file chooser answers, in turn
    bool stillOpen = false;
};

// Controls are found by their object name, which is the decimal id. A missing control stops the
// whole test run through qFatal instead of returning null.
template <class T>
T* Find(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    if (w == nullptr) qFatal("control %d missing", id);
    return w;
}

// Only the program page's buttons are looked up through this helper.
QPushButton* Button(CRsicvSetBurner& dlg, int id) {
    return Find<QPushButton>(dlg.ProgramPage(), id);
}

// Byte i is (i * 3 + seed) mod 256. With seed 1 the bytes run 01, 04, 07 and byte 0x3F is 0xBE, so
// images made with different seeds can be told apart.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 3 + seed);
    return bytes;
}

// The bytes are written raw, with no header. The full path is returned so it can be queued as a
// chooser answer.
QString WriteFile(const QDir& dir, const char* name, const std::vector<uint8_t>& bytes) {
    const QString path = dir.filePath(QLatin1String(name));
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

// QtTest runs the private slots in the order they are declared here, not the order they are
// defined below.
class RsicvSettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void okStoresAChangeOnEveryPage();
    void cancelChangesNothing();
    void addedBurnFilesBecomeTheCodeImage();
    void refusingPageKeepsTheSheetOpen();
    void registeredForTheRsicvFamily();
    void englishSheetHoldsNoChinese();
    void screenshots();
};

// Every page of the English sheet holds no Chinese text, also with a burn file listed; the
// Chinese sheet shows its own texts (the check sees them).
void RsicvSettingsSheetTest::englishSheetHoldsNoChinese() {
    // Each chip and language gets a fresh bench. One burn file is added so the file table has a
    // row whose texts are checked too.
    const auto chineseOf = [](const char* chip, uint16_t lang) {
        Bench bench(chip, lang);
        QTemporaryDir dir;
        bench.chosen << WriteFile(QDir(dir.path()), "a.bin", Pattern(0x40, 1));
        QStringList found;
        bench.Settings([&found](CRsicvSetBurner& dlg) {
            QTest::mouseClick(Button(dlg, Page::kAddFileButton), Qt::LeftButton);
            for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
                dlg.Tabs()->setCurrentIndex(tab);
                // Events are processed after each tab switch, so the newly current page is handled
                // before its texts are collected.
                QCoreApplication::processEvents();
                found << test::ChineseTexts(&dlg);
            }
            dlg.reject();
        });
        return found;
    };
    // Each sample chip is checked in English (1033). On failure, the message lists every Chinese
    // text found, each with its widget class.
    for (const char* chip : {"QKV103", "QKV105", "QKV107"}) {
        const QStringList found = chineseOf(chip, 1033);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
    QVERIFY(!chineseOf("QKV105", 2052).isEmpty());
}

void RsicvSettingsSheetTest::okStoresAChangeOnEveryPage() {
    Bench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    // For QKV105 the sheet has five tabs with the fourth one disabled, and a single communication
    // choice that cannot be changed.
    QVERIFY(bench.Settings([](CRsicvSetBurner& dlg) {
        QCOMPARE(dlg.windowTitle(), QStringLiteral("RISC-V chip burn settings"));
        QCOMPARE(dlg.Tabs()->count(), 5);
        QCOMPARE(dlg.Tabs()->tabText(4), QStringLiteral("Burn Restriction"));
        QVERIFY(!dlg.Tabs()->isTabEnabled(3));

        auto* comm = Find<QComboBox>(dlg.BasicPage(), 1151);
        QCOMPARE(comm->count(), 1);
        QCOMPARE(comm->currentText(), QStringLiteral("UART"));
        QVERIFY(!comm->isEnabled());
        Find<QComboBox>(dlg.BasicPage(), 1152)->setCurrentIndex(1);
        // On an EMUL probe: byte 38 = 3 starts the program at the start-up address.
        auto* startUp = Find<QCheckBox>(dlg.BasicPage(), 1088);
        QVERIFY(startUp->isVisible());
        startUp->setChecked(true);
        auto* start = Find<QLineEdit>(dlg.BasicPage(), CRsicvSetBurnerDlg::kStartAddressEdit);
        QCOMPARE(start->text(), QStringLiteral("10000000"));
        start->setText(QStringLiteral("10000400"));

        Find<QCheckBox>(dlg.AdvancedPage(), 1080)->setChecked(true);
        Find<QLineEdit>(dlg.AdvancedPage(), 1156)->setText(QStringLiteral("0000000000000001"));
        Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("-2"));

        CRsicvProgramSettingDlg* p = dlg.ProgramPage();
        // The description's defaults: erase, program and verify on, region FLASH.
        QVERIFY(Find<QCheckBox>(p, 1080)->isChecked());
        QVERIFY(Find<QCheckBox>(p, 1082)->isChecked());
        auto* verify = Find<QCheckBox>(p, 1081);
        QCOMPARE(verify->text(), QStringLiteral("Verify"));
        QVERIFY(verify->isChecked());
        verify->setChecked(false);
        auto* test24g = Find<QCheckBox>(p, 1085);
        QCOMPARE(test24g->text(), QStringLiteral("24G test"));
        test24g->setChecked(true);
        QCOMPARE(Find<QCheckBox>(p, 1083)->text(), QStringLiteral("Write TEMP"));
        QVERIFY(Find<QRadioButton>(p, Page::kRegionRadio + 1)->isChecked());
        Find<QRadioButton>(p, Page::kRegionRadio + 2)->setChecked(true);
        Find<QCheckBox>(p, Page::kEncryptBox)->setChecked(true);
        Find<QLineEdit>(p, Page::kEncryptEdit)->setText(QStringLiteral("A5C3"));
        auto* program = Find<QLineEdit>(p, Page::kProgramAddressEdit);
        QCOMPARE(program->text(), QStringLiteral("10000000"));
        program->setText(QStringLiteral("1f800000"));
        Find<QLineEdit>(p, Page::kEraseAddressEdit)->setText(QStringLiteral("10000800"));
        auto* count = Find<QLineEdit>(p, Page::kEraseCountEdit);
        QCOMPARE(count->text(), QStringLiteral("1"));
        count->setText(QStringLiteral("3"));
        auto* boot = Find<QComboBox>(p, Page::kBootLoaderBox);
        QCOMPARE(boot->itemText(0), QStringLiteral("None"));
        boot->setCurrentIndex(2);

        Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("3"));
        dlg.accept();
    }));
    // An empty message list means no page refused the OK.
    QVERIFY(bench.messages.isEmpty());
    const auto& r = b.chipRecord;
    // The expected bytes follow the edits above, with multi-byte values stored low byte first. The
    // start address 10000400 lands as 00 04 00 10 from byte 95, and the key A5C3 as C3 A5 from
    // byte 91. The program address 1f800000 puts 80 at byte 85 and 1F at byte 86. The erase
    // address 10000800 puts 08 at byte 78 and 10 at byte 80, and the erase count 3 becomes 03 00
    // at byte 81.
    QCOMPARE(int(r[30]), 1);
    QCOMPARE(int(r[38]), 3);
    QCOMPARE(Le32(r, 95), 0x10000400u);
    QCOMPARE(int(r[95]), 0x00);
    QCOMPARE(int(r[96]), 0x04);
    QCOMPARE(int(r[61]), 1);
    QCOMPARE(int(r[69]), 2);
    QCOMPARE(int(r[53]), 0x0C);
    QCOMPARE(int(r[71]), 0x85);  // erase, program, 2.4 GHz test
    // Byte 23 holds the region index: the third region radio (kRegionRadio + 2) stores 2.
    QCOMPARE(int(r[23]), 2);
    QCOMPARE(int(r[31]), 1);
    QCOMPARE(int(r[91]), 0xC3);
    QCOMPARE(int(r[92]), 0xA5);
    QCOMPARE(int(r[93]), 0x00);
    QCOMPARE(int(r[86]), 0x1F);
    QCOMPARE(int(r[85]), 0x80);
    QCOMPARE(int(r[78]), 0x08);
    QCOMPARE(int(r[80]), 0x10);
    QCOMPARE(int(r[81]), 3);
    QCOMPARE(int(r[82]), 0);
    // The boot loader combo's index 2 and the limit page's value 3 each land as a single byte.
    QCOMPARE(int(r[120]), 2);
    QCOMPARE(int(r[72]), 3);
}

// The burn file paths need not exist: adding one only lists it, so the table has two rows before
// Cancel. After the reject the whole record still compares equal, and the burner keeps only its
// original file.
void RsicvSettingsSheetTest::cancelChangesNothing() {
    Bench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    b.burnFiles = {{"/none/a.bin", "10000000"}};
    const ArmRecord record = b.chipRecord;
    bench.chosen << QStringLiteral("/none/b.bin");
    QVERIFY(!bench.Settings([](CRsicvSetBurner& dlg) {
        Find<QLineEdit>(dlg.BasicPage(), CRsicvSetBurnerDlg::kStartAddressEdit)
            ->setText(QStringLiteral("20000000"));
        CRsicvProgramSettingDlg* p = dlg.ProgramPage();
        Find<QRadioButton>(p, Page::kRegionRadio)->setChecked(true);
        Find<QCheckBox>(p, 1080)->setChecked(false);
        Button(dlg, Page::kAddFileButton)->click();
        QCOMPARE(p->FileList()->rowCount(), 2);
        Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("9"));
        dlg.reject();
    }));
    QVERIFY(b.chipRecord == record);
    QCOMPARE(b.burnFiles.size(), size_t{1});
    QCOMPARE(b.burnFiles[0].path, std::string("/none/a.bin"));
}

// The chooser answers first, first, second. The file from the first add is cleared again, and the
// next two adds build the list that gets stored.
void RsicvSettingsSheetTest::addedBurnFilesBecomeTheCodeImage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QString first = WriteFile(folder, "first.bin", Pattern(0x40, 1));
    const QString second = WriteFile(folder, "second.bin", Pattern(0x60, 2));
    Bench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    bench.chosen << first << first << second;
    QVERIFY(bench.Settings([](CRsicvSetBurner& dlg) {
        CRsicvProgramSettingDlg* p = dlg.ProgramPage();
        QTableWidget* list = p->FileList();
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Burn file"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("Start address"));
        Button(dlg, Page::kAddFileButton)->click();
        QCOMPARE(list->rowCount(), 1);
        // Rows added while FLASH, the default region, is chosen start at 10000000.
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("10000000"));
        Button(dlg, Page::kClearFilesButton)->click();
        QCOMPARE(list->rowCount(), 0);

        // With OTP checked the new rows start at its base; a start edited in the list is kept
        // when the next file is added.
        Find<QRadioButton>(p, Page::kRegionRadio + 2)->setChecked(true);
        Button(dlg, Page::kAddFileButton)->click();
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("1f800000"));
        list->item(0, 1)->setText(QStringLiteral("1f800100"));
        Button(dlg, Page::kAddFileButton)->click();
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("1f800100"));
        QVERIFY(list->item(1, 0)->text().endsWith(QStringLiteral("second.bin")));
        list->item(1, 1)->setText(QStringLiteral("1f800200"));
        dlg.accept();
    }));
    QVERIFY(bench.messages.isEmpty());
    QCOMPARE(int(b.chipRecord[23]), 2);
    QCOMPARE(b.burnFiles.size(), size_t{2});
    const auto at = [&b](size_t offset, size_t size) {
        return std::vector<uint8_t>(
            b.codeImage.begin() + static_cast<std::ptrdiff_t>(offset),
            b.codeImage.begin() + static_cast<std::ptrdiff_t>(offset + size));
    };
    // Offsets from the OTP base 0x1F800000.
    QVERIFY(at(0x100, 0x40) == Pattern(0x40, 1));
    // The gap between the first file's end at 0x140 and the second file's start at 0x200, 0xC0
    // bytes long, is filled with 0xFF, and so is byte 0 before the first file.
    QVERIFY(at(0x140, 0xC0) == std::vector<uint8_t>(0xC0, 0xFF));
    QVERIFY(at(0x200, 0x60) == Pattern(0x60, 2));
    QCOMPARE(int(b.codeImage[0]), 0xFF);
    // Le32 at byte 131 equals the last file's end offset: 0x200 + 0x60 = 0x260.
    QCOMPARE(Le32(b.chipRecord, 131), 0x260u);
    QCOMPARE(Le32(b.chipRecord, 87), 0x400u);
}

// QKV103 refuses two inputs in turn. First an erase block count above 65535 is named; once that is
// back in range, an empty start-up address is named. Each refused accept leaves the sheet visible
// with exactly one message, and after the final reject the record is unchanged, the basic-page
// change included.
void RsicvSettingsSheetTest::refusingPageKeepsTheSheetOpen() {
    Bench bench("QKV103");
    CRsicvBurner& b = *bench.burner;
    const ArmRecord record = b.chipRecord;
    QVERIFY(!bench.Settings([&bench](CRsicvSetBurner& dlg) {
        Find<QComboBox>(dlg.BasicPage(), 1152)->setCurrentIndex(1);
        auto* count = Find<QLineEdit>(dlg.ProgramPage(), Page::kEraseCountEdit);
        count->setText(QStringLiteral("70000"));
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(
            bench.messages,
            QStringList{QStringLiteral("Erase blocks: enter an integer between 0 and 65535.")});
        // Cleared so that the next comparison sees only the second refusal.
        bench.messages.clear();
        count->setText(QStringLiteral("2"));
        Find<QLineEdit>(dlg.BasicPage(), CRsicvSetBurnerDlg::kStartAddressEdit)->clear();
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QCOMPARE(bench.messages,
                 QStringList{QStringLiteral("Startup address: enter 1 to 8 hexadecimal digits.")});
        dlg.reject();
    }));
    QVERIFY(b.chipRecord == record);
}

// This expects no RISC-V view to be registered yet when the slot runs, after the earlier slots in
// declaration order. It fails if anything before it registers one.
void RsicvSettingsSheetTest::registeredForTheRsicvFamily() {
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyRsicv) == nullptr);
    RegisterRsicvSettingsView();
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyRsicv) != nullptr);
}

// Skipped unless QK_SCREENSHOT_DIR is set. The listed paths need not exist, since adding a file
// only lists it. The second row's start is set to 10008000, so the two rows differ in the picture.
// A failed save fails the test.
void RsicvSettingsSheetTest::screenshots() {
    const QByteArray folder = qgetenv("QK_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("QK_SCREENSHOT_DIR is not set");
    const QDir out(QString::fromLocal8Bit(folder));
    Bench bench("QKV105");
    bench.chosen << QStringLiteral("/home/user/firmware/app_main.bin")
                 << QStringLiteral("/home/user/firmware/app_data.bin");
    bench.Settings([&](CRsicvSetBurner& dlg) {
        Button(dlg, Page::kAddFileButton)->click();
        Button(dlg, Page::kAddFileButton)->click();
        dlg.ProgramPage()->FileList()->item(1, 1)->setText(QStringLiteral("10008000"));
        const struct {
            int tab;
            const char* name;
        } pages[] = {{CRsicvSettingsSheet::kBasicTab, "rsicv_settings_basic.png"},
                     {CRsicvSettingsSheet::kProgramTab, "rsicv_settings_program.png"}};
        for (const auto& page : pages) {
            dlg.Tabs()->setCurrentIndex(page.tab);
            QCoreApplication::processEvents();
            QVERIFY(dlg.grab().save(out.filePath(QLatin1String(page.name))));
        }
        dlg.reject();
    });
}

}  // namespace qk

// QTEST_MAIN creates the QApplication that the widgets need and then runs the slots.
QTEST_MAIN(qk::RsicvSettingsSheetTest)
#include "rsicv_settings_sheet_test.moc"
