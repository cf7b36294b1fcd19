// Password entry (dialog 164) and the family forms: FLASH takes four bytes as eight hexadecimal
// digits, ARM three bytes as six, OTP/MTP a caller-given length under the caller's prompt. The
// typed text is never shown in the clear.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "burner/main_window.h"

class QLineEdit;

namespace qk {

class CInputPasswordDlg : public QDialog {
    Q_OBJECT

public:
    // The plain form: six characters, empty.
    explicit CInputPasswordDlg(uint16_t langId, QWidget* parent = nullptr);
    // Any form: caption (empty: the standard one), length, prefill and the hexadecimal filter.
    CInputPasswordDlg(const PasswordPrompt& prompt, uint16_t langId, QWidget* parent = nullptr);

    std::string Text() const;
    QLineEdit* Edit() const { return edit_; }

private:
    void OnEdited(const QString& text);

    QLineEdit* edit_;
    bool hexOnly_ = false;
};

// Eight hexadecimal digits prefilled from the four password bytes; Bytes() gives them back.
class CFlashInputPasswordDlg : public CInputPasswordDlg {
    Q_OBJECT

public:
    CFlashInputPasswordDlg(const std::vector<uint8_t>& password, uint16_t langId,
                           QWidget* parent = nullptr);
    std::vector<uint8_t> Bytes() const;
    static PasswordPrompt Prompt(const std::vector<uint8_t>& password);
};

// Six hexadecimal digits prefilled from three bytes.
class CArmInputPasswordDlg : public CInputPasswordDlg {
    Q_OBJECT

public:
    CArmInputPasswordDlg(const std::vector<uint8_t>& password, uint16_t langId,
                         QWidget* parent = nullptr);
    std::vector<uint8_t> Bytes() const;
    static PasswordPrompt Prompt(const std::vector<uint8_t>& password);
};

// The caller's prompt as caption and its length; hexadecimal digits only.
class COtpInputPasswordDlg : public CInputPasswordDlg {
    Q_OBJECT

public:
    COtpInputPasswordDlg(const std::string& caption, size_t length, uint16_t langId,
                         QWidget* parent = nullptr);
    static PasswordPrompt Prompt(const std::string& caption, size_t length);
};

}  // namespace qk
