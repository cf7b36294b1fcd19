#pragma once

// The texts a window shows that hold a Chinese character (a Han character, CJK punctuation or a
// full-width form): its title, tab captions, labels, buttons, group titles, combo-box items and
// table headers and cells, hidden controls included. Each entry names the widget's class.

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTableWidget>
#include <QWidget>

namespace qk::test {

inline bool HasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) ||
            (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

inline QStringList ChineseTexts(QWidget* root) {
    QStringList found;
    const auto check = [&found](const QObject* w, const QString& text) {
        if (HasChinese(text))
            found << QString::fromLatin1(w->metaObject()->className()) + ": " + text;
    };
    check(root, root->windowTitle());
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w)) check(w, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) check(w, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) check(w, group->title());
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < box->count(); ++i) check(w, box->itemText(i));
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) check(w, tabs->tabText(i));
        }
        if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (table->horizontalHeaderItem(c))
                    check(w, table->horizontalHeaderItem(c)->text());
                for (int r = 0; r < table->rowCount(); ++r) {
                    if (table->item(r, c)) check(w, table->item(r, c)->text());
                }
            }
        }
    }
    return found;
}

}  // namespace qk::test
