/*
 * Gathers the words of one window into a single list and filters that list at the end.
 * foreignWords walks the widgets and hands actions, item models and the accessibility tree to
 * three helpers, which append to the list; the painted text is added last. The same text may
 * arrive by several of these routes, so repeats are dropped among the matches. isForeign alone
 * decides what counts, from nothing but the string it is given.
 */
#include "Walks/support/ForeignWords.h"

#include "Walks/support/PaintedText.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

namespace corvane::test {

namespace {

// The most rows or accessible elements read of one window: enough for every list the walks
// fill, bounded for one that holds many thousands.
constexpr int mostRead = 20000;

// Goes down into submenus. The set of seen actions is shared by the whole window, since one action
// can sit in a menu and on several widgets at once; it also ends the recursion should menus lead
// back to each other.
void actionTexts(QAction* action, QStringList& texts, QSet<QAction*>& seen) {
    if (!action || seen.contains(action)) return;
    seen.insert(action);
    texts << action->text() << action->iconText() << action->toolTip() << action->statusTip()
          << action->whatsThis() << action->shortcut().toString(QKeySequence::NativeText);
    if (QMenu* menu = action->menu()) {
        texts << menu->title() << menu->toolTip();
        for (QAction* inner : menu->actions())
            actionTexts(inner, texts, seen);
    }
}

// The count runs on through the nested calls and goes up by cells, not rows: 100 rows of 3 columns
// use 300 of the 20000.
void modelTexts(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& texts, int& read) {
    static const int roles[] = {Qt::DisplayRole,   Qt::ToolTipRole,        Qt::StatusTipRole,
                                Qt::WhatsThisRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole};
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    for (int row = 0; row < rows && read < mostRead; ++row) {
        for (int column = 0; column < columns && read < mostRead; ++column, ++read) {
            const QModelIndex index = model->index(row, column, parent);
            for (const int role : roles) {
                const QVariant value = model->data(index, role);
                if (value.typeId() == QMetaType::QString) texts << value.toString();
            }
            // Children are looked for under column 0, where Qt's models by custom keep them. A
            // branch with rows still to fetch is passed over.
            if (column == 0 && !model->canFetchMore(index) && model->hasChildren(index))
                modelTexts(model, index, texts, read);
        }
    }
}

void accessibleTexts(QAccessibleInterface* element, QStringList& texts, int& read) {
    // A parent may hand out a null or dead child; either ends this branch and leaves its siblings
    // to be read.
    if (!element || !element->isValid() || read >= mostRead) return;
    ++read;
    for (const QAccessible::Text kind :
         {QAccessible::Name, QAccessible::Description, QAccessible::Help, QAccessible::Value})
        texts << element->text(kind);
    const int count = element->childCount();
    for (int at = 0; at < count && read < mostRead; ++at)
        accessibleTexts(element->child(at), texts, read);
}

} // namespace

bool isForeign(const QString& text) {
    // Keys by their Mac names; "Option" but not "Options", "Command" only as a key.
    static const QRegularExpression keys(
        QStringLiteral("\u2318|\u2325|\\bOption\\b(?!s)|\\bCommand\\b(?=[ -]?(key|click|\\d|\\+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Written as names: "Cmd", the Finder, this Mac.
    static const QRegularExpression names(QStringLiteral("\\bCmd\\b|\\bFinder\\b|\\bthis Mac\\b"));
    // "Command-click" and "Command+K" match, "Command palette" does not. The key names ignore case
    // and the other names do not, so a lower-case "finder" passes.
    return text.contains(keys) || text.contains(names);
}

QStringList foreignWords(QWidget* top) {
    QStringList texts;
    QList<QWidget*> widgets{top};
    widgets += top->findChildren<QWidget*>();
    QSet<QAction*> seenActions;
    for (QWidget* widget : std::as_const(widgets)) {
        for (QAction* action : widget->actions())
            actionTexts(action, texts, seenActions);
        if (auto* menu = qobject_cast<QMenu*>(widget)) actionTexts(menu->menuAction(), texts, seenActions);
        // Comes after the actions, so those of hidden widgets are still read. A widget counts as
        // shown if it would be once `top` is, so a window that is not on screen can be read too.
        if (!widget->isVisibleTo(top) && widget != top) continue;
        texts << widget->toolTip() << widget->statusTip() << widget->whatsThis() << widget->accessibleName()
              << widget->accessibleDescription() << widget->windowTitle();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts << field->text() << field->placeholderText();
        if (const auto* box = qobject_cast<const QComboBox*>(widget))
            for (int at = 0; at < box->count(); ++at)
                texts << box->itemText(at);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
            // Each view starts its own count, so one long list does not use up the allowance of
            // the next.
            int read = 0;
            modelTexts(view->model(), view->rootIndex(), texts, read);
        }
    }
    int read = 0;
    accessibleTexts(QAccessible::queryAccessibleInterface(top), texts, read);
    texts += paintedTexts(top);

    QStringList found;
    for (const QString& text : std::as_const(texts))
        if (isForeign(text) && !found.contains(text)) found << text;
    return found;
}

} // namespace corvane::test
