/*
 * Points a session at another folder: one with a machine is only noted in m_locatingFolder, while
 * for others a folder is asked for, and cancelling leaves the session as it was.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"

#include "CorvaneUI/NewSession/FolderChooser.h"

namespace corvane {

void AppModel::locateFolder(const SessionSummary& summary) {
    if (summary.machine()) {
        m_locatingFolder = summary;
        return;
    }
    const std::optional<QString> chosen = folderChooser
                                              ? folderChooser(QStringLiteral("Locate Folder"), false)
                                              : corvane::chooseFolder(QStringLiteral("Locate Folder"), false);
    if (chosen) m_edits->relocate(summary, chosen);
}

} // namespace corvane
