// The option view (dialog 232, caption "OPTION") the main window opens, without waiting for it,
// after a Service-Mode OTP read: the option words read, shown with the Chip page's rows.
#pragma once

#include <QDialog>

#include <functional>

#include "otp/otp_option_model.h"

namespace qk {

class COtpOptionList;

class COptionShowRead : public QDialog {
    Q_OBJECT

public:
    COptionShowRead(const OtpServiceRecord& record, uint16_t langId, QWidget* parent = nullptr);

    COtpOptionList* OptionList() const { return list_; }
    const OtpOptionModel& Model() const { return model_; }

    // How the unknown-package warning reaches the user when the view first appears; a message
    // box by default.
    std::function<void(const QString& text, const QString& caption)> showMessage;

protected:
    void showEvent(QShowEvent* e) override;

private:
    OtpOptionModel model_;
    COtpOptionList* list_ = nullptr;
    uint16_t langId_;
    bool warnPackage_ = false;
};

}  // namespace qk
