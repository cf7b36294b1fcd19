// The region chooser: a checked list of the whole area (row 0) and its regions. CPageDlg is
// the modal chooser (dialog 210, 1 KiB units); CPageChildDlg is the same list embedded in a
// family's settings page, with the family's sector size as unit or the EEPROM rows.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "burner/main_window.h"
#include "burner/region_rows.h"

class QTableWidget;
class QTableWidgetItem;

class QCheckBox;

namespace qk {

// The list both forms share: three centred columns, a check box in the first.
class CRegionList : public QWidget {
    Q_OBJECT

public:
    CRegionList(uint16_t langId, int firstColumnWidth, QWidget* parent = nullptr);

    void SetRows(CRegionRows rows);
    const CRegionRows& Rows() const { return rows_; }
    QTableWidget* Table() const { return table_; }
    // Checks or unchecks a row as a click on its box does.
    void SetChecked(int row, bool checked);

private:
    void OnItemChanged(QTableWidgetItem* item);

    QTableWidget* table_;
    CRegionRows rows_;
    bool filling_ = false;
};

class CPageDlg : public QDialog {
    Q_OBJECT

public:
    // `prompt.rows` holds the opening state of rows 0 .. count (row 0, the whole area, first);
    // `States` gives the states after OK in the same order.
    CPageDlg(const RegionPrompt& prompt, uint16_t langId, QWidget* parent = nullptr);

    CRegionList* List() const { return list_; }
    std::vector<uint8_t> States() const { return list_->Rows().States(); }
    // The "keep old data" box under the list (present when the prompt names it).
    bool KeepOld() const;

private:
    CRegionList* list_;
    QCheckBox* keepOld_ = nullptr;
};

class CPageChildDlg : public QWidget {
    Q_OBJECT

public:
    CPageChildDlg(uint16_t langId, QWidget* parent = nullptr);

    // The family's code area in sectors of `unit` bytes, `per` sectors a region.
    void ShowArea(uint32_t sizeBytes, uint32_t unit, int per, const std::vector<uint8_t>& flags);
    // Four EEPROM regions of 32 bytes.
    void ShowEeprom(const std::vector<uint8_t>& flags);
    std::vector<uint8_t> States() const { return list_->Rows().States(); }
    CRegionList* List() const { return list_; }

private:
    CRegionList* list_;
};

}  // namespace qk
