/*
 * Builds the RISC-V settings window out of the ARM dialogs. The basic page gains a start-up
 * address edit. The program page regroups the shared step boxes and adds region, address and
 * burn-file controls. The sheet puts the four pages in tabs and disables the chip tab. Each page
 * fills its controls from the settings sheet when it is built and writes them back only in
 * Collect. AcceptSettings runs every Collect before the sheet judges the values. The file table is
 * rebuilt from sheet_.program.files on each change, so its start edits must be collected before
 * any refill.
 */
#include "riscv/ui/rsicv_set_burner.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/ui/family_views.h"
#include "riscv/rsicv_texts.h"

namespace qk {
namespace {

// Each pair holds the English text first and the Chinese second; Pick chooses one by the language
// id.
constexpr TextPair kStartAddress{"Startup address:0x", "启动地址:0x"};
constexpr TextPair kVerify{"Verify", "校验"};
constexpr TextPair kRegion{"Region", "区域"};
constexpr TextPair kAddresses{"Program Setting", "烧录参数"};
constexpr TextPair kFiles{"Burn files", "烧录文件"};
constexpr TextPair kAllFiles{"All files", "所有文件"};
// Indexed by region code, so the order must match the radio ids kRegionRadio + code and the value
// stored in the page's region.
constexpr const char* kRegionNames[] = {"RAM", "FLASH", "OTP"};

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }
QString U(const char* text) { return QString::fromUtf8(text); }

// The validator accepts zero to eight hex digits, so an empty field is valid and reaches the page
// as an empty string. The validator is parented to the edit and is destroyed with it.
QLineEdit* HexEdit(const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(8);
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")), edit));
    edit->setText(Q(text));
    return edit;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Basic page.

CRsicvSetBurnerDlg::CRsicvSetBurnerDlg(CRsicvBasicPage& page, uint16_t langId, QWidget* parent)
    : CArmSetBurnerDlg(page, langId, parent), page_(page) {
    // The start-up row is appended to the grid the ARM dialog already built.
    auto* basic = ControlAs<QWidget>(1198);
    auto* grid = qobject_cast<QGridLayout*>(basic->layout());
    // The row count is read before anything is added, so the label and edit share one new row
    // below every existing row.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(Q(kStartAddress, langId), basic), row, 0);
    // Add registers the edit under kStartAddressEdit, so Collect can find it again by id.
    grid->addWidget(Add(kStartAddressEdit, HexEdit(page.startAddress, basic)), row, 1);
}

void CRsicvSetBurnerDlg::Collect() {
    // The ARM fields are collected first; then the one RISC-V field is taken from its edit.
    CArmSetBurnerDlg::Collect();
    page_.startAddress = ControlAs<QLineEdit>(kStartAddressEdit)->text().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Program page.

CRsicvProgramSettingDlg::CRsicvProgramSettingDlg(CRsicvSettingsSheet& sheet, QWidget* parent)
    : CProgramSettingDlg(sheet.facts.arm.langId, parent), sheet_(sheet) {
    const CRsicvProgramPage& p = sheet.program;
    const uint16_t lang = sheet.facts.arm.langId;

    // The step boxes: the shared erase, program and option boxes, and three of the others
    // relabelled for verify, write TEMP and the 2.4 GHz test, laid out anew.
    auto* steps = ControlAs<QWidget>(1196);
    auto* stepGrid = qobject_cast<QGridLayout*>(steps->layout());
    // All nine boxes leave the grid and are hidden. Six are shown again below, so 1086, 1237 and
    // 1084 stay hidden on this page.
    for (int id : {1080, 1081, 1082, 1083, 1160, 1085, 1086, 1237, 1084}) {
        stepGrid->removeWidget(Control(id));
        Control(id)->hide();
    }
    ControlAs<QCheckBox>(1081)->setText(Q(kVerify, lang));
    ControlAs<QCheckBox>(1083)->setText(Q(rvtext::kWriteTemp, lang));
    ControlAs<QCheckBox>(1085)->setText(Q(rvtext::kTest24g, lang));
    // The table's order sets each box's grid cell as row index / 3, column index % 3. For example,
    // 1083 at index 4 lands in row 1, column 1, and erase, program and verify fill row 0.
    const struct {
        int id;
        bool on;
    } boxes[] = {{1080, p.erase},  {1082, p.program},   {1081, p.verify},
                 {1160, p.option}, {1083, p.writeTemp}, {1085, p.test24g}};
    int index = 0;
    for (const auto& b : boxes) {
        auto* box = ControlAs<QCheckBox>(b.id);
        box->setChecked(b.on);
        box->show();
        stepGrid->addWidget(box, index / 3, index % 3);
        ++index;
    }
    Control(1043)->hide();

    auto* regionBox = new QGroupBox(Q(kRegion, lang), this);
    auto* regionLayout = new QHBoxLayout(regionBox);
    // The button ids are the region codes, so checkedId gives the code directly, or -1 when no
    // radio is checked.
    regions_ = new QButtonGroup(this);
    for (int code = 0; code < CRsicvProgramPage::kRegions; ++code) {
        // Region code 2 gets id 1262, just below kEncryptBox at 1263.
        auto* radio = Add(kRegionRadio + code, new QRadioButton(U(kRegionNames[code]), regionBox));
        regions_->addButton(radio, code);
        radio->setChecked(code == p.region);
        regionLayout->addWidget(radio);
    }
    regionLayout->addStretch(1);

    auto* addresses = new QGroupBox(Q(kAddresses, lang), this);
    auto* grid = new QGridLayout(addresses);
    auto* encrypt = Add(kEncryptBox, new QCheckBox(Q(rvtext::kEncrypt, lang), addresses));
    encrypt->setChecked(p.encrypt);
    grid->addWidget(encrypt, 0, 0);
    grid->addWidget(Add(kEncryptEdit, HexEdit(p.encryptWord, addresses)), 0, 1);
    grid->addWidget(new QLabel(Q(rvtext::kProgramAddress, lang), addresses), 1, 0);
    grid->addWidget(Add(kProgramAddressEdit, HexEdit(p.programAddress, addresses)), 1, 1);
    grid->addWidget(new QLabel(Q(rvtext::kEraseAddress, lang), addresses), 2, 0);
    grid->addWidget(Add(kEraseAddressEdit, HexEdit(p.eraseAddress, addresses)), 2, 1);
    grid->addWidget(new QLabel(Q(rvtext::kEraseCountName, lang), addresses), 2, 2);
    // The erase count takes up to five decimal digits, and it may also be left empty.
    auto* count = Add(kEraseCountEdit, new QLineEdit(addresses));
    count->setMaxLength(5);
    count->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), count));
    count->setText(Q(p.eraseCount));
    grid->addWidget(count, 2, 3);
    grid->addWidget(new QLabel(Q(rvtext::kBootLoader, lang), addresses), 3, 0);
    auto* boot = Add(kBootLoaderBox, new QComboBox(addresses));
    for (const std::string& item : p.bootItems) boot->addItem(Q(item));
    boot->setCurrentIndex(p.bootLoader);
    grid->addWidget(boot, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* filesBox = new QGroupBox(Q(kFiles, lang), this);
    // The table has two columns: the file path, which FillFiles makes read-only, and the file's
    // start address, which stays editable.
    auto* list = Add(kFileList, new QTableWidget(0, 2, filesBox));
    list->setHorizontalHeaderLabels(
        {Q(rvtext::kFileColumn, lang), Q(rvtext::kFileStartName, lang)});
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->setColumnWidth(1, 120);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* add = Add(kAddFileButton, new QPushButton(Q(rvtext::kAddFile, lang), filesBox));
    auto* clear = Add(kClearFilesButton, new QPushButton(Q(rvtext::kClearFiles, lang), filesBox));
    // With auto-default turned off, pressing Enter in an edit does not trigger Add or Clear.
    for (QPushButton* b : {add, clear}) b->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &CRsicvProgramSettingDlg::OnAddFile);
    connect(clear, &QPushButton::clicked, this, &CRsicvProgramSettingDlg::OnClearFiles);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    buttons->addWidget(clear);
    auto* filesLayout = new QVBoxLayout(filesBox);
    filesLayout->addWidget(list, 1);
    filesLayout->addLayout(buttons);

