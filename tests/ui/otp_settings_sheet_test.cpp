// The OTP and MTP settings sheets and the option view over sample chips of the built DEV folder:
// a change on every page reaches the blocks at OK, Cancel changes nothing, a refusing page keeps
// the sheet open. With QK_SCREENSHOT_DIR set, each tab is also saved as a PNG there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QtTest>

#include <memory>
#include <type_traits>

#include "burner/burner.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"
#include "formats/ini_file.h"
#include "otp/otp_description.h"
#include "otp/otp_project.h"
#include "otp/ui/mtp_set_burner.h"
#include "otp/ui/option_show_read.h"
#include "otp/ui/otp_set_burner.h"
#include "test_paths.h"
#include "ui/sheet_texts.h"

namespace qk {

namespace {

// Builds the path of a sample chip's description under the built program folder: BinDir, then
// DEV/<family>/CH_DEV/<chip>.dev. For example, ("OTP", "ZO101") names the ZO101 file of the OTP
// family.
std::string Description(const char* family, const char* chip) {
    return std::string(test::BinDir()) + "/DEV/" + family + "/CH_DEV/" + chip + ".dev";
}

// Looks a control up among all descendants of page by its object name, which is the decimal form
// of id. A missing control ends the whole run through qFatal instead of returning null, so callers
// use the result directly.
template <class T>
T* Find(QWidget* page, int id) {
    T* w = page->findChild<T*>(QString::number(id));
    if (w == nullptr) qFatal("control %d missing", id);
    return w;
}

// Everything an OK could touch, to tell a Cancel that changed nothing.
struct Snapshot {
    // Copies each image block by value, but for WR_ID it keeps only the entry count. The
    // comparison therefore sees UIDs added or removed, not an entry edited in place.
    explicit Snapshot(const OtpImages& i)
        : head(i.HEAD),
          rol(i.RolCode),
          pins(i.OpenShort),
          calib(i.CaliBrate),
          password(i.filePassword),
          param(i.mtpParam),
          table(i.configTable),
          uids(i.WR_ID.size()),
          stamp(i.stamp),
          downloads(i.downloadLimit) {}
    // The defaulted comparison checks every member in declaration order, so one differing byte in
    // any block makes two snapshots unequal.
    bool operator==(const Snapshot&) const = default;
    std::array<uint8_t, head::kSize> head;
    std::array<uint8_t, kRolCodeSize> rol;
    std::array<uint8_t, kOpenShortSize> pins;
    std::array<uint8_t, calib::kSize> calib;
    std::array<uint8_t, 4> password;
    std::array<uint8_t, mparam::kSize> param;
    std::array<uint8_t, kMtpTableSize> table;
    size_t uids;
    uint32_t stamp;
    uint8_t downloads;
};

// Holds one sample chip's images and the sheet and dialog built over them. Sheet selects the OTP
// or MTP constructor in Open, and Dialog is the tabbed window made on that sheet.
template <class Sheet, class Dialog>
struct Bench {
    // Loads the description into params and images before any sheet exists. It uses kModeRnD, the
    // given language and the device kind WR. The default language 1033 gives English texts, and
    // 2052 gives Chinese. The limits that LoadOtpDescription fills are dropped.
    Bench(const char* family, const char* chip, bool mtp, uint16_t langId = 1033,
          const char* kind = "WR")
        : ini(Description(family, chip)) {
        facts.burnMode = kModeRnD;
        facts.deviceKind = kind;
        facts.langId = langId;
        params.isMtp = mtp;
        OtpDescriptionLimits limits;
        LoadOtpDescription(ini, chip, true, params, images, limits);
    }

    Dialog& Open() {
        // The OTP sheet takes no chip params, while the MTP sheet takes them plus a null last
        // argument. if constexpr keeps the constructor call for the other type from being
        // compiled.
        if constexpr (std::is_same_v<Sheet, COtpSettingsSheet>) {
            sheet = std::make_unique<Sheet>(images, facts, ini);
        } else {
            sheet = std::make_unique<Sheet>(images, params, facts, ini, nullptr);
        }
        // A fixed clock makes the stamp written at OK predictable: the OTP OK test expects exactly
        // 0x01020304 in images.stamp.
        sheet->now = [] { return 0x01020304u; };
        dialog = std::make_unique<Dialog>(*sheet);
        // Every message, notice and question goes into messages instead of a box, and each
        // question is answered yes. Tests can then compare the exact texts, and nothing waits for
        // a user.
        dialog->showMessage = [this](const QString& text, const QString&) { messages << text; };
        dialog->notify = dialog->showMessage;
        dialog->ask = [this](const QString& text, const QString&) {
            messages << text;
            return true;
        };
        return *dialog;
    }

