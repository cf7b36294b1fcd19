/*
 * Tests the hex editor widget on its own: typing in the hex and character columns, passing unused
 * keys to the parent, copy, cut and paste through the clipboard, and placing the caret and
 * selecting with the mouse. It also checks that glyphs stay in their character cells, how an empty
 * buffer paints, and the scroll bar over a maximum-length buffer. Each test builds an Editor,
 * which is shown, focused and 16 bytes wide, then drives it with QTest events. The results are
 * read from the editor's model.
 */
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "hexedit/ui/hex_edit.h"

using qk::CHexEdit;

namespace {

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Builds the bytes one at a time, so embedded zeros are kept; a C string would stop at the first
// zero.
QByteArray Raw(std::initializer_list<uint8_t> bytes) {
    QByteArray out;
    for (uint8_t b : bytes) out.append(static_cast<char>(b));
    return out;
}

// An editor set up as the edit-data dialog uses it, shown so that it has a size and focus.
struct Editor {
    CHexEdit edit;

    // overwrite=true turns insert mode off; the bytes are loaded after the widget is shown and
    // focused.
    explicit Editor(const std::vector<uint8_t>& bytes, bool overwrite = true) {
        edit.SetBytesPerLine(16);
        edit.Model().SetInsertMode(!overwrite);
        edit.resize(700, 300);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        edit.SetBytes(bytes);
    }

    // Each byte takes three character cells (two digits and a space), and +1 pixel lands inside
    // the first digit; y is the middle of the row. For example, (2,1) gives hexX + 6·charWidth +
    // 1, the byte at offset 18.
    QPoint HexCell(int column, int row) const {
        const qk::HexEditLayout& l = edit.Model().layout();
        return {l.hexX + column * 3 * l.charWidth + 1, row * l.lineHeight + l.lineHeight / 2};
    }
};

// Compares every pixel, so any non-black pixel fails the check.
bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(0, 0, 0)) return false;
        }
    }
    return true;
}

}  // namespace

class HexEditTest : public QObject {
    Q_OBJECT

private slots:
    // Two digits overwrite byte 0 with 0xA5 and move the caret to 1; 'z' is stored as its code
    // 0x7A. Backspace in overwrite mode zeroes that byte instead of removing it, so the length
    // stays 3.
    void typingHexDigitsChangesTheBytes() {
        Editor e({0x00, 0x11, 0x22});
        QTest::keyClicks(&e.edit, "A5");
        QCOMPARE(Bytes(e.edit.Model().data()), (std::vector<uint8_t>{0xA5, 0x11, 0x22}));
        QCOMPARE(e.edit.Model().caret(), 1);

        // Tab moves to the character column; typed characters land as their codes.
        QTest::keyClick(&e.edit, Qt::Key_Tab);
        QVERIFY(!e.edit.Model().inHexArea());
        QTest::keyClicks(&e.edit, "z");
        QCOMPARE(e.edit.Model().data()[1], uint8_t{'z'});

        QTest::keyClick(&e.edit, Qt::Key_Backspace);
        QCOMPARE(e.edit.Model().data()[1], uint8_t{0});
        QCOMPARE(e.edit.Model().length(), 3u);
    }

