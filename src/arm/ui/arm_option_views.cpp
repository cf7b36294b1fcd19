/*
 * Binds the ARM option-page records to Qt widgets. Each view's constructor copies the record into
 * its controls, and Collect writes the controls back. The protection list is the exception: it
 * writes each click into its CArmProtectList straight away and then redraws every row from that
 * list. The named view builds one control per option, choosing the control type from
 * ArmNamedControl. Collect repeats the same switch, so the cast in each case matches the widget
 * built for it. The option-byte dialog wraps a named view and collects it on OK. The sheet then
 * either accepts the values or returns a message, which is shown while the dialog stays open.
 */
#include "arm/ui/arm_option_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "burner/burner_texts.h"

namespace qk {
namespace {

constexpr int kRowHeight = 22;
constexpr int kCheckColumns = 3;
constexpr QColor kListBackground(248, 248, 255);
constexpr TextPair kOptionGroup{"Option bytes", "选项字节"};
constexpr TextPair kProtectionGroup{"Flash sectors protection", "Flash 扇区保护"};
constexpr TextPair kSelectAll{"Select all", "全选"};
constexpr TextPair kUnselectAll{"Unselect all", "全不选"};
constexpr TextPair kOptionCaption{"OPTION BYTES", "OPTION BYTES"};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const TextPair& text, uint16_t langId) { return QString::fromUtf8(Pick(text, langId)); }

// Gives every option list the same look: no row header, whole-row selection, cells that cannot be
// edited and a tinted background.
void StyleList(QTableWidget* table) {
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->horizontalHeader()->setStretchLastSection(true);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, kListBackground);
    table->setPalette(palette);
}

// Cells keep the default item flags, but StyleList's NoEditTriggers stops them from being edited
// in place.
QTableWidgetItem* Cell(const std::string& text) {
    auto* item = new QTableWidgetItem(Q(text));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Protection list.

CArmProtectListView::CArmProtectListView(CArmProtectList& list, uint16_t langId, QWidget* parent)
    : QWidget(parent), list_(list) {
    // Starts with no rows. The row count is set from list.rows below, and row r shows
    // list.rows[r].
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("protection"));
    table_->setHorizontalHeaderLabels({QStringLiteral("PAGE"), QStringLiteral("ADDRESS"),
                                       QStringLiteral("SIZE"), QStringLiteral("PROTECTION")});
    StyleList(table_);
    table_->setColumnWidth(0, 90);
    table_->setColumnWidth(1, 110);
    table_->setColumnWidth(2, 70);
    table_->setRowCount(static_cast<int>(list.rows.size()));
    for (int r = 0; r < table_->rowCount(); ++r) {
        const ArmProtectRow& row = list.rows[static_cast<size_t>(r)];
        auto* page = Cell(row.page);
        // Only the PAGE cell can be checked; it carries no ItemIsEditable flag.
        page->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        table_->setItem(r, 0, page);
        table_->setItem(r, 1, Cell(row.address));
        table_->setItem(r, 2, Cell(row.size));
        // The PROTECTION text starts empty; Fill writes CArmProtectList::Label of each row's state
        // into it.
        table_->setItem(r, 3, Cell(std::string()));
    }
    // The first fill runs before itemChanged is connected, so the initial check states never reach
    // OnChanged.
    Fill();
    connect(table_, &QTableWidget::itemChanged, this, &CArmProtectListView::OnChanged);

    selectAll_ = new QPushButton(Q(kSelectAll, langId), this);
    unselectAll_ = new QPushButton(Q(kUnselectAll, langId), this);
    // Both buttons get the same setup. A structured binding cannot be captured by a lambda before
    // C++20, so checked is copied with an init-capture.
    for (auto [button, checked] : {std::pair{selectAll_, true}, std::pair{unselectAll_, false}}) {
        // With auto-default off, a focused button does not become the dialog's default, so
        // pressing Enter does not select or clear every row.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, checked = checked] {
            list_.SelectAll(checked);
            // Redraws from the list so the table shows the state SelectAll left.
            Fill();
        });
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(selectAll_);
    buttons->addWidget(unselectAll_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
}