    OtpImages images;
    OtpChipParams params;
    OtpSheetFacts facts;
    CIniFile ini;
    // Declared after everything the sheet is built from and before dialog, which holds *sheet.
    // Members are destroyed in reverse order, so the dialog goes first, then the sheet, then the
    // images it worked on.
    std::unique_ptr<Sheet> sheet;
    std::unique_ptr<Dialog> dialog;
    QStringList messages;
};

using OtpBench = Bench<COtpSettingsSheet, COtpSetBurner>;
using MtpBench = Bench<CMtpSettingsSheet, CMtpSetBurner>;

// This is the warning for pins that match no package. The option view shows it alone, while the
// sheets append kChoosePackage to it.
constexpr const char* kUnknownPackage =
    "Warning! The package in the current file is not defined, use it with care!";
// The sheets add where the package is chosen.
constexpr const char* kChoosePackage =
    "\nThe Chip Setting page is open: choose the chip's package there, or keep \"Package in the "
    "file\".";

}  // namespace

// QtTest runs these slots in the order declared here, not in the order of the definitions below.
// screenshots runs last and skips itself unless QK_SCREENSHOT_DIR is set.
class OtpSettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void otpTabsAndCaption();
    void otpOkStoresAChangeOnEveryPage();
    void otpCancelChangesNothing();
    void otpDuplicateAddressKeepsTheSheetOpen();
    void otpOkWithoutChangesKeepsTheProject();
    void mtpOkStoresAChangeOnEveryPage();
    void mtpCancelChangesNothing();
    void mtpRefusedSerialSwitchesTheBoxOff();
    void optionViewShowsTheWordsRead();
    void registeredForBothFamiliesAndTheReadBack();
    void packageWarningDoesNotWait();
    void englishSheetsHoldNoChinese();
    void screenshots();
};

// Without a hook the package warning of a sheet is a box that does not wait: show() returns with
// the box open over the Chip Setting page, and the sheet goes on (Cancel closes it).
void OtpSettingsSheetTest::packageWarningDoesNotWait() {
    // ZA201 describes no package, so opening its sheet raises the package warning, and language
    // 2052 makes that warning Chinese.
    MtpBench bench("MTP", "ZA201", true, 2052);
    // Open is called here only to build the sheet; its hooked dialog is never shown. plain is a
    // second dialog over the same sheet with no hooks set.
    bench.Open();
    CMtpSetBurner plain(*bench.sheet);
    plain.show();
    auto* box = plain.findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QVERIFY(
        box->text().startsWith(QStringLiteral("警告！当前文件中的封装没有定义，请谨慎使用！\n")));
    QCOMPARE(box->windowTitle(), QStringLiteral("警告"));
    // Index 2 is the chip page, as otpTabsAndCaption checks through Page(2). The sheet has moved
    // to the page where the package is chosen while the box is still open.
    QCOMPARE(plain.Tabs()->currentIndex(), 2);
    box->accept();
    plain.reject();
    QVERIFY(!plain.isVisible());
}

