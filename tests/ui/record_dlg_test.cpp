// Tools -> "Production record": the table, its filter, the CSV export and the chart of yield per
// hour, over a record file of the test's own.
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/ui/programmer_dlg.h"
#include "app/ui/record_dlg.h"
#include "record/record_report.h"
#include "record/sqlite_record_store.h"
#include "sim/simulator.h"
#include "window_bench.h"

using namespace qk;

namespace {

// Makes one programming record that ends at the given UTC time and lasts 800 ms. A failed record
// carries the text Verify Failed, a passed one none. ParseUtc's result is used without a check, so
// end must parse.
record::CProductionRecord Sample(const char* end, bool passed, const char* chip,
                                 const char* station) {
    record::CProductionRecord r;
    r.endUtcMs = *record::ParseUtc(end);
    r.startUtcMs = r.endUtcMs - 800;
    r.passed = passed;
    r.chipModel = chip;
    r.station = station;
    r.operation = "program";
    r.failureText = passed ? "" : "Verify Failed";
    return r;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class RecordDlgTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // Opened once in initTestCase and shared by every slot, it holds the five sample records each
    // CRecordDlg below reads.
    std::shared_ptr<record::IRecordStore> store_;

    // The hours of the chart's bars and their heights.
    static std::vector<std::pair<QString, double>> Bars(CRecordDlg& dialog) {
        // Returns an empty list unless the chart has exactly one bar series with one set. Labels
        // come from the first horizontal category axis and are empty when there is none.
        std::vector<std::pair<QString, double>> bars;
        const auto series = dialog.Chart()->series();
        if (series.size() != 1) return bars;
        auto* bar = qobject_cast<QBarSeries*>(series.front());
        if (bar == nullptr || bar->barSets().size() != 1) return bars;
        const auto axes = dialog.Chart()->axes(Qt::Horizontal);
        auto* categories = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes[0]);
        QBarSet* set = bar->barSets().front();
        for (int i = 0; i < set->count(); ++i) {
            bars.emplace_back(categories ? categories->at(i) : QString(), set->at(i));
        }
        return bars;
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        qunsetenv("QK_RECORD");
        std::string error;
        // The store is the file under XDG_DATA_HOME that the program opens for itself, which is
        // why toolsMenuOpensTheWindow finds these same five records.
        store_ = record::CSqliteRecordStore::Open(
            home_.filePath(QStringLiteral("data/qk-programmer/record.sqlite")).toStdString(),
            error);
        QVERIFY2(store_, error.c_str());
        // Four records fall in hour 08, three of them passed, across stations A and B and chips
        // ZF101 and ZF102. The fifth is a failed ZF102 record at 09:05.
        for (const auto& r : {Sample("2026-03-01T08:10", true, "ZF101", "A"),
                              Sample("2026-03-01T08:20", false, "ZF101", "A"),
                              Sample("2026-03-01T08:30", true, "ZF102", "B"),
                              Sample("2026-03-01T08:40", true, "ZF101", "B"),
                              Sample("2026-03-01T09:05", false, "ZF102", "A")}) {
            QVERIFY2(store_->Append(r, error), error.c_str());
        }
    }

    void showsEveryRecordAndTheYieldOfEachHour() {
        CRecordDlg dialog(store_, "", 1033);
        QCOMPARE(dialog.Table()->rowCount(), 5);
        // Row 1 is the failed 08:20 record: column 16 holds the result and column 17 the failure
        // text.
        QCOMPARE(dialog.Table()->item(1, 16)->text(), QStringLiteral("FAIL"));
        QCOMPARE(dialog.Table()->item(1, 17)->text(), QStringLiteral("Verify Failed"));
        // Five attempts with three passes give 60.00 %. Per hour, 08 has three of four passed for
        // a bar of 75, and 09 has none of one for 0.
        QCOMPARE(dialog.Status()->text(), QStringLiteral("5 attempts, 3 passed, yield 60.00 %"));
        const auto bars = Bars(dialog);
        QCOMPARE(bars.size(), size_t{2});
        QCOMPARE(bars[0].first, QStringLiteral("2026-03-01T08Z"));
        QCOMPARE(bars[0].second, 75.0);
        QCOMPARE(bars[1].first, QStringLiteral("2026-03-01T09Z"));
        QCOMPARE(bars[1].second, 0.0);
    }