    // The base dialog's vertical layout receives the three new boxes. The files box gets stretch
    // 1, so it takes any spare height.
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(regionBox);
    layout->addWidget(addresses);
    layout->addWidget(filesBox, 1);
    // The table is filled only once it and its columns exist.
    FillFiles();

    // This is the default file chooser, offering BIN, HEX and all files. The language is read each
    // time the chooser is called.
    chooseFile = [this] {
        return QFileDialog::getOpenFileName(
            this, Q(rvtext::kAddFile, LangId()), QString(),
            QStringLiteral("BIN (*.bin);;HEX (*.hex);;%1 (*)").arg(Q(kAllFiles, LangId())));
    };
}

QTableWidget* CRsicvProgramSettingDlg::FileList() const {
    return ControlAs<QTableWidget>(kFileList);
}

// All rows are rebuilt from the page's file list, replacing the previous items. The path item
// drops the editable flag but keeps its tooltip, so long paths can still be read.
void CRsicvProgramSettingDlg::FillFiles() {
    QTableWidget* list = FileList();
    const std::vector<RsicvBurnFile>& files = sheet_.program.files;
    list->setRowCount(static_cast<int>(files.size()));
    for (int r = 0; r < list->rowCount(); ++r) {
        const RsicvBurnFile& file = files[static_cast<size_t>(r)];
        auto* path = new QTableWidgetItem(Q(file.path));
        path->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        path->setToolTip(Q(file.path));
        list->setItem(r, 0, path);
        list->setItem(r, 1, new QTableWidgetItem(Q(file.start)));
    }
}