// Every page of every sample chip's English sheet holds no Chinese text, in every burning mode;
// the Chinese sheet shows its own texts (the check sees them).
void OtpSettingsSheetTest::englishSheetsHoldNoChinese() {
    // Opens and shows the bench's dialog, then selects every tab in turn. Pending events run
    // before each page's texts are gathered. Messages raised while opening count too, since a
    // warning is part of what the user reads.
    const auto chineseOf = [](auto& bench) {
        auto& dlg = bench.Open();
        dlg.show();
        QStringList found;
        for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
            dlg.Tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            found << test::ChineseTexts(&dlg);
        }
        for (const QString& message : bench.messages) {
            if (test::HasChinese(message)) found << message;
        }
        return found;
    };
    // Three burning modes times three OTP and five MTP chips give 24 sheets. Each must return an
    // empty list, and a failure prints the chip followed by every Chinese string found.
    for (const int32_t mode : {kModeRnD, kModeService, kModeProduction}) {
        for (const char* chip : {"ZO101", "ZO102", "ZO201"}) {
            OtpBench bench("OTP", chip, false);
            bench.facts.burnMode = mode;
            const QStringList found = chineseOf(bench);
            QVERIFY2(found.isEmpty(), qPrintable(QString::fromLatin1(chip) + QLatin1Char('\n') +
                                                 found.join(QLatin1Char('\n'))));
        }
        for (const char* chip : {"ZA101", "ZA102", "ZA201", "ZA202", "ZA203"}) {
            MtpBench bench("MTP", chip, true);
            bench.facts.burnMode = mode;
            const QStringList found = chineseOf(bench);
            QVERIFY2(found.isEmpty(), qPrintable(QString::fromLatin1(chip) + QLatin1Char('\n') +
                                                 found.join(QLatin1Char('\n'))));
        }
    }
    // The same check on a 2052 sheet must find something. This shows that ChineseTexts really sees
    // the pages' texts, so the empty results above mean something.
    OtpBench chinese("OTP", "ZO101", false, 2052);
    QVERIFY(!chineseOf(chinese).isEmpty());
}

