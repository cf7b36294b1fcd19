// The MTP settings sheet as a window: the OTP sheet's tabs with the MTP advanced, burn and chip
// pages over a CMtpSettingsSheet, and the OTP restriction page.
#pragma once

#include "otp/mtp_settings.h"
#include "otp/ui/otp_set_burner.h"

class QLineEdit;

namespace qk {

// Advanced page (dialog 193): serial number, step, start address, calibration and supply.
class CMtpSeniorSettingDlg : public CSeniorSettingDlg {
    Q_OBJECT

public:
    CMtpSeniorSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();
    // After a refusal that switched the rolling code off.
    void ShowEnable();

private:
    CMtpSettingsSheet& sheet_;
    COtpCalibrationGroup* calibration_ = nullptr;
};

// Burn page (dialog 187) with the interface choices of the description.
class CMtpProgramSettingDlg : public CProgramSettingDlg {
    Q_OBJECT

public:
    CMtpProgramSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    CMtpSettingsSheet& sheet_;
};

// Chip page (dialog 189): the OTP option list over the configuration table and the chip
// password group.
class CMtpMcuSettingDlg : public COtpMcuSettingDlg {
    Q_OBJECT

public:
    CMtpMcuSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    CMtpSettingsSheet& sheet_;
    QLineEdit* old_ = nullptr;
    QLineEdit* new_ = nullptr;
};

class CMtpSetBurner : public COtpSheetBase {
    Q_OBJECT

public:
    explicit CMtpSetBurner(CMtpSettingsSheet& sheet, QWidget* parent = nullptr);

    CMtpSeniorSettingDlg* AdvancedPage() const { return advanced_; }
    CMtpProgramSettingDlg* BurnPage() const { return burn_; }
    CMtpMcuSettingDlg* ChipPage() const { return chip_; }
    COtpLimitSettingDlg* LimitPage() const { return limit_; }

protected:
    bool AcceptSettings() override;

private:
    CMtpSettingsSheet& sheet_;
    CMtpSeniorSettingDlg* advanced_;
    CMtpProgramSettingDlg* burn_;
    CMtpMcuSettingDlg* chip_;
    COtpLimitSettingDlg* limit_;
};

}  // namespace qk
