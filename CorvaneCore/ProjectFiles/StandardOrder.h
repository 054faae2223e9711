#pragma once

#include <QCollatorSortKey>
#include <QString>

namespace corvane::StandardOrder {

// The order of names in the program's lists: numbers by value, letter case ignored, the locale's
// collation. Negative, zero or positive like `QString::compare`. Any thread (one collator per thread).
int compare(const QString& a, const QString& b);
// Ascending in that order, equal names by their code units.
bool less(const QString& a, const QString& b);
// The name's key in that order, for sorting many names: keys compare as `compare` does.
QCollatorSortKey sortKey(const QString& name);

// Keys of one thread's batch of names, as `sortKey` makes them, with the locale looked up once for the
// batch rather than once for each name. Used on the thread that made it.
class SortKeys {
public:
    SortKeys();
    QCollatorSortKey of(const QString& name) const;

private:
    const QCollator* m_collator;
};

// `compare` for one thread's batch of comparisons, as a sort makes them, with the locale looked up once for
// the batch rather than once for each pair. Used on the thread that made it.
class Ordering {
public:
    Ordering();
    int compare(const QString& a, const QString& b) const;

private:
    const QCollator* m_collator;
};

} // namespace corvane::StandardOrder
