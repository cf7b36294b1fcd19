/*
 * Builds the tabbed burner settings dialog and its pages. CSetBurner pairs a five-tab bar with a
 * stacked widget. Pages are attached per tab with SetPage, and a tab switch shows its page only
 * after the dialog's first show, which itself shows the current tab's page. Each page derives from
 * CSettingsPage, creates its controls through Add with numeric ids that Control and ControlAs
 * later use to fetch them, and picks English or Chinese text by its language. Pages that validate
 * edits filter their own events: on focus loss they queue the focus back to an edit whose text
 * fails its check.
 */
#include "burner/ui/set_burner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "burner/burner_texts.h"
#include "burner/hex_text.h"
#include "burner/ui/uid_list_ctrl.h"

namespace qk {
namespace {

constexpr TextPair kTabs[] = {{"Basic Setting", "基本设置"},
                              {"Advanced Setting", "高级设置"},
                              {"Burn Setting", "烧录设置"},
                              {"Chip Setting", "芯片设置"},
                              {"Burn Restriction", "烧录限制"}};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};
// Bound on the size of each roll-code step; CheckData accepts -65535 through 65535.
constexpr int kStepLimit = 0xFFFF;
// Row count that EmptyUidList gives the bind-UID table, both at construction and on each Empty
// click.
constexpr int kUidRows = 100;

// These are the keys QDialog uses to reject or to press a default button. The key handlers below
// drop them, so neither the dialog nor its pages close or accept from the keyboard.
bool IsSwallowedKey(const QKeyEvent* e) {
    const int k = e->key();
    return k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter;
}

// True when every character is a hexadecimal digit in either case. Filtering drops any other
// character, so the filtered text then differs from the upper-cased original. "a1" gives "A1" both
// ways, "G1" filters to "1", and the empty string passes.
bool AllHex(const QString& text) {
    return QString::fromStdString(FilterHexUpper(text.toStdString())) == text.toUpper();
}

// Upper-cases the edit's text and keeps 0-9 and A-F, with the caret at the end.
void KeepHexUpper(QLineEdit* edit) {
    // textEdited is not emitted by setText, so the correction below does not trigger this handler
    // again. The edit is the connection's context, so the connection ends with the edit.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString filtered = QString::fromStdString(FilterHexUpper(text.toStdString()));
        if (filtered == text) return;
        edit->setText(filtered);
        edit->setCursorPosition(static_cast<int>(filtered.size()));
    });
}