void OtpSettingsSheetTest::otpTabsAndCaption() {
    OtpBench bench("OTP", "ZO101", false, 2052);
    COtpSetBurner& dlg = bench.Open();
    // The sheet has four pages with the chip page third, and language 2052 supplies the Chinese
    // captions.
    QCOMPARE(dlg.Tabs()->count(), 4);
    QCOMPARE(dlg.Tabs()->tabText(0), QStringLiteral("高级设置"));
    QCOMPARE(dlg.Tabs()->tabText(3), QStringLiteral("烧录限制"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("OTP 芯片烧录设置"));
    QCOMPARE(dlg.Page(2), static_cast<QWidget*>(dlg.ChipPage()));
}

void OtpSettingsSheetTest::otpOkStoresAChangeOnEveryPage() {
    OtpBench bench("OTP", "ZO101", false);
    COtpSetBurner& dlg = bench.Open();
    dlg.show();
    QVERIFY(bench.messages.isEmpty());  // the sample's pins are its first package

    QWidget* advanced = dlg.AdvancedPage();
    // Field 1100 starts disabled, and checking 1080 enables it. Field 1101 is still disabled right
    // after 1080; the test moves combo 1083 to index 1 before filling it.
    auto* first = Find<QLineEdit>(advanced, 1100);
    QVERIFY(!first->isEnabled());
    Find<QCheckBox>(advanced, 1080)->setChecked(true);
    QVERIFY(first->isEnabled());
    QVERIFY(!Find<QLineEdit>(advanced, 1101)->isEnabled());
    Find<QComboBox>(advanced, 1083)->setCurrentIndex(1);
    Find<QRadioButton>(advanced, 1082)->setChecked(true);
    Find<QLineEdit>(advanced, 1084)->setText(QStringLiteral("02"));
    first->setText(QStringLiteral("0010"));
    Find<QLineEdit>(advanced, 1101)->setText(QStringLiteral("0020"));
    Find<QLineEdit>(advanced, 1104)->setText(QStringLiteral("AA"));
    Find<QLineEdit>(advanced, 1105)->setText(QStringLiteral("BB"));
    QCOMPARE(Find<QCheckBox>(advanced, 1088)->text(), QStringLiteral("IRC calibration"));
    QVERIFY(!Find<QCheckBox>(advanced, 1088)->isEnabled());  // only in Service Mode
    Find<QRadioButton>(advanced, 1121)->setChecked(true);    // 1.7M at 3V

    Find<QCheckBox>(dlg.BurnPage(), 1081)->setChecked(true);

    // Box 0 moves from IRC to its second entry, and the package moves from SOP8 to its second
    // entry. These reach Option(0) and OpenShort[2] at OK.
    COtpOptionList* list = dlg.ChipPage()->OptionList();
    QCOMPARE(list->Box(0)->currentText(), QStringLiteral("IRC"));
    list->Box(0)->setCurrentIndex(1);
    QCOMPARE(list->PackageBox()->currentText(), QStringLiteral("SOP8"));
    list->PackageBox()->setCurrentIndex(1);

    // The limit page takes the file password as hex text and the program limit as a number. It
    // also takes one UID of twelve hex bytes, typed into the first row of the list.
    Find<QLineEdit>(dlg.LimitPage(), 1160)->setText(QStringLiteral("CAFEF00D"));
    Find<QLineEdit>(dlg.LimitPage(), 1079)->setText(QStringLiteral("3"));
    dlg.LimitPage()->UidList()->item(0, 0)->setText(
        QStringLiteral("01 02 03 04 05 06 07 08 09 0A 0B 0C"));

    // accept checks and stores every page. The dialog must end Accepted with no message raised on
    // the way.
    dlg.accept();
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY2(bench.messages.isEmpty(), qPrintable(bench.messages.join('\n')));
    const OtpImages& i = bench.images;
    // The expected flags are 0xC3 | 0x20 | 0x04 = 0xE7. otpDuplicateAddressKeepsTheSheetOpen shows
    // that 0x20 stays clear when OK is refused.
    QCOMPARE(int(i.Flags()), 0xC3 | 0x20 | 0x04);
    // Traced from the inputs, byte 0 is 0x01 for two words; the eight-word project below uses
    // 0x87, with low bits 7. Each word's value and a second byte follow (AA,01 and BB,01), then
    // the addresses 0010 and 0020 little-endian, then 02 from field 1084. With n words that last
    // byte sits at 1 + 4n, which is 9 here and 33 below.
    const std::array<uint8_t, 10> rolling{0x01, 0xAA, 0x01, 0xBB, 0x01,
                                          0x10, 0x00, 0x20, 0x00, 0x02};
    QVERIFY(std::equal(rolling.begin(), rolling.end(), i.RolCode.begin()));
    QCOMPARE(int(i.CaliBrate[3] & 0x02), 0x02);
    // 0x3FF1 is also the word that optionViewShowsTheWordsRead shows as Crystal, so box 0's second
    // entry is Crystal.
    QCOMPARE(int(i.Option(0)), 0x3FF1);
    QCOMPARE(int(i.OpenShort[2]), 8);
    // 0xCA is the first byte of the password text CAFEF00D. The UID's twelfth byte, 0x0C, is the
    // last byte of the row typed above.
    QCOMPARE(int(i.filePassword[0]), 0xCA);
    QCOMPARE(int(i.ProgramLimit()), 3);
    QCOMPARE(i.stamp, 0x01020304u);
    QCOMPARE(int(i.WR_ID.size()), 1);
    QCOMPARE(int(i.WR_ID[0][11]), 0x0C);
}

void OtpSettingsSheetTest::otpCancelChangesNothing() {
    OtpBench bench("OTP", "ZO101", false);
    // Taken before Open, so anything the sheet or dialog writes while opening also counts as a
    // change.
    const Snapshot before(bench.images);
    COtpSetBurner& dlg = bench.Open();
    dlg.show();
    Find<QCheckBox>(dlg.AdvancedPage(), 1080)->setChecked(true);
    Find<QCheckBox>(dlg.BurnPage(), 1081)->setChecked(true);
    dlg.ChipPage()->OptionList()->Box(0)->setCurrentIndex(1);
    Find<QLineEdit>(dlg.LimitPage(), 1079)->setText(QStringLiteral("3"));
    // After changes on all four pages, Cancel must leave every block, the stamp, the download
    // limit and the UID count as they were.
    dlg.reject();
    QVERIFY(Snapshot(bench.images) == before);
}

void OtpSettingsSheetTest::otpDuplicateAddressKeepsTheSheetOpen() {
    OtpBench bench("OTP", "ZO101", false);
    COtpSetBurner& dlg = bench.Open();
    dlg.show();
    Find<QCheckBox>(dlg.AdvancedPage(), 1080)->setChecked(true);
    Find<QComboBox>(dlg.AdvancedPage(), 1083)->setCurrentIndex(1);
    // Both rolling-code addresses are 0x0100, which OK must refuse. The dialog stays visible, one
    // message names the clash, and bit 0x20 of the flags stays clear because nothing was stored.
    Find<QLineEdit>(dlg.AdvancedPage(), 1100)->setText(QStringLiteral("0100"));
    Find<QLineEdit>(dlg.AdvancedPage(), 1101)->setText(QStringLiteral("0100"));
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(bench.messages, QStringList{QStringLiteral("滚码地址0和滚码地址1相同，都是0x0100！")});
    QCOMPARE(int(bench.images.Flags() & 0x20), 0);
}

// A project with a rolling code of eight words and 120 bound instruments: OK without a change
// leaves every byte of it as it was.
void OtpSettingsSheetTest::otpOkWithoutChangesKeepsTheProject() {
    OtpBench bench("OTP", "ZO101", false);
    OtpImages& i = bench.images;
    // Bit 0x20 of HEAD[0] is set along with a rolling code in the layout traced in the OTP OK
    // test. Eight value and opcode pairs start at byte 1, their addresses 0x0100 to 0x0107 start
    // at byte 17, and the last byte is at 1 + 4*8 = 33.
    i.HEAD[0] |= 0x20;
    i.RolCode[0] = 0x87;  // eight words, and the flag bit the page keeps
    for (size_t w = 0; w < 8; ++w) {
        i.RolCode[1 + 2 * w] = static_cast<uint8_t>(0x10 + w);
        i.RolCode[2 + 2 * w] = 4;  // MOVLW
        otple::Put16(&i.RolCode[17 + 2 * w], static_cast<uint16_t>(0x0100 + w));
    }
    i.RolCode[33] = 3;
    // HEAD[4..7], the stamp, the password and the download limit all get non-default values. 120
    // UIDs, told apart by their first byte 0 to 119, fill the bound list.
    otple::Put32(&i.HEAD[4], 1000);
    i.stamp = 0x01020304;
    i.filePassword = {0x12, 0x34, 0x56, 0x78};
    i.downloadLimit = 9;
    for (size_t u = 0; u < 120; ++u) {
        std::array<uint8_t, kUidSize> uid{};
        uid[0] = static_cast<uint8_t>(u);
        uid[11] = 0xA5;
        i.WR_ID.push_back(uid);
    }
    // The whole project is built before and after an OK with no edits. Equal byte vectors prove
    // the pages wrote back exactly what they loaded, including all 120 UIDs and the 0x80 bit of
    // RolCode[0].
    const std::vector<uint8_t> before = BuildOtpProject(i, bench.params);
    COtpSetBurner& dlg = bench.Open();
    dlg.show();
    dlg.accept();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(int(i.WR_ID.size()), 120);
    QCOMPARE(int(i.RolCode[0]), 0x87);
    QVERIFY(BuildOtpProject(i, bench.params) == before);
}

void OtpSettingsSheetTest::mtpOkStoresAChangeOnEveryPage() {
    MtpBench bench("MTP", "ZA201", true);
    CMtpSetBurner& dlg = bench.Open();
    dlg.show();
    // The sample describes no package: the file's own pins are offered with the warning, on the
    // page where the package is chosen.
    QCOMPARE(bench.messages,
             QStringList{QString::fromUtf8(kUnknownPackage) + QString::fromUtf8(kChoosePackage)});
    // The warning has already moved the dialog to tab 2, the chip page. There the file's own pins
    // are the selected package.
    QCOMPARE(dlg.Tabs()->currentIndex(), 2);
    QCOMPARE(dlg.ChipPage()->OptionList()->PackageBox()->currentText(),
             QStringLiteral("Package in the file"));
    // Cleared so that the check after OK sees only the messages OK itself raised.
    bench.messages.clear();
    QCOMPARE(dlg.Tabs()->count(), 4);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("MTP chip burn settings"));

    QWidget* advanced = dlg.AdvancedPage();
    Find<QCheckBox>(advanced, 1080)->setChecked(true);
    // Field 1156 takes sixteen hex digits. They are stored at the start of RolCode as their byte
    // count, 8, followed by the bytes 1 to 8.
    Find<QLineEdit>(advanced, 1156)->setText(QStringLiteral("0102030405060708"));
    Find<QLineEdit>(advanced, 1157)->setText(QStringLiteral("-2"));
    Find<QLineEdit>(advanced, 1161)->setText(QStringLiteral("100"));

    // Control 1237 exists but is hidden on this chip's burn page. The wire combo starts at
    // Two-wire and is moved to its second entry.
    QVERIFY(!Find<QCheckBox>(dlg.BurnPage(), 1237)->isVisibleTo(dlg.BurnPage()));
    Find<QCheckBox>(dlg.BurnPage(), 1081)->setChecked(true);
    auto* wire = Find<QComboBox>(dlg.BurnPage(), 1300);
    QCOMPARE(wire->currentText(), QStringLiteral("Two-wire"));
    wire->setCurrentIndex(1);
    Find<QComboBox>(dlg.BurnPage(), 1301)->setCurrentIndex(2);
    Find<QLineEdit>(dlg.BurnPage(), 1302)->setText(QStringLiteral("7F"));

    // The old password field masks its input. The new password 1ABC comes back as Option(10) =
    // 0x1ABC, and label 1313 is visible on the chip page.
    auto* oldPassword = Find<QLineEdit>(dlg.ChipPage(), 1310);
    QCOMPARE(oldPassword->echoMode(), QLineEdit::Password);
    oldPassword->setText(QStringLiteral("0123"));
    Find<QLineEdit>(dlg.ChipPage(), 1311)->setText(QStringLiteral("1ABC"));
    QVERIFY(Find<QLabel>(dlg.ChipPage(), 1313)->isVisibleTo(dlg.ChipPage()));

    Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("7"));

    dlg.accept();
    QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
    QVERIFY2(bench.messages.isEmpty(), qPrintable(bench.messages.join('\n')));
    const OtpImages& i = bench.images;
    // Only bits 0x20 and 0x04 of the MTP flags are checked, and both must be set.
    QCOMPARE(int(i.Flags() & 0x24), 0x24);
    const std::array<uint8_t, 13> serial{8, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 0x00, 2, 1};
    QVERIFY(std::equal(serial.begin(), serial.end(), i.RolCode.begin()));
    QCOMPARE(int(i.mtpParam[4]), 0x01);
    QCOMPARE(int(i.mtpParam[5]), 0x00);
    QCOMPARE(int(i.mtpParam[2]), 0x23);
    QCOMPARE(int(i.mtpParam[3]), 0x01);
    QCOMPARE(int(i.Option(10)), 0x1ABC);
    QCOMPARE(int(i.mtpParam[15]), 0x21);
    // 0x7F comes from field 1302 on the burn page, and the download limit 7 comes from field 1144
    // on the limit page.
    QCOMPARE(int(i.mtpParam[11]), 0x7F);
    QCOMPARE(int(i.downloadLimit), 7);
}

