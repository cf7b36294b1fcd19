// The ARM settings sheet as a window: five pages over the page states of a CArmSettingsSheet,
// the chip-setting page chosen by the chip's option model. Each page shows its state when the
// sheet opens and writes the controls back into it at OK; the core then stores the pages.
#pragma once

#include <QString>

#include <functional>

#include "arm/arm_settings.h"
#include "burner/ui/set_burner.h"

class QTableWidget;
class QTableWidgetItem;

namespace qk {

class CArmNamedOptionView;
class CArmOptionRowsView;
class CArmProtectListView;

// Basic page: the fixed communication box ("SWD" on ARM), supply, reset type,
// power-on-and-run, off-line burning.
class CArmSetBurnerDlg : public CSetBurnerDlg {
    Q_OBJECT

public:
    CArmSetBurnerDlg(CArmBasicPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect();

private:
    CArmBasicPage& page_;
};

// Advanced page: the rolling code and its step.
class CArmSeniorSettingDlg : public CSeniorSettingDlg {
    Q_OBJECT

public:
    CArmSeniorSettingDlg(CArmAdvancedPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect();

private:
    CArmAdvancedPage& page_;
};

// Burn page: erase, program-and-verify and option steps, the erase list.
class CArmProgramSettingDlg : public CProgramSettingDlg {
    Q_OBJECT

public:
    CArmProgramSettingDlg(CArmSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    QTableWidget* EraseList() const;

private:
    void FillChecks();
    void OnRowChanged(QTableWidgetItem* item);

    CArmSettingsSheet& sheet_;
    bool filling_ = false;
};

// Chip-setting page of the named option model (dialog 195).
class CArmMcuSettingDlg : public CMcuSettingDlg {
    Q_OBJECT

public:
    CArmMcuSettingDlg(CArmSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    CArmNamedOptionView* View() const { return view_; }

private:
    CArmNamedOptionView* view_;
};

// Chip-setting page of the generic model with a write-protect bit list (dialog 236).
class CArmMcuOptionSettingDlg : public CMcuSettingDlg {
    Q_OBJECT

public:
    CArmMcuOptionSettingDlg(CArmSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    CArmOptionRowsView* Rows() const { return rows_; }
    CArmProtectListView* Protection() const { return protect_; }

private:
    CArmOptionRowsView* rows_;
    CArmProtectListView* protect_ = nullptr;
};

// Chip-setting page of the generic model with write-protect address ranges (dialog 240).
class CArmMcuSetting401Dlg : public CMcuSettingDlg {
    Q_OBJECT

public:
    CArmMcuSetting401Dlg(CArmSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    CArmOptionRowsView* Rows() const { return rows_; }
    // The "WRP%d_START:" (start) or "WRP%d_END:" edit of range i (from 0).
    QLineEdit* RangeEdit(int i, bool start) const;

private:
    CArmSettingsSheet& sheet_;
    CArmOptionRowsView* rows_;
};

// Restriction page: burn-file password, limits and the 20 bound UIDs.
class CArmLimitSettingDlg : public CLimitSettingDlg {
    Q_OBJECT

public:
    CArmLimitSettingDlg(CArmLimitPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect();

private:
    CArmLimitPage& page_;
};

class CArmSetBurner : public CSetBurner {
    Q_OBJECT

public:
    explicit CArmSetBurner(CArmSettingsSheet& sheet, QWidget* parent = nullptr);

    CArmSetBurnerDlg* BasicPage() const { return basic_; }
    CArmSeniorSettingDlg* AdvancedPage() const { return advanced_; }
    CArmProgramSettingDlg* BurnPage() const { return burn_; }
    // The chip-setting page: a CArmMcuSettingDlg, CArmMcuOptionSettingDlg or
    // CArmMcuSetting401Dlg by option model, an empty disabled page without one.
    CMcuSettingDlg* ChipPage() const { return chip_; }
    CArmLimitSettingDlg* LimitPage() const { return limit_; }

    // How a refusing page's message reaches the user; a message box by default.
    std::function<void(const QString& text)> showMessage;

protected:
    void ShowPage(int tab) override;
    bool AcceptSettings() override;

private:
    void CollectChipPage();

    CArmSettingsSheet& sheet_;
    CArmSetBurnerDlg* basic_;
    CArmSeniorSettingDlg* advanced_;
    CArmProgramSettingDlg* burn_;
    CMcuSettingDlg* chip_;
    CArmLimitSettingDlg* limit_;
};

// Makes the main window open CArmSetBurner for the ARM settings sheet and COptionByteDlg for
// the option bytes read from the chip.
void RegisterArmSettingsView();

}  // namespace qk