// Gives the focus back to an edit that may not be left yet.
void Refocus(QLineEdit* edit) {
    // A zero-delay timer sets the focus after the focus change that raised the FocusOut event has
    // finished.
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CSettingsPage::CSettingsPage(uint16_t langId, QWidget* parent) : QWidget(parent), langId_(langId) {}

// Returns null for an id with no entry in controls_.
QWidget* CSettingsPage::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Wraps the two strings in a TextPair so that Pick chooses one by the page's langId_.
QString CSettingsPage::Text(const char* english, const char* chinese) const {
    return QString::fromUtf8(Pick(TextPair{english, chinese}, langId_));
}

void CSettingsPage::keyPressEvent(QKeyEvent* e) {
    // Returning without calling the base keeps these keys accepted, so they do not propagate to
    // the dialog. QWidget's own handler would ignore them and pass them up.
    if (IsSwallowedKey(e)) return;
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------

CSetBurner::CSetBurner(uint16_t langId, QWidget* parent) : QDialog(parent) {
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("1154"));
    for (const TextPair& tab : kTabs) tabs_->addTab(QString::fromUtf8(Pick(tab, langId)));
    stack_ = new QStackedWidget(this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(QString::fromUtf8(Pick(kOk, langId)), QDialogButtonBox::AcceptRole);
    // Neither button becomes the auto default, so Enter has no button to press; keyPressEvent also
    // drops it.
    ok->setAutoDefault(false);
    QPushButton* cancel =
        buttons->addButton(QString::fromUtf8(Pick(kCancel, langId)), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetBurner::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetBurner::reject);
    // Adding the first tab already emits currentChanged, and pages are attached later with
    // SetPage. Until showEvent sets initialised_, tab switches are ignored, and the first show
    // then picks the page for whichever tab is current.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (initialised_) ShowPage(tab);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(stack_, 1);
    layout->addWidget(buttons);
}

// Replacing a tab's page leaves the earlier page in the stack. A widget already in the stack is
// not added again, so one page can serve several tabs.
void CSetBurner::SetPage(int tab, QWidget* page) {
    pages_[tab] = page;
    if (stack_->indexOf(page) < 0) stack_->addWidget(page);
}

QWidget* CSetBurner::Page(int tab) const {
    auto it = pages_.find(tab);
    return it == pages_.end() ? nullptr : it->second;
}

int CSetBurner::CurrentTab() const { return tabs_->currentIndex(); }

// A tab with no page leaves the stack showing what it showed before.
void CSetBurner::ShowPage(int tab) {
    if (QWidget* page = Page(tab)) stack_->setCurrentWidget(page);
}

// The dialog closes only when AcceptSettings returns true; otherwise the dialog and every entry
// stay as they are.
void CSetBurner::accept() {
    if (AcceptSettings()) QDialog::accept();
}

void CSetBurner::keyPressEvent(QKeyEvent* e) {
    // Dropping these keys before QDialog's handler stops Escape from rejecting and Enter from
    // accepting.
    if (IsSwallowedKey(e)) return;
    QDialog::keyPressEvent(e);
}

void CSetBurner::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Runs once: later shows keep the page the user last chose.
    if (initialised_) return;
    initialised_ = true;
    ShowPage(tabs_->currentIndex());
}

// ---------------------------------------------------------------------------------------------

CSetBurnerDlg::CSetBurnerDlg(uint16_t langId, QWidget* parent) : CSettingsPage(langId, parent) {
    auto* basic = Add(1198, new QGroupBox(Text("Basic Setting", "基本设置"), this));
    auto* grid = new QGridLayout(basic);
    const struct {
        int id;
        const char* english;
        const char* chinese;
    } combos[] = {{1151, "CommunicationMode:", "通讯方式:"},
                  {1152, "Reset, Power_support:", "复位、供电方式:"},
                  {1153, "Reset level duration:", "复位电平时间:"},
                  {1154, "ISP baud rate:", "ISP 波特率:"}};
    // Each combo gets its own grid row with its label in column 0; the two check boxes after them
    // each span both columns.
    int row = 0;
    for (const auto& c : combos) {
        grid->addWidget(new QLabel(Text(c.english, c.chinese), basic), row, 0);
        grid->addWidget(Add(c.id, new QComboBox(basic)), row++, 1);
    }
    grid->addWidget(
        Add(1087, new QCheckBox(Text("power on after programming", "烧录后上电"), basic)), row++, 0,
        1, 2);
    grid->addWidget(
        Add(1088, new QCheckBox(Text("automatic off-line burning", "自动脱机烧录"), basic)), row++,
        0, 1, 2);
    auto* calibration = Add(1186, new QGroupBox(Text("Calibration setting", "校准设置"), this));
    auto* column = new QVBoxLayout(calibration);
    column->addWidget(Add(1080, new QCheckBox(Text("Vref Calibration", "Vref 校准"), calibration)));
    column->addWidget(Add(1081, new QCheckBox(Text("IRC calibration", "IRC 校准"), calibration)));
    column->addWidget(Add(1082, new QCheckBox(Text("OS calibration", "OS 校准"), calibration)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(calibration);
    layout->addStretch(1);
}

CProgramSettingDlg::CProgramSettingDlg(uint16_t langId, QWidget* parent)
    : CSettingsPage(langId, parent) {
    auto* burn = Add(1196, new QGroupBox(Text("Burn Setting", "烧录设置"), this));
    auto* grid = new QGridLayout(burn);
    const struct {
        int id;
        const char* english;
        const char* chinese;
    } boxes[] = {
        {1080, "Erase", "擦除"},
        {1081, "Blank", "查空"},
        {1082, "Program", "烧录"},
        {1083, "calibration", "校准"},
        {1160, "OPTION", "OPTION"},
        {1085, "EEPROM", "EEPROM"},
        {1086, "Power on after burning", "烧录后上电"},
        {1237, "The emulator runs automatically after downloading", "下载后仿真器自动运行"},
        {1084, "Automatic off-line burning", "自动脱机烧录"}};
    // The first six boxes fill two rows of three; each later box gets a full-width row. Index 4
    // lands at row 1, column 1; index 7 lands at row 3, spanning three columns.
    int index = 0;
    for (const auto& b : boxes) {
        const int span = index < 6 ? 1 : 3;
        const int row = index < 6 ? index / 3 : index - 4;
        const int col = index < 6 ? index % 3 : 0;
        grid->addWidget(Add(b.id, new QCheckBox(Text(b.english, b.chinese), burn)), row, col, 1,
                        span);
        ++index;
    }
    auto* erase = Add(1043, new QGroupBox(Text("Erase Setting", "擦除设置"), this));
    // The erase list starts with three columns, no rows and no header labels; only its vertical
    // header is hidden.
    auto* list = Add(1022, new QTableWidget(0, 3, erase));
    list->verticalHeader()->hide();
    auto* eraseLayout = new QVBoxLayout(erase);
    eraseLayout->addWidget(list);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(burn);
    layout->addWidget(erase, 1);
}

// This page builds no controls of its own.
CMcuSettingDlg::CMcuSettingDlg(uint16_t langId, QWidget* parent) : CSettingsPage(langId, parent) {}

CLimitSettingDlg::CLimitSettingDlg(uint16_t langId, QWidget* parent)
    : CSettingsPage(langId, parent) {
    auto* limits = Add(1194, new QGroupBox(Text("Burn password Setting", "烧录密码设置"), this));
    auto* grid = new QGridLayout(limits);
    grid->addWidget(new QLabel(Text("Password of burning file", "烧录文件密码"), limits), 0, 0);
    // The password is masked, upper-cased and hex-filtered as typed, and watched by eventFilter so
    // focus cannot leave it until its length and digits pass.
    auto* password = Add(1160, new QLineEdit(limits));
    password->setEchoMode(QLineEdit::Password);
    KeepHexUpper(password);
    password->installEventFilter(this);
    grid->addWidget(password, 0, 1);
    grid->addWidget(new QLabel(Text("Limit of chip burn", "芯片烧录次数限制"), limits), 1, 0);
    // The burn-count limit edit gets its length cap and digits-only validator in ShowFields.
    grid->addWidget(Add(1079, new QLineEdit(limits)), 1, 1);
    grid->addWidget(new QLabel(Text("Limit of file download", "文件下载次数限制"), limits), 2, 0);
    grid->addWidget(Add(1144, new QLineEdit(limits)), 2, 1);

    auto* bind = Add(1195, new QGroupBox(Text("Bind UID", "绑定 UID"), this));
    uidList_ = Add(1161, new CUIDListCtrl(bind));
    uidList_->setColumnCount(2);
    uidList_->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("UID")});
    uidList_->horizontalHeader()->setStretchLastSection(true);
    auto* empty = Add(1000, new QPushButton(Text("Empty", "清空"), bind));
    auto* load = Add(1001, new QPushButton(Text("Load settings", "加载设置"), bind));
    auto* save = Add(1002, new QPushButton(Text("Save settings", "保存设置"), bind));
    load->hide();
    save->hide();
    for (QPushButton* b : {empty, load, save}) {
        // With autoDefault off, none of these buttons becomes the one Enter presses.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, &CLimitSettingDlg::EmptyUidList);
    }
    auto* bindLayout = new QVBoxLayout(bind);
    bindLayout->addWidget(uidList_, 1);
    bindLayout->addWidget(empty, 0, Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(limits);
    layout->addWidget(bind, 1);
    // Fills the UID table with kUidRows rows at once, so the page never shows it without them.
    EmptyUidList();
}

void CLimitSettingDlg::EmptyUidList() { uidList_->ResetRows(kUidRows); }

void CLimitSettingDlg::ShowFields(int passwordLength, const std::string& password,
                                  int burnDigits, const std::string& burnLimit,
                                  const std::string& downloadLimit) {
    SetPasswordLength(passwordLength);
    auto* passwordEdit = ControlAs<QLineEdit>(1160);
    // setText runs after the cap, and QLineEdit cuts text longer than maxLength, so a stored
    // password longer than passwordLength is shortened.
    passwordEdit->setMaxLength(passwordLength);
    passwordEdit->setText(QString::fromStdString(password));
    const struct {
        int id;
        const std::string& text;
        int digits;
    } limits[] = {{1079, burnLimit, burnDigits}, {1144, downloadLimit, 3}};
    // Each limit edit gets a length cap and a digits-only validator of the same width: burnDigits
    // 5 gives "[0-9]{0,5}". The download limit is fixed at three digits. The text is set last, so
    // a longer stored value is cut to the cap.
    for (const auto& l : limits) {
        auto* edit = ControlAs<QLineEdit>(l.id);
        edit->setMaxLength(l.digits);
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(l.digits)), edit));
        edit->setText(QString::fromStdString(l.text));
    }
}

