// What the change list offers assistive technologies: each line one element, a row spoken as its change
// and offering the model's actions on it.
#include "CorvaneUI/Changes/ChangesList.h"

#include "CorvaneUI/Look/AccessibleChildren.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

namespace corvane {

namespace {

using Entry = ChangesListModel::Entry;

// Opening has no name here, since a row's press action stands for it; actionNames() leaves it out,
// so the empty string is never offered.
QString actionName(ChangesModel::RowAction action) {
    switch (action) {
    case ChangesModel::RowAction::stage:
        return QStringLiteral("Stage");
    case ChangesModel::RowAction::unstage:
        return QStringLiteral("Unstage");
    case ChangesModel::RowAction::discard:
        return QStringLiteral("Discard Changes\u2026");
    case ChangesModel::RowAction::open:
        break;
    }
    return QString();
}

// One line of the list; it holds its line's place until the list's lines are made again.
class ChangesLineAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChangesLineAccessible(ChangesList* list, int index)
        : m_list(list)
        , m_index(index) {}

    // An element can be asked after the list is gone or has become shorter. The other methods
    // check this before they look up an entry, which would otherwise read past the end.
    bool isValid() const override { return m_list && m_index < m_list->lines().rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    // The name is the text the list model gives for Qt::AccessibleTextRole. Only a header has a
    // value, its folded state; for anything else the answer is empty.
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const Entry& line = m_list->lines().entry(m_index);
        if (kind == QAccessible::Name)
            return m_list->lines().data(m_list->lines().index(m_index), Qt::AccessibleTextRole).toString();
        if (kind == QAccessible::Value && line.kind == Entry::Kind::header && m_list->changes())
            return m_list->changes()->foldedGroups().contains(m_list->lines().section(line).group)
                       ? QStringLiteral("Folded")
                       : QStringLiteral("Open");
        return {};
    }

    // Accessibility wants screen coordinates, while visualRect() answers in those of the viewport,
    // so the corner is mapped and the size kept.
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect box = m_list->visualRect(m_list->lines().index(m_index));
        return QRect(m_list->viewport()->mapToGlobal(box.topLeft()), box.size());
    }

    // Rows and headers can be pressed and are buttons; the "and %1 more" line does nothing and is
    // static text.
    QAccessible::Role role() const override {
        if (!isValid() || m_list->lines().entry(m_index).kind == Entry::Kind::more)
            return QAccessible::StaticText;
        return QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State held;
        if (!isValid()) {
            held.invalid = true;
            return held;
        }
        const Entry& line = m_list->lines().entry(m_index);
        if (line.kind == Entry::Kind::row && m_list->changes()) {
            held.selectable = true;
            // The selection is the model's, since the view's own selection is switched off.
            held.selected = m_list->changes()->selection() == m_list->lines().row(line).id();
        }
        return held;
    }

    // Without this cast Qt would not find the action interface, and the line would offer no
    // actions.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Press comes first for headers and rows. A row adds what the model offers for it at this
    // moment, so a row that can be staged and discarded gives press, "Stage" and "Discard
    // Changes…".
    QStringList actionNames() const override {
        if (!isValid() || !m_list->changes()) return {};
        const Entry& line = m_list->lines().entry(m_index);
        if (line.kind == Entry::Kind::more) return {};
        QStringList names{pressAction()};
        if (line.kind == Entry::Kind::row)
            for (ChangesModel::RowAction action : m_list->changes()->actions(m_list->lines().row(line)))
                if (action != ChangesModel::RowAction::open) names.append(actionName(action));
        return names;
    }

    // The name is checked against the current actionNames(), so an action that was offered earlier
    // but no longer applies is ignored. A header needs no further test of the name, as press is
    // all it offers.
    void doAction(const QString& name) override {
        if (!isValid() || !m_list->changes() || !actionNames().contains(name)) return;
        ChangesModel& model = *m_list->changes();
        const Entry& line = m_list->lines().entry(m_index);
        if (line.kind == Entry::Kind::header) return model.toggleGroup(m_list->lines().section(line).group);
        // A copy, because the model's action can lead to a rebuild that replaces the rows.
        const ChangesModel::Row row = m_list->lines().row(line);
        if (name == pressAction()) return model.click(row, false);
        if (name == actionName(ChangesModel::RowAction::stage)) return model.stage({row});
        if (name == actionName(ChangesModel::RowAction::unstage)) return model.unstage({row});
        if (name == actionName(ChangesModel::RowAction::discard)) return model.askToDiscard({row});
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ChangesList> m_list;
    int m_index;
};

// The list as a parent of line elements, with child i standing for line i of ChangesListModel.
// Headers, rows and the closing "more" line count alike, so indexes here and in the view agree.
class ChangesListAccessible final : public QAccessibleWidget {
public:
    explicit ChangesListAccessible(ChangesList* list)
        : QAccessibleWidget(list, QAccessible::List, ChangesPresentation::spokenList)
        , m_list(list) {
        QObject::connect(&list->lines(), &QAbstractItemModel::modelReset, list, [this] { forget(); });
    }
    ~ChangesListAccessible() override { forget(); }

    int childCount() const override { return m_list ? m_list->lines().rowCount() : 0; }

    // Line elements are made on request through the lambda, and an index outside the list gives
    // null.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return m_children.at(index, [&] { return new ChangesLineAccessible(m_list, index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override { return m_children.indexOf(child); }

    // The point comes in screen coordinates; one below the last line hits no index and gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!m_list) return nullptr;
        const QModelIndex index = m_list->indexAt(m_list->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    // An element knows its line only by index, and after a rebuild the same index may be another
    // line. That is why the elements are dropped when the model resets.
    void forget() { m_children.clear(); }

    QPointer<ChangesList> m_list;
    AccessibleChildren m_children;
};

// Qt asks installed factories about objects of other classes too; null lets it go on to the next
// one.
QAccessibleInterface* changesListAccessible(const QString&, QObject* object) {
    if (auto* list = qobject_cast<ChangesList*>(object)) return new ChangesListAccessible(list);
    return nullptr;
}

} // namespace

// Called from each list's constructor; the static local makes the installation happen once per
// process, however many lists are made.
void ChangesList::offerAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(changesListAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace corvane
