#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include <QCollator>
#include <QLocale>

#include <optional>

namespace corvane::StandardOrder {

namespace {

// The C locale's collator compares code units, ignoring numeric mode and case: such a machine sorts as
// English does. Made again when the default locale changes.
QCollator& collator() {
    thread_local std::optional<QCollator> made;
    thread_local QString madeFor;
    const QLocale locale;
    if (!made || madeFor != locale.name()) {
        made.emplace(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                     : locale);
        made->setNumericMode(true);
        made->setCaseSensitivity(Qt::CaseInsensitive);
        madeFor = locale.name();
    }
    return *made;
}

} // namespace

int compare(const QString& a, const QString& b) {
    return collator().compare(a, b);
}

QCollatorSortKey sortKey(const QString& name) {
    return collator().sortKey(name);
}

SortKeys::SortKeys()
    : m_collator(&collator()) {}

QCollatorSortKey SortKeys::of(const QString& name) const {
    return m_collator->sortKey(name);
}

Ordering::Ordering()
    : m_collator(&collator()) {}

int Ordering::compare(const QString& a, const QString& b) const {
    return m_collator->compare(a, b);
}

bool less(const QString& a, const QString& b) {
    const int order = compare(a, b);
    if (order != 0) return order < 0;
    return a < b;
}

} // namespace corvane::StandardOrder
