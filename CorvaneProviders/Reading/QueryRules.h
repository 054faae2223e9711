#pragma once

#include <QHash>
#include <QString>

namespace corvane::QueryRules {

// The prompt with each "[Pasted text #N…]" placeholder whose number has a text in `pastes`
// replaced by that text; other placeholders stay as written. Inserted texts are not expanded again.
QString expandingPastes(const QString& text, const QHash<qint64, QString>& pastes);

} // namespace corvane::QueryRules
