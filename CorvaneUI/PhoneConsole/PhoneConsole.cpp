// The console's construction and records: its name, the log, the saved state and the started-anew flag,
// and how its agent program ended.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Lists/RemoteControlName.h"

#include <QSysInfo>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Builds the console's controller from its services and keeps what must outlast a run: the log and
// the started-anew flag in the user defaults, the console's state in its folder. The constructor
// loads all three; note, saveState and dismissStartedAnew write them back and keep the copy in
// memory in step. The rest turns exits, host names and builds into texts, and adopted executions
// into an ordered list.
const QString startedAnewKey = QStringLiteral("PhoneConsole.StartedAnew");
// The version of the console's instructions; a new one makes a resumed console clear its conversation.
constexpr int consoleInstructionsVersion = 2;

} // namespace

PhoneConsole::PhoneConsole(Services services, QObject* parent)
    : QObject(parent)
    , m_sessions(services.sessions)
    , m_process(std::move(services.process))
    , m_listener(services.listener)
    , m_store(services.store)
    , m_userProjects(services.userProjects)
    , m_machines(services.machines)
    , m_openSessions(services.openSessions)
    , m_settings(services.settings)
    , m_helper(std::move(services.helper))
    , m_socket(std::move(services.socket))
    , m_folder(std::move(services.folder))
    , m_home(std::move(services.home))
    , m_defaults(services.defaults)
    , m_localFolders(services.localFolders)
    , m_remoteFolder(std::move(services.remoteFolder))
    , m_localFiles(std::move(services.localFiles))
    , m_ticks(services.ticks)
    , m_clock(std::move(services.clock))
    , m_calendar(services.calendar.value_or(Calendar::current())) {
    // Without a build m_build stays empty, and cameUp then never asks for a clear.
    if (services.build) m_build = consoleBuild(*services.build);
    m_name = RemoteControlName::make(QStringLiteral("Corvane"), services.macName, std::nullopt)
                 .value_or(QStringLiteral("Corvane"));
    m_log.setValue(PhoneConsoleLog::read(m_defaults));
    m_startedAnew.setValue(m_defaults && m_defaults->boolValue(startedAnewKey, false));
    // Read through the member, since services.folder was moved from above.
    m_savedState = PhoneConsoleState::read(m_folder);
}

PhoneConsole::~PhoneConsole() {
    // Followers and the watch end at their next look; the guard stops every other task.
    for (const auto& follower : std::as_const(m_followers))
        follower->cancel();
    if (m_waitingTimeout) m_waitingTimeout->cancel();
}

std::optional<QString> PhoneConsole::nameInCodeList() const {
    const Status now = m_status.value();
    if (now.kind != Status::Kind::running) return std::nullopt;
    return now.text;
}

void PhoneConsole::note(const QString& text) {
    const QList<PhoneConsoleLog::Entry> log = PhoneConsoleLog::adding(text, m_clock->now(), m_log.value());
    m_log.setValue(log);
    PhoneConsoleLog::write(log, m_defaults);
}

QString PhoneConsole::describe(const std::optional<ExitStatus>& exit) {
    // The first fact that is known decides: code 0 reads as a quit, code 1 as "exited with status
    // 1", signal 9 as "stopped by signal 9", and an exit with neither, or none at all, as just
    // ended.
    if (const auto code = exit ? exit->code() : std::nullopt)
        return *code == 0 ? QStringLiteral("Claude Code quit")
                          : QStringLiteral("Claude Code exited with status %1").arg(*code);
    if (const auto signal = exit ? exit->signal() : std::nullopt)
        return QStringLiteral("Claude Code was stopped by signal %1").arg(*signal);
    return QStringLiteral("Claude Code ended");
}

QString PhoneConsole::thisMacName() {
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("this computer") : host;
}

QString PhoneConsole::consoleBuild(const QString& build) {
    // Build 1.4 gives "1.4 · console 2". Raising the version changes the text even for the same
    // build, which cameUp sees as a difference from the conversation's promptBuild.
    return build + QStringLiteral(" \u00B7 console ") + QString::number(consoleInstructionsVersion);
}

QList<Execution> PhoneConsole::consoles(const QList<HostedSurvey::Adoption>& adoptions) {
    QList<Execution> found;
    for (const auto& adoption : adoptions) {
        const Execution& execution = adoption.execution;
        const ExecutionHost& host = execution.host;
        const bool here = !host.machine().has_value();
        if (!execution.exit && execution.role == ExecutionRole::console && here) found.append(execution);
    }
    // Stable, so consoles launched at the same moment keep the order of the survey.
    std::stable_sort(found.begin(), found.end(),
                     [](const Execution& a, const Execution& b) { return a.launchedAt > b.launchedAt; });
    return found;
}

// Does nothing for an execution that is no longer current or whose session ID is not known yet, so
// the saved state is not replaced by one without a session.
void PhoneConsole::saveState(const ExecutionID& execution) {
    if (!m_current || m_current->execution != execution || !m_sessions) return;
    const auto live = m_sessions->consoleState(execution);
    if (!live) return;
    const auto sessionID = live->sessionID();
    if (!sessionID) return;
    const PhoneConsoleState fresh{sessionID, m_current->promptBuild, m_current->helper};
    if (m_savedState == fresh) return;
    if (const std::optional<QString> failure = fresh.write(m_folder)) {
        // The exchange returns the old flag, so of several failures in a row only the first is
        // logged. m_savedState stays as it was, so the next call with this state finds a
        // difference and writes again.
        if (!std::exchange(m_stateWriteFailing, true))
            qCWarning(Log::ui, "phone console: its state could not be saved: %s",
                      qUtf8Printable(Log::privateText(*failure)));
        return;
    }
    m_stateWriteFailing = false;
    m_savedState = fresh;
}

quint64 PhoneConsole::nextOrder() {
    const auto since = m_clock->monotonicNow().time_since_epoch();
    const auto nanoseconds = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    // The clock may not have moved between two calls: with 500 given last, a clock still at 500
    // yields 501, while one at 900 yields 900.
    m_lastOrder = std::max(nanoseconds, m_lastOrder + 1);
    return m_lastOrder;
}

QStringList PhoneConsole::recentPrompts() const {
    QStringList texts;
    for (const RecentPrompt& prompt : m_recentPrompts)
        texts.append(prompt.text);
    return texts;
}

void PhoneConsole::dismissStartedAnew() {
    if (!m_startedAnew.value()) return;
    m_startedAnew.setValue(false);
    // Without this write the constructor would load the flag as true again at the next start.
    if (m_defaults) m_defaults->setValue(startedAnewKey, false);
}


} // namespace corvane
