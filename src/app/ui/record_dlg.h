// Tools -> "Production record": the records of the store in a table that the filter above it
// narrows, the yield of each hour as a chart below it, and an export of what the table shows
// to a CSV file.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "record/production_record.h"
#include "record/record_store.h"

class QBarSeries;
class QBarCategoryAxis;
class QChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qk {

class CRecordDlg : public QDialog {
    Q_OBJECT

public:
    // `store` null: the window says `openError` and shows nothing.
    CRecordDlg(std::shared_ptr<record::IRecordStore> store, const std::string& openError,
               uint16_t langId, QWidget* parent = nullptr);

    // Reads the records the filter selects; false (with the reason shown) when the filter has
    // a bad value or the store cannot be read.
    bool Refresh();
    // Writes the records the table shows to `path` as CSV, replacing the file atomically.
    bool ExportCsv(const std::string& path, std::string& error) const;

    QTableWidget* Table() const { return table_; }
    QLabel* Status() const { return status_; }
    QChart* Chart() const { return chart_; }
    // Filter fields: times (UTC), result (0 all, 1 pass, 2 fail), chip, serial and station.
    QLineEdit* Since() const { return since_; }
    QLineEdit* Until() const { return until_; }
    QComboBox* Result() const { return result_; }
    QLineEdit* ChipModel() const { return chip_; }
    QLineEdit* Serial() const { return serial_; }
    QLineEdit* Station() const { return station_; }

private:
    bool MakeFilter(record::CRecordFilter& filter, std::string& error) const;
    void Fill();
    void FillChart();
    void AskExport();
    QString Tr(const char* english, const char* chinese) const;

    std::shared_ptr<record::IRecordStore> store_;
    uint16_t langId_;
    std::vector<record::CProductionRecord> records_;
    QLineEdit* since_ = nullptr;
    QLineEdit* until_ = nullptr;
    QComboBox* result_ = nullptr;
    QLineEdit* chip_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* station_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* export_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QChart* chart_ = nullptr;
};

}  // namespace qk