void OtpSettingsSheetTest::mtpCancelChangesNothing() {
    MtpBench bench("MTP", "ZA201", true);
    // The snapshot is taken before Open. Edits on every page followed by Cancel must leave the
    // images equal to it.
    const Snapshot before(bench.images);
    CMtpSetBurner& dlg = bench.Open();
    dlg.show();
    Find<QCheckBox>(dlg.AdvancedPage(), 1080)->setChecked(true);
    Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("5"));
    Find<QCheckBox>(dlg.BurnPage(), 1081)->setChecked(true);
    Find<QLineEdit>(dlg.ChipPage(), 1311)->setText(QStringLiteral("1ABC"));
    Find<QLineEdit>(dlg.LimitPage(), 1144)->setText(QStringLiteral("7"));
    dlg.reject();
    QVERIFY(Snapshot(bench.images) == before);
}

void OtpSettingsSheetTest::mtpRefusedSerialSwitchesTheBoxOff() {
    MtpBench bench("MTP", "ZA201", true);
    // Words 0x100 to 0x103 get content before the sheet opens, and the serial is then placed at
    // 0100. OK must refuse it, keep the dialog open, name exactly those four addresses in one
    // message and uncheck the enable box.
    for (size_t w = 0x100; w < 0x104; ++w) bench.images.SetWord(w, 0x0011);
    CMtpSetBurner& dlg = bench.Open();
    dlg.show();
    // Drops the package warning raised by show, so that only the message from OK is compared.
    bench.messages.clear();
    auto* enable = Find<QCheckBox>(dlg.AdvancedPage(), 1080);
    enable->setChecked(true);
    Find<QLineEdit>(dlg.AdvancedPage(), 1157)->setText(QStringLiteral("1"));
    Find<QLineEdit>(dlg.AdvancedPage(), 1161)->setText(QStringLiteral("0100"));
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(bench.messages,
             QStringList{QStringLiteral("滚码设置失败，请检查地址0x0100、0x0101、0x0102、0x0103")});
    QVERIFY(!enable->isChecked());
}