// setCheckState and setText both emit itemChanged. filling_ makes OnChanged ignore those signals,
// so a redraw does not write back into the list or redraw again.
void CArmProtectListView::Fill() {
    filling_ = true;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const bool checked = list_.rows[static_cast<size_t>(r)].checked;
        table_->item(r, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        table_->item(r, 3)->setText(Q(CArmProtectList::Label(checked)));
    }
    filling_ = false;
}

void CArmProtectListView::OnChanged(QTableWidgetItem* item) {
    // Writing the label into column 3 also emits itemChanged, so only column 0 counts as a user
    // click.
    if (filling_ || item->column() != 0) return;
    list_.SetRow(static_cast<size_t>(item->row()), item->checkState() == Qt::Checked);
    // Redraws every row, not just the clicked one, from the list after SetRow.
    Fill();
}

// ---------------------------------------------------------------------------------------------
// Named option controls.

CArmNamedOptionView::CArmNamedOptionView(CArmNamedOptionPage& page, uint16_t langId,
                                         QWidget* parent)
    : QWidget(parent), page_(page), controls_(kArmOptionCount, nullptr) {
    // controls_ starts with kArmOptionCount null entries, and each loop pass fills slot i.
    auto* options = new QGroupBox(Q(kOptionGroup, langId), this);
    auto* fields = new QGridLayout;
    auto* checks = new QGridLayout;
    // Fields sit two label/control pairs per grid row: field n goes to row n/2 at columns (n%2)*2
    // and one after. Field 3 lands in row 1 at columns 2 and 3. Check boxes sit kCheckColumns per
    // row, so check 4 lands in row 1, column 1.
    int field = 0;
    int check = 0;
    // Accepts an optional 0x or 0X prefix and at most two hex digits, such as "0xA5" or "A5". The
    // four-character limit set below matches the longest accepted text.
    const auto hexValidator = QRegularExpression(QStringLiteral("(0[xX])?[0-9A-Fa-f]{0,2}"));
    for (size_t i = 0; i < kArmOptionCount; ++i) {
        const QString name = QString::fromLatin1(ArmOptionLabel(i));
        QWidget* control = nullptr;
        switch (ArmNamedControl(i)) {
            case ArmOptionControl::ReadProtection: {
                auto* box = new QComboBox(options);
                for (const std::string& c : CArmNamedOptionPage::ReadProtectionChoices()) {
                    box->addItem(Q(c));
                }
                // The combo index is taken directly from page.readProtection.
                box->setCurrentIndex(page.readProtection);
                fields->addWidget(new QLabel(QStringLiteral("Read Out Protection"), options),
                                  field / 2, (field % 2) * 2);
                fields->addWidget(box, field / 2, (field % 2) * 2 + 1);
                ++field;
                control = box;
                break;
            }
            case ArmOptionControl::Check: {
                auto* box = new QCheckBox(name, options);
                box->setChecked(page.checks[i]);
                checks->addWidget(box, check / kCheckColumns, check % kCheckColumns);
                ++check;
                control = box;
                break;
            }
            case ArmOptionControl::Hex:
            case ArmOptionControl::StoredHex: {
                auto* edit = new QLineEdit(Q(page.texts[i]), options);
                edit->setMaxLength(4);
                edit->setValidator(new QRegularExpressionValidator(hexValidator, edit));
                // Only "Data 0(H)" and "Data 1(H)" are stored; the others are shown.
                edit->setReadOnly(ArmNamedControl(i) == ArmOptionControl::Hex);
                fields->addWidget(new QLabel(name, options), field / 2, (field % 2) * 2);
                fields->addWidget(edit, field / 2, (field % 2) * 2 + 1);
                ++field;
                control = edit;
                break;
            }
        }
        // Object names follow the option index, such as "option7" for i = 7.
        control->setObjectName(QStringLiteral("option%1").arg(i));
        control->setEnabled(page.enabled[i]);
        controls_[i] = control;
    }
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->addLayout(fields);
    optionLayout->addLayout(checks);

    auto* protection = new QGroupBox(Q(kProtectionGroup, langId), this);
    // The list view is created on this widget; adding it to the group's layout below reparents it
    // into the group box.
    protect_ = new CArmProtectListView(page.protect, langId, this);
    auto* protectionLayout = new QVBoxLayout(protection);
    protectionLayout->addWidget(protect_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(options);
    // The protection group takes the stretch, so extra height goes to the sector list.
    layout->addWidget(protection, 1);
}

// Both read-only Hex texts and StoredHex texts are written back into page_.texts. The protection
// list is not read here because it was written at each click.
void CArmNamedOptionView::Collect() {
    for (size_t i = 0; i < kArmOptionCount; ++i) {
        QWidget* control = controls_[i];
        switch (ArmNamedControl(i)) {
            case ArmOptionControl::ReadProtection:
                page_.readProtection = qobject_cast<QComboBox*>(control)->currentIndex();
                break;
            case ArmOptionControl::Check:
                page_.checks[i] = qobject_cast<QCheckBox*>(control)->isChecked();
                break;
            case ArmOptionControl::Hex:
            case ArmOptionControl::StoredHex:
                page_.texts[i] = qobject_cast<QLineEdit*>(control)->text().toStdString();
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Generic option rows.

CArmOptionRowsView::CArmOptionRowsView(std::vector<ArmOptionRow>& rows, QWidget* parent)
    : QWidget(parent), rows_(rows) {
    // Columns are the row number, the option name and a drop-down of that row's items.
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("options"));
    table_->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("OPTION_ITEM"), QStringLiteral("OPTION_VALUE")});
    StyleList(table_);
    table_->setColumnWidth(0, 40);
    table_->setColumnWidth(1, 220);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (size_t n = 0; n < rows.size(); ++n) {
        const int r = static_cast<int>(n);
        // Rows are numbered from 0, following the index into rows.
        table_->setItem(r, 0, Cell(std::to_string(n)));
        auto* name = Cell(rows[n].name);
        // The tooltip shows the full name when the 220-pixel column cuts it short.
        name->setToolTip(Q(rows[n].name));
        table_->setItem(r, 1, name);
        auto* box = new QComboBox(table_);
        for (const ArmOptionItem& item : rows[n].items) box->addItem(Q(item.name));
        box->setCurrentIndex(rows[n].choice);
        box->setEnabled(rows[n].enabled);
        table_->setCellWidget(r, 2, box);
        // boxes_ keeps the same order as rows, which Collect relies on to pair box n with rows[n].
        boxes_.push_back(box);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

void CArmOptionRowsView::Collect() {
    // A box with no items reports currentIndex -1, and that value is stored as the choice.
    for (size_t n = 0; n < rows_.size(); ++n) rows_[n].choice = boxes_[n]->currentIndex();
}

// ---------------------------------------------------------------------------------------------
// The option-byte dialog.

COptionByteDlg::COptionByteDlg(CArmOptionByteSheet& sheet, uint16_t langId, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
    setWindowTitle(Q(kOptionCaption, langId));
    // The view edits sheet.page in place. Protection clicks reach sheet.page.protect at once, so
    // Cancel does not undo them.
    view_ = new CArmNamedOptionView(sheet.page, langId, this);
    auto* buttons = new QDialogButtonBox(this);
    // Auto-default is off so the focused button is not also pressed by Enter.
    buttons->addButton(Q(kOk, langId), QDialogButtonBox::AcceptRole)->setAutoDefault(false);
    buttons->addButton(Q(kCancel, langId), QDialogButtonBox::RejectRole)->setAutoDefault(false);
    // accepted is routed to the overridden accept, so the sheet checks the values before the
    // dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionByteDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionByteDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addWidget(buttons);
    // Replaceable, so callers can route the refusal text somewhere other than a warning box.
    showMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    resize(680, 640);
}

void COptionByteDlg::accept() {
    // Collects first so Accept judges the current edits. A refused OK leaves those collected
    // values in the page, and the next OK collects again.
    view_->Collect();
    std::string message;
    if (!sheet_.Accept(message)) {
        showMessage(Q(message));
        return;
    }
    QDialog::accept();
}

}  // namespace qk
