/*
 * Shows the production records of a store as a dialog: a filter row, a table of records, an hourly
 * yield chart and a status line with the Export button. Refresh is the single path that reads
 * data: it turns the filter fields into a CRecordFilter with MakeFilter, asks the store for a
 * list, and only on success replaces records_. It then redraws the table and summary with Fill and
 * the chart with FillChart. ExportCsv writes records_ as it stands, so it saves the result of the
 * last successful refresh. That may differ from what the filter fields say now.
 */
#include "app/ui/record_dlg.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/strings.h"
#include "formats/atomic_file.h"
#include "record/record_report.h"

namespace qk {
namespace {

constexpr TextPair kTitle{"Production record", "生产记录"};
constexpr TextPair kSince{"From (UTC):", "起始 (UTC)："};
constexpr TextPair kUntil{"To (UTC):", "截止 (UTC)："};
constexpr TextPair kTimeHint{"YYYY-MM-DD[THH:MM]", "YYYY-MM-DD[THH:MM]"};
constexpr TextPair kResult{"Result:", "结果："};
constexpr TextPair kAll{"All", "全部"};
constexpr TextPair kChip{"Chip:", "芯片："};
constexpr TextPair kSerial{"Serial:", "序列号："};
constexpr TextPair kStation{"Station:", "工位："};
constexpr TextPair kApply{"Apply", "筛选"};
constexpr TextPair kExport{"Export CSV...", "导出 CSV..."};
constexpr TextPair kCsvFiles{"CSV files (*.csv)", "CSV 文件 (*.csv)"};
constexpr TextPair kSummary{"%zu attempts, %zu passed, yield %.2f %%",
                            "%zu 次，通过 %zu 次，良率 %.2f %%"};
constexpr TextPair kBadTime{"Not a UTC time: %s", "不是有效的 UTC 时间：%s"};
constexpr TextPair kBadSerial{"Not a serial number: %s", "不是有效的序列号：%s"};
constexpr TextPair kExported{"Exported to %s", "已导出到 %s"};
constexpr TextPair kYieldPerHour{"Yield per hour (UTC), %", "每小时良率 (UTC)，%"};
constexpr TextPair kYield{"Yield %", "良率 %"};

}  // namespace

CRecordDlg::CRecordDlg(std::shared_ptr<record::IRecordStore> store, const std::string& openError,
                       uint16_t langId, QWidget* parent)
    : QDialog(parent), store_(std::move(store)), langId_(langId) {
    setWindowTitle(Tr(kTitle.english, kTitle.chinese));
    // Every line edit made here refreshes on Enter, just as the Apply button does.
    auto line = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        connect(edit, &QLineEdit::returnPressed, this, [this] { Refresh(); });
        return edit;
    };
    since_ = line("since");
    until_ = line("until");
    since_->setPlaceholderText(Tr(kTimeHint.english, kTimeHint.chinese));
    until_->setPlaceholderText(Tr(kTimeHint.english, kTimeHint.chinese));
    result_ = new QComboBox(this);
    result_->setObjectName(QStringLiteral("result"));
    // The item order is the rule MakeFilter reads: index 0 sets no result condition, 1 asks for
    // passed records and 2 for failed ones.
    result_->addItems(
        {Tr(kAll.english, kAll.chinese), QStringLiteral("PASS"), QStringLiteral("FAIL")});
    chip_ = line("chip");
    serial_ = line("serial");
    station_ = line("station");
    apply_ = new QPushButton(Tr(kApply.english, kApply.chinese), this);
    export_ = new QPushButton(Tr(kExport.english, kExport.chinese), this);
    export_->setObjectName(QStringLiteral("export"));
    connect(apply_, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(export_, &QPushButton::clicked, this, [this] { AskExport(); });

    auto* filter = new QHBoxLayout;
    auto add = [this, filter](const TextPair& label, QWidget* field) {
        filter->addWidget(new QLabel(Tr(label.english, label.chinese), this));
        filter->addWidget(field);
    };
    add(kSince, since_);
    add(kUntil, until_);
    add(kResult, result_);
    add(kChip, chip_);
    add(kSerial, serial_);
    add(kStation, station_);
    filter->addWidget(apply_);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("records"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    QStringList headers;
    // The header count and order come from RecordColumns. Fill places the RecordFields of each
    // record by index, so the two lists must agree column for column.
    for (const std::string& column : record::RecordColumns()) {
        headers << QString::fromStdString(column);
    }
    table_->setColumnCount(headers.size());
    table_->setHorizontalHeaderLabels(headers);

    // The chart gets no parent here; the QChartView built from it takes ownership of it.
    chart_ = new QChart;
    chart_->setTitle(Tr(kYieldPerHour.english, kYieldPerHour.chinese));
    chart_->legend()->hide();
    auto* chartView = new QChartView(chart_, this);
    chartView->setMinimumHeight(200);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    splitter->addWidget(chartView);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(export_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    resize(1000, 640);

    // With no store, the Apply and Export buttons are off and no refresh runs. Enter in a filter
    // field still calls Refresh, which stops at its own null check.
    if (!store_) {
        status_->setText(QString::fromStdString(openError));
        apply_->setEnabled(false);
        export_->setEnabled(false);
        return;
    }
    Refresh();
}

QString CRecordDlg::Tr(const char* english, const char* chinese) const {
    // Only kLangChinese selects the Chinese text; every other language id gets English.
    return QString::fromUtf8(langId_ == kLangChinese ? chinese : english);
}

bool CRecordDlg::MakeFilter(record::CRecordFilter& filter, std::string& error) const {
    // Each pair links a time edit to the filter field it sets. An empty edit leaves its bound
    // unset, and the first time that does not parse ends the call with its text in the message.
    for (const auto& [edit, field] :
         {std::pair{since_, &filter.sinceUtcMs}, std::pair{until_, &filter.untilUtcMs}}) {
        const std::string text = edit->text().trimmed().toStdString();
        if (text.empty()) continue;
        *field = record::ParseUtc(text);
        if (!*field) {
            error = FormatText(Pick(kBadTime, langId_), text.c_str());
            return false;
        }
    }
    // Index 0 leaves passed unset, so records of both results match.
    if (result_->currentIndex() > 0) filter.passed = result_->currentIndex() == 1;
    // Chip and station are always copied, as an empty string when the field is blank. The serial
    // field, by contrast, is only parsed when it has text.
    filter.chipModel = chip_->text().trimmed().toStdString();
    filter.station = station_->text().trimmed().toStdString();
    const std::string serial = serial_->text().trimmed().toStdString();
    if (!serial.empty()) {
        filter.serialNumber = record::ParseSerial(serial);
        if (!filter.serialNumber) {
            error = FormatText(Pick(kBadSerial, langId_), serial.c_str());
            return false;
        }
    }
    return true;
}

// If the filter is bad or the store read fails, only the status line changes. records_, the table
// and the chart keep the previous successful result.
bool CRecordDlg::Refresh() {
    if (!store_) return false;
    record::CRecordFilter filter;
    std::string error;
    std::vector<record::CProductionRecord> records;
    if (!MakeFilter(filter, error) || !store_->List(filter, records, error)) {
        status_->setText(QString::fromStdString(error));
        return false;
    }
    // records_ is replaced only after both steps succeed, which keeps the table, chart and export
    // consistent with each other.
    records_ = std::move(records);
    Fill();
    FillChart();
    return true;
}

void CRecordDlg::Fill() {
    // Setting the row count first sizes the table to the new list. setItem then replaces each
    // cell's item.
    table_->setRowCount(static_cast<int>(records_.size()));
    size_t passes = 0;
    for (size_t row = 0; row < records_.size(); ++row) {
        const std::vector<std::string> fields = record::RecordFields(records_[row]);
        for (size_t column = 0; column < fields.size(); ++column) {
            table_->setItem(static_cast<int>(row), static_cast<int>(column),
                            new QTableWidgetItem(QString::fromStdString(fields[column])));
        }
        if (records_[row].passed) ++passes;
    }
    table_->resizeColumnsToContents();
    // The empty check avoids dividing by zero. Example: 4 records with 3 passes give 100 × 3 / 4 =
    // 75.00 in the summary.
    const double yield = records_.empty() ? 0.0 : 100.0 * double(passes) / double(records_.size());
    status_->setText(QString::fromStdString(
        FormatText(Pick(kSummary, langId_), records_.size(), passes, yield)));
}

void CRecordDlg::FillChart() {
    // removeAllSeries deletes the old series. The axes are only detached by removeAxis, so they
    // are deleted here to keep repeated refreshes from piling up axes.
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    auto* set = new QBarSet(Tr(kYield.english, kYield.chinese));
    QStringList hours;
    // One bar per stats row, in the order RecordStats returns. Yield() is scaled by 100 so the
    // bars fit the 0–100 axis; for example, 0.5 draws a bar at 50.
    for (const record::CStatsRow& row : record::RecordStats(records_, record::EStatsBy::Hour)) {
        *set << row.Yield() * 100.0;
        hours << QString::fromStdString(row.key);
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart_->addSeries(series);
    // The category labels are the hour keys, paired with the bars by position.
    auto* x = new QBarCategoryAxis;
    x->append(hours);
    auto* y = new QValueAxis;
    y->setRange(0, 100);
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

bool CRecordDlg::ExportCsv(const std::string& path, std::string& error) const {
    return WriteFileAtomically(path, record::RecordsCsv(records_), error);
}

void CRecordDlg::AskExport() {
    // The suggested name is record.csv. Cancelling returns an empty path and nothing is written.
    const QString path = QFileDialog::getSaveFileName(this, Tr(kExport.english, kExport.chinese),
                                                      QStringLiteral("record.csv"),
                                                      Tr(kCsvFiles.english, kCsvFiles.chinese));
    if (path.isEmpty()) return;
    std::string error;
    // The status line shows either the exported path or the error from the atomic write.
    if (ExportCsv(path.toStdString(), error)) {
        status_->setText(QString::fromStdString(
            FormatText(Pick(kExported, langId_), path.toStdString().c_str())));
    } else {
        status_->setText(QString::fromStdString(error));
    }
}

}  // namespace qk
