#include "CorvaneUI/Workspace/WorkspaceLinks.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"

#include <QPointer>

namespace corvane {

QString WorkspaceLinks::connectionDropped(const std::optional<QString>& machineName) {
    return RemoteSessionWording::connectionDropped(machineName);
}

WorkspaceLinks WorkspaceLinks::standIns(AppModel& app) {
    QPointer<AppModel> window(&app);
    return {
        .remoteOverlay =
            [window](const SessionSummary& summary, std::optional<Date> at) {
                return window ? window->remoteCovers().remoteOverlay(summary, at)
                              : std::optional<RemoteOverlay>();
            },
        .connectMachine =
            [window](const SessionSummary& summary) {
                if (window) window->remoteCovers().connectMachine(summary);
            },
        .findTarget =
            [window] { return window ? window->finding().find().session() : std::optional<SessionKey>(); },
        .linkOpener =
            [window](const SessionKey& key) {
                return window ? window->windowFiles().linkOpener(key) : std::function<bool(const QString&)>();
            },
        .dropRefusal =
            [window](const SessionKey& key) {
                return window ? window->windowFiles().dropRefusal(key) : std::function<void()>();
            },
        .terminalMachine =
            [window](const SessionKey& key) {
                return window ? window->windowFiles().terminalMachine(key) : key.machine();
            },
        .connectionDroppedSentence =
            [window](const SessionSummary& summary) {
                return window ? window->remoteCovers().connectionDroppedSentence(summary)
                              : connectionDropped(std::nullopt);
            },
    };
}

} // namespace corvane
