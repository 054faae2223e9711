// Taking in the sessions that kept running in tmux while the program was away: this computer's at
// start (read again while a reading falls short), and another computer's whenever its hosting answers.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QElapsedTimer>

#include <algorithm>

namespace corvane {

namespace {

// How long one turn takes in adopted sessions before it lets the event loop run.
constexpr qint64 adoptionSlice = 4'000'000;

QString adoptedName(ProviderID provider) {
    return provider == ProviderID::codex ? QStringLiteral("Codex session")
                                         : QStringLiteral("Claude Code session");
}

} // namespace

QCoro::Task<HostedSurvey> SessionRunner::adoptHostedSessions() {
    ProcessManager* processes = m_processes.data();
    auto adopting = processes->adoptHostedSessions(true);
    HostedSurvey survey = co_await m_lifetime(std::move(adopting));
    auto taking = take(survey);
    co_await m_lifetime(std::move(taking));
    if (m_processes->hostsInTmux() && survey.shortfall) {
        m_hostedShortfall.setValue(survey.shortfall);
        askAgainForHostedSessions();
    }
    co_return survey;
}

QCoro::Task<void> SessionRunner::take(HostedSurvey survey) {
    if (m_processes->hostsInTmux() && !survey.shortfall) m_hasSurveyedHostedSessions.setValue(true);
    for (const auto& adoption : std::as_const(survey.adopted))
        m_foundOnServer.insert(adoption.execution.id);
    for (const auto& adoption : std::as_const(survey.shells))
        m_foundOnServer.insert(adoption.execution.id);
    for (const auto& id : std::as_const(survey.unread))
        m_foundOnServer.insert(id);

    auto adopting = adoptEach(survey.adopted, std::nullopt);
    co_await m_lifetime(std::move(adopting));
    if (!survey.adopted.isEmpty()) {
        auto surveying = refreshSurvey();
        co_await m_lifetime(std::move(surveying));
    }
    auto shells = m_shells->adopt(survey.shells);
    co_await m_lifetime(std::move(shells));
}

QCoro::Task<void> SessionRunner::adoptEach(QList<HostedSurvey::Adoption> adopted,
                                           std::optional<MachineID> machine) {
    if (adopted.isEmpty()) co_return;
    QList<SessionKey> keys;
    for (const auto& adoption : std::as_const(adopted))
        keys.append(adoption.session.value_or(SessionKey::launch(adoption.execution.id, machine)));
    auto asking = m_launcher.threads(keys);
    const QHash<SessionKey, QString> threads = co_await m_lifetime(std::move(asking));

    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < adopted.size(); ++i) {
        const Execution& execution = adopted[i].execution;
        const SessionKey& key = keys[i];
        // A live entry under the key stays; an ended one lets go of what it held before it is replaced.
        if (const auto held = running(key); !held || !held->isLive()) {
            auto releasing = releaseEndedExecution(key);
            co_await m_lifetime(std::move(releasing));
        }
        const std::shared_ptr<ExecutionIO> io = m_processes->io(execution.id);
        const SessionKey adopting = adoptionKey(key, execution.id, machine);
        if (io)
            m_io.insert(execution.id, io);
        else
            m_io.remove(execution.id);
        const auto thread = threads.constFind(key);
        record(Running{.session = adopting,
                       .execution = execution,
                       .conversationID =
                           thread == threads.cend() ? std::nullopt : std::optional<QString>(*thread),
                       .displayName = adoptedName(execution.provider),
                       .project = ProjectKey(machine, execution.workingDirectory)},
               adopting);
        if (io) m_terminals->view(execution.id, io, theme(adopting), false);
        if (!machine && !execution.host.machine()) countRan(execution.provider);
        // Every record reaches the window models and every view builds a terminal: dozens of sessions in one
        // turn would hold the event loop. As many as fit in a slice of a frame go in one, though: a turn for
        // each, with what the loop runs between, held start-up's list back by a turn's worth per session.
        if (slice.nsecsElapsed() >= adoptionSlice) {
            NextTurn turn;
            co_await m_lifetime(turn);
            slice.restart();
        }
    }
}

SessionKey SessionRunner::adoptionKey(const SessionKey& key, const ExecutionID& id,
                                      const std::optional<MachineID>& machine) const {
    const auto held = running(key);
    if (held && held->isLive() && held->id() != id) return SessionKey::launch(id, machine);
    return key;
}

void SessionRunner::askAgainForHostedSessions() {
    if (m_hostedRetry) return;
    m_hostedRetry = std::make_shared<CancellationSource>();
    startDetached(retryHostedSurvey(m_hostedRetry->token()));
}

QCoro::Task<void> SessionRunner::retryHostedSurvey(CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    const QList<std::chrono::seconds> delays = m_hostedRetryDelays;
    // Held in the frame: the sleep and the reading may outlast the runner.
    const std::shared_ptr<WallClock> clock = m_clock;
    const QPointer<ProcessManager> processes = m_processes;
    if (delays.isEmpty()) {
        m_hostedRetry.reset();
        co_return;
    }
    std::chrono::seconds wait = delays.first();
    qsizetype readings = 0;
    for (;;) {
        auto sleeping = clock->sleep(wait, cancelled);
        co_await std::move(sleeping);
        ++readings;
        if (cancelled.isCancelled() || alive.isGone() || !processes) co_return;
        auto adopting = processes->adoptHostedSessions(false);
        const HostedSurvey survey = co_await std::move(adopting);
        if (alive.isGone()) co_return;
        if (survey.shortfall) {
            m_hostedShortfall.setValue(survey.shortfall);
            if (cancelled.isCancelled()) co_return;
            wait = delays[std::min(delays.size() - 1, readings)];
            continue;
        }
        if (cancelled.isCancelled()) co_return;
        auto taking = take(survey);
        co_await m_lifetime(std::move(taking));
        m_hostedShortfall.setValue(std::nullopt);
        m_hostedRetry.reset();
        qCInfo(Log::process).noquote()
            << QStringLiteral("this computer's tmux server was read on the %1 survey after the launch's")
                   .arg(readings);
        if (onHostedSurveyed) onHostedSurveyed();
        co_return;
    }
}

QCoro::Task<void> SessionRunner::adoptRemote(HostedSurvey survey, MachineID machine) {
    auto adopting = adoptEach(survey.adopted, machine);
    co_await m_lifetime(std::move(adopting));

    QList<ExecutionID> live;
    for (const auto& entry : m_running.value())
        if (entry.isLive() && entry.execution.host.machine() == std::optional<MachineID>(machine))
            live.append(entry.id());
    for (const auto& id : std::as_const(live)) {
        auto noting = noteAttachCommand(id);
        co_await m_lifetime(std::move(noting));
    }
    if (!survey.adopted.isEmpty()) {
        auto surveying = refreshSurvey();
        co_await m_lifetime(std::move(surveying));
    }
    if (!survey.shells.isEmpty()) {
        auto shells = m_shells->adopt(survey.shells);
        co_await m_lifetime(std::move(shells));
    }
    for (const ProviderID provider : allProviderIDs) {
        const ProviderInstance instance{machine, provider};
        m_launcher.forgetAvailability(instance);
        auto probing = m_launcher.availability(instance);
        const ProviderAvailability answer = co_await m_lifetime(std::move(probing));
        const auto& known = m_availability.value();
        if (const auto found = known.constFind(instance); found != known.cend() && *found == answer) continue;
        QHash<ProviderInstance, ProviderAvailability> availability = known;
        availability.insert(instance, answer);
        setAvailability(availability);
    }
}

} // namespace corvane
