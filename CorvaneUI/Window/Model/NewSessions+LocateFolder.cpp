/*
 * Points a session at a folder chosen by hand: for this computer the chooser's answer goes
 * straight to relocate(), while another computer's session is only recorded in `m_locatingFolder`,
 * whose change signal announces it.
 */
#include "CorvaneUI/Window/Model/NewSessions.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneUI/NewSession/FolderChooser.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"

namespace corvane {

void NewSessions::relocate(const SessionSummary& summary, std::optional<QString> folder) {
    m_services.edits.edit(summary.key(), [folder](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame,
        // so `folder` is read before the wait.
        auto setting = store.setProjectOverride(folder, std::move(key));
        co_await std::move(setting);
    });
}

void NewSessions::locateFolder(const SessionSummary& summary) {
    if (summary.machine()) {
        m_locatingFolder = summary;
        return;
    }
    const std::optional<QString> chosen = folderChooser
                                              ? folderChooser(QStringLiteral("Locate Folder"), false)
                                              : corvane::chooseFolder(QStringLiteral("Locate Folder"), false);
    // A cancelled chooser must not reach relocate(), where no folder means clearing the override.
    if (chosen) relocate(summary, chosen);
}

} // namespace corvane
