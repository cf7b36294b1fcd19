/*
 * Adapts the shared settings pages to the ARM family. Each ARM page finds the base page's controls
 * by numeric id, hides some of them, relabels others and fills the rest from its page record; its
 * Collect writes the edited values back. CArmSetBurner builds the basic, advanced, burn, chip and
 * restriction pages, picking the chip page from the sheet's option model. AcceptSettings collects
 * every page into the sheet before the sheet's Accept checks it. The erase list and the protection
 * lists are the exception: they write each click into the sheet straight away. Two ARM views are
 * registered: the full settings sheet and the option-byte dialog.
 */
#include "arm/ui/arm_set_burner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "arm/ui/arm_option_views.h"
#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/hex_text.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"

namespace qk {
namespace {

constexpr QColor kListBackground(248, 248, 255);
constexpr TextPair kResetType{"Reset type:", "复位方式:"};
constexpr TextPair kPowerOnRun{"After programming,power on and run", "编程后上电运行"};
constexpr TextPair kOffline{"Automatic off-line burning", "脱机自动烧录"};
constexpr TextPair kEnableRollCode{"Enable RollCode", "启用滚动码"};
constexpr TextPair kProgramVerify{"Program and Verify", "烧录校验"};
constexpr TextPair kNoOptionModel{"This chip has no option bytes to set.", "此芯片没有可设置的选项字节。"};

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }

// The caption label in the same grid row as `control` (the shared pages lay their boxes out as
// label, control).
QLabel* RowLabel(QWidget* control) {
    // Returns null when the control's parent is not laid out by a grid or the control is not in
    // that grid.
    auto* grid = qobject_cast<QGridLayout*>(control->parentWidget()->layout());
    if (grid == nullptr) return nullptr;
    const int index = grid->indexOf(control);
    if (index < 0) return nullptr;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // Looks one column to the left of the control. A control in column 0 finds no item, so the
    // result is null.
    QLayoutItem* item = grid->itemAtPosition(row, column - 1);
    return item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

void FillCombo(QComboBox* box, const std::vector<std::string>& items, int index) {
    // Clears first so that refilling a box replaces its items instead of adding to them.
    box->clear();
    for (const std::string& item : items) box->addItem(Q(item));
    box->setCurrentIndex(index);
}

// Upper-cases the edit's text and keeps 0-9 and A-F, with the caret at the end.
void KeepHexUpper(QLineEdit* edit) {
    // textEdited fires only for user edits, not for setText, so the setText inside this handler
    // does not trigger it again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString filtered = QString::fromStdString(FilterHexUpper(text.toStdString()));
        // Unchanged text returns early, leaving the caret where the user put it.
        if (filtered == text) return;
        edit->setText(filtered);
        edit->setCursorPosition(static_cast<int>(filtered.size()));
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Basic page.

CArmSetBurnerDlg::CArmSetBurnerDlg(CArmBasicPage& page, uint16_t langId, QWidget* parent)
    : CSetBurnerDlg(langId, parent), page_(page) {
    const CArmBasicPage& p = page;
    const uint16_t lang = langId;
    auto* comm = ControlAs<QComboBox>(1151);
    // The communication box always shows item 0 and is disabled; Collect does not read it back.
    FillCombo(comm, p.commItems, 0);
    comm->setEnabled(false);
    FillCombo(ControlAs<QComboBox>(1152), p.supplyItems, p.supplyIndex);
    auto* reset = ControlAs<QComboBox>(1153);
    FillCombo(reset, p.resetItems, p.resetIndex);
    // Only the reset row's caption is replaced; the box keeps its base-page position.
    if (QLabel* label = RowLabel(reset)) label->setText(Q(kResetType, lang));
    auto* isp = Control(1154);
    isp->hide();
    // The ISP control and its caption label are both hidden, so the grid row shows nothing.
    if (QLabel* label = RowLabel(isp)) label->hide();

    auto* powerOn = ControlAs<QCheckBox>(1087);
    powerOn->setText(Q(kPowerOnRun, lang));
    powerOn->setChecked(p.powerOnRun);
    auto* offline = ControlAs<QCheckBox>(1088);
    offline->setText(Q(kOffline, lang));
    offline->setChecked(p.offline);
    // The offline box is hidden unless offlineShown is set, but Collect still stores its checked
    // state.
    offline->setVisible(p.offlineShown);
    Control(1186)->hide();
}

void CArmSetBurnerDlg::Collect() {
    CArmBasicPage& p = page_;
    p.supplyIndex = ControlAs<QComboBox>(1152)->currentIndex();
    p.resetIndex = ControlAs<QComboBox>(1153)->currentIndex();
    p.powerOnRun = ControlAs<QCheckBox>(1087)->isChecked();
    p.offline = ControlAs<QCheckBox>(1088)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

CArmSeniorSettingDlg::CArmSeniorSettingDlg(CArmAdvancedPage& page, uint16_t langId,
                                           QWidget* parent)
    : CSeniorSettingDlg(langId, parent), page_(page) {
    const CArmAdvancedPage& p = page;
    // The 16-character serial length matches the 16-character limit on the rolling-code edit
    // below.
    SetSerialLength(16);
    // Only the SN row of the rolling code is ARM's; the ID row and the other groups are hidden.
    for (int id : {1159, 1160}) {
        Control(id)->hide();
        if (QLabel* label = RowLabel(Control(id))) label->hide();
    }
    for (int id : {1158, 1220, 1236}) Control(id)->hide();
    auto* roll = ControlAs<QLineEdit>(1156);
    roll->setMaxLength(16);
    roll->setText(Q(p.rollText));
    auto* step = ControlAs<QLineEdit>(1157);
    step->setMaxLength(6);
    step->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,5}")), step));
    step->setText(Q(p.stepText));
    auto* enable = ControlAs<QCheckBox>(1080);
    enable->setText(Q(kEnableRollCode, langId));
    enable->setChecked(p.rollEnabled);
    // Sets the initial enabled state once; the toggled connection then keeps it matched to the
    // check box.
    EnableRollCode(p.rollEnabled);
    connect(enable, &QCheckBox::toggled, this, [this](bool on) { EnableRollCode(on); });
}

void CArmSeniorSettingDlg::Collect() {
    CArmAdvancedPage& p = page_;
    p.rollText = ControlAs<QLineEdit>(1156)->text().toStdString();
    p.stepText = ControlAs<QLineEdit>(1157)->text().toStdString();
    p.rollEnabled = ControlAs<QCheckBox>(1080)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Burn page.

CArmProgramSettingDlg::CArmProgramSettingDlg(CArmSettingsSheet& sheet, QWidget* parent)
    : CProgramSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CArmBurnPage& p = sheet.burn;
    ControlAs<QCheckBox>(1080)->setChecked(p.erase);
    auto* program = ControlAs<QCheckBox>(1082);
    program->setText(Q(kProgramVerify, sheet.facts.langId));
    program->setChecked(p.program);
    ControlAs<QCheckBox>(1160)->setChecked(p.option);
    // These base-page controls are hidden for ARM, and Collect does not read them.
    for (int id : {1081, 1083, 1085, 1086, 1237, 1084}) Control(id)->hide();

    QTableWidget* list = EraseList();
    list->setHorizontalHeaderLabels(
        {QStringLiteral("PAGE"), QStringLiteral("ADDRESS"), QStringLiteral("SIZE")});
    list->setColumnWidth(0, 110);
    list->setColumnWidth(1, 250);
    list->horizontalHeader()->setStretchLastSection(true);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, kListBackground);
    list->setPalette(palette);
    // filling_ is held while rows are created. itemChanged is only connected after FillChecks has
    // set the initial check states.
    filling_ = true;
    list->setRowCount(static_cast<int>(p.rows.size()));
    for (int r = 0; r < list->rowCount(); ++r) {
        const CArmBurnPage::Row& row = p.rows[static_cast<size_t>(r)];
        auto* page = new QTableWidgetItem(Q(row.page));
        page->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        list->setItem(r, 0, page);
        list->setItem(r, 1, new QTableWidgetItem(Q(row.address)));
        list->setItem(r, 2, new QTableWidgetItem(Q(row.size)));
    }
    filling_ = false;
    // burn.marks must have at least one entry per row, because FillChecks indexes it by row
    // number.
    FillChecks();
    connect(list, &QTableWidget::itemChanged, this, &CArmProgramSettingDlg::OnRowChanged);
}

QTableWidget* CArmProgramSettingDlg::EraseList() const { return ControlAs<QTableWidget>(1022); }

void CArmProgramSettingDlg::FillChecks() {
    filling_ = true;
    QTableWidget* list = EraseList();
    for (int r = 0; r < list->rowCount(); ++r) {
        // Any nonzero mark shows as checked.
        const bool on = sheet_.burn.marks[static_cast<size_t>(r)] != 0;
        list->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void CArmProgramSettingDlg::OnRowChanged(QTableWidgetItem* item) {
    // Like the protection list, this ignores its own redraws and changes outside the PAGE column.
    if (filling_ || item->column() != 0) return;
    sheet_.burn.SetRow(static_cast<size_t>(item->row()), item->checkState() == Qt::Checked);
    // Redraws every row's check from marks after SetRow has updated the burn page.
    FillChecks();
}

void CArmProgramSettingDlg::Collect() {
    // Only the three check boxes are collected here; erase-list rows were already stored at each
    // click.
    CArmBurnPage& p = sheet_.burn;
    p.erase = ControlAs<QCheckBox>(1080)->isChecked();
    p.program = ControlAs<QCheckBox>(1082)->isChecked();
    p.option = ControlAs<QCheckBox>(1160)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Chip-setting pages.

CArmMcuSettingDlg::CArmMcuSettingDlg(CArmSettingsSheet& sheet, QWidget* parent)
    : CMcuSettingDlg(sheet.facts.langId, parent) {
    // Add registers the view under its id and returns it; view_ is kept for Collect.
    view_ = Add(195, new CArmNamedOptionView(sheet.named, sheet.facts.langId, this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
}

void CArmMcuSettingDlg::Collect() { view_->Collect(); }

CArmMcuOptionSettingDlg::CArmMcuOptionSettingDlg(CArmSettingsSheet& sheet, QWidget* parent)
    : CMcuSettingDlg(sheet.facts.langId, parent) {
    const uint16_t lang = sheet.facts.langId;
    auto* options = new QGroupBox(QStringLiteral("OPTION"), this);
    rows_ = Add(236, new CArmOptionRowsView(sheet.generic.rows, options));
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->addWidget(rows_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options, 1);
    // The protection group is built only when protectShown is set. Its clicks go straight into
    // sheet.generic.protect, so Collect needs only the rows.
    if (sheet.generic.protectShown) {
        auto* protection =
            new QGroupBox(Q({"Flash sectors protection", "Flash 扇区保护"}, lang), this);
        protect_ = new CArmProtectListView(sheet.generic.protect, lang, protection);
        auto* protectionLayout = new QVBoxLayout(protection);
        protectionLayout->addWidget(protect_);
        layout->addWidget(protection, 1);
    }
}

void CArmMcuOptionSettingDlg::Collect() { rows_->Collect(); }

CArmMcuSetting401Dlg::CArmMcuSetting401Dlg(CArmSettingsSheet& sheet, QWidget* parent)
    : CMcuSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CArmRangeOptionPage& p = sheet.range;
    auto* options = new QGroupBox(QStringLiteral("OPTION"), this);
    rows_ = Add(240, new CArmOptionRowsView(sheet.range.rows, options));
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->addWidget(rows_);

    auto* ranges = new QGroupBox(QStringLiteral("WRP"), this);
    auto* grid = new QGridLayout(ranges);
    // Up to eight hex digits per bound, matching the eight-character limit set below.
    const auto validator = QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}"));
    for (int i = 0; i < p.count; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool start = side == 0;
            const QString caption = start ? QStringLiteral("WRP%1_START:").arg(i + 1)
                                          : QStringLiteral("WRP%1_END:").arg(i + 1);
            grid->addWidget(new QLabel(caption, ranges), i, side * 2);
            // Ids follow 2000 + 2*i + side: range 0 uses 2000 and 2001, and range 2 uses 2004 for
            // its start and 2005 for its end. RangeEdit uses the same formula to find them.
            auto* edit = Add(2000 + 2 * i + side, new QLineEdit(ranges));
            edit->setMaxLength(8);
            edit->setValidator(new QRegularExpressionValidator(validator, edit));
            // The validator accepts lower-case digits, and KeepHexUpper turns typed text into
            // upper case.
            KeepHexUpper(edit);
            // starts and ends must each hold at least count entries.
            edit->setText(Q(start ? p.starts[static_cast<size_t>(i)] : p.ends[static_cast<size_t>(i)]));
            grid->addWidget(edit, i, side * 2 + 1);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options, 1);
    layout->addWidget(ranges);
}

QLineEdit* CArmMcuSetting401Dlg::RangeEdit(int i, bool start) const {
    return ControlAs<QLineEdit>(2000 + 2 * i + (start ? 0 : 1));
}

void CArmMcuSetting401Dlg::Collect() {
    rows_->Collect();
    CArmRangeOptionPage& p = sheet_.range;
    // Reads the edits back by id through RangeEdit, in the same index order they were created.
    for (int i = 0; i < p.count; ++i) {
        p.starts[static_cast<size_t>(i)] = RangeEdit(i, true)->text().toStdString();
        p.ends[static_cast<size_t>(i)] = RangeEdit(i, false)->text().toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

CArmLimitSettingDlg::CArmLimitSettingDlg(CArmLimitPage& page, uint16_t langId, QWidget* parent)
    : CLimitSettingDlg(langId, parent), page_(page) {
    const CArmLimitPage& p = page;
    ShowFields(6, p.password, 8, p.burnLimit, p.downloadLimit);

    CUIDListCtrl* uids = UidList();
    uids->setColumnCount(1);
    uids->setHorizontalHeaderLabels({QStringLiteral("U_ID")});
    uids->setColumnWidth(0, 320);
    uids->setSelectionBehavior(QAbstractItemView::SelectRows);
    uids->setShowGrid(true);
    // The ARM record binds at most 20 instruments: the list and its "Empty" have 20 rows.
    auto* empty = ControlAs<QPushButton>(1000);
    // Removes every connection from Empty to this page, so only the ARM handler below runs on a
    // click.
    disconnect(empty, nullptr, this, nullptr);
    connect(empty, &QPushButton::clicked, this,
            [uids] { uids->ResetRows(static_cast<int>(CArmLimitPage::kUidRows)); });
    // The list is reset to kUidRows rows before the texts are written, so uidRows must hold that
    // many entries.
    uids->ResetRows(static_cast<int>(CArmLimitPage::kUidRows));
    for (int r = 0; r < uids->rowCount(); ++r) {
        uids->item(r, 0)->setText(Q(p.uidRows[static_cast<size_t>(r)]));
    }
}

void CArmLimitSettingDlg::Collect() {
    CArmLimitPage& p = page_;
    // CollectFields writes the password, both limits and the UID rows back in one call.
    CollectFields(p.password, p.burnLimit, p.downloadLimit, p.uidRows);
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CArmSetBurner::CArmSetBurner(CArmSettingsSheet& sheet, QWidget* parent)
    : CSetBurner(sheet.facts.langId, parent), sheet_(sheet) {
    setWindowTitle(Q(sheet.Caption()));
    basic_ = new CArmSetBurnerDlg(sheet.basic, sheet.facts.langId, this);
    advanced_ = new CArmSeniorSettingDlg(sheet.advanced, sheet.facts.langId, this);
    burn_ = new CArmProgramSettingDlg(sheet, this);
    // Option model 0 gets the named-option page, 1 the generic rows and 4 the WRP range page. Any
    // other model gets a disabled page that only shows a message.
    switch (sheet.OptionModel()) {
        case 0:
            chip_ = new CArmMcuSettingDlg(sheet, this);
            break;
        case 1:
            chip_ = new CArmMcuOptionSettingDlg(sheet, this);
            break;
        case 4:
            chip_ = new CArmMcuSetting401Dlg(sheet, this);
            break;
        default: {
            chip_ = new CMcuSettingDlg(sheet.facts.langId, this);
            auto* layout = new QVBoxLayout(chip_);
            layout->addWidget(new QLabel(Q(kNoOptionModel, sheet.facts.langId), chip_), 0,
                              Qt::AlignCenter);
            chip_->setEnabled(false);
            break;
        }
    }
    limit_ = new CArmLimitSettingDlg(sheet.limit, sheet.facts.langId, this);
    // Page slots 0 to 4 are fixed here: basic, advanced, burn, chip and restriction.
    SetPage(0, basic_);
    SetPage(1, advanced_);
    SetPage(2, burn_);
    SetPage(3, chip_);
    SetPage(4, limit_);
    showMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    resize(720, 800);
}

void CArmSetBurner::ShowPage(int tab) {
    // The sheet is told the selected tab before the base class switches pages.
    sheet_.SelectTab(tab);
    CSetBurner::ShowPage(tab);
}

void CArmSetBurner::CollectChipPage() {
    // Dispatches on the chip page's concrete type. The placeholder CMcuSettingDlg matches none of
    // the three casts, so it collects nothing.
    if (auto* named = qobject_cast<CArmMcuSettingDlg*>(chip_)) named->Collect();
    if (auto* generic = qobject_cast<CArmMcuOptionSettingDlg*>(chip_)) generic->Collect();
    if (auto* range = qobject_cast<CArmMcuSetting401Dlg*>(chip_)) range->Collect();
}

bool CArmSetBurner::AcceptSettings() {
    // Every page is collected before Accept, so the sheet judges all edits together.
    basic_->Collect();
    advanced_->Collect();
    burn_->Collect();
    CollectChipPage();
    limit_->Collect();
    std::string message;
    const bool accepted = sheet_.Accept(message);
    // A refusal with an empty message returns false without showing anything.
    if (!accepted && !message.empty()) showMessage(Q(message));
    return accepted;
}

void RegisterArmSettingsView() {
    // Each registered view returns false for a sheet of another type. The option-byte view is
    // registered under its sheet's kDialogId; the settings view is registered without one.
    CFamilyViews::RegisterSettingsView(kFamilyArm,
                                       [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
                                           auto* arm = dynamic_cast<CArmSettingsSheet*>(&sheet);
                                           if (arm == nullptr) return false;
                                           CArmSetBurner dialog(*arm, parent);
                                           return dialog.exec() == QDialog::Accepted;
                                       });
    CFamilyViews::RegisterSettingsView(
        kFamilyArm,
        [](ISettingsSheet& sheet, uint16_t langId, QWidget* parent) {
            auto* options = dynamic_cast<CArmOptionByteSheet*>(&sheet);
            if (options == nullptr) return false;
            COptionByteDlg dialog(*options, langId, parent);
            return dialog.exec() == QDialog::Accepted;
        },
        CArmOptionByteSheet::kDialogId);
}

}  // namespace qk
