/*
 * Builds the OTP settings window and the widgets it shares with the MTP sheet and the option view.
 * Each page's constructor fills its controls from one part of the sheet's state. AcceptSettings
 * then has every page write its controls back before the sheet's own Accept decides, asking
 * questions through the ask hook and reporting a refusal through showMessage. COtpSheetBase
 * replaces the inherited tabs with the sheet's captions and shows the unknown-package warning
 * once, over the Chip tab. RegisterOtpViews binds these windows to the OTP and MTP families and to
 * the read-back view.
 */
#include "otp/ui/otp_set_burner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"
#include "otp/otp_texts.h"
#include "otp/ui/mtp_set_burner.h"
#include "otp/ui/option_show_read.h"

namespace qk {
namespace {

// The first overload takes UTF-8 text as it stands; the second takes the entry of a text pair that
// Pick chooses for langId.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }

// Limits an edit to at most `digits` hex digits of either case. For example, with digits 4 the
// edit accepts "1aF0" but not "1G" or a fifth digit. The pattern allows zero digits, so an empty
// field is accepted. The validator is parented to the edit and goes with it.
void HexOnly(QLineEdit* edit, int digits) {
    edit->setMaxLength(digits);
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,%1}").arg(digits)), edit));
}

// Object name of the first option drop-down; each box is named kFirstBox plus its table row, so
// the package row is numbered after the option rows.
constexpr int kFirstBox = 3000;
// Must match the SetPage index of the Chip page in COtpSetBurner.
constexpr int kChipTab = 2;  // Advanced, Burn, Chip, Restriction

}  // namespace

// ---------------------------------------------------------------------------------------------
// Option list.

COtpOptionList::COtpOptionList(const OtpOptionModel& model, uint16_t langId, bool editable,
                               QWidget* parent)
    : QTableWidget(0, 2, parent) {
    setObjectName(QStringLiteral("1022"));
    setHorizontalHeaderLabels({Q({"Item", "选项"}, langId), Q({"Value", "值"}, langId)});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Cells are never edited as text; choices are made only through the drop-downs set as cell
    // widgets.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setColumnWidth(0, 200);
    // With three option rows, the package box lands in row 3 and is named "3003". A non-editable
    // list disables every box, whatever a row's own enabled flag says.
    const auto addRow = [this, editable](const QString& label, QComboBox* box) {
        const int row = rowCount();
        insertRow(row);
        setItem(row, 0, new QTableWidgetItem(label));
        box->setObjectName(QString::number(kFirstBox + row));
        setCellWidget(row, 1, box);
        if (!editable) box->setEnabled(false);
    };
    for (const OtpOptionRow& r : model.rows) {
        auto* box = new QComboBox(this);
        for (const OtpChoice& c : r.choices) box->addItem(Q(c.text));
        box->setCurrentIndex(r.selected);
        box->setEnabled(r.enabled);
        addRow(Q(OtpLabel(r.label, langId)), box);
        // boxes_ keeps the order of model.rows, which Collect and Box rely on.
        boxes_.push_back(box);
    }
    package_ = new QComboBox(this);
    for (const OtpPackage& p : model.packages) package_->addItem(Q(OtpLabel(p.name, langId)));
    package_->setCurrentIndex(model.package);
    addRow(Q({"Package", "封装"}, langId), package_);
}

void COtpOptionList::Collect(OtpOptionModel& model) const {
    // Matched by index and stopped at the shorter of the two, so rows the list has no box for keep
    // their selection.
    for (size_t r = 0; r < model.rows.size() && r < boxes_.size(); ++r) {
        model.rows[r].selected = boxes_[r]->currentIndex();
    }
    // With no packages the box is empty and currentIndex gives -1.
    model.package = package_->currentIndex();
}

