/*
 * Answers the workspace's questions from parts of the window model. Each closure holds a guarded
 * pointer to the one part it asks, and asks it at the time of the call, so the answers follow the
 * model. Once that part is gone, the closure gives a neutral answer instead.
 */
#include "CorvaneUI/Workspace/WorkspaceLinks.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPointer>

namespace corvane {

QString WorkspaceLinks::connectionDropped(const std::optional<QString>& machineName) {
    return RemoteSessionWording::connectionDropped(machineName);
}

WorkspaceLinks WorkspaceLinks::standIns(const WorkspaceModel& app) {
    // The closures capture these pointers and not `app`, so the result may outlive the struct
    // passed in.
    const QPointer<RemoteSessionCovers> covers(&app.remoteCovers);
    const QPointer<WindowFind> finding(&app.finding);
    const QPointer<WindowFiles> files(&app.windowFiles);
    return {
        .remoteOverlay =
            [covers](const SessionSummary& summary, std::optional<Date> at) {
                return covers ? covers->remoteOverlay(summary, at) : std::optional<RemoteOverlay>();
            },
        .connectMachine =
            [covers](const SessionSummary& summary) {
                if (covers) covers->connectMachine(summary);
            },
        .findTarget = [finding] { return finding ? finding->find().session() : std::optional<SessionKey>(); },
        .linkOpener =
            [files](const SessionKey& key) {
                // Without the part this is an empty function, which throws when called, so it has
                // to be tested before use.
                return files ? files->linkOpener(key) : std::function<bool(const QString&)>();
            },
        .dropRefusal =
            [files](const SessionKey& key) {
                return files ? files->dropRefusal(key) : std::function<void()>();
            },
        .terminalMachine =
            [files](const SessionKey& key) { return files ? files->terminalMachine(key) : key.machine(); },
        .connectionDroppedSentence =
            [covers](const SessionSummary& summary) {
                // With the part gone there is nothing to look the computer's name up in, hence the
                // wording without one.
                return covers ? covers->connectionDroppedSentence(summary) : connectionDropped(std::nullopt);
            },
    };
}

} // namespace corvane
