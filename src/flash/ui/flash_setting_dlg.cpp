/*
 * Builds the chip page of the FLASH settings sheet from `sheet.chipPage` and writes it back: a
 * three-column option list with a drop-down for each row record, two hex-only password edits with
 * a "Password display" box, and a group of protection tabs. The constructor fills every control
 * from the page state. `ApplyEnable` reads the enable flags again and can be called after the
 * sheet's state changes. `Collect` copies the chosen texts, passwords, display flag and tab states
 * back into `chipPage`. Column widths come from the virtual `ColumnWidths`, applied on each
 * viewport resize; the IAP subclass fixes them in pixels and leaves the display box enabled.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "burner/burner.h"
#include "burner/burner_texts.h"
#include "burner/hex_text.h"
#include "burner/ui/page_dlg.h"
#include "flash/ui/flash_set_burner.h"

namespace qk {
namespace {

// Base of the drop-downs' object names: the box for record number n is named kOptionBoxId + n
// (record 5 gives "3005"), which is how `OptionBox` finds it.
constexpr int kOptionBoxId = 3000;
constexpr int kRowHeight = 25;
constexpr QColor kListBackground(248, 248, 255);
// The password edits are masked with a black circle.
constexpr int kMaskCharacter = 0x25CF;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }

// Upper-cases the edit's text and keeps 0-9 and A-F, with the caret at the end.
void KeepHexUpper(QLineEdit* edit) {
    // `textEdited` fires only for user edits, not for `setText`, so the `setText` inside the
    // handler does not run the filter again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString filtered = QString::fromStdString(FilterHexUpper(text.toStdString()));
        // When nothing was removed, the text and the caret are left where the user put them; the
        // caret moves to the end only after a rewrite.
        if (filtered == text) return;
        edit->setText(filtered);
        edit->setCursorPosition(static_cast<int>(filtered.size()));
    });
}

}  // namespace

CFlashSettingDlg::CFlashSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CFlashSettingDlg(sheet, false, parent) {}

CFlashSettingDlg::CFlashSettingDlg(CFlashSettingsSheet& sheet, bool iap, QWidget* parent)
    : CMcuSettingDlg(sheet.facts.langId, parent), sheet_(sheet) {
    const CFlashChipPage& p = sheet.chipPage;
    const uint16_t lang = sheet.facts.langId;

    list_ = Add(1140, new QTableWidget(0, 3, this));
    list_->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("OPTION_ITEM"), QStringLiteral("OPTION_VALUE")});
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, kListBackground);
    list_->setPalette(palette);
    list_->viewport()->installEventFilter(this);
    // Sized to every record so indices match `p.records`; only records listed by `RowRecords` get
    // a box, and `Collect` skips the null entries.
    boxes_.assign(p.records.size(), nullptr);
    for (size_t n : p.RowRecords()) {
        const FlashOptionRecord& record = p.records[n];
        const int row = list_->rowCount();
        list_->insertRow(row);
        // Record numbers are shown counting from 1.
        auto* number = new QTableWidgetItem(QString::number(record.number + 1));
        number->setTextAlignment(Qt::AlignCenter);
        list_->setItem(row, 0, number);
        auto* name = new QTableWidgetItem(Q(record.name));
        name->setTextAlignment(Qt::AlignCenter);
        name->setToolTip(Q(record.name));
        list_->setItem(row, 1, name);
        // A cell widget moves with its row and is hidden with it when the list scrolls.
        auto* box = new QComboBox(list_);
        box->setObjectName(QString::number(kOptionBoxId + record.number));
        for (const FlashOptionItem& item : p.offered[n]) box->addItem(Q(item.name));
        // If the stored choice is not among the offered names, `findText` gives -1 and the box has
        // no current item, so `Collect` writes back an empty text.
        box->setCurrentIndex(box->findText(Q(p.choices[n])));
        list_->setCellWidget(row, 2, box);
        boxes_[n] = box;
    }

    auto* passwords = new QWidget(this);
    auto* grid = new QGridLayout(passwords);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Q({"Old Password:", "原密码："}, lang), passwords), 0, 0);
    oldPassword_ = Add(1170, new QLineEdit(passwords));
    grid->addWidget(oldPassword_, 0, 1);
    grid->addWidget(new QLabel(Q({"New Password:", "新密码："}, lang), passwords), 0, 2);
    newPassword_ = Add(1077, new QLineEdit(passwords));
    grid->addWidget(newPassword_, 0, 3);
    display_ = Add(1238, new QCheckBox(Q({"Password display", "密码显示"}, lang), passwords));
    grid->addWidget(display_, 1, 0, 1, 2);
    grid->addWidget(Add(1239, new QLabel(Q(p.rangeText), passwords)), 1, 2, 1, 2);
    const QString mask =
        QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(kMaskCharacter);
    for (auto [edit, text] :
         {std::pair{oldPassword_, &p.oldPassword}, std::pair{newPassword_, &p.newPassword}}) {
        // Each password byte is typed as two hex digits, so a 4-byte password place allows 8
        // characters.
        edit->setMaxLength(2 * p.passwordPlace.size);
        edit->setStyleSheet(mask);
        edit->setText(Q(*text));
        KeepHexUpper(edit);
    }
    // Only the non-IAP page makes the display box follow `passwordsEnabled`.
    if (!iap) display_->setEnabled(p.passwordsEnabled);
    display_->setChecked(p.passwordShown);
    connect(display_, &QCheckBox::toggled, this, [this](bool) { ApplyMask(); });
    // The box was checked before the connection existed, so the initial echo mode has to be set by
    // this explicit call.
    ApplyMask();

    auto* group = Add(1167, new QGroupBox(QStringLiteral("IAP/ICP"), this));
    tabs_ = Add(1181, new QTabWidget(group));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(tabs_);
    for (size_t t = 0; t < p.tabs.size(); ++t) {
        const FlashProtectionTab& tab = p.tabs[t];
        auto* page = new CPageChildDlg(lang, tabs_);
        const uint32_t rows = static_cast<uint32_t>(tab.rows.size());
        // The area size is rows × units per row × unit bytes: 4 rows of 8 two-byte units gives 64
        // bytes.
        page->ShowArea(rows * static_cast<uint32_t>(tab.unitsPerRow) * tab.unitBytes, tab.unitBytes,
                       tab.unitsPerRow, p.tabRows[t]);
        tabs_->addTab(page, Q(tab.label));
        pages_.push_back(page);
    }
    // The last tab is selected whenever there is at least one.
    if (tabs_->count() > 0) tabs_->setCurrentIndex(tabs_->count() - 1);
    group->setVisible(p.tabsVisible);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 3);
    layout->addWidget(passwords);
    layout->addWidget(group, 2);
    // Runs last because it touches the list, the tabs and both edits, all of which exist only by
    // now.
    ApplyEnable();
}

QComboBox* CFlashSettingDlg::OptionBox(int recordNumber) const {
    // Returns null for a record that has no drop-down.
    return list_->findChild<QComboBox*>(QString::number(kOptionBoxId + recordNumber));
}

std::vector<int> CFlashSettingDlg::ColumnWidths(int width) const {
    // A 1:3:6 split with integer division: a width of 405 gives 40, 121 and 243.
    return {width / 10, width * 3 / 10, width * 6 / 10};
}

bool CFlashSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is watched rather than the list, so the widths exclude the frame and a vertical
    // scroll bar.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        const std::vector<int> widths = ColumnWidths(list_->viewport()->width());
        for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
            list_->setColumnWidth(c, widths[c]);
        }
    }
    // The event is always passed on, so the resize itself still takes place.
    return CMcuSettingDlg::eventFilter(watched, event);
}

// The display box is left alone here; only the constructor sets its enabled state.
void CFlashSettingDlg::ApplyEnable() {
    const CFlashChipPage& p = sheet_.chipPage;
    list_->setEnabled(p.optionsEnabled);
    tabs_->setEnabled(p.optionsEnabled);
    oldPassword_->setEnabled(p.passwordsEnabled);
    newPassword_->setEnabled(p.passwordsEnabled);
}

void CFlashSettingDlg::ApplyMask() {
    const auto mode = display_->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    oldPassword_->setEchoMode(mode);
    newPassword_->setEchoMode(mode);
}

void CFlashSettingDlg::Collect() {
    CFlashChipPage& p = sheet_.chipPage;
    for (size_t n = 0; n < boxes_.size(); ++n) {
        if (boxes_[n] != nullptr) p.choices[n] = boxes_[n]->currentText().toStdString();
    }
    p.oldPassword = oldPassword_->text().toStdString();
    p.newPassword = newPassword_->text().toStdString();
    p.passwordShown = display_->isChecked();
    for (size_t t = 0; t < pages_.size(); ++t) {
        const std::vector<uint8_t> states = pages_[t]->States();
        // The first entry of `States()` is dropped, so `States()` must hold at least one entry and
        // `tabRows[t]` receives one entry fewer.
        p.tabRows[t].assign(states.begin() + 1, states.end());
    }
}

CFlashIapSettingDlg::CFlashIapSettingDlg(CFlashSettingsSheet& sheet, QWidget* parent)
    : CFlashSettingDlg(sheet, true, parent) {}

// Fixed pixel widths, whatever the viewport width.
std::vector<int> CFlashIapSettingDlg::ColumnWidths(int) const { return {30, 200, 200}; }

}  // namespace qk
