// The launch guard's check of one listed session, its match rule and the words of remote failures.
#include "CorvaneCore/Launching/LaunchGuard.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Launching/LaunchGuard_p.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"

namespace corvane {

namespace {

// The same words go into the coverage and `machineDidNotAnswer`, so the empty match list reads as
// "could not look" and not as "nothing is running".
ExternalSessionSurvey guardUnanswered(const QString& words, Date now) {
    return ExternalSessionSurvey{.matches = {},
                                 .coverage = LiveSessionSurvey::Coverage::unavailable(words),
                                 .takenAt = now,
                                 .machineDidNotAnswer = words};
}

} // namespace

LaunchGuard::LaunchGuard(std::shared_ptr<ProviderRegistry> registry, std::shared_ptr<WallClock> clock,
                         std::chrono::milliseconds stopGrace, ThreadOf threadOf)
    : m_registry(std::move(registry))
    , m_clock(std::move(clock))
    , m_threadOf(std::move(threadOf))
    , m_stopGrace(stopGrace) {}

LaunchGuard::LaunchGuard(const std::map<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                         std::shared_ptr<WallClock> clock, ThreadOf threadOf,
                         std::shared_ptr<ProcessInspecting> inspector)
    : m_clock(std::move(clock))
    , m_threadOf(std::move(threadOf))
    , m_stopGrace(defaultStopGrace) {
    QList<std::shared_ptr<const SessionProvider>> ordered;
    // This loop fixes the registry's order whatever the map's own order is, and a null provider is
    // left out just like a missing one.
    for (const auto provider : {ProviderID::claudeCode, ProviderID::codex}) {
        if (const auto found = providers.find(provider); found != providers.end() && found->second)
            ordered.append(found->second);
    }
    ProviderRegistry::MachinePorts ports{
        .fileSystem = std::make_shared<SystemFileSystem>(),
        .watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300)),
        .processInspector = std::move(inspector),
        .link = std::nullopt,
    };
    m_registry = std::make_shared<ProviderRegistry>(ordered, std::move(ports));
}

// Instances are not compared here, so a caller must make sure both sides belong to the same one:
// `check` reads only the summary's instance, and `LiveConversation::matches` compares first.
// Example: a row with session s2 and conversation c1, against a summary keyed s1 with conversation
// c1, fails the first test and gives `sameThread`.
std::optional<ExternalSession::Match> LaunchGuard::match(const std::optional<ProviderSessionID>& sessionID,
                                                        const std::optional<QString>& conversationID,
                                                        const SessionSummary& summary) {
    const auto& key = summary.key();
    // A provisional launch key does not hold an agent's session id, so its identifier must not be
    // compared with one. Such a summary can still match by conversation id below.
    if (sessionID && launchGuardIsAgentKey(key) && key.identifier() == sessionID->rawValue)
        return ExternalSession::Match::sameConversation;
    if (conversationID && summary.conversationID() && *summary.conversationID() == *conversationID)
        return ExternalSession::Match::sameThread;
    return std::nullopt;
}

// An exception that is not a `RemoteError` keeps its own text. Of the remote kinds, only an
// unreachable machine with no detail gets a substitute phrase; refused and unreadable pass their
// detail on as it is.
QString LaunchGuard::reason(const std::exception& error) {
    const auto* remote = dynamic_cast<const RemoteError*>(&error);
    if (!remote) return QString::fromLocal8Bit(error.what());
    // Without a default label the compiler can warn when an enumerator has no case; the return
    // after the switch covers any value that no case handles.
    switch (remote->kind()) {
    case RemoteError::Kind::unreachable:
        return remote->detail().isEmpty() ? QStringLiteral("it did not answer") : remote->detail();
    case RemoteError::Kind::timedOut:
        return RemoteError::noAnswer(remote->duration());
    case RemoteError::Kind::refused:
    case RemoteError::Kind::unreadable:
        return remote->detail();
    case RemoteError::Kind::notConnected:
        return QStringLiteral("it is not connected");
    }
    return QString::fromLocal8Bit(error.what());
}

// Other providers return before the inspector is consulted. For Codex, several records of one
// process collapse into a single pid.
QSet<qint32> LaunchGuard::codexServices(const LiveSessionSurvey& survey, const ProviderInstance& instance,
                                        const ProcessInspecting& inspector) {
    if (instance.provider != ProviderID::codex) return {};
    QSet<qint32> pids;
    for (const auto& record : survey.records) pids.insert(record.pid);
    return CodexService::services(pids, inspector);
}