// Out-of-range rows give null; the package box is reached only through PackageBox.
QComboBox* COtpOptionList::Box(int row) const {
    return row >= 0 && row < static_cast<int>(boxes_.size()) ? boxes_[static_cast<size_t>(row)]
                                                             : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Calibration group.

COtpCalibrationGroup::COtpCalibrationGroup(
    const std::array<OtpCalibrationRow, calib::kMaxItems>& rows, uint16_t langId, QWidget* parent)
    : QGroupBox(Q({"Calibration Setting", "校准设置"}, langId), parent) {
    setObjectName(QStringLiteral("1236"));
    auto* grid = new QGridLayout(this);
    for (size_t n = 0; n < rows.size(); ++n) {
        const OtpCalibrationRow& r = rows[n];
        const int id = static_cast<int>(n);
        auto* check =
            new QCheckBox(r.shown ? Q(OtpLabel(r.name, langId)) : QString::number(id + 1), this);
        check->setObjectName(QString::number(1088 + id));
        auto* five = new QRadioButton(QStringLiteral("5V"), this);
        five->setObjectName(QString::number(1110 + id));
        auto* three = new QRadioButton(QStringLiteral("3V"), this);
        three->setObjectName(QString::number(1120 + id));
        // Every radio shares this group box as parent, so without a button group per row
        // auto-exclusivity would allow only one checked radio across all rows.
        auto* pair = new QButtonGroup(this);
        pair->addButton(five);
        pair->addButton(three);
        check->setChecked(r.checked);
        (r.threeVolt ? three : five)->setChecked(true);
        // Rows that are not shown are disabled as well, even if their own flag enables them.
        const bool enabled = r.shown && r.enabled;
        for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(five),
                           static_cast<QWidget*>(three)}) {
            w->setEnabled(enabled);
        }
        // Two calibration rows per grid line, three columns each. For example, id 5 goes to grid
        // row 2, columns 3 to 5.
        grid->addWidget(check, id / 2, (id % 2) * 3);
        grid->addWidget(five, id / 2, (id % 2) * 3 + 1);
        grid->addWidget(three, id / 2, (id % 2) * 3 + 2);
        checks_[n] = check;
        // Only the 3V radio is kept, because the pair is exclusive and 5V follows from 3V being
        // unchecked.
        threeVolt_[n] = three;
    }
}