// Only the start column is copied back. The loop stops at the shorter of the table and the list,
// and it relies on FillFiles having given every row an item in column 1.
void CRsicvProgramSettingDlg::CollectFiles() {
    QTableWidget* list = FileList();
    std::vector<RsicvBurnFile>& files = sheet_.program.files;
    for (int r = 0; r < list->rowCount() && r < static_cast<int>(files.size()); ++r) {
        files[static_cast<size_t>(r)].start = list->item(r, 1)->text().toStdString();
    }
}

// A cancelled dialog returns an empty path and changes nothing. Pending start edits and the
// current region are stored first, so the refill after AddFile does not lose them.
void CRsicvProgramSettingDlg::OnAddFile() {
    const QString path = chooseFile();
    if (path.isEmpty()) return;
    CollectFiles();
    sheet_.program.region = regions_->checkedId();
    sheet_.program.AddFile(path.toStdString(), sheet_.facts);
    FillFiles();
}

// Any start edits still pending in the table are discarded along with the rows.
void CRsicvProgramSettingDlg::OnClearFiles() {
    sheet_.program.ClearFiles();
    FillFiles();
}

// Every control is read back into the page. The region becomes -1 if no radio is checked.
void CRsicvProgramSettingDlg::Collect() {
    CRsicvProgramPage& p = sheet_.program;
    p.erase = ControlAs<QCheckBox>(1080)->isChecked();
    p.program = ControlAs<QCheckBox>(1082)->isChecked();
    p.verify = ControlAs<QCheckBox>(1081)->isChecked();
    p.option = ControlAs<QCheckBox>(1160)->isChecked();
    p.writeTemp = ControlAs<QCheckBox>(1083)->isChecked();
    p.test24g = ControlAs<QCheckBox>(1085)->isChecked();
    p.region = regions_->checkedId();
    p.encrypt = ControlAs<QCheckBox>(kEncryptBox)->isChecked();
    p.encryptWord = ControlAs<QLineEdit>(kEncryptEdit)->text().toStdString();
    p.programAddress = ControlAs<QLineEdit>(kProgramAddressEdit)->text().toStdString();
    p.eraseAddress = ControlAs<QLineEdit>(kEraseAddressEdit)->text().toStdString();
    p.eraseCount = ControlAs<QLineEdit>(kEraseCountEdit)->text().toStdString();
    p.bootLoader = ControlAs<QComboBox>(kBootLoaderBox)->currentIndex();
    CollectFiles();
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CRsicvSetBurner::CRsicvSetBurner(CRsicvSettingsSheet& sheet, QWidget* parent)
    : CSetBurner(sheet.facts.arm.langId, parent), sheet_(sheet) {
    const uint16_t lang = sheet.facts.arm.langId;
    setWindowTitle(Q(sheet.Caption()));
    basic_ = new CRsicvSetBurnerDlg(sheet.basic, lang, this);
    advanced_ = new CArmSeniorSettingDlg(sheet.advanced, lang, this);
    program_ = new CRsicvProgramSettingDlg(sheet, this);
    limit_ = new CArmLimitSettingDlg(sheet.limit, lang, this);
    // Each page goes into the tab index the sheet defines for it.
    SetPage(CRsicvSettingsSheet::kBasicTab, basic_);
    SetPage(CRsicvSettingsSheet::kAdvancedTab, advanced_);
    SetPage(CRsicvSettingsSheet::kProgramTab, program_);
    SetPage(CRsicvSettingsSheet::kLimitTab, limit_);
    // The chip tab has no page on RISC-V, so it is disabled.
    Tabs()->setTabEnabled(CRsicvSettingsSheet::kChipTab, false);
    showMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    resize(720, 800);
}

// All four pages are collected before Accept, so the sheet judges the values now on screen. A
// refusal with an empty message returns false without showing anything.
bool CRsicvSetBurner::AcceptSettings() {
    basic_->Collect();
    advanced_->Collect();
    program_->Collect();
    limit_->Collect();
    std::string message;
    const bool accepted = sheet_.Accept(message);
    if (!accepted && !message.empty()) showMessage(Q(message));
    return accepted;
}

// Registers the factory the main window calls for the RISC-V family. It refuses, with no window,
// when the sheet is not a CRsicvSettingsSheet. The language argument is ignored in favour of the
// sheet's own id, and the result is true only when the modal dialog is accepted.
void RegisterRsicvSettingsView() {
    CFamilyViews::RegisterSettingsView(kFamilyRsicv,
                                       [](ISettingsSheet& sheet, uint16_t, QWidget* parent) {
                                           auto* rsicv = dynamic_cast<CRsicvSettingsSheet*>(&sheet);
                                           if (rsicv == nullptr) return false;
                                           CRsicvSetBurner dialog(*rsicv, parent);
                                           return dialog.exec() == QDialog::Accepted;
                                       });
}

}  // namespace qk
