// The OTP settings sheet as a window: four pages over the page states of a COtpSettingsSheet.
// Each page shows its state when the sheet opens and writes its controls back into it at OK;
// the core then lets the pages accept in order. The option list, the calibration group and the
// restriction page serve the MTP sheet (mtp_set_burner.h) and the option view as well.
#pragma once

#include <QGroupBox>
#include <QString>
#include <QTableWidget>

#include <array>
#include <functional>
#include <vector>

#include "burner/ui/set_burner.h"
#include "otp/otp_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace qk {

// The option rows of a description with a drop-down per row (ids 3000 up) and the package row
// last. Without `editable` the drop-downs only show the selected entries.
class COtpOptionList : public QTableWidget {
    Q_OBJECT

public:
    COtpOptionList(const OtpOptionModel& model, uint16_t langId, bool editable,
                   QWidget* parent = nullptr);
    // The selected entries back into the model.
    void Collect(OtpOptionModel& model) const;
    QComboBox* Box(int row) const;
    QComboBox* PackageBox() const { return package_; }

private:
    std::vector<QComboBox*> boxes_;
    QComboBox* package_ = nullptr;
};

// The eight calibration boxes, each with its "5V" / "3V" pair (ids 1088 + n, 1110 + n, 1120 + n).
class COtpCalibrationGroup : public QGroupBox {
    Q_OBJECT

public:
    COtpCalibrationGroup(const std::array<OtpCalibrationRow, calib::kMaxItems>& rows,
                         uint16_t langId, QWidget* parent = nullptr);
    void Collect(std::array<OtpCalibrationRow, calib::kMaxItems>& rows) const;

private:
    std::array<QCheckBox*, calib::kMaxItems> checks_{};
    std::array<QRadioButton*, calib::kMaxItems> threeVolt_{};
};

// Advanced page (dialog 196): rolling code and calibration.
class COtpSeniorDlg : public CSettingsPage {
    Q_OBJECT

public:
    COtpSeniorDlg(COtpSettingsSheet& sheet, QWidget* parent = nullptr);
    void Collect();

private:
    // The address and data fields follow "Enable" and "Length:".
    void ApplyEnable();

    COtpSettingsSheet& sheet_;
    std::array<QLineEdit*, COtpSeniorPage::kWords> addresses_{};
    std::array<QLineEdit*, COtpSeniorPage::kWords> literals_{};
    COtpCalibrationGroup* calibration_ = nullptr;
};

// Burn page (dialog 187).
class COtpProgramSettingDlg : public CProgramSettingDlg {
    Q_OBJECT

public:
    COtpProgramSettingDlg(const COtpBurnPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect(COtpBurnPage& page) const;
};

// Chip page (dialog 189): the option list.
class COtpMcuSettingDlg : public CMcuSettingDlg {
    Q_OBJECT

public:
    COtpMcuSettingDlg(const OtpOptionModel& model, uint16_t langId, QWidget* parent = nullptr);
    void Collect(OtpOptionModel& model) const;
    COtpOptionList* OptionList() const { return list_; }

private:
    COtpOptionList* list_;
};

// Restriction page (dialog 191), shared by both sheets.
class COtpLimitSettingDlg : public CLimitSettingDlg {
    Q_OBJECT

public:
    COtpLimitSettingDlg(const COtpLimitPage& page, uint16_t langId, QWidget* parent = nullptr);
    void Collect(COtpLimitPage& page);
};

// What both sheets share: the four tabs, the message and question hooks and the package
// warning shown when the sheet first appears.
class COtpSheetBase : public CSetBurner {
    Q_OBJECT

public:
    COtpSheetBase(const std::vector<std::string>& tabs, uint16_t langId, bool unknownPackage,
                  QWidget* parent);

    // How a refusing page's message and the unprotected-UID question reach the user; message
    // boxes by default.
    std::function<void(const QString& text, const QString& caption)> showMessage;
    std::function<bool(const QString& text, const QString& caption)> ask;
    // How the package warning reaches the user: by default a box that does not wait, over the
    // Chip Setting page where the package is chosen.
    std::function<void(const QString& text, const QString& caption)> notify;

    // The package warning, with the way on: the Chip Setting page.
    static QString PackageWarning(uint16_t langId);

protected:
    void showEvent(QShowEvent* e) override;
    // Shows the message of a refusing page (none when the user declined a question).
    void Refused(const std::string& message);
    OtpConfirm Confirm();

private:
    uint16_t langId_;
    bool warnPackage_;
};

class COtpSetBurner : public COtpSheetBase {
    Q_OBJECT

public:
    explicit COtpSetBurner(COtpSettingsSheet& sheet, QWidget* parent = nullptr);

    COtpSeniorDlg* AdvancedPage() const { return advanced_; }
    COtpProgramSettingDlg* BurnPage() const { return burn_; }
    COtpMcuSettingDlg* ChipPage() const { return chip_; }
    COtpLimitSettingDlg* LimitPage() const { return limit_; }

protected:
    bool AcceptSettings() override;

private:
    COtpSettingsSheet& sheet_;
    COtpSeniorDlg* advanced_;
    COtpProgramSettingDlg* burn_;
    COtpMcuSettingDlg* chip_;
    COtpLimitSettingDlg* limit_;
};

// Makes the main window open COtpSetBurner and CMtpSetBurner for the families' settings sheets
// and COptionShowRead for a Service-Mode read.
void RegisterOtpViews();

}  // namespace qk
