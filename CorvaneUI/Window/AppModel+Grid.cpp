#include "CorvaneUI/Window/AppModel.h"

#include <QUndoStack>

namespace corvane {

void AppModel::clearTabSelection() {
    // An empty selection stays as it is, so that nothing redraws.
    if (!m_tabSelection.value().isEmpty()) m_tabSelection = QSet<SessionKey>();
}

} // namespace corvane
