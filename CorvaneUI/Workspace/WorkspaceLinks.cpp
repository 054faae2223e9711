#include "CorvaneUI/Workspace/WorkspaceLinks.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/AppModel.h"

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
                return window ? window->remoteOverlay(summary, at) : std::optional<RemoteOverlay>();
            },
        .connectMachine =
            [window](const SessionSummary& summary) {
                if (window) window->connectMachine(summary);
            },
        .findTarget = [window] { return window ? window->find().session() : std::optional<SessionKey>(); },
        .linkOpener = [](const SessionKey&) { return std::function<bool(const QString&)>(); },
        .dropRefusal = [](const SessionKey&) { return std::function<void()>(); },
        .terminalMachine = [](const SessionKey& key) { return key.machine(); },
        .connectionDroppedSentence =
            [window](const SessionSummary& summary) {
                return window ? window->connectionDroppedSentence(summary) : connectionDropped(std::nullopt);
            },
    };
}

} // namespace corvane