// Every row is written, disabled or hidden ones included.
void COtpCalibrationGroup::Collect(std::array<OtpCalibrationRow, calib::kMaxItems>& rows) const {
    for (size_t n = 0; n < rows.size(); ++n) {
        rows[n].checked = checks_[n]->isChecked();
        rows[n].threeVolt = threeVolt_[n]->isChecked();
    }
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

COtpSeniorDlg::COtpSeniorDlg(COtpSettingsSheet& sheet, QWidget* parent)
    : CSettingsPage(sheet.facts.langId, parent), sheet_(sheet) {
    const COtpSeniorPage& p = sheet.advanced;
    // Controls registered with Add are found again by id through ControlAs in ApplyEnable and
    // Collect.
    auto* roll = Add(1197, new QGroupBox(Text("RollCode", "滚码"), this));
    auto* grid = new QGridLayout(roll);
    auto* enable = Add(1080, new QCheckBox(Text("Enable", "启用"), roll));
    auto* movlw = Add(1081, new QRadioButton(QStringLiteral("MOVLW"), roll));
    auto* retlw = Add(1082, new QRadioButton(QStringLiteral("RETLW"), roll));
    enable->setChecked(p.enable);
    movlw->setChecked(p.movlw);
    retlw->setChecked(p.retlw);
    grid->addWidget(enable, 0, 0);
    grid->addWidget(movlw, 0, 1);
    grid->addWidget(retlw, 0, 2);
    grid->addWidget(new QLabel(Text("Length:", "长度:"), roll), 1, 0);
    auto* length = Add(1083, new QComboBox(roll));
    // Entry n-1 stands for length n, so a stored length outside 1..kWords selects no valid entry.
    for (int n = 1; n <= static_cast<int>(COtpSeniorPage::kWords); ++n) {
        length->addItem(QString::number(n));
    }
    length->setCurrentIndex(p.length - 1);
    grid->addWidget(length, 1, 1);
    grid->addWidget(new QLabel(Text("Span:", "步长:"), roll), 1, 2);
    auto* span = Add(1084, new QLineEdit(Q(p.span), roll));
    HexOnly(span, 2);
    grid->addWidget(span, 1, 3);
    // BYTE7 on the left, BYTE0 (rolling word 0) on the right. Words 0-3 keep the field ids of
    // the four-word page (addresses 1100-1103, data 1104-1107); words 4-7 follow from 1108.
    for (size_t i = 0; i < COtpSeniorPage::kWords; ++i) {
        // Columns run right to left: with eight words, word 0 sits in column 7 and word 7 in
        // column 0.
        const int column = static_cast<int>(COtpSeniorPage::kWords - 1 - i);
        const int n = static_cast<int>(i);
        // For example, word 5 gets address id 1109 and data id 1113.
        const int addressId = i < 4 ? 1100 + n : 1108 + (n - 4);
        const int literalId = i < 4 ? 1104 + n : 1112 + (n - 4);
        grid->addWidget(new QLabel(QStringLiteral("BYTE%1").arg(i), roll), 2, column);
        addresses_[i] = Add(addressId, new QLineEdit(roll));
        HexOnly(addresses_[i], 4);
        grid->addWidget(addresses_[i], 3, column);
        literals_[i] = Add(literalId, new QLineEdit(roll));
        HexOnly(literals_[i], 2);
        // Disabled until ApplyEnable fills the fields in use.
        addresses_[i]->setEnabled(false);
        literals_[i]->setEnabled(false);
        grid->addWidget(literals_[i], 4, column);
    }
    // The row labels sit in the column just right of the last word.
    const int labels = static_cast<int>(COtpSeniorPage::kWords);
    grid->addWidget(new QLabel(Text("Address", "地址"), roll), 3, labels);
    grid->addWidget(new QLabel(Text("Data", "数据"), roll), 4, labels);
    calibration_ = new COtpCalibrationGroup(p.calibration, sheet.facts.langId, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roll);
    layout->addWidget(calibration_);
    layout->addStretch(1);
    // Run once before the signals are connected, so the fields start in the state the stored
    // enable and length call for.
    ApplyEnable();
    connect(enable, &QCheckBox::toggled, this, [this] { ApplyEnable(); });
    connect(length, &QComboBox::currentIndexChanged, this, [this] { ApplyEnable(); });
}

// Evaluates FieldEnabled on a copy of the stored page with enable and length taken from the
// controls, so nothing is written to the sheet before Collect. A field that was already enabled
// keeps what the user typed in it.
void COtpSeniorDlg::ApplyEnable() {
    // A field that becomes usable shows the block's value again; the others are empty.
    COtpSeniorPage shown = sheet_.advanced;
    shown.enable = ControlAs<QCheckBox>(1080)->isChecked();
    shown.length = ControlAs<QComboBox>(1083)->currentIndex() + 1;
    for (size_t i = 0; i < COtpSeniorPage::kWords; ++i) {
        const bool on = shown.FieldEnabled(i);
        for (auto [edit, text] : {std::pair{addresses_[i], &sheet_.advanced.addresses[i]},
                                  std::pair{literals_[i], &sheet_.advanced.literals[i]}}) {
            if (on && !edit->isEnabled()) edit->setText(Q(*text));
            if (!on) edit->clear();
            edit->setEnabled(on);
        }
    }
}

// enable and length are assigned before the loop, so FieldEnabled sees the same state ApplyEnable
// last showed.
void COtpSeniorDlg::Collect() {
    COtpSeniorPage& p = sheet_.advanced;
    p.enable = ControlAs<QCheckBox>(1080)->isChecked();
    p.movlw = ControlAs<QRadioButton>(1081)->isChecked();
    p.retlw = ControlAs<QRadioButton>(1082)->isChecked();
    p.length = ControlAs<QComboBox>(1083)->currentIndex() + 1;
    p.span = ControlAs<QLineEdit>(1084)->text().toStdString();
    // Fields that are not in use keep the block's values.
    for (size_t i = 0; i < COtpSeniorPage::kWords; ++i) {
        if (!p.FieldEnabled(i)) continue;
        p.addresses[i] = addresses_[i]->text().toStdString();
        p.literals[i] = literals_[i]->text().toStdString();
    }
    calibration_->Collect(p.calibration);
}

// ---------------------------------------------------------------------------------------------
// Burn page.

COtpProgramSettingDlg::COtpProgramSettingDlg(const COtpBurnPage& page, uint16_t langId,
                                             QWidget* parent)
    : CProgramSettingDlg(langId, parent) {
    const struct {
        int id;
        bool checked;
    } boxes[] = {{1081, page.blank},
                 {1082, page.program},
                 {1083, page.calibration},
                 {1084, page.autoOffline}};
    // Checkboxes 1081 to 1084 come from the inherited burn page and are set from the stored flags.
    for (const auto& b : boxes) ControlAs<QCheckBox>(b.id)->setChecked(b.checked);
    Control(1080)->setEnabled(false);
    qobject_cast<QVBoxLayout*>(layout())->addStretch(1);
    // Inherited controls the OTP burn page does not use are hidden.
    for (int id : {1160, 1085, 1086, 1237, 1043}) Control(id)->hide();
    // When hidden, the auto-offline box still holds the stored value, so Collect writes that value
    // back unchanged.
    Control(1084)->setVisible(page.autoOfflineShown);
}

void COtpProgramSettingDlg::Collect(COtpBurnPage& page) const {
    page.blank = ControlAs<QCheckBox>(1081)->isChecked();
    page.program = ControlAs<QCheckBox>(1082)->isChecked();
    page.calibration = ControlAs<QCheckBox>(1083)->isChecked();
    // Fields the OTP page does not show are left untouched in `page`.
    page.autoOffline = ControlAs<QCheckBox>(1084)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Chip page.

COtpMcuSettingDlg::COtpMcuSettingDlg(const OtpOptionModel& model, uint16_t langId, QWidget* parent)
    : CMcuSettingDlg(langId, parent) {
    // Unlike the option view, the Chip page's list is editable.
    list_ = Add(1022, new COtpOptionList(model, langId, true, this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
}

void COtpMcuSettingDlg::Collect(OtpOptionModel& model) const { list_->Collect(model); }

// ---------------------------------------------------------------------------------------------
// Restriction page.

COtpLimitSettingDlg::COtpLimitSettingDlg(const COtpLimitPage& page, uint16_t langId,
                                         QWidget* parent)
    : CLimitSettingDlg(langId, parent) {
    ShowFields(8, page.password, 10, page.burnLimit, page.downloadLimit);
    CUIDListCtrl* uids = UidList();
    uids->setColumnCount(1);
    uids->setHorizontalHeaderLabels({QStringLiteral("U_ID")});
    uids->setColumnWidth(0, 320);
    EmptyUidList();
    // A project bound to more instruments than the list's 100 rows shows them all.
    if (page.uidRows.size() > static_cast<size_t>(uids->rowCount())) {
        uids->ResetRows(static_cast<int>(page.uidRows.size()));
    }
    // Only as many rows are filled as both the list and the stored entries have.
    for (int r = 0; r < uids->rowCount() && r < static_cast<int>(page.uidRows.size()); ++r) {
        uids->item(r, 0)->setText(Q(page.uidRows[static_cast<size_t>(r)]));
    }
}

void COtpLimitSettingDlg::Collect(COtpLimitPage& page) {
    CollectFields(page.password, page.burnLimit, page.downloadLimit, page.uidRows);
}

// ---------------------------------------------------------------------------------------------
// The sheets.

COtpSheetBase::COtpSheetBase(const std::vector<std::string>& tabs, uint16_t langId,
                             bool unknownPackage, QWidget* parent)
    : CSetBurner(langId, parent), langId_(langId), warnPackage_(unknownPackage) {
    while (Tabs()->count() > 0) Tabs()->removeTab(0);
    for (const std::string& tab : tabs) Tabs()->addTab(Q(tab));
    // Refused passes an empty caption, which falls back to the window title.
    showMessage = [this](const QString& text, const QString& caption) {
        QMessageBox::warning(this, caption.isEmpty() ? windowTitle() : caption, text);
    };
    // Cancel is the default, so anything but OK, Escape included, counts as a no.
    ask = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // open() does not block, so showEvent returns while the box is up; the box deletes itself when
    // closed.
    notify = [this](const QString& text, const QString& caption) {
        auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    resize(620, 560);
}

// The unknown-package text, a new line, then the choose-package text with its placeholder filled
// by the label OtpLabel gives for kFilePackage.
QString COtpSheetBase::PackageWarning(uint16_t langId) {
    const std::string keep = OtpLabel(otext::kFilePackage.chinese, langId);
    return Q(otext::kUnknownPackage, langId) + QLatin1Char('\n') +
           QString::fromUtf8(Pick(otext::kChoosePackage, langId)).arg(Q(keep));
}

void COtpSheetBase::showEvent(QShowEvent* e) {
    CSetBurner::showEvent(e);
    if (!warnPackage_) return;
    warnPackage_ = false;
    // The Chip tab is selected before the warning, so the box stands over the page where the
    // package is chosen.
    Tabs()->setCurrentIndex(kChipTab);
    notify(PackageWarning(langId_), Q(otext::kWarning, langId_));
}

void COtpSheetBase::Refused(const std::string& message) {
    // An empty message, given when the user declined a question, shows nothing.
    if (!message.empty()) showMessage(Q(message), QString());
}

OtpConfirm COtpSheetBase::Confirm() {
    // Captures this, so the confirm must not be used after the sheet window is gone.
    return [this](const std::string& text, const std::string& caption) {
        return ask(Q(text), Q(caption));
    };
}

COtpSetBurner::COtpSetBurner(COtpSettingsSheet& sheet, QWidget* parent)
    : COtpSheetBase(sheet.TabCaptions(), sheet.facts.langId, sheet.chip.unknownPackage, parent),
      sheet_(sheet) {
    setWindowTitle(Q(sheet.Caption()));
    const uint16_t lang = sheet.facts.langId;
    advanced_ = new COtpSeniorDlg(sheet, this);
    burn_ = new COtpProgramSettingDlg(sheet.burn, lang, this);
    chip_ = new COtpMcuSettingDlg(sheet.chip, lang, this);
    limit_ = new COtpLimitSettingDlg(sheet.limit, lang, this);
    SetPage(0, advanced_);
    SetPage(1, burn_);
    SetPage(2, chip_);
    SetPage(3, limit_);
}

// Every page writes back before Accept, so on a refusal the sheet's state already holds the edits
// and the window reports the message instead of accepting.
bool COtpSetBurner::AcceptSettings() {
    advanced_->Collect();
    burn_->Collect(sheet_.burn);
    chip_->Collect(sheet_.chip);
    limit_->Collect(sheet_.limit);
    std::string message;
    if (sheet_.Accept(Confirm(), message)) return true;
    Refused(message);
    return false;
}

// The settings lambdas ignore their language argument and use the sheet's own. A sheet of another
// type returns false, as a cancel would, and each window runs modally on the stack.
void RegisterOtpViews() {
    CFamilyViews::RegisterSettingsView(kFamilyOtp,
                                       [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
                                           auto* otp = dynamic_cast<COtpSettingsSheet*>(&sheet);
                                           if (otp == nullptr) return false;
                                           COtpSetBurner dialog(*otp, parent);
                                           return dialog.exec() == QDialog::Accepted;
                                       });
    CFamilyViews::RegisterSettingsView(kFamilyMtp,
                                       [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
                                           auto* mtp = dynamic_cast<CMtpSettingsSheet*>(&sheet);
                                           if (mtp == nullptr) return false;
                                           CMtpSetBurner dialog(*mtp, parent);
                                           return dialog.exec() == QDialog::Accepted;
                                       });
    CFamilyViews::RegisterReadBackView(
        [](std::span<const uint8_t> record, uint16_t langId, QWidget* parent) -> QWidget* {
            OtpServiceRecord service;
            // A record that does not decode gives no view. A decoded one returns a view owned by
            // `parent` that deletes itself when closed.
            if (!DecodeOtpServiceRecord(record, service)) return nullptr;
            return new COptionShowRead(service, langId, parent);
        });
}

}  // namespace qk
