#pragma once

#include <QAccessible>
#include <QHash>

namespace corvane {

// The accessible elements a widget's accessible interface makes for its parts, by index: made once when first
// asked for, registered with Qt, and removed from it again when let go or when this goes.
class AccessibleChildren {
public:
    AccessibleChildren() = default;
    AccessibleChildren(const AccessibleChildren&) = delete;
    AccessibleChildren& operator=(const AccessibleChildren&) = delete;
    ~AccessibleChildren() { clear(); }

    // The element at the index, made by `make` the first time.
    template <typename Make>
    QAccessibleInterface* at(int index, Make make) const {
        if (const auto found = m_ids.constFind(index); found != m_ids.constEnd())
            return QAccessible::accessibleInterface(*found);
        QAccessibleInterface* made = make();
        m_ids.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // -1 for an element not made here.
    int indexOf(const QAccessibleInterface* child) const {
        for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    void clear() {
        for (QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

private:
    mutable QHash<int, QAccessible::Id> m_ids;
};

} // namespace corvane