    // Escape, Ctrl+Q and Alt+A must be left unaccepted so that a parent such as the dialog gets
    // them, and Alt+A must not type into the buffer.
    void keysTheEditorDoesNotUseGoToTheParent() {
        Editor e({0x00});
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&e.edit, &escape);
        QVERIFY(!escape.isAccepted());
        QKeyEvent ctrlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
        QCoreApplication::sendEvent(&e.edit, &ctrlQ);
        QVERIFY(!ctrlQ.isAccepted());
        QKeyEvent altA(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&e.edit, &altA);
        QVERIFY(!altA.isAccepted());
        QCOMPARE(e.edit.Model().data()[0], uint8_t{0});
    }

    // Shift+Right four times selects bytes 0..3. Plain text carries them with a trailing zero; the
    // private MIME type carries 04 00 00 00. Pasting in overwrite mode at offset 4 replaces bytes
    // 4..7, so the length stays 8.
    void copyAndPasteGoThroughTheClipboard() {
        Editor e({0x10, 0x00, 0x41, 0xFF, 0x42, 0x43, 0x44, 0x45});
        for (int i = 0; i < 4; ++i) QTest::keyClick(&e.edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&e.edit, Qt::Key_C, Qt::ControlModifier);

        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime != nullptr);
        QCOMPARE(mime->data(QStringLiteral("text/plain")), Raw({0x10, 0x00, 0x41, 0xFF, 0x00}));
        QCOMPARE(mime->data(QString::fromLatin1(qk::kHexBinaryMimeType)), Raw({4, 0, 0, 0}));

        QTest::keyClick(&e.edit, Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 4; ++i) QTest::keyClick(&e.edit, Qt::Key_Left);
        QTest::keyClick(&e.edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Bytes(e.edit.Model().data()),
                 (std::vector<uint8_t>{0x10, 0x00, 0x41, 0xFF, 0x10, 0x00, 0x41, 0xFF}));
    }

    // Foreign text is inserted at offset 1 even in overwrite mode, growing the buffer to 5.
    // Select-all and cut empty the buffer, and the clipboard then holds the 5 bytes plus a
    // trailing zero.
    void foreignTextIsInsertedAndCutRemoves() {
        Editor e({1, 2, 3});
        QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
        QTest::keyClick(&e.edit, Qt::Key_Right);
        QTest::keyClick(&e.edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Bytes(e.edit.Model().data()), (std::vector<uint8_t>{1, 'a', 'b', 2, 3}));

        QTest::keyClick(&e.edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&e.edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(e.edit.Model().length(), 0u);
        QVERIFY(e.edit.CanPaste());
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
                 Raw({1, 'a', 'b', 2, 3, 0}));
    }

    // A click at column 2, row 1 is offset 1·16+2 = 18. Dragging from (1,0) to (5,1) selects
    // offsets 1 to 16+5 = 21.
    void mouseClickPlacesTheCaretAndDragSelects() {
        std::vector<uint8_t> bytes(64);
        Editor e(bytes);
        QTest::mouseClick(e.edit.viewport(), Qt::LeftButton, Qt::NoModifier, e.HexCell(2, 1));
        QCOMPARE(e.edit.Model().caret(), 18);

        QTest::mousePress(e.edit.viewport(), Qt::LeftButton, Qt::NoModifier, e.HexCell(1, 0));
        QTest::mouseMove(e.edit.viewport(), e.HexCell(5, 1));
        QTest::mouseRelease(e.edit.viewport(), Qt::LeftButton, Qt::NoModifier, e.HexCell(5, 1));
        QCOMPARE(e.edit.Model().selStart(), 1);
        QCOMPARE(e.edit.Model().selEnd(), 21);
    }

    void drawnTextKeepsToTheCharacterCells() {
        // The hex column of a line is 47 cells; text that drifted from the cells would put the
        // caret and the selection beside the digits they mark.
        Editor e({});
        const QFontMetricsF metrics(e.edit.viewport()->font());
        const int cell = e.edit.Model().layout().charWidth;
        // 47 cells are 16 bytes times 3 cells, minus the last byte's trailing space. The
        // comparison is exact, so any fractional glyph advance fails.
        QCOMPARE(metrics.horizontalAdvance(QString(47, QLatin1Char('0'))), 47.0 * cell);
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("AF 3.~")), 6.0 * cell);
    }

    // Focus is cleared so no caret is drawn. An empty buffer must repaint every pixel of the
    // white-filled image black, while a single byte must draw something visible.
    void emptyBufferPaintsOnlyBlack() {
        Editor e({});
        QImage image(e.edit.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        e.edit.clearFocus();
        e.edit.viewport()->render(&image);
        QVERIFY(AllBlack(image));

        e.edit.SetBytes(std::vector<uint8_t>{0x41});
        e.edit.viewport()->render(&image);
        QVERIFY(!AllBlack(image));
    }

    // A maximum-length buffer needs more positions than the bar allows, so the maximum is capped
    // at kHexScrollRangeLimit and positions are scaled. The bar's top position shows the last full
    // screen, length − rows·16, and one arrow step still moves exactly 16 bytes.
    void scrollBarCoversALongDump() {
        Editor e(std::vector<uint8_t>(qk::kHexEditMaxLength, 0x5A));
        const int rows = e.edit.Model().ViewRows();
        const auto lastScreenTop = static_cast<int32_t>(qk::kHexEditMaxLength - rows * 16);
        QScrollBar* bar = e.edit.verticalScrollBar();
        QCOMPARE(bar->maximum(), qk::kHexScrollRangeLimit);
        bar->setValue(bar->maximum());
        QCOMPARE(e.edit.Model().topOffset(), lastScreenTop);
        // Arrow steps move one line although the bar's positions are scaled.
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(e.edit.Model().topOffset(), lastScreenTop - 16);
        bar->setValue(0);
        QCOMPARE(e.edit.Model().topOffset(), 0);

        // Ctrl+End puts the caret one past the last byte, at the buffer length, and scrolls the
        // bar to its maximum.
        QTest::keyClick(&e.edit, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(e.edit.Model().caret(), static_cast<int32_t>(qk::kHexEditMaxLength));
        QCOMPARE(bar->value(), bar->maximum());
    }
};

// Builds the application and runs each private slot in order.
QTEST_MAIN(HexEditTest)
#include "hex_edit_test.moc"