void CLimitSettingDlg::CollectFields(std::string& password, std::string& burnLimit,
                                     std::string& downloadLimit,
                                     std::vector<std::string>& uidRows) {
    password = ControlAs<QLineEdit>(1160)->text().toStdString();
    burnLimit = ControlAs<QLineEdit>(1079)->text().toStdString();
    downloadLimit = ControlAs<QLineEdit>(1144)->text().toStdString();
    // Closes an open UID cell edit, as wheelEvent does, before the table is read.
    uidList_->EndEdit();
    uidRows.clear();
    // uidRows gets one string per table row, in row order, taken from column 0; a row with no item
    // there yields an empty string.
    for (int r = 0; r < uidList_->rowCount(); ++r) {
        const QTableWidgetItem* item = uidList_->item(r, 0);
        uidRows.push_back(item != nullptr ? item->text().toStdString() : std::string());
    }
}

bool CLimitSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    auto* password = ControlAs<QLineEdit>(1160);
    // When focus leaves the password edit, a text of the wrong length or with a non-hex character
    // pulls the focus back. With a length of 8, "12AB" or "12AB34GZ" keep the focus and "12AB34CD"
    // lets it go. The event still goes on to the base filter.
    if (watched == password && event->type() == QEvent::FocusOut) {
        const QString text = password->text();
        if (text.size() != passwordLength_ || !AllHex(text)) Refocus(password);
    }
    return CSettingsPage::eventFilter(watched, event);
}

