// The memory display after a Read, at the window's default size: rows carry the chip's own
// addresses, the code rows come first under the column header, and every row - its last
// column included - fits the panel without a horizontal scroll bar.
#include <QFontMetricsF>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/families.h"
#include "app/ui/color_static.h"
#include "app/ui/memory_display.h"
#include "app/ui/programmer_dlg.h"
#include "sim/sim_families.h"
#include "window_bench.h"

using namespace qk;

class MemoryRowsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    int counter_ = 0;

    static QString Line(const CMemoryDisplay& display, size_t i) {
        const std::string_view line = display.Line(i);
        return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        RegisterBuiltInFamilies();
    }

    // `first`: the first code row, right under the column header or under a "CODE:" line;
    // `option`: the first option row after the code, when the read shows option words.
    void readRowsFitWithTheirAddresses_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<uint>("codeAddress");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("addressBox");
        QTest::newRow("FLASH") << "ZF101" << 0u << "000000: 11 08 1F 0E 2D 14 3B 1A 49 20"
                               << "000000: "
                               << "";
        QTest::newRow("ARM") << "QK32F030" << 0x08000000u
                             << "0x08000000 11 08 1F 0E 2D 14 3B 1A 49 20"
                             << ""
                             << "0x08000000";
        QTest::newRow("MTP") << "ZA102" << 0u << "0x0000  0811  0E1F  142D  1A3B  2049"
                             << "0x2000  "
                             << "";
    }

    void readRowsFitWithTheirAddresses() {
        QFETCH(QString, chip);
        QFETCH(uint, codeAddress);
        QFETCH(QString, first);
        QFETCH(QString, option);
        QFETCH(QString, addressBox);
        auto simulator = CSimulator::MakeDefault();
        simulator->AddHandlerInstaller(InstallFamilyHandlers);
        auto window = test::OpenWindow(
            simulator, home_.filePath(QStringLiteral("profile-%1.ini").arg(counter_++)), 1033, 0);
        const QString hex = home_.filePath(QStringLiteral("code-%1.hex").arg(counter_++));
        QVERIFY(test::LoadSampleCode(*window, chip.toStdString(), codeAddress, hex));
        for (int button : {ctl::kProgram, ctl::kRead}) {
            QTest::mouseClick(window->Control(button), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window->Core().running(), 60000);
            QVERIFY2(window->Indicator()->Text() == QStringLiteral("PASS"),
                     window->LogBuffer().Text().c_str());
        }
        QCOMPARE(QString::fromStdString(window->GetControlText(ctl::kDisplayAddress)), addressBox);

        const CMemoryDisplay& display = *window->MemoryDisplay();
        const size_t firstRow = Line(display, 0) == QStringLiteral("CODE:") ? 1 : 0;
        QVERIFY2(Line(display, firstRow).startsWith(first), qPrintable(Line(display, firstRow)));

        // Addresses and digits in one case; the option rows come after every code row.
        const QRegularExpression lowerHex(QStringLiteral("\\b0x[0-9A-F]*[a-f]|[0-9][a-f]\\b"));
        size_t optionTitle = 0;
        for (size_t i = 0; i < display.LineCount(); ++i) {
            const QString line = Line(display, i);
            QVERIFY2(!lowerHex.match(line).hasMatch(), qPrintable(line));
            if (line == QStringLiteral("OPTION:")) optionTitle = i;
        }
        if (option.isEmpty()) {
            QCOMPARE(optionTitle, size_t(0));
        } else {
            QVERIFY(optionTitle > firstRow);
            QVERIFY2(Line(display, optionTitle + 1).startsWith(option),
                     qPrintable(Line(display, optionTitle + 1)));
        }

        // Every row and the header, their last column included, in view.
        const QString header = QString::fromStdString(window->GetControlText(ctl::kMemoryHeader));
        const QFontMetricsF metrics(display.font());
        double widest = 0;
        for (size_t i = 0; i < display.LineCount(); ++i) {
            widest = std::max(widest, metrics.horizontalAdvance(Line(display, i)));
        }
        QVERIFY2(widest + 2 * CMemoryDisplay::kMargin <= display.viewport()->width(),
                 qPrintable(QStringLiteral("rows %1 px, panel %2 px")
                                .arg(widest)
                                .arg(display.viewport()->width())));
        QCOMPARE(display.horizontalScrollBar()->maximum(), 0);
        QVERIFY(!display.horizontalScrollBar()->isVisible());
        auto* headerEdit = static_cast<QLineEdit*>(window->Control(ctl::kMemoryHeader));
        QVERIFY(QFontMetricsF(headerEdit->font()).horizontalAdvance(header) <
                headerEdit->contentsRect().width() - 4);
    }
};

QTEST_MAIN(MemoryRowsTest)
#include "memory_rows_test.moc"
