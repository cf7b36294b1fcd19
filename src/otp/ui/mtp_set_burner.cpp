/*
 * Builds the four pages of the MTP settings sheet on top of the shared OTP and base dialog pages.
 * Each page hides unused controls by id, adds MTP-only ones, and is seeded from its part of the
 * CMtpSettingsSheet. Added controls are registered with Add under numeric ids and found again with
 * Control or ControlAs. Each page's Collect copies control states back into the same sheet.
 * CMtpSetBurner::AcceptSettings runs all four collects before calling sheet_.Accept, then
 * refreshes the enable box and reports any refusal message.
 */
#include "otp/ui/mtp_set_burner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "burner/burner_texts.h"

namespace qk {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Limits edit to at most digits hex digits in either case. The pattern also matches an empty or
// partial value, and the validator is parented to edit.
void HexOnly(QLineEdit* edit, int digits) {
    edit->setMaxLength(digits);
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,%1}").arg(digits)), edit));
}

// Hides a control of a label-and-control grid together with its label.
void HideWithLabel(QWidget* control) {
    // Looks up the control's cell in its parent's grid and hides the widget just to its left. A
    // control outside a grid, or in column 0, only hides itself.
    control->hide();
    auto* grid = qobject_cast<QGridLayout*>(control->parentWidget()->layout());
    if (grid == nullptr) return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(control), &row, &column, &rowSpan, &columnSpan);
    if (column == 0) return;
    if (QLayoutItem* item = grid->itemAtPosition(row, column - 1)) {
        if (item->widget() != nullptr) item->widget()->hide();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Advanced page.

CMtpSeniorSettingDlg::CMtpSeniorSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent)
    : CSeniorSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CMtpSeniorPage& p = sheet.advanced;
    // 1159 and 1160 are hidden together with their labels; 1158, 1220 and 1236 are hidden on their
    // own.
    for (int id : {1159, 1160}) HideWithLabel(Control(id));
    for (int id : {1158, 1220, 1236}) Control(id)->hide();
    // Serial length is counted in hex digits, two per byte, so a serialBytes of 4 allows 8
    // characters.
    SetSerialLength(static_cast<int>(2 * p.serialBytes));
    auto* serial = ControlAs<QLineEdit>(1156);
    serial->setMaxLength(static_cast<int>(2 * p.serialBytes));
    serial->setText(Q(p.serial));
    auto* step = ControlAs<QLineEdit>(1157);
    step->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,6}")), step));
    step->setText(Q(p.step));
    ShowEnable();

    auto* roll = qobject_cast<QGroupBox*>(Control(1197));
    // The casts are used unchecked, so control 1197 must be a QGroupBox with a grid layout. The
    // start address goes into row 3, with the label in column 0 and the field in column 1.
    auto* grid = qobject_cast<QGridLayout*>(roll->layout());
    grid->addWidget(new QLabel(Text("Start Address:", "起始地址:"), roll), 3, 0);
    auto* start = Add(1161, new QLineEdit(Q(p.startAddress), roll));
    HexOnly(start, 4);
    grid->addWidget(start, 3, 1);

    // The calibration group is seeded from p.calibration and written back by Collect.
    calibration_ = new COtpCalibrationGroup(p.calibration, sheet.facts.langId, this);
    auto* supply = Add(1238, new QWidget(this));
    auto* supplyRow = new QHBoxLayout(supply);
    supplyRow->addWidget(new QLabel(Text("Voltage selection:", "电压选择:"), supply));
    auto* voltage = Add(1243, new QComboBox(supply));
    voltage->addItems({QStringLiteral("3.3V"), QStringLiteral("5.0V")});
    // Index 0 is 3.3V and index 1 is 5.0V; Collect stores the index, not the text.
    voltage->setCurrentIndex(p.voltage);
    supplyRow->addWidget(voltage, 1);
    // The supply row can be hidden, but Collect still reads its combo.
    supply->setVisible(p.voltageShown);
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    // Inserting at count() - 1 each time puts both widgets before the layout's last item, with
    // calibration first and supply after it.
    layout->insertWidget(layout->count() - 1, calibration_);
    layout->insertWidget(layout->count() - 1, supply);
}