void OtpSettingsSheetTest::optionViewShowsTheWordsRead() {
    // A read-back record with every option word 0x3FFF except word 0, which is 0x3FF1 and shows as
    // Crystal. openShort[2] matches no package, so the view warns and selects Package in the file
    // among its three package entries.
    OtpServiceRecord record;
    record.options.fill(0x3FFF);
    record.options[0] = 0x3FF1;
    record.openShort[2] = 0x33;  // pins of no package
    record.descriptionPath = Description("OTP", "ZO101");
    COptionShowRead view(record, 1033);
    QStringList warnings;
    view.showMessage = [&warnings](const QString& text, const QString&) { warnings << text; };
    view.show();
    QCOMPARE(view.windowTitle(), QStringLiteral("OPTION"));
    QCOMPARE(warnings, QStringList{QString::fromUtf8(kUnknownPackage)});
    COtpOptionList* list = view.OptionList();
    QCOMPARE(list->Box(0)->currentText(), QStringLiteral("Crystal"));
    // The view only shows the words it was given, so box 0 cannot be changed.
    QVERIFY(!list->Box(0)->isEnabled());
    QCOMPARE(list->PackageBox()->count(), 3);
    QCOMPARE(list->PackageBox()->currentText(), QStringLiteral("Package in the file"));

    // Without a hook the warning is a box that does not wait: show() returns with it open.
    COptionShowRead plain(record, 1033);
    plain.show();
    auto* box = plain.findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    // The view's own box carries the bare warning, without the kChoosePackage text the sheets add.
    QCOMPARE(box->text(), QString::fromUtf8(kUnknownPackage));
}

