/*
 * Shows a CRegionRows model as a three-column checked table and keeps the table and model in step.
 * CRegionList fills its table from the rows handed to SetRows. When a box in column 0 is toggled,
 * it passes the change to the model and copies back every state whose index the model's SetChecked
 * reports. CPageDlg wraps one list built from its prompt, with OK, Cancel and an optional keep-old
 * box. CPageChildDlg embeds a list in a page and refills it through ShowArea or ShowEeprom. States
 * is read from the model, not from the table.
 */
#include "burner/ui/page_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "burner/burner_texts.h"

namespace qk {
namespace {
constexpr TextPair kPage{"Page", "页号"};
constexpr TextPair kAddress{"Address", "地址"};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};
// Red comes from the low byte and blue from the third byte: 0xFFF8F8 gives red 0xF8, green 0xF8,
// blue 0xFF.
constexpr uint32_t kChildBackground = 0xFFF8F8;  // 0x00BBGGRR
}  // namespace

CRegionList::CRegionList(uint16_t langId, int firstColumnWidth, QWidget* parent) : QWidget(parent) {
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("1139"));
    // Column 0's header is blank; that column holds each row's check box and number.
    table_->setHorizontalHeaderLabels({QString(), QString::fromUtf8(Pick(kPage, langId)),
                                       QString::fromUtf8(Pick(kAddress, langId))});
    table_->verticalHeader()->hide();
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells cannot be edited, so toggling the checkable items in column 0 is the only change a
    // user can make.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setColumnWidth(0, firstColumnWidth);
    table_->setColumnWidth(1, 100);
    table_->setColumnWidth(2, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // itemChanged also fires for programmatic setItem and setCheckState; filling_ keeps those
    // calls from re-running the check rule.
    connect(table_, &QTableWidget::itemChanged, this, &CRegionList::OnItemChanged);
}

void CRegionList::SetRows(CRegionRows rows) {
    // filling_ is raised because every setItem below emits itemChanged. The model is replaced
    // whole, so earlier check states are discarded.
    filling_ = true;
    rows_ = std::move(rows);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Row i shows its number, checked as the model says and with the address as tooltip,
        // followed by the pages text in column 1 and the address in column 2.
        const CRegionRow& row = rows_.rows()[i];
        const int r = static_cast<int>(i);
        auto* number = new QTableWidgetItem(QString::fromStdString(row.number));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        number->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        number->setTextAlignment(Qt::AlignCenter);
        number->setToolTip(QString::fromStdString(row.address));
        table_->setItem(r, 0, number);
        for (int column = 1; column < 3; ++column) {
            auto* item =
                new QTableWidgetItem(QString::fromStdString(column == 1 ? row.pages : row.address));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(r, column, item);
        }
    }
    filling_ = false;
}

// With filling_ down, the resulting itemChanged runs OnItemChanged just as a click would. A row
// with no item, for example one out of range, is ignored.
void CRegionList::SetChecked(int row, bool checked) {
    QTableWidgetItem* item = table_->item(row, 0);
    if (item != nullptr) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CRegionList::OnItemChanged(QTableWidgetItem* item) {
    // Changes made by the rule itself, and while the list is filled, do not run it again.
    if (filling_ || item->column() != 0) return;
    const size_t row = static_cast<size_t>(item->row());
    const bool checked = item->checkState() == Qt::Checked;
    // The model is the reference: when it already holds this state, as for the echoes of a
    // re-sync, nothing runs.
    if (rows_.checked(row) == checked) return;
    // filling_ is raised while boxes are re-synced so each setCheckState below returns early here.
    // Every index SetChecked returns is then set from the model's state.
    filling_ = true;
    for (size_t changed : rows_.SetChecked(row, checked)) {
        QTableWidgetItem* box = table_->item(static_cast<int>(changed), 0);
        if (box != nullptr)
            box->setCheckState(rows_.checked(changed) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

CPageDlg::CPageDlg(const RegionPrompt& prompt, uint16_t langId, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(prompt.caption));
    list_ = new CRegionList(langId, 50, this);
    // ForChooser builds the rows from the prompt's size, units per region and opening states.
    list_->SetRows(CRegionRows::ForChooser(prompt.sizeBytes, prompt.unitsPerRegion, prompt.rows));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8(Pick(kOk, langId)), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(QString::fromUtf8(Pick(kCancel, langId)), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    // The keep-old box exists only when the prompt gives it a caption; without it, KeepOld returns
    // false.
    if (!prompt.keepOldCaption.empty()) {
        keepOld_ = new QCheckBox(QString::fromStdString(prompt.keepOldCaption), this);
        keepOld_->setObjectName(QStringLiteral("keepOld"));
        keepOld_->setChecked(prompt.keepOld);
        layout->addWidget(keepOld_);
    }
    layout->addWidget(buttons);
    resize(400, 420);
}

bool CPageDlg::KeepOld() const { return keepOld_ != nullptr && keepOld_->isChecked(); }

CPageChildDlg::CPageChildDlg(uint16_t langId, QWidget* parent) : QWidget(parent) {
    // autoFillBackground is needed for the Window colour set below to be painted behind the list.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kChildBackground & 0xFF, (kChildBackground >> 8) & 0xFF,
                                          (kChildBackground >> 16) & 0xFF));
    setPalette(pal);
    // The first column is 70 wide, against the chooser's 50.
    list_ = new CRegionList(langId, 70, this);
    QFont font;
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSize(9);
    list_->Table()->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
}

// Each call replaces every row and its state with the rows ForPage builds from the arguments.
void CPageChildDlg::ShowArea(uint32_t sizeBytes, uint32_t unit, int per,
                             const std::vector<uint8_t>& flags) {
    list_->SetRows(CRegionRows::ForPage(sizeBytes, unit, per, flags));
}

// Like ShowArea, this replaces the whole list, here with the rows ForEeprom builds from the flags.
void CPageChildDlg::ShowEeprom(const std::vector<uint8_t>& flags) {
    list_->SetRows(CRegionRows::ForEeprom(flags));
}

}  // namespace qk