void CMtpSeniorSettingDlg::ShowEnable() {
    // AcceptSettings calls this after Accept, so the box reflects the enable value as it stands
    // then.
    ControlAs<QCheckBox>(1080)->setChecked(sheet_.advanced.enable);
}

void CMtpSeniorSettingDlg::Collect() {
    CMtpSeniorPage& p = sheet_.advanced;
    p.enable = ControlAs<QCheckBox>(1080)->isChecked();
    p.serial = ControlAs<QLineEdit>(1156)->text().toStdString();
    p.step = ControlAs<QLineEdit>(1157)->text().toStdString();
    p.startAddress = ControlAs<QLineEdit>(1161)->text().toStdString();
    p.voltage = ControlAs<QComboBox>(1243)->currentIndex();
    // Collect reads 1161 and 1243 unconditionally, and the constructor always creates both.
    calibration_->Collect(p.calibration);
}

// ---------------------------------------------------------------------------------------------
// Burn page.

CMtpProgramSettingDlg::CMtpProgramSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent)
    : CProgramSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CMtpBurnPage& p = sheet.burn;
    const struct {
        int id;
        bool checked;
    } boxes[] = {{1081, p.steps.blank},
                 {1082, p.steps.program},
                 {1083, p.steps.calibration},
                 {1084, p.steps.autoOffline},
                 {1237, p.runAfterDownload}};
    // The four step boxes and the run-after-download box are seeded from the burn page; Collect
    // reads the same five ids back.
    for (const auto& b : boxes) ControlAs<QCheckBox>(b.id)->setChecked(b.checked);
    // Box 1080 stays on this page but cannot be changed.
    Control(1080)->setEnabled(false);
    qobject_cast<QVBoxLayout*>(layout())->addStretch(1);
    for (int id : {1160, 1085, 1086, 1043}) Control(id)->hide();
    Control(1084)->setVisible(p.steps.autoOfflineShown);
    Control(1237)->setVisible(p.runShown);

    auto* group = qobject_cast<QGroupBox*>(Control(1196));
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    // New rows start after the group's existing rows, and each shown control takes the next one,
    // so skipped controls leave no gaps. The wire combo has no label and sits in column 0.
    int row = grid->rowCount();
    if (p.wireShown) {
        auto* wire = Add(1300, new QComboBox(group));
        for (const std::string& w : CMtpBurnPage::WireChoices(LangId())) wire->addItem(Q(w));
        wire->setCurrentIndex(p.wireIndex);
        grid->addWidget(wire, row++, 0);
    }
    if (p.baudShown) {
        grid->addWidget(new QLabel(Text("Baud rate:", "波特率:"), group), row, 0);
        auto* baud = Add(1301, new QComboBox(group));
        for (const std::string& b : CMtpBurnPage::BaudChoices()) baud->addItem(Q(b));
        baud->setCurrentIndex(p.baudIndex);
        grid->addWidget(baud, row++, 1);
    }
    if (p.sendShown) {
        grid->addWidget(new QLabel(Text("Send:", "发送:"), group), row, 0);
        auto* send = Add(1302, new QLineEdit(Q(p.sendText), group));
        // The send field allows p.sendDigits hex digits, while the receive field is fixed at 6.
        HexOnly(send, p.sendDigits);
        grid->addWidget(send, row++, 1);
    }
    if (p.receiveShown) {
        grid->addWidget(new QLabel(Text("Receive:", "接收:"), group), row, 0);
        auto* receive = Add(1303, new QLineEdit(Q(p.receiveText), group));
        HexOnly(receive, 6);
        grid->addWidget(receive, row, 1);
    }
}

