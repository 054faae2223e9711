#include "CorvaneUI/Workspace/WorkspaceLinks.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/AppModel.h"

#include <QPointer>

namespace corvane {

QString WorkspaceLinks::connectionDropped(const std::optional<QString>& machineName) {
    const QString name = machineName.value_or(QStringLiteral("its computer"));
    return QStringLiteral("The connection to ") + name +
           QStringLiteral(" dropped. The agent may go on running there until ") + name +
           QStringLiteral(" notices, which can take a while.");
}

WorkspaceLinks WorkspaceLinks::standIns(AppModel& app) {
    QPointer<AppModel> window(&app);
    return {
        .remoteOverlay = [](const SessionSummary&,
                            std::optional<Date>) { return std::optional<RemoteOverlay>(); },
        .connectMachine = [](const SessionSummary&) {},
        .findTarget = [window] { return window ? window->find().session() : std::optional<SessionKey>(); },
        .linkOpener = [](const SessionKey&) { return std::function<bool(const QString&)>(); },
        .dropRefusal = [](const SessionKey&) { return std::function<void()>(); },
        .terminalMachine = [](const SessionKey& key) { return key.machine(); },
        .connectionDroppedSentence =
            [window](const SessionSummary& summary) {
                std::optional<QString> name;
                if (window)
                    if (const std::optional<MachineBadge> badge = window->machineBadge(summary))
                        name = badge->name;
                return connectionDropped(name);
            },
    };
}

} // namespace corvane
