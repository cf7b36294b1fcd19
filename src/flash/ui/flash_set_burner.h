// The FLASH settings sheet as a window: five pages over the page states of a
// CFlashSettingsSheet. Each page shows its state when the sheet opens and writes the controls
// back into it at OK; the sheet then lets the core store the pages in order.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "burner/ui/set_burner.h"
#include "flash/flash_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QTabWidget;

namespace qk {

class CPageChildDlg;

// Basic page: communication, supply, reset duration, ISP speed, offline and calibration.
class CFlashSetBurnerDlg : public CSetBurnerDlg {
    Q_OBJECT

public:
    CFlashSetBurnerDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    CFlashSettingsSheet& sheet_;
};

// Advanced page: rolling-code start values and steps, barcode scanner.
class CFlashSeniorSettingDlg : public CSeniorSettingDlg {
    Q_OBJECT

public:
    CFlashSeniorSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    CFlashSettingsSheet& sheet_;
};

// Burn page: the steps, the EEPROM and OPTION boxes (which write at once) and the sector list.
class CFlashProgramSettingDlg : public CProgramSettingDlg {
    Q_OBJECT

public:
    CFlashProgramSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    QTableWidget* SectorList() const;

signals:
    // The sector list changed the whole-chip state: the other pages follow the sheet's state.
    void SectorScopeChanged();

private:
    void FillSectorChecks();
    void OnSectorChanged(QTableWidgetItem* item);

    CFlashSettingsSheet& sheet_;
    bool filling_ = false;
};

// Chip page: the option list with a drop-down per row, the chip passwords and the protection
// tabs.
class CFlashSettingDlg : public CMcuSettingDlg {
    Q_OBJECT

public:
    CFlashSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    // Enables or disables the option list, both password edits and the protection tabs.
    void ApplyEnable();
    QTableWidget* OptionList() const { return list_; }
    QTabWidget* ProtectionTabs() const { return tabs_; }
    QComboBox* OptionBox(int recordNumber) const;

protected:
    // `iap`: the IAP variant, whose "Password display" box does not follow the burn mode.
    CFlashSettingDlg(CFlashSettingsSheet& sheet, bool iap, QWidget* parent);
    // The widths of the option list's columns for a list `width` pixels wide.
    virtual std::vector<int> ColumnWidths(int width) const;
    // Lays the option list's columns out again whenever the list changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

    CFlashSettingsSheet& sheet_;

private:
    void ApplyMask();

    QTableWidget* list_ = nullptr;
    std::vector<QComboBox*> boxes_;  // one per record, null for complement records
    QLineEdit* oldPassword_ = nullptr;
    QLineEdit* newPassword_ = nullptr;
    QCheckBox* display_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<CPageChildDlg*> pages_;
};

// The chip page of chips whose description has IAP tab records.
class CFlashIapSettingDlg : public CFlashSettingDlg {
    Q_OBJECT

public:
    CFlashIapSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);

protected:
    std::vector<int> ColumnWidths(int width) const override;
};

// Restriction page: burn-file password, limits and the bound UIDs.
class CFlashLimitSettingDlg : public CLimitSettingDlg {
    Q_OBJECT

public:
    CFlashLimitSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    CFlashSettingsSheet& sheet_;
};

class CFlashSetBurner : public CSetBurner {
    Q_OBJECT

public:
    explicit CFlashSetBurner(CFlashSettingsSheet& sheet, QWidget* parent = nullptr);

    CFlashSetBurnerDlg* BasicPage() const { return basic_; }
    CFlashSeniorSettingDlg* AdvancedPage() const { return advanced_; }
    CFlashProgramSettingDlg* BurnPage() const { return burn_; }
    CFlashSettingDlg* ChipPage() const { return chip_; }
    CFlashLimitSettingDlg* LimitPage() const { return limit_; }

    // How a refusing page's message and the unprotected-UID question reach the user; message
    // boxes by default.
    std::function<void(const QString& text)> showMessage;
    std::function<bool(const QString& text, const QString& caption)> ask;

protected:
    bool AcceptSettings() override;

private:
    CFlashSettingsSheet& sheet_;
    CFlashSetBurnerDlg* basic_;
    CFlashSeniorSettingDlg* advanced_;
    CFlashProgramSettingDlg* burn_;
    CFlashSettingDlg* chip_;
    CFlashLimitSettingDlg* limit_;
};

// Makes the main window open CFlashSetBurner for the FLASH family's settings sheet.
void RegisterFlashSettingsView();

}  // namespace qk
