/*
 * Qt pages that show a CFlashSettingsSheet and write user changes back to it. Each page
 * constructor copies its part of the sheet (basic, advanced, burn, chip, limit) into controls
 * reached by numeric id, and each Collect copies the values back. The EEPROM, OPTION and sector
 * controls on the burn page instead update the sheet as they are clicked. CFlashSetBurner holds
 * the five pages and collects every page before calling the sheet's Accept.
 * RegisterFlashSettingsView makes this window the modal settings view of the FLASH family.
 */
#include "flash/ui/flash_set_burner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/ui/family_views.h"
#include "burner/ui/uid_list_ctrl.h"

namespace qk {
namespace {

// The first overload converts UTF-8 text; the second shows the text that Pick chooses from the
// pair for langId.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }

// The caption label in the same grid row as `control` (the shared pages lay their boxes out as
// label, control).
QLabel* RowLabel(QWidget* control) {
    // The label is found through the parent's grid layout; nullptr results when that layout is not
    // a grid, the control is not in it, or column 0 of its row holds no QLabel.
    auto* grid = qobject_cast<QGridLayout*>(control->parentWidget()->layout());
    if (grid == nullptr) return nullptr;
    const int index = grid->indexOf(control);
    if (index < 0) return nullptr;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // Column 0 is always read, whatever column the control itself occupies.
    QLayoutItem* item = grid->itemAtPosition(row, 0);
    return item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// Clearing first means a refill replaces the old entries rather than appending to them; the index
// is applied only after all items exist.
void FillCombo(QComboBox* box, const std::vector<FlashChoice>& items, int index) {
    box->clear();
    for (const FlashChoice& c : items) box->addItem(Q(c.text));
    box->setCurrentIndex(index);
}

// Base colour of the sector list on the burn page.
constexpr QColor kListBackground(248, 248, 255);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Basic page.

CFlashSetBurnerDlg::CFlashSetBurnerDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CSetBurnerDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CFlashBasicPage& p = sheet.basic;
    const uint16_t lang = sheet.facts.langId;
    // The captions go on the row labels beside the four combo boxes. A control without a label in
    // its row is skipped.
    const struct {
        int id;
        TextPair label;
    } captions[] = {{1151, {"CommunicationMode:", "通讯方式："}},
                    {1152, {"Reset, Power_support:", "复位、供电方式："}},
                    {1153, {"Reset level duration:", "复位电平持续时间："}},
                    {1154, {"ISP baud rate:", "ISP波特率："}}};
    for (const auto& c : captions) {
        if (QLabel* label = RowLabel(Control(c.id))) label->setText(Q(c.label, lang));
    }

    auto* comm = ControlAs<QComboBox>(1151);
    FillCombo(comm, p.commItems, p.commIndex);
    comm->setEnabled(p.commEnabled);
    FillCombo(ControlAs<QComboBox>(1152), p.supplyItems, p.supplyIndex);
    auto* reset = ControlAs<QComboBox>(1153);
    FillCombo(reset, p.resetItems, p.resetIndex);
    // Puts a "ms" unit label in the cell to the right of the reset combo, on the same row. This
    // happens only when its parent lays out with a grid.
    if (auto* grid = qobject_cast<QGridLayout*>(reset->parentWidget()->layout())) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(reset), &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(new QLabel(QStringLiteral("ms"), reset->parentWidget()), row, column + 1);
    }
    auto* isp = ControlAs<QComboBox>(1154);
    // Unlike FillCombo, this box is not cleared first. The combo and its row label are shown or
    // hidden together.
    for (const std::string& speed : p.ispItems) isp->addItem(Q(speed));
    isp->setCurrentIndex(p.ispIndex);
    isp->setVisible(p.ispShown);
    if (QLabel* label = RowLabel(isp)) label->setVisible(p.ispShown);

    auto* powerOn = ControlAs<QCheckBox>(1087);
    powerOn->setText(Q({"power-on operation after burning", "烧录后上电运行"}, lang));
    // This box gets a caption but stays hidden, and Collect never reads it.
    powerOn->hide();
    auto* offline = ControlAs<QCheckBox>(1088);
    offline->setText(Q({"Automatic off-line burning", "脱机自动烧录"}, lang));
    offline->setChecked(p.offline);

