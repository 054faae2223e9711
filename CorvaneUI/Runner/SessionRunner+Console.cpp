// What the phone console asks of running sessions: which segment of a conversation to resume, resuming
// and starting for it, the console executions' live state, and a session's screen, keys and prompts.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Terminal/SafeText.h"

namespace corvane {

namespace {

// The pause between a pasted prompt and the Enter that submits it.
constexpr std::chrono::milliseconds submitPause{250};
// Text typed in one write as a bracketed paste: controls removed, line ends made CR.
QByteArray bracketedPaste(const QString& text) {
    return QByteArrayLiteral("\x1b[200~") + safeTerminalText(text).toUtf8() + QByteArrayLiteral("\x1b[201~");
}

} // namespace

ConsoleRunningSession::ConsoleRunningSession(SessionKey key, std::optional<QString> remoteControlName,
                                             QString displayName, std::optional<ReportedActivity> activity,
                                             Date launchedAt, QSet<QString> bridges,
                                             std::optional<QString> rejoining, bool isLive, bool isOwn,
                                             std::optional<bool> isRegistered)
    : key(std::move(key))
    , remoteControlName(std::move(remoteControlName))
    , displayName(std::move(displayName))
    , activity(std::move(activity))
    , launchedAt(launchedAt)
    , bridges(std::move(bridges))
    , rejoining(std::move(rejoining))
    , isLive(isLive)
    , isOwn(isOwn)
    , isRegistered(isRegistered.value_or(!this->bridges.isEmpty() || this->activity.has_value())) {}

ConsoleRunningSession ConsoleRunningSession::of(const RunningSession& entry) {
    const Execution& execution = entry.execution;
    std::optional<QString> rejoining;
    if (entry.bridges.size() <= 1 && execution.rejoinedEntry &&
        (entry.bridges.isEmpty() || *entry.bridges.cbegin() == *execution.rejoinedEntry))
        rejoining = execution.rejoinedEntry;
    std::optional<QString> name;
    if (entry.bridges.size() <= 1 && execution.isEntryKnown && !rejoining) name = execution.remoteControlName;
    return ConsoleRunningSession(entry.session, std::move(name), entry.displayName, entry.activity,
                                 execution.launchedAt, entry.bridges, std::move(rejoining), entry.isLive(),
                                 execution.host.isOwn(),
                                 !entry.writing.isEmpty() || !entry.bridges.isEmpty() || entry.activity);
}

std::optional<QString> ConsoleRunningSession::bridge() const {
    if (bridges.size() != 1) return std::nullopt;
    return *bridges.cbegin();
}

std::optional<QString> ConsoleRunningSession::entry() const {
    if (auto one = bridge()) return one;
    return rejoining;
}

size_t qHash(const ConsoleRunningSession& session, size_t seed) noexcept {
    return qHashMulti(seed, session.key, session.displayName, session.launchedAt.secondsSinceReference(),
                      session.isLive, session.isOwn, session.isRegistered);
}

QList<ConsoleRunningSession> SessionRunner::runningClaudeSessions() const {
    QList<ConsoleRunningSession> sessions;
    for (const Running& entry : m_running.value())
        if (entry.isLive() && entry.execution.provider == ProviderID::claudeCode && entry.execution.host.isOwn())
            sessions.append(ConsoleRunningSession::of(entry));
    return sessions;
}

std::optional<ConsoleRunningSession> SessionRunner::runningSession(const SessionSummary& summary) const {
    const auto key = runningKey(summary);
    if (!key) return std::nullopt;
    const auto& table = m_running.value();
    const auto found = table.constFind(*key);
    if (found == table.cend() || !found->execution.host.isOwn()) return std::nullopt;
    return ConsoleRunningSession::of(*found);
}

std::optional<ConsoleRunningSession> SessionRunner::sessionLaunchedAs(const SessionKey& key) const {
    const auto& table = m_running.value();
    const auto found = table.constFind(key);
    if (found == table.cend()) return std::nullopt;
    return ConsoleRunningSession::of(*found);
}

std::optional<QString> SessionRunner::folderLaunchedAs(const SessionKey& key) const {
    const auto& table = m_running.value();
    const auto found = table.constFind(key);
    if (found == table.cend()) return std::nullopt;
    return found->execution.workingDirectory;
}

std::optional<ProviderAvailability> SessionRunner::claudeAvailability() const {
    const auto& table = m_availability.value();
    const auto found = table.constFind(ProviderInstance::local(ProviderID::claudeCode));
    if (found == table.cend()) return std::nullopt;
    return *found;
}

std::optional<ConsoleLiveState> SessionRunner::consoleState(const ExecutionID& id) const {
    const auto& consoles = m_consoles.value();
    const auto found = consoles.constFind(id);
    if (found == consoles.cend()) return std::nullopt;
    return *found;
}

void SessionRunner::noteConsoles(const QSet<ExecutionID>& executions, const LiveSurvey& survey) {
    m_consoles.setValue(ConsoleLiveState::of(executions, survey));
}

QCoro::Task<SessionSummary> SessionRunner::resumeTarget(SessionSummary summary) {
    if (runningKey(summary)) co_return summary;
    const auto lookUp =
        [this](const std::function<QCoro::Task<std::optional<SessionSummary>>(SessionKey)>& call,
               SessionKey key) -> QCoro::Task<std::optional<SessionSummary>> {
        if (!call) co_return std::nullopt;
        // A store that fails answers nothing; the listed session itself is resumed then.
        try {
            auto asking = call(std::move(key));
            co_return co_await m_lifetime(std::move(asking));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    };

    if (const auto held = heldKey(summary)) {
        if (const auto entry = running(*held)) {
            const ProviderInstance instance = summary.instance();
            QSet<SessionKey> written;
            for (const auto& conversation : entry->writing)
                if (conversation.instance == instance && conversation.sessionID)
                    written.insert(SessionKey::session(instance, *conversation.sessionID));
            if (written.size() == 1) {
                const SessionKey newer = *written.cbegin();
                if (newer == summary.key()) co_return summary;
                auto asking = lookUp(m_outside.session, newer);
                const std::optional<SessionSummary> found = co_await std::move(asking);
                if (found && !resumeBlockedReason(*found)) co_return *found;
            }
        }
    }
    if (!summary.conversationID()) co_return summary;
    auto asking = lookUp(m_outside.newestSegment, summary.key());
    const std::optional<SessionSummary> newest = co_await std::move(asking);
    if (newest && newest->key() != summary.key() && !resumeBlockedReason(*newest)) co_return *newest;
    co_return summary;
}

QCoro::Task<SessionRunner::ResumeOutcome> SessionRunner::resumeIfClear(SessionSummary summary) {
    if (const auto writer = runningKey(summary))
        co_return ResumeOutcome{ResumeOutcome::AlreadyRunning{*writer}};
    const std::optional<SessionKey> held = heldKey(summary);
    auto choosing = resumeTarget(summary);
    const SessionSummary target = co_await m_lifetime(std::move(choosing));
    if (const auto reason = resumeBlockedReason(target))
        co_return ResumeOutcome{ResumeOutcome::Blocked{*reason}};

    auto guarding = launchGuard(target, std::nullopt);
    const LaunchGuardAnswer answered = co_await m_lifetime(std::move(guarding));
    if (const auto* ask = answered.as<LaunchGuardAnswer::Ask>())
        co_return ResumeOutcome{ResumeOutcome::RunningElsewhere{ask->prompt}};
    if (const auto* unanswered = answered.as<LaunchGuardAnswer::MachineDidNotAnswer>())
        co_return ResumeOutcome{ResumeOutcome::MachineDidNotAnswer{unanswered->prompt}};
    // The guard waited: a copy may have started here meanwhile.
    if (const auto writer = runningKey(target))
        co_return ResumeOutcome{ResumeOutcome::AlreadyRunning{*writer}};

    auto launching = launchReporting(
        Request{.kind = Request::Resume{.summary = target}, .remoteControl = RemoteControlPolicy::claim});
    const LaunchResult result = co_await m_lifetime(std::move(launching));
    if (const auto* launched = std::get_if<LaunchResult::Launched>(&result.value)) {
        if (held && *held != launched->session)
            if (const auto entry = running(*held); entry && !entry->isLive()) {
                auto forgetting = forget(*held);
                co_await m_lifetime(std::move(forgetting));
            }
        co_return ResumeOutcome{ResumeOutcome::Launched{launched->session}};
    }
    if (const auto* writing = std::get_if<LaunchResult::AlreadyWriting>(&result.value))
        co_return ResumeOutcome{ResumeOutcome::AlreadyRunning{writing->session}};
    if (const auto* failed = std::get_if<LaunchResult::Failed>(&result.value))
        co_return ResumeOutcome{ResumeOutcome::Failed{failed->error}};
    co_return ResumeOutcome{ResumeOutcome::Failed{CorvaneError::launchFailed(
        target.provider(), QStringLiteral("it is already being resumed at the computer"))}};
}

QCoro::Task<SessionRunner::StartOutcome>
SessionRunner::startReporting(QString folder, ProviderInstance instance, QList<UserProjectID> userProjects) {
    const ProviderID provider = instance.provider;
    auto launching =
        launchReporting(Request{.kind = Request::New{.folder = std::move(folder), .instance = instance},
                                .remoteControl = RemoteControlPolicy::claim,
                                .userProjects = std::move(userProjects)});
    const LaunchResult result = co_await m_lifetime(std::move(launching));
    if (const auto* launched = std::get_if<LaunchResult::Launched>(&result.value))
        co_return StartOutcome{StartOutcome::Launched{launched->session}};
    if (const auto* writing = std::get_if<LaunchResult::AlreadyWriting>(&result.value))
        co_return StartOutcome{StartOutcome::Launched{writing->session}};
    if (const auto* failed = std::get_if<LaunchResult::Failed>(&result.value))
        co_return StartOutcome{StartOutcome::Failed{failed->error}};
    co_return StartOutcome{StartOutcome::Failed{
        CorvaneError::launchFailed(provider, QStringLiteral("a session is already starting there"))}};
}

QCoro::Task<std::optional<QString>> SessionRunner::screen(SessionKey key) {
    const auto entry = running(key);
    if (!entry) co_return std::nullopt;
    auto reading = m_processes->screen(entry->id());
    co_return co_await m_lifetime(std::move(reading));
}

QCoro::Task<bool> SessionRunner::press(QList<TerminalKey> keys, SessionKey key) {
    const auto entry = running(key);
    if (!entry || !entry->isLive()) co_return false;
    auto pressing = m_processes->press(std::move(keys), entry->id());
    co_return co_await m_lifetime(std::move(pressing));
}

QCoro::Task<bool> SessionRunner::submit(QString text, SessionKey key) {
    const auto entry = running(key);
    if (!entry || !entry->isLive()) co_return false;
    const ExecutionID id = entry->id();
    // The prompt may come from a model's tool call: nothing in it may end the paste or act as a key.
    const QString safe = safeTerminalText(text);
    const std::shared_ptr<WallClock> clock = m_clock;
    auto pasting = m_processes->paste(safe, id);
    if (co_await m_lifetime(std::move(pasting))) {
        auto pausing = clock->sleep(submitPause, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
        auto pressing = m_processes->press({TerminalKey::enter}, id);
        co_return co_await m_lifetime(std::move(pressing));
    }
    const ExecutionHost& host = entry->execution.host;
    const std::shared_ptr<ExecutionIO> io = m_io.value(id);
    if (!(host.is<ExecutionHost::RemoteDirect>() || host.is<ExecutionHost::InProcess>()) || !io)
        co_return false;
    auto sending = io->send(bracketedPaste(safe));
    co_await m_lifetime(std::move(sending));
    auto pausing = clock->sleep(submitPause, m_lifetime.token());
    co_await m_lifetime(std::move(pausing));
    auto entering = io->send(QByteArrayLiteral("\r"));
    co_await m_lifetime(std::move(entering));
    co_return true;
}

} // namespace corvane
