/*
 * Gives the combo box a delegate that paints each item as flat text on the palette's base or
 * highlight colour.
 */
#include "burner/ui/custom_combo_box.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace qk {
namespace {

class CItemPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Focused items are painted as selected too, so the item under the keyboard stands out.
        const bool marked = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, marked ? palette.highlight() : palette.base());
        painter->setPen(marked ? palette.color(QPalette::HighlightedText)
                               : palette.color(QPalette::Text));
        // 3 pixels of padding on each side, text vertically centred.
        painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString());
    }
};

}  // namespace

CCustomComboBox::CCustomComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new CItemPainter(this));
}

}  // namespace qk
