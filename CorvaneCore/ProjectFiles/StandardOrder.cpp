#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include <QCollator>

namespace corvane::StandardOrder {

namespace {

QCollator& collator() {
    thread_local QCollator collator = [] {
        QCollator made;
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

int compare(const QString& a, const QString& b) {
    return collator().compare(a, b);
}

bool less(const QString& a, const QString& b) {
    const int order = compare(a, b);
    if (order != 0) return order < 0;
    return a < b;
}

} // namespace corvane::StandardOrder