// Pids are unique only within one computer, so the set applies to local processes alone: with 4711
// in the set, process 4711 on another computer is still reported. The set moves into the
// predicate, which `check` holds in its own frame, because this function returns before the check
// is done.
QCoro::Task<ExternalSessionSurvey> LaunchGuard::checkIgnoring(SessionSummary summary, QSet<qint32> ignoring) const {
    return check(std::move(summary), [ignoring = std::move(ignoring)](const ProcessRef& process) {
        return process.isLocal() && ignoring.contains(process.number());
    });
}

// The order matters for another computer: refresh the link, make sure the inspector answers, read
// the register, then make sure it still answers. Only after that are the rows judged. Each failure
// on the way returns a survey without matches that says why.
QCoro::Task<ExternalSessionSurvey> LaunchGuard::check(SessionSummary summary, IsOwn isOwn) const {
    // Copied before the first suspension: the guard may go while the check waits.
    const auto registry = m_registry;
    const auto clock = m_clock;
    const auto threadOf = m_threadOf;

    const auto instance = summary.instance();
    const auto entry = registry->entry(instance);
    // An unregistered instance on this computer is reported through the coverage alone;
    // `machineDidNotAnswer` is filled only for another computer.
    if (!entry) {
        co_return ExternalSessionSurvey{
            .matches = {},
            .coverage = LiveSessionSurvey::Coverage::unavailable(displayName(instance.provider) +
                                                                 QStringLiteral(" is not available")),
            .takenAt = clock->now(),
            .machineDidNotAnswer = instance.isLocal() ? std::nullopt
                                                      : std::optional<QString>(QStringLiteral("it has not connected")),
        };
    }
    const auto& inspector = entry->ports.processInspector;
    if (!instance.isLocal()) {
        // The refresh comes before the reading, and a throw from it ends the check with the words
        // of `reason`. An entry without a link or a refresh function goes straight to the
        // answering test.
        if (entry->ports.link && entry->ports.link->refresh) {
            std::optional<QString> failure;
            try {
                auto refreshing = entry->ports.link->refresh();
                co_await std::move(refreshing);
            } catch (const std::exception& error) {
                failure = reason(error);
            }
            if (failure) co_return guardUnanswered(*failure, clock->now());
        }
        if (!inspector->isAnswering())
            co_return guardUnanswered(launchGuardStaleWords(), clock->now());
    }
    auto reading = launchGuardReadRegister(entry->provider);
    const auto live = co_await std::move(reading);
    // Asked again because the machine can fall silent while the read is suspended. Without this,
    // rows would be judged with an inspector that no longer answers.
    if (!instance.isLocal() && !inspector->isAnswering())
        co_return guardUnanswered(launchGuardStoppedWords(), clock->now());

    const auto services = codexServices(live, instance, *inspector);
    QList<ExternalSession> matches;
    for (const auto& record : live.records) {
        auto holder = ExternalSession::Holder::codexService;
        // The service test comes before `isOwn`, so a Codex service process is reported as holder
        // even if the predicate would claim it. Own agents are skipped before the index lookup,
        // which spares them that wait.
        if (!services.contains(record.pid)) {
            if (isOwn && isOwn(ProcessRef(instance.machine, record.pid))) continue;
            holder = ExternalSession::Holder::agent;
        }
        auto conversation = record.conversationID;
        // The index's id serves the match only; the returned `session` is the register's record
        // unchanged.
        if (!conversation && record.sessionID && threadOf) {
            auto asking = launchGuardAskThread(threadOf, SessionKey::session(instance, *record.sessionID));
            conversation = co_await std::move(asking);
        }
        const auto found = match(record.sessionID, conversation, summary);
        if (!found) continue;
        matches.append(ExternalSession{.instance = instance, .match = *found, .session = record, .holder = holder});
    }
    // An empty match list means "not running elsewhere" only as far as the coverage reaches. If
    // the provider failed to read its register, the list is empty too, and only the coverage tells
    // the two apart.
    co_return ExternalSessionSurvey{
        .matches = matches, .coverage = live.coverage, .takenAt = clock->now(), .machineDidNotAnswer = std::nullopt};
}

} // namespace corvane