void CMtpProgramSettingDlg::Collect() {
    CMtpBurnPage& p = sheet_.burn;
    p.steps.blank = ControlAs<QCheckBox>(1081)->isChecked();
    p.steps.program = ControlAs<QCheckBox>(1082)->isChecked();
    p.steps.calibration = ControlAs<QCheckBox>(1083)->isChecked();
    p.steps.autoOffline = ControlAs<QCheckBox>(1084)->isChecked();
    p.runAfterDownload = ControlAs<QCheckBox>(1237)->isChecked();
    // Each optional control is read only when ControlAs finds it; otherwise its field keeps its
    // current value.
    if (auto* wire = ControlAs<QComboBox>(1300)) p.wireIndex = wire->currentIndex();
    if (auto* baud = ControlAs<QComboBox>(1301)) p.baudIndex = baud->currentIndex();
    if (auto* send = ControlAs<QLineEdit>(1302)) p.sendText = send->text().toStdString();
    if (auto* receive = ControlAs<QLineEdit>(1303)) p.receiveText = receive->text().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Chip page.

CMtpMcuSettingDlg::CMtpMcuSettingDlg(CMtpSettingsSheet& sheet, QWidget* parent)
    : COtpMcuSettingDlg(sheet.chipPage.options, sheet.facts.langId, parent), sheet_(sheet) {
    const CMtpChipPage& p = sheet.chipPage;
    // The password group is always built and added, even when passwordShown hides it.
    auto* group = Add(1199, new QGroupBox(Text("Chip password Settings", "芯片密码设置"), this));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(Text("Old Password:", "旧密码："), group), 0, 0);
    old_ = Add(1310, new QLineEdit(Q(p.oldPassword), group));
    grid->addWidget(old_, 0, 1);
    grid->addWidget(new QLabel(Text("New Password:", "新密码："), group), 1, 0);
    new_ = Add(1311, new QLineEdit(Q(p.newPassword), group));
    grid->addWidget(new_, 1, 1);
    for (QLineEdit* edit : {old_, new_}) {
        // Both fields take up to p.digits hex digits and start masked.
        HexOnly(edit, p.digits);
        edit->setEchoMode(QLineEdit::Password);
    }
    auto* display = Add(1312, new QCheckBox(Text("Password display", "密码显示"), group));
    display->setEnabled(p.displayEnabled);
    // Toggling the display box switches both fields between plain and masked text.
    connect(display, &QCheckBox::toggled, this, [this](bool shown) {
        for (QLineEdit* edit : {old_, new_}) {
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        }
    });
    grid->addWidget(display, 2, 0);
    auto* note = Add(1313, new QLabel(Text("Range: 0x0000-0x1FFF", "范围：0x0000-0x1FFF"), group));
    note->setVisible(p.rangeNoteShown);
    grid->addWidget(note, 2, 1);
    group->setVisible(p.passwordShown);
    qobject_cast<QVBoxLayout*>(layout())->addWidget(group);
}

void CMtpMcuSettingDlg::Collect() {
    // The shared chip options go through the base Collect, then both passwords are stored, even
    // while their group is hidden.
    COtpMcuSettingDlg::Collect(sheet_.chipPage.options);
    sheet_.chipPage.oldPassword = old_->text().toStdString();
    sheet_.chipPage.newPassword = new_->text().toStdString();
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CMtpSetBurner::CMtpSetBurner(CMtpSettingsSheet& sheet, QWidget* parent)
    : COtpSheetBase(sheet.TabCaptions(), sheet.facts.langId, sheet.chipPage.options.unknownPackage,
                    parent),
      sheet_(sheet) {
    setWindowTitle(Q(sheet.Caption()));
    advanced_ = new CMtpSeniorSettingDlg(sheet, this);
    burn_ = new CMtpProgramSettingDlg(sheet, this);
    chip_ = new CMtpMcuSettingDlg(sheet, this);
    limit_ = new COtpLimitSettingDlg(sheet.limit, sheet.facts.langId, this);
    // Tab order is advanced, burn, chip, limit.
    SetPage(0, advanced_);
    SetPage(1, burn_);
    SetPage(2, chip_);
    SetPage(3, limit_);
}

bool CMtpSetBurner::AcceptSettings() {
    // Every page writes into the sheet before Accept sees it; the limit page fills sheet_.limit
    // directly.
    advanced_->Collect();
    burn_->Collect();
    chip_->Collect();
    limit_->Collect(sheet_.limit);
    std::string message;
    // Accept receives the result of Confirm() and fills message. Refused shows that message only
    // when the settings are not accepted.
    const bool accepted = sheet_.Accept(Confirm(), message);
    advanced_->ShowEnable();
    if (!accepted) Refused(message);
    return accepted;
}

}  // namespace qk