void OtpSettingsSheetTest::registeredForBothFamiliesAndTheReadBack() {
    // No settings view for kFamilyOtp may exist before RegisterOtpViews runs in this process. One
    // call then registers both families and the read-back view.
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyOtp) == nullptr);
    RegisterOtpViews();
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyOtp) != nullptr);
    QVERIFY(CFamilyViews::FindSettingsView(kFamilyMtp) != nullptr);
    const CFamilyViews::ReadBackView* view = CFamilyViews::FindReadBackView();
    QVERIFY(view != nullptr);
    OtpServiceRecord record;
    record.descriptionPath = Description("OTP", "ZO101");
    // The read-back view turns an encoded record into a COptionShowRead that the caller owns and
    // deletes. Ten zero bytes are not a record and give nullptr.
    QWidget* made = (*view)(EncodeOtpServiceRecord(record), 1033, nullptr);
    QVERIFY(qobject_cast<COptionShowRead*>(made) != nullptr);
    delete made;
    QVERIFY((*view)(std::vector<uint8_t>(10, 0), 1033, nullptr) == nullptr);
}

void OtpSettingsSheetTest::screenshots() {
    const QByteArray folder = qgetenv("QK_SCREENSHOT_DIR");
    // Runs only when QK_SCREENSHOT_DIR names a folder; otherwise the test is skipped, not failed.
    if (folder.isEmpty()) QSKIP("QK_SCREENSHOT_DIR is not set");
    const char* names[] = {"advanced", "burn", "chip", "restriction"};
    // Shows the dialog and saves each of its four tabs after pending events have run. The file
    // name is prefix with %1 replaced by the tab's name; for tab 2 of the English OTP sheet that
    // is otp-settings-chip-en.png.
    const auto save = [&](CSetBurner& dlg, const QString& prefix) {
        dlg.show();
        for (int tab = 0; tab < 4; ++tab) {
            dlg.Tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const QString path = QDir(QString::fromLocal8Bit(folder))
                                     .filePath(prefix.arg(QLatin1String(names[tab])));
            QVERIFY(dlg.grab().save(path));
        }
    };
    for (const uint16_t lang : {1033, 2052}) {
        OtpBench bench("OTP", "ZO101", false, lang);
        // The OTP sheet is saved in English and Chinese with bit 0x20 set in HEAD[0], and the MTP
        // sheet only in English.
        bench.images.HEAD[0] |= 0x20;
        save(bench.Open(), QStringLiteral("otp-settings-%1-") + (lang == 2052 ? "zh" : "en") +
                               QStringLiteral(".png"));
    }
    MtpBench mtp("MTP", "ZA201", true);
    save(mtp.Open(), QStringLiteral("mtp-settings-%1-en.png"));
}

}  // namespace qk

QTEST_MAIN(qk::OtpSettingsSheetTest)
#include "otp_settings_sheet_test.moc"