void CLimitSettingDlg::wheelEvent(QWheelEvent* e) {
    // Scrolling anywhere in the page first closes an open UID cell edit.
    uidList_->EndEdit();
    CSettingsPage::wheelEvent(e);
}

CSeniorSettingDlg::CSeniorSettingDlg(uint16_t langId, QWidget* parent)
    : CSettingsPage(langId, parent) {
    auto* roll = Add(1197, new QGroupBox(Text("RollCode", "滚动码"), this));
    auto* grid = new QGridLayout(roll);
    QFont serialFont(QStringLiteral("Consolas"), 12);
    serialFont.setStyleHint(QFont::Monospace);
    const struct {
        int id;
        const char* english;
        const char* chinese;
    } edits[] = {{1156, "InitialValue[SN]:", "初始值[SN]:"},
                 {1157, "Step:", "步长:"},
                 {1159, "InitialValue[ID]:", "初始值[ID]:"},
                 {1160, "Step:", "步长:"}};
    // Two label-and-edit pairs go in each row: entry n lands in row n/2, with its label in column
    // 2*(n%2) and the edit beside it. The initial values end up in column 1 and the steps in
    // column 3.
    int row = 0;
    for (const auto& e : edits) {
        grid->addWidget(new QLabel(Text(e.english, e.chinese), roll), row / 2, (row % 2) * 2);
        auto* edit = Add(e.id, new QLineEdit(roll));
        grid->addWidget(edit, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    for (int id : {1156, 1157}) ControlAs<QLineEdit>(id)->setFont(serialFont);
    // The two initial values take at most 16 characters; eventFilter further holds them to exactly
    // serialLength_.
    for (int id : {1156, 1159}) ControlAs<QLineEdit>(id)->setMaxLength(16);
    grid->addWidget(Add(1080, new QCheckBox(Text("Enable RollCode", "启用滚动码"), roll)), 2, 0, 1,
                    4);

    auto* scanner = Add(1158, new QGroupBox(Text("Barcode Scanner", "扫码枪"), this));
    auto* scannerGrid = new QGridLayout(scanner);
    scannerGrid->addWidget(new QLabel(Text("Address:", "地址:"), scanner), 0, 0);
    scannerGrid->addWidget(Add(1187, new QLineEdit(scanner)), 0, 1);
    scannerGrid->addWidget(new QLabel(Text("Size:", "大小:"), scanner), 0, 2);
    scannerGrid->addWidget(Add(1077, new QLineEdit(scanner)), 0, 3);

    auto* file = Add(1220, new QGroupBox(Text("File", "文件"), this));
    auto* fileGrid = new QGridLayout(file);
    fileGrid->addWidget(new QLabel(Text("File Name:", "文件名:"), file), 0, 0);
    fileGrid->addWidget(Add(1006, new QLineEdit(file)), 0, 1);

    auto* calibration = Add(1236, new QGroupBox(Text("Calibration Setting", "校准设置"), this));
    auto* calGrid = new QGridLayout(calibration);
    // Eight numbered boxes, four to a row, each using three columns: the box, a 5V radio button
    // and a 3V radio button. Box 6 (i = 5) sits at row 1, columns 3 to 5.
    for (int i = 0; i < 8; ++i) {
        auto* check = Add(1088 + i, new QCheckBox(QString::number(i + 1), calibration));
        calGrid->addWidget(check, i / 4, (i % 4) * 3);
        calGrid->addWidget(new QRadioButton(QStringLiteral("5V"), check->parentWidget()), i / 4,
                           (i % 4) * 3 + 1);
        calGrid->addWidget(new QRadioButton(QStringLiteral("3V"), check->parentWidget()), i / 4,
                           (i % 4) * 3 + 2);
    }
    // The voltage row follows the two box rows: the label spans the first three columns and the
    // combo the next three.
    calGrid->addWidget(new QLabel(Text("Voltage selection:", "电压选择:"), calibration), 2, 0, 1,
                       3);
    calGrid->addWidget(Add(1243, new QComboBox(calibration)), 2, 3, 1, 3);

    // The two initial values and the address are filtered as they are typed; the size edit is only
    // checked when it loses focus.
    for (int id : {1156, 1159, 1187}) KeepHexUpper(ControlAs<QLineEdit>(id));
    for (int id : {1156, 1159, 1187, 1077}) ControlAs<QLineEdit>(id)->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roll);
    layout->addWidget(scanner);
    layout->addWidget(file);
    layout->addWidget(calibration);
    layout->addStretch(1);
}

void CSeniorSettingDlg::EnableRollCode(bool enable) {
    // Covers both initial values and both steps; the Enable RollCode box itself is not touched.
    for (int id : {1156, 1157, 1159, 1160}) Control(id)->setEnabled(enable);
}

// Each step must parse, after trimming, as a decimal integer from -65535 to 65535, and empty text
// fails the parse. " -12 " passes and "70000" fails. The initial values are not checked here.
bool CSeniorSettingDlg::CheckData() const {
    for (int id : {1157, 1160}) {
        bool ok = false;
        const int value = ControlAs<QLineEdit>(id)->text().trimmed().toInt(&ok);
        if (!ok || value < -kStepLimit || value > kStepLimit) return false;
    }
    return true;
}

bool CSeniorSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit != nullptr && event->type() == QEvent::FocusOut) {
        // The edit's id is read back from its object name. The two initial values must be exactly
        // serialLength_ characters long, and the address and size edits must hold hex digits only.
        // A size of "1A0" passes; "1K" pulls the focus back.
        const int id = edit->objectName().toInt();
        const QString text = edit->text();
        const bool serial = id == 1156 || id == 1159;
        if (serial ? text.size() != serialLength_ : !AllHex(text)) Refocus(edit);
    }
    return CSettingsPage::eventFilter(watched, event);
}

}  // namespace qk
