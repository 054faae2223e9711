/*
 * Loads one stored flag at construction and writes it back the first time the explanation is
 * reported; each later report returns early and leaves property and defaults alone.
 */
#include "CorvaneUI/AppServices/FirstStop.h"

namespace corvane {

namespace {
const QString firstStopKey = QStringLiteral("Onboarding.FirstStopExplained");
} // namespace

FirstStop::FirstStop(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults) {
    m_hasExplained.setValue(defaults ? defaults->boolValue(firstStopKey, false) : true);
}

void FirstStop::explained() {
    if (m_hasExplained.value()) return;
    m_hasExplained = true;
    if (m_defaults) m_defaults->setValue(firstStopKey, true);
}

} // namespace corvane
