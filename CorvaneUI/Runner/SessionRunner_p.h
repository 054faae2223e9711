#pragma once

// What only the runner's own files share.

#include "CorvaneUI/Runner/SessionRunner.h"

#include <QHash>
#include <QString>

namespace corvane {

// What a started runner holds of its tasks. Going, it ends the streams the followers read and cancels
// the survey loop's sleep, so that each task wakes and ends. Here rather than beside `start`: the runner's
// constructor, in a file of its own, destroys it should a later member's initialiser throw.
struct SessionRunner::Watchers {
    std::shared_ptr<EventHub::Stream> events;
    std::unique_ptr<Channel<RemoteHostingEvent>> remote;
    CancellationSource stopped;

    ~Watchers() {
        stopped.cancel();
        if (events) events->end();
    }
};

} // namespace corvane

namespace corvane::runner {

// Every instance installed with a known version, with that version.
inline QHash<ProviderInstance, QString>
installedVersions(const QHash<ProviderInstance, ProviderAvailability>& availability) {
    QHash<ProviderInstance, QString> versions;
    for (auto it = availability.cbegin(); it != availability.cend(); ++it)
        if (it->isInstalled() && it->version()) versions.insert(it.key(), *it->version());
    return versions;
}

// The hosts the application owns and can restart or report on: its tmux here and elsewhere, a direct
// session on another computer, a pseudo-terminal of its own.
inline bool isOwnHost(const ExecutionHost& host) {
    return host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>() ||
           host.is<ExecutionHost::RemoteDirect>() || host.is<ExecutionHost::InProcess>();
}

} // namespace corvane::runner
