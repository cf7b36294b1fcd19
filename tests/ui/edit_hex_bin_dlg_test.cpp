/*
 * Tests the edit-data dialog, which wraps a hex editor around a copy of a caller's byte image, and
 * the type dialog that asks for code or EEPROM. Each test builds a dialog over a local buffer and
 * drives it with keystrokes or button clicks. It then checks the editor model, the bytes copied
 * back, or what EditImage writes. Language id 1033 yields English texts and 2052 Chinese ones, as
 * the title checks show. Modal runs are driven by timers that are queued before the blocking call.
 */
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "hexedit/ui/data_type_dlg.h"
#include "hexedit/ui/edit_hex_bin_dlg.h"
#include "hexedit/ui/hex_edit.h"

using qk::CDataTypeDlg;
using qk::CEditHexBinDlg;
using qk::FillPattern;

namespace {

// Copies a span into a vector so that QCOMPARE can compare it with an expected vector and print
// both.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Presses a button of the next modal dialog once it is running.
void ClickWhenShown(const QString& objectName) {
    // A zero-delay single shot runs only once the event loop turns, which happens inside the modal
    // dialog's loop, so it must be queued before the blocking call; two calls fire in the order
    // they were queued.
    QTimer::singleShot(0, [objectName] {
        QWidget* dialog = QApplication::activeModalWidget();
        // On failure QVERIFY returns from the lambda only, but the failure is still recorded
        // against the running test.
        QVERIFY(dialog != nullptr);
        auto* button = dialog->findChild<QPushButton*>(objectName);
        QVERIFY(button != nullptr);
        button->click();
    });
}

}  // namespace

class EditHexBinDlgTest : public QObject {
    Q_OBJECT

private slots:
    // The bytes 0..127 in 16-byte lines make 0x70 the start of the eighth and last line; both
    // insert flags false means the editor opens in overwrite mode.
    void loadsTheImageForOverwriting() {
        std::vector<uint8_t> eeprom(128);
        for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(i);
        CEditHexBinDlg dlg(eeprom.data(), 128, 16, 1033);
        const qk::CHexEditModel& model = dlg.hexEdit().Model();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Edit Data"));
        QCOMPARE(Bytes(model.data()), eeprom);
        QCOMPARE(model.bytesPerLine(), 16);
        QVERIFY(!model.insertMode());
        QVERIFY(!model.insertToggle());
        qk::HexLineText line;
        model.FormatLine(0x70, line);
        QCOMPARE(QString::fromLatin1(line.Address()), QStringLiteral("000070h:"));
    }

    // In overwrite mode each pair of digits overwrites one byte, and typing past the end appends,
    // so 12 digits give 6 bytes; CopyBack writes only the first 4 (the source length), leaving
    // bytes 4..7 of the target at 0xEE.
    void copiesBackAtMostTheSourceLength() {
        std::vector<uint8_t> image(4, 0x00);
        CEditHexBinDlg dlg(image.data(), 4, 16, 1033);
        dlg.show();
        dlg.hexEdit().setFocus();
        // Type over all four bytes and two more past the end of the image.
        QTest::keyClicks(&dlg.hexEdit(), "112233445566");
        QCOMPARE(dlg.hexEdit().Model().length(), 6u);

        std::vector<uint8_t> back(8, 0xEE);
        QCOMPARE(dlg.CopyBack(back), 4u);
        QCOMPARE(back, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}));
    }

    // The 02 00 00 pattern repeats until the end of the 8-byte image, so the last repeat is cut to
    // 02 00; the caret returns to offset 0 after the fill.
    void fillButtonsFillTheEditor() {
        std::vector<uint8_t> image(8, 0xEE);
        CEditHexBinDlg dlg(image.data(), 8, 16, 2052);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("编辑数据"));
        QPushButton* button = dlg.FillButton(FillPattern::Fill020000);
        QCOMPARE(button->text(), QStringLiteral("填充0x020000"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Bytes(dlg.EditedData()),
                 (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00}));
        QCOMPARE(dlg.hexEdit().Model().caret(), 0);
        // The caller's bytes are not touched until it copies back.
        QCOMPARE(image, std::vector<uint8_t>(8, 0xEE));
    }

    // With 14 as the third argument, five patterns are disabled and FillFF is relabelled 0x3FFF;
    // it writes the word as FF 3F, so 6 bytes hold three words.
    void fourteenBitWordsDisableAndRelabel() {
        std::vector<uint8_t> image(6, 0);
        CEditHexBinDlg dlg(image.data(), 6, 14, 1033);
        for (FillPattern p : {FillPattern::Fill55AA, FillPattern::FillAA55, FillPattern::Fill020000,
                              FillPattern::Diagonal55, FillPattern::DiagonalAA}) {
            QVERIFY(!dlg.FillButton(p)->isEnabled());
        }
        QPushButton* ff = dlg.FillButton(FillPattern::FillFF);
        QCOMPARE(ff->text(), QStringLiteral("Fill by 0x3FFF"));
        QCOMPARE(dlg.FillButton(FillPattern::Random)->text(),
                 QStringLiteral("Fill by random number"));
        QTest::mouseClick(ff, Qt::LeftButton);
        QCOMPARE(Bytes(dlg.EditedData()),
                 (std::vector<uint8_t>{0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F}));
    }

    // EditImage runs the dialog modally and returns whether it was accepted. After Cancel the
    // image stays 0x12 even though a fill ran. After OK, the fill1002 button's result (every byte
    // 0xFF) is written into the vector.
    void editImageWritesBackOnlyOnOk() {
        std::vector<uint8_t> image(16, 0x12);
        ClickWhenShown(QStringLiteral("fill1002"));
        ClickWhenShown(QStringLiteral("cancel"));
        QVERIFY(!CEditHexBinDlg::EditImage(image, 16, 1033));
        QCOMPARE(image, std::vector<uint8_t>(16, 0x12));

        ClickWhenShown(QStringLiteral("fill1002"));
        ClickWhenShown(QStringLiteral("ok"));
        QVERIFY(CEditHexBinDlg::EditImage(image, 16, 1033));
        QCOMPARE(image, std::vector<uint8_t>(16, 0xFF));
    }

    // The code radio button is the default. When accepted, Choice reports the checked button. When
    // rejected, it reports cancelled even with EEPROM checked. The two radio buttons exclude each
    // other.
    void typeDialogAnswersCodeEepromOrCancelled() {
        {
            CDataTypeDlg dlg(2052);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("类型选择"));
            QVERIFY(dlg.CodeButton()->isChecked());
            QVERIFY(!dlg.EepromButton()->isChecked());
            dlg.accept();
            QCOMPARE(dlg.Choice(), qk::kDataTypeCode);
        }
        {
            CDataTypeDlg dlg(1033);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Type selection"));
            dlg.EepromButton()->setChecked(true);
            QVERIFY(!dlg.CodeButton()->isChecked());
            dlg.accept();
            QCOMPARE(dlg.Choice(), qk::kDataTypeEeprom);
        }
        {
            CDataTypeDlg dlg(1033);
            dlg.EepromButton()->setChecked(true);
            dlg.reject();
            QCOMPARE(dlg.Choice(), qk::kDataTypeCancelled);
        }
    }
};

QTEST_MAIN(EditHexBinDlgTest)
#include "edit_hex_bin_dlg_test.moc"