    void theFilterNarrowsTableAndChart() {
        CRecordDlg dialog(store_, "", 1033);
        // Station A with index 1 (PASS) leaves only the 08:10 ZF101 record.
        dialog.Station()->setText(QStringLiteral("A"));
        dialog.Result()->setCurrentIndex(1);  // PASS
        QVERIFY(dialog.Refresh());
        QCOMPARE(dialog.Table()->rowCount(), 1);
        QCOMPARE(dialog.Table()->item(0, 8)->text(), QStringLiteral("ZF101"));
        dialog.Station()->clear();
        dialog.Result()->setCurrentIndex(0);
        // The range from 08:25 to 09:00 keeps the 08:30 and 08:40 records, both in hour 08, so the
        // chart has one bar.
        dialog.Since()->setText(QStringLiteral("2026-03-01T08:25"));
        dialog.Until()->setText(QStringLiteral("2026-03-01T09:00"));
        QVERIFY(dialog.Refresh());
        QCOMPARE(dialog.Table()->rowCount(), 2);
        QCOMPARE(Bars(dialog).size(), size_t{1});

        // A bad value says so and leaves the table as it was.
        dialog.Since()->setText(QStringLiteral("soon"));
        // A value that does not parse makes Refresh fail. The last table stays, and the status
        // line quotes the bad text.
        QVERIFY(!dialog.Refresh());
        QCOMPARE(dialog.Table()->rowCount(), 2);
        QVERIFY(dialog.Status()->text().contains(QStringLiteral("soon")));
    }

    void exportWritesWhatTheTableShows() {
        CRecordDlg dialog(store_, "", 2052);
        // Filtering on ZF102 keeps the 08:30 pass and the 09:05 failure, and the Chinese dialog's
        // status line is in Chinese.
        dialog.ChipModel()->setText(QStringLiteral("ZF102"));
        QVERIFY(dialog.Refresh());
        QVERIFY(dialog.Status()->text().contains(QStringLiteral("良率")));
        const QString path = home_.filePath(QStringLiteral("out/export.csv"));
        QVERIFY(QDir().mkpath(home_.filePath(QStringLiteral("out"))));
        // The file already holds other text, and the export replaces it. The CSV then has a header
        // line and two record lines (three newlines) and no ZF101.
        std::ofstream(path.toStdString()) << "old contents";
        std::string error;
        QVERIFY2(dialog.ExportCsv(path.toStdString(), error), error.c_str());
        const std::string csv = Slurp(path);
        QVERIFY(csv.starts_with("start,end,"));
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), 3);
        QVERIFY(csv.find("ZF101") == std::string::npos);
        // Only the exported file is in the folder: no temporary file is left beside it.
        QCOMPARE(QDir(home_.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 1);
        // A target folder that does not exist makes the export fail.
        QVERIFY(!dialog.ExportCsv(home_.filePath(QStringLiteral("missing/x.csv")).toStdString(),
                                  error));
    }

    void aStoreThatCannotBeOpenedIsSaid() {
        // With no store the dialog shows the given error text and an empty table, and Refresh
        // fails.
        CRecordDlg dialog(nullptr, "cannot open the record file /x", 1033);
        QCOMPARE(dialog.Status()->text(), QStringLiteral("cannot open the record file /x"));
        QCOMPARE(dialog.Table()->rowCount(), 0);
        QVERIFY(!dialog.Refresh());
    }

    // The Tools menu opens the window over the program's own store (here the test's data
    // folder), in the window's language.
    void toolsMenuOpensTheWindow() {
        // The window opens in language 2052, and the action is found by its object name
        // productionRecord. Triggering it creates a CRecordDlg child, and ShowRecordWindow returns
        // that same dialog.
        auto simulator = CSimulator::MakeDefault();
        auto window =
            test::OpenWindow(simulator, home_.filePath(QStringLiteral("profile.ini")), 2052, 1);
        auto* action = window->findChild<QAction*>(QStringLiteral("productionRecord"));
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("生产记录"));
        action->trigger();
        auto* dialog = window->findChild<CRecordDlg*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("生产记录"));
        QCOMPARE(dialog->Table()->rowCount(), 5);
        QCOMPARE(window->ShowRecordWindow(), dialog);
    }
};

QTEST_MAIN(RecordDlgTest)
#include "record_dlg_test.moc"
