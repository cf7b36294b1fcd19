/*
 * Builds a modal password prompt from a PasswordPrompt: a caption, a masked line edit capped at
 * maxChars, a prefill, and an optional hexadecimal filter applied as the user types. The FLASH and
 * ARM forms derive their prompts from a stored password. They pad or cut it to their byte count,
 * write it as hex pairs, and turn the typed digits back into that many bytes. The OTP form uses
 * the caller's caption and length, with no prefill.
 */
#include "burner/ui/input_password_dlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "burner/burner_texts.h"
#include "burner/hex_text.h"

namespace qk {
namespace {
constexpr TextPair kCaption{"Please enter the password", "请输入密码"};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};
constexpr size_t kFlashBytes = 4;
constexpr size_t kArmBytes = 3;

// Pads with zeros or cuts to `count` bytes: {0x12} resized to 4 gives {0x12, 0, 0, 0}, and five
// bytes resized to 3 keep the first three.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, size_t count) {
    bytes.resize(count, 0);
    return bytes;
}
}  // namespace

CInputPasswordDlg::CInputPasswordDlg(uint16_t langId, QWidget* parent)
    : CInputPasswordDlg(PasswordPrompt{}, langId, parent) {}

CInputPasswordDlg::CInputPasswordDlg(const PasswordPrompt& prompt, uint16_t langId, QWidget* parent)
    : QDialog(parent), hexOnly_(prompt.hexOnly) {
    // An empty caption falls back to the standard caption, translated by langId.
    setWindowTitle(prompt.caption.empty() ? QString::fromUtf8(Pick(kCaption, langId))
                                          : QString::fromStdString(prompt.caption));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1147"));
    edit_->setEchoMode(QLineEdit::Password);
    // maxChars is cast to int for Qt; the FLASH form passes 8 and the ARM form passes 6.
    edit_->setMaxLength(static_cast<int>(prompt.maxChars));
    QFont font;
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    edit_->setFont(font);
    // The prefill is set before OnEdited is connected, and setText does not emit textEdited, so
    // the prefill never goes through the filter.
    edit_->setText(QString::fromStdString(prompt.prefill));
    connect(edit_, &QLineEdit::textEdited, this, &CInputPasswordDlg::OnEdited);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8(Pick(kOk, langId)), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(QString::fromUtf8(Pick(kCancel, langId)), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    setMinimumWidth(260);
}

// Lowercase digits are upper-cased and any other character is dropped. The text is rewritten only
// when that changed something, and the caret then moves to the end. Typing "ab1g" leaves "AB1".
// The setText here does not emit textEdited, so this never re-enters.
void CInputPasswordDlg::OnEdited(const QString& text) {
    if (!hexOnly_) return;
    const QString filtered = QString::fromStdString(FilterHexUpper(text.toStdString()));
    if (filtered == text) return;
    edit_->setText(filtered);
    edit_->setCursorPosition(static_cast<int>(filtered.size()));
}

// Returns the raw text, filtered or not; for the OTP form this is the only result.
std::string CInputPasswordDlg::Text() const { return edit_->text().toStdString(); }

PasswordPrompt CFlashInputPasswordDlg::Prompt(const std::vector<uint8_t>& password) {
    PasswordPrompt prompt;
    prompt.maxChars = 2 * kFlashBytes;
    // The four stored bytes become the eight-digit prefill; a shorter stored password is
    // zero-padded first, so {0xAB} yields the bytes AB 00 00 00.
    prompt.prefill = BytesToHexPairs(Resized(password, kFlashBytes));
    prompt.hexOnly = true;
    return prompt;
}

CFlashInputPasswordDlg::CFlashInputPasswordDlg(const std::vector<uint8_t>& password,
                                               uint16_t langId, QWidget* parent)
    : CInputPasswordDlg(Prompt(password), langId, parent) {}

std::vector<uint8_t> CFlashInputPasswordDlg::Bytes() const {
    // HexPairsToBytes reads the typed digits back as kFlashBytes bytes.
    return HexPairsToBytes(Text(), kFlashBytes);
}

PasswordPrompt CArmInputPasswordDlg::Prompt(const std::vector<uint8_t>& password) {
    PasswordPrompt prompt;
    prompt.maxChars = 2 * kArmBytes;
    // Same scheme as the FLASH form with three bytes, giving six hex digits.
    prompt.prefill = BytesToHexPairs(Resized(password, kArmBytes));
    prompt.hexOnly = true;
    return prompt;
}

CArmInputPasswordDlg::CArmInputPasswordDlg(const std::vector<uint8_t>& password, uint16_t langId,
                                           QWidget* parent)
    : CInputPasswordDlg(Prompt(password), langId, parent) {}

std::vector<uint8_t> CArmInputPasswordDlg::Bytes() const {
    return HexPairsToBytes(Text(), kArmBytes);
}

// No prefill is set, so the edit opens empty under the caller's caption.
PasswordPrompt COtpInputPasswordDlg::Prompt(const std::string& caption, size_t length) {
    PasswordPrompt prompt;
    prompt.caption = caption;
    prompt.maxChars = length;
    prompt.hexOnly = true;
    return prompt;
}

COtpInputPasswordDlg::COtpInputPasswordDlg(const std::string& caption, size_t length,
                                           uint16_t langId, QWidget* parent)
    : CInputPasswordDlg(Prompt(caption, length), langId, parent) {}

}  // namespace qk
