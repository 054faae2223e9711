/*
 * Passes each call on to an object it does not own; once that object is destroyed its QPointer
 * reads null, and the call does nothing or answers false.
 */
#include "Corvane/Startup/UpdatesForQuit.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/UsageQuestion.h"

namespace corvane {

UpdatesForQuit::UpdatesForQuit(AppUpdates* updates, UsageQuestion* question)
    : m_updates(updates)
    , m_question(question) {}

bool UpdatesForQuit::takeRelaunch(Date now) {
    return m_updates && m_updates->takeRelaunch(now);
}

void UpdatesForQuit::quitting() {
    if (m_updates) m_updates->usage().quitting();
}

void UpdatesForQuit::setHeldForQuit(bool held) {
    if (m_question) m_question->setHeldForQuit(held);
}

} // namespace corvane