    // Only box 1186 depends on calibrationShown. The three calibration checks are set either way
    // and are read back by Collect.
    Control(1186)->setVisible(p.calibrationShown);
    ControlAs<QCheckBox>(1080)->setChecked(p.vref);
    ControlAs<QCheckBox>(1081)->setChecked(p.irc);
    ControlAs<QCheckBox>(1082)->setChecked(p.osCalibration);
}

// Values are copied without checks. Judging them is left to sheet_.Accept, which AcceptSettings
// calls after every page has collected.
void CFlashSetBurnerDlg::Collect() {
    CFlashBasicPage& p = sheet_.basic;
    p.commIndex = ControlAs<QComboBox>(1151)->currentIndex();
    p.supplyIndex = ControlAs<QComboBox>(1152)->currentIndex();
    p.resetIndex = ControlAs<QComboBox>(1153)->currentIndex();
    p.ispIndex = ControlAs<QComboBox>(1154)->currentIndex();
    p.offline = ControlAs<QCheckBox>(1088)->isChecked();
    p.vref = ControlAs<QCheckBox>(1080)->isChecked();
    p.irc = ControlAs<QCheckBox>(1081)->isChecked();
    p.osCalibration = ControlAs<QCheckBox>(1082)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

CFlashSeniorSettingDlg::CFlashSeniorSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CSeniorSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CFlashAdvancedPage& p = sheet.advanced;
    // Limits used below: 16 characters for the SN and ID texts, 6 for the steps, 4 for the barcode
    // address and 2 for the barcode size.
    SetSerialLength(16);
    for (int id : {1080, 1220, 1236}) Control(id)->hide();
    const struct {
        int id;
        // Each reference binds to a member of sheet.advanced, which outlives this table.
        const std::string& text;
        int length;
    } edits[] = {{1156, p.snText, 16}, {1159, p.idText, 16},        {1157, p.snStep, 6},
                 {1160, p.idStep, 6},  {1187, p.barcodeAddress, 4}, {1077, p.barcodeSize, 2}};
    for (const auto& e : edits) {
        auto* edit = ControlAs<QLineEdit>(e.id);
        edit->setMaxLength(e.length);
        edit->setText(Q(e.text));
    }
    // Both barcode fields follow barcodeEnabled. The roll-code state is set again by
    // CFlashSetBurner whenever the sector scope changes.
    for (int id : {1187, 1077}) Control(id)->setEnabled(p.barcodeEnabled);
    EnableRollCode(p.rollCodeEnabled);
}

// Every field is stored as raw text; nothing is parsed here.
void CFlashSeniorSettingDlg::Collect() {
    CFlashAdvancedPage& p = sheet_.advanced;
    p.snText = ControlAs<QLineEdit>(1156)->text().toStdString();
    p.idText = ControlAs<QLineEdit>(1159)->text().toStdString();
    p.snStep = ControlAs<QLineEdit>(1157)->text().toStdString();
    p.idStep = ControlAs<QLineEdit>(1160)->text().toStdString();
    p.barcodeAddress = ControlAs<QLineEdit>(1187)->text().toStdString();
    p.barcodeSize = ControlAs<QLineEdit>(1077)->text().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Burn page.

CFlashProgramSettingDlg::CFlashProgramSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CProgramSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CFlashBurnPage& p = sheet.burn;
    const uint16_t lang = sheet.facts.langId;
    const struct {
        int id;
        TextPair text;
        bool checked;
        bool enabled;
    } boxes[] = {{1080, {"Erase", "擦除"}, p.erase, p.eraseEnabled},
                 {1081, {"Blank", "查空"}, p.blank, p.blankEnabled},
                 {1082, {"Program", "烧录"}, p.program, p.programEnabled},
                 {1083, {"calibration", "校验"}, p.verify, p.verifyEnabled},
                 {1085, {"EEPROM", "EEPROM"}, p.eeprom, p.eepromEnabled},
                 {1160, {"OPTION", "OPTION"}, p.option, p.optionEnabled},
                 {1086, {"Power on after burning", "烧录后上电运行"}, p.powerOn, p.powerOnEnabled}};
    // Each check box takes its caption, its state and whether it can be changed from the burn
    // page.
    for (const auto& b : boxes) {
        auto* box = ControlAs<QCheckBox>(b.id);
        box->setText(Q(b.text, lang));
        box->setChecked(b.checked);
        box->setEnabled(b.enabled);
    }
    for (int id : {1237, 1084}) Control(id)->hide();
    // clicked fires only on user action, not on setChecked, so the sheet handles each real EEPROM
    // or OPTION click at once. For the same reason Collect does not read these two boxes.
    connect(ControlAs<QCheckBox>(1085), &QCheckBox::clicked, this,
            [this](bool checked) { sheet_.ClickEeprom(checked); });
    connect(ControlAs<QCheckBox>(1160), &QCheckBox::clicked, this,
            [this](bool checked) { sheet_.ClickOption(checked); });

    // Three columns: a check box labelled with the row number, then the page text, then the
    // address text.
    QTableWidget* list = SectorList();
    list->setHorizontalHeaderLabels(
        {QString(), Q({"Page", "页号"}, lang), Q({"Address", "地址"}, lang)});
    list->setColumnWidth(0, 50);
    list->setColumnWidth(1, 100);
    list->setColumnWidth(2, 200);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, kListBackground);
    list->setPalette(palette);
    // While filling_ is true, OnSectorChanged ignores item changes.
    filling_ = true;
    list->setRowCount(static_cast<int>(p.sectorRows.size()));
    for (int r = 0; r < list->rowCount(); ++r) {
        auto* number = new QTableWidgetItem(QString::number(r));
        // Column 0 can be checked and selected but not edited. Its check state is set by
        // FillSectorChecks.
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        list->setItem(r, 0, number);
        for (int c = 1; c < 3; ++c) {
            // sectorTexts holds two strings per row, in row order. Row r uses entries 2r (page)
            // and 2r+1 (address), so row 3 reads entries 6 and 7.
            auto* item = new QTableWidgetItem(Q(p.sectorTexts[2 * r + c - 1]));
            item->setTextAlignment(Qt::AlignCenter);
            list->setItem(r, c, item);
        }
    }
    filling_ = false;
    // Check states are applied only after every row's items exist.
    FillSectorChecks();
    list->setEnabled(p.sectorsEnabled);
    // The handler is connected after the list is filled, so building the list never reaches the
    // sheet.
    connect(list, &QTableWidget::itemChanged, this, &CFlashProgramSettingDlg::OnSectorChanged);
}

