/*
 * Shows the chip catalogue as a modal three-level tree of families, series and models, and returns
 * the chosen model name. The constructor builds the whole tree up front from its own copy of the
 * chip list and preselects the model it was given. OnSelectionChanged copies the current item's
 * text into the read-only edit. A double click and the OK button both go through the overridden
 * accept. accept closes only on an item without children and stores its text in result_ first.
 */
#include "app/ui/mcu_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/strings.h"

namespace qk {
namespace {
constexpr TextPair kCaption{"Select the chip model", "芯片型号选择"};
constexpr TextPair kOk{"OK", "确定"};
constexpr TextPair kCancel{"Cancel", "取消"};
}  // namespace

CMcuDlg::CMcuDlg(const std::string& currentModel, CChipList chipList, uint16_t langId,
                 QWidget* parent)
    : QDialog(parent), chipList_(std::move(chipList)), langId_(langId) {
    setWindowTitle(QString::fromUtf8(Pick(kCaption, langId)));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("1150"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    QFont treeFont;
    // Qt takes the first installed family in this list, so Chinese model names still render where
    // the first fonts are missing.
    treeFont.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("Noto Sans CJK SC")});
    treeFont.setPointSize(9);
    tree_->setFont(treeFont);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1076"));
    // The edit only mirrors the selection; accept reads the tree item, never this text.
    edit_->setReadOnly(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(QString::fromUtf8(Pick(kOk, langId)), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8(Pick(kCancel, langId)), QDialogButtonBox::RejectRole);
    // OK goes to the overridden accept, so it passes the same leaf check as a double click.
    connect(buttons, &QDialogButtonBox::accepted, this, &CMcuDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMcuDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    resize(320, 420);

    QTreeWidgetItem* current = nullptr;
    for (const CChipFamily& family : chipList_.families()) {
        // A family without series gets no node at all.
        if (family.series.empty()) continue;
        auto* familyItem = new QTreeWidgetItem(tree_, {QString::fromStdString(family.name)});
        for (const CChipSeries& series : family.series) {
            auto* seriesItem =
                new QTreeWidgetItem(familyItem, {QString::fromStdString(series.name)});
            for (const std::string& model : series.models) {
                auto* modelItem = new QTreeWidgetItem(seriesItem, {QString::fromStdString(model)});
                // Only the first matching item is kept, so a model listed under two series is
                // preselected where it first appears.
                if (current == nullptr && model == currentModel) current = modelItem;
            }
        }
    }
    // A model that is not in the list leaves the tree without a current item.
    if (current != nullptr) {
        tree_->setCurrentItem(current);
        tree_->scrollToItem(current);
    }
    // The edit shows the model even when the tree has no match for it.
    if (!currentModel.empty()) edit_->setText(QString::fromStdString(currentModel));

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CMcuDlg::OnSelectionChanged);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &CMcuDlg::OnDoubleClicked);
}

void CMcuDlg::OnSelectionChanged() {
    QTreeWidgetItem* item = tree_->currentItem();
    // currentItem can be null once the selection is cleared.
    if (item != nullptr) edit_->setText(item->text(0));
}

void CMcuDlg::OnDoubleClicked(QTreeWidgetItem*) { accept(); }

void CMcuDlg::accept() {
    QTreeWidgetItem* item = tree_->currentItem();
    // With no current item, OK does nothing and the dialog stays open.
    if (item == nullptr) return;
    // Families and series have children; only models are accepted.
    if (item->childCount() > 0) {
        QMessageBox::information(this, windowTitle(),
                                 QString::fromUtf8(GetString(str::kSelectSpecificChip, langId_)));
        return;
    }
    // result_ is set before QDialog::accept, so the caller of exec can read Result as soon as exec
    // returns Accepted.
    result_ = item->text(0).toStdString();
    QDialog::accept();
}

}  // namespace qk
