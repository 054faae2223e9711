#pragma once

#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteWatchTables.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneCore/Mirror/WatchChannelScript.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <variant>

namespace corvane::WatchChannel {

// A tick in seconds; a double so that any tick, even one that is not a number, can be asked about.
using Seconds = std::chrono::duration<double>;

// How often one computer's loop ticks.
struct Pace {
    std::chrono::milliseconds fast{2000};
    std::chrono::milliseconds slow{10000};
    // Ticks in a row without a live agent before falling back from `agentsLive`.
    int calmTicks = 3;
    bool hostsSessions = false;
    bool agentsLive = true;
    bool watchesFiles = false;
    int quietTicks = 0;

    std::chrono::milliseconds wanted() const { return hostsSessions || agentsLive || watchesFiles ? fast : slow; }
    // After a tick; a tick whose process sections did not all answer changes nothing.
    void noteTick(bool processSectionsAnswered, bool agentsAreLive);

    bool operator==(const Pace&) const = default;
};

size_t qHash(const Pace& pace, size_t seed = 0) noexcept;

class Refusal final : public std::exception {
public:
    struct UnsupportedSystem {
        QString name;
        bool operator==(const UnsupportedSystem&) const = default;
    };
    // No awk there can read what the loop finds: the sentence naming each, and what to do.
    struct UnusableAwk {
        QString reason;
        bool operator==(const UnusableAwk&) const = default;
    };
    using Reason = std::variant<UnsupportedSystem, UnusableAwk, WatchChannelScript::Refusal>;

    explicit Refusal(Reason reason);
    const Reason& reason() const { return m_reason; }
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }
    bool operator==(const Refusal& other) const { return m_reason == other.m_reason; }

private:
    Reason m_reason;
    QByteArray m_what;
};

int fullListingEvery(Seconds interval);
std::chrono::milliseconds interval(const RemoteWatchPace& pace);
// Throws `Refusal`.
WatchChannelScript::Parameters parameters(const MirrorSession& session, Seconds interval, quint64 listsSince,
                                          quint64 paceSince);
// Already past the start mark: it reads what follows as records.
RemoteWatchRecordParser parser(const WatchChannelScript& script);
// Writes the pace file and wakes the loop when it is still the process that reported itself. Only for a runtime
// folder the connect report gave as ready.
RemoteScript paceScript(const QString& runtime, quint64 generation, Seconds interval, const RemoteWatchLoop& loop);
QSet<QString> codexLockFolders(const MirrorSession* session);
bool agentsAreLive(const RemoteWatchTables& tables, const QSet<QString>& codexLocks);

} // namespace corvane::WatchChannel