QTableWidget* CFlashProgramSettingDlg::SectorList() const { return ControlAs<QTableWidget>(1022); }

// Mirrors sectorRows into the column-0 check states, one entry per table row. The filling_ guard
// keeps the itemChanged signals this causes from coming back through OnSectorChanged.
void CFlashProgramSettingDlg::FillSectorChecks() {
    filling_ = true;
    QTableWidget* list = SectorList();
    for (int r = 0; r < list->rowCount(); ++r) {
        const bool on = sheet_.burn.sectorRows[static_cast<size_t>(r)] != 0;
        list->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

// Only column-0 check changes made by the user reach the sheet. Changes in other columns and
// changes made while filling are ignored.
void CFlashProgramSettingDlg::OnSectorChanged(QTableWidgetItem* item) {
    if (filling_ || item->column() != 0) return;
    sheet_.SetSectorRow(static_cast<size_t>(item->row()), item->checkState() == Qt::Checked);
    // Every row is reloaded from sectorRows, so the list shows what the sheet stored after
    // SetSectorRow, including any change to other rows.
    FillSectorChecks();
    // The OPTION box is resynchronised from the sheet. setChecked does not emit clicked, so
    // ClickOption is not called again.
    ControlAs<QCheckBox>(1160)->setChecked(sheet_.burn.option);
    // CFlashSetBurner reacts to this signal by refreshing the advanced page's roll-code state and
    // the chip page.
    emit SectorScopeChanged();
}

// Only these five boxes are read; EEPROM, OPTION and the sector rows were already written by their
// handlers.
void CFlashProgramSettingDlg::Collect() {
    CFlashBurnPage& p = sheet_.burn;
    p.erase = ControlAs<QCheckBox>(1080)->isChecked();
    p.blank = ControlAs<QCheckBox>(1081)->isChecked();
    p.program = ControlAs<QCheckBox>(1082)->isChecked();
    p.verify = ControlAs<QCheckBox>(1083)->isChecked();
    p.powerOn = ControlAs<QCheckBox>(1086)->isChecked();
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

CFlashLimitSettingDlg::CFlashLimitSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CLimitSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CFlashLimitPage& p = sheet.limit;
    const uint16_t lang = sheet.facts.langId;
    ShowFields(8, p.password, 8, p.burnLimit, p.downloadLimit);
    const struct {
        int id;
        TextPair text;
    } captions[] = {{1079, {"Limit of chip burn", "芯片烧录限制次数："}},
                    {1144, {"Limit of file download", "文件下载次数限制："}},
                    {1160, {"Password of burning file", "烧录文件密码："}}};
    for (const auto& c : captions) {
        if (QLabel* label = RowLabel(Control(c.id))) label->setText(Q(c.text, lang));
    }
    qobject_cast<QGroupBox*>(Control(1195))->setTitle(Q({"Bind UID", "绑定UID"}, lang));

    CUIDListCtrl* uids = UidList();
    uids->setColumnCount(1);
    uids->setHorizontalHeaderLabels({QStringLiteral("U_ID")});
    uids->horizontalHeader()->setStretchLastSection(false);
    uids->setColumnWidth(0, 300);
    uids->setSelectionBehavior(QAbstractItemView::SelectRows);
    uids->setShowGrid(true);
    // Rows are filled up to the smaller of the table's row count and uidRows.size(). Extra UIDs
    // are not shown, and extra rows keep what EmptyUidList left.
    EmptyUidList();
    for (int r = 0; r < uids->rowCount() && r < static_cast<int>(p.uidRows.size()); ++r) {
        QTableWidgetItem* item = uids->item(r, 0);
        item->setText(Q(p.uidRows[static_cast<size_t>(r)]));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // One flag, p.enabled, enables or disables all the listed restriction controls.
    for (int id : {1160, 1079, 1144, 1161, 1000}) Control(id)->setEnabled(p.enabled);
}

void CFlashLimitSettingDlg::Collect() {
    CFlashLimitPage& p = sheet_.limit;
    CollectFields(p.password, p.burnLimit, p.downloadLimit, p.uidRows);
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CFlashSetBurner::CFlashSetBurner(CFlashSettingsSheet& sheet, QWidget* parent)
    : CSetBurner(sheet.facts.langId, parent), sheet_(sheet) {
    setWindowTitle(Q(sheet.Caption()));
    basic_ = new CFlashSetBurnerDlg(sheet, this);
    advanced_ = new CFlashSeniorSettingDlg(sheet, this);
    burn_ = new CFlashProgramSettingDlg(sheet, this);
    // The chip page is the IAP variant when the sheet reports at least one chip tab; otherwise it
    // is the plain FLASH page.
    chip_ = sheet.chip.TabCount > 0 ? new CFlashIapSettingDlg(sheet, this)
                                    : new CFlashSettingDlg(sheet, this);
    limit_ = new CFlashLimitSettingDlg(sheet, this);
    SetPage(0, basic_);
    SetPage(1, advanced_);
    SetPage(2, burn_);
    SetPage(3, chip_);
    SetPage(4, limit_);
    // Both pages refresh from the sheet's current state, which the burn page has just changed
    // through SetSectorRow.
    connect(burn_, &CFlashProgramSettingDlg::SectorScopeChanged, this, [this] {
        advanced_->EnableRollCode(sheet_.advanced.rollCodeEnabled);
        chip_->ApplyEnable();
    });
    // These callbacks let the sheet's Accept warn the user or ask a question. ask returns true
    // only for Ok, and Cancel is the default button.
    showMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    ask = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    };
    resize(660, 600);
}

// All five pages collect first, in page order, so Accept sees every edit. Any question Accept asks
// goes through ask.
bool CFlashSetBurner::AcceptSettings() {
    basic_->Collect();
    advanced_->Collect();
    burn_->Collect();
    chip_->Collect();
    limit_->Collect();
    std::string message;
    const bool accepted =
        sheet_.Accept([this](const std::string& text,
                             const std::string& caption) { return ask(Q(text), Q(caption)); },
                      message);
    // A warning appears only when the settings are refused and Accept supplied a message.
    if (!accepted && !message.empty()) showMessage(Q(message));
    return accepted;
}

// The view returns false without opening a window when the sheet is not a FLASH sheet. Otherwise
// it runs the window modally and returns true only when it is accepted. The uint16_t argument is
// ignored.
void RegisterFlashSettingsView() {
    CFamilyViews::RegisterSettingsView(kFamilyFlash,
                                       [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
                                           auto* flash = dynamic_cast<CFlashSettingsSheet*>(&sheet);
                                           if (flash == nullptr) return false;
                                           CFlashSetBurner dialog(*flash, parent);
                                           return dialog.exec() == QDialog::Accepted;
                                       });
}

}  // namespace qk
