/*
 * Hands the quiet rules to Qt's logging filter, replacing rules set earlier by setFilterRules.
 */
#include "Corvane/Scenes/LogRules.h"

#include <QLoggingCategory>

namespace corvane::LogRules {

void applyDefault() {
    QLoggingCategory::setFilterRules(QString::fromLatin1(quiet));
}

} // namespace corvane::LogRules
