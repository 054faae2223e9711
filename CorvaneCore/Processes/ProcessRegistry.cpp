// What both parts of the process manager share: the launch rules of an environment, the announcements
// and the keeping of a direct execution's terminal.
#include "CorvaneCore/Processes/ProcessRegistry.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"
#include "CorvaneCore/Platform/TerminalSlot.h"
#include "CorvaneCore/Processes/ActivityThrottle.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

#include <algorithm>
#include <charconv>

namespace corvane {

// The hub is held by shared pointer because the output handlers made in keepDirect keep their own
// reference and post to it from a terminal's thread. `hosted` stays null here until the manager
// sets it.
ProcessRegistry::ProcessRegistry(std::shared_ptr<WallClock> clock, CoreConfiguration configuration,
                                 ProcessOutputLimits outputLimits, int hangUpGraceSeconds)
    : clock(std::move(clock))
    , configuration(std::move(configuration))
    , outputLimits(outputLimits)
    , hangUpGraceSeconds(hangUpGraceSeconds)
    , hub(std::make_shared<EventHub>()) {}

// Defined here, not in the header, because the header only forward-declares TmuxHeldSessions and a
// unique_ptr needs the complete type to delete it.
ProcessRegistry::~ProcessRegistry() = default;

QCoro::Task<void> ProcessRegistry::removeLaunchFolder(std::optional<QString> folder) {
    if (!folder) co_return;
    // Waits, as the program ends, for the removals under way.
    static QThreadPool* const removals = [] {
        static QThreadPool pool;
        // A single thread is what keeps two removals from overlapping. With more, two requests for
        // the same folder could walk and delete it at the same time.
        pool.setMaxThreadCount(1);
        return &pool;
    }();
    // The path is copied into the job, so the worker does not depend on this coroutine's frame.
    // The result of removeRecursively is dropped.
    auto removing = runOnWorker([path = *folder] { QDir(path).removeRecursively(); }, removals);
    co_await std::move(removing);
}

const QSet<QString>& ProcessRegistry::inheritedAgentMarkers() {
    static const QSet<QString> names{
        QStringLiteral("CLAUDECODE"),
        QStringLiteral("CLAUDE_CODE_BRIDGE_SESSION_ID"),
        QStringLiteral("CLAUDE_CODE_CHILD_SESSION"),
        QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
        QStringLiteral("CLAUDE_CODE_EXECPATH"),
        QStringLiteral("CLAUDE_CODE_MESSAGING_SOCKET"),
        QStringLiteral("CLAUDE_CODE_MESSAGING_TOKEN"),
        QStringLiteral("CLAUDE_CODE_SESSION_ATTENDED"),
        QStringLiteral("CLAUDE_CODE_SESSION_ID"),
        QStringLiteral("CLAUDE_EFFORT"),
        QStringLiteral("CLAUDE_PID"),
    };
    return names;
}

ProcessRegistry::Environment ProcessRegistry::environment(const Environment& captured,
                                                        const Environment& overrides) {
    // The order decides who wins: overrides replace captured values, the fixed terminal variables
    // replace both, and the removals come last. An override of TERM to "dumb" therefore still ends
    // as "xterm-256color", and an override of TMUX is dropped.
    Environment result = captured;
    result.insert(overrides);
    result.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    result.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    result.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Corvane"));
    result.insert(QStringLiteral("CORVANE"), QStringLiteral("1"));
    // CORVANE_EXECUTION_ID is among the names removed, so a program started from inside a session
    // does not pass on that session's identity. A launch that needs the variable has to add it
    // after this call.
    for (const char* name :
         {"CORVANE_EXECUTION_ID", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID", "TMUX", "TMUX_PANE"}) {
        result.remove(QLatin1StringView(name));
    }
    for (const QString& name : inheritedAgentMarkers())
        result.remove(name);
    return result;
}

QStringList ProcessRegistry::substitutePlaceholders(const QStringList& arguments,
                                                   const QList<SupportFile>& files,
                                                   const std::optional<QString>& folder) {
    // Without a folder there is no path to put in, so placeholders stay in the text as they are.
    if (!folder || files.isEmpty()) return arguments;
    QStringList result = arguments;
    for (QString& argument : result) {
        for (const SupportFile& file : files) {
            // Replaces inside the argument, not just whole arguments, so a placeholder that
            // follows an option and an equals sign is filled in too.
            argument.replace(LaunchSpec::supportFilePlaceholder(file.name),
                             QDir(*folder).filePath(file.name));
        }
    }
    return result;
}

Execution ProcessRegistry::launched(const ExecutionID& id, ProviderID provider, const LaunchSpec& spec,
                                    ExecutionRole role, ExecutionHost host, Date launchedAt) {
    // No process number is set, since the record describes the launch and not yet a running
    // process. The entry counts as known because the spec states it: an empty `rejoinedEntry` here
    // means there is none, not that it could not be learned.
    return Execution{
        .id = id,
        .provider = provider,
        .workingDirectory = spec.workingDirectory,
        .launchedAt = launchedAt,
        .origin = ExecutionOrigin::corvane,
        .host = std::move(host),
        .role = role,
        .remoteControlName = spec.remoteControlName,
        .rejoinedEntry = spec.rejoinedEntry,
        .isEntryKnown = true,
    };
}

namespace {

// The shortest decimal text that reads back to the same double, as a number with a fraction.
QString launchedAtText(Date date) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, date.secondsSince1970(), std::chars_format::fixed);
    // to_chars writes no terminator, so the length comes from the returned pointer. It also
    // ignores the locale, so the separator tested below is a point: 1700000000.5 stays
    // "1700000000.5", while a whole 1700000000 becomes "1700000000.0".
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

} // namespace

ProcessRegistry::Environment ProcessRegistry::sessionVariables(const Execution& execution,
                                                               const std::optional<QString>& sessionKey) {
    Environment variables{
        {QStringLiteral("CORVANE_EXECUTION_ID"), execution.id.description()},
        {QStringLiteral("CORVANE_PROVIDER"), toRaw(execution.provider)},
        {QStringLiteral("CORVANE_LAUNCHED_AT"), launchedAtText(execution.launchedAt)},
        {QStringLiteral("CORVANE_WORKING_DIRECTORY"), execution.workingDirectory},
        {QStringLiteral("CORVANE_ROLE"), toRaw(execution.role)},
    };
    if (sessionKey) variables.insert(QStringLiteral("CORVANE_SESSION_KEY"), *sessionKey);
    if (execution.remoteControlName)
        variables.insert(QStringLiteral("CORVANE_REMOTE_CONTROL_NAME"), *execution.remoteControlName);
    // Three cases are kept apart: an entry is written as it is, a remote control name without an
    // entry gives "none", and with neither the variable is left out.
    if (execution.rejoinedEntry)
        variables.insert(QStringLiteral("CORVANE_REJOINED_ENTRY"), *execution.rejoinedEntry);
    else if (execution.remoteControlName)
        variables.insert(QStringLiteral("CORVANE_REJOINED_ENTRY"), QStringLiteral("none"));
    return variables;
}

QString ProcessRegistry::what(ExecutionRole role, ProviderID provider) {
    const QString word = toRaw(provider);
    switch (role) {
    case ExecutionRole::agent:
        return word;
    case ExecutionRole::shell:
        return QStringLiteral("a shell beside ") + word;
    case ExecutionRole::console:
        return QStringLiteral("the Claude app's console (") + word + u')';
    }
    // Reached only by a value outside the three roles above.
    return word;
}

std::optional<Execution> ProcessRegistry::execution(const ExecutionID& id) const {
    const auto found = entries.find(id);
    if (found == entries.end()) return std::nullopt;
    // Returns a copy, which does not follow later changes to the entry.
    return found->second.execution;
}

QList<Execution> ProcessRegistry::live(std::optional<ExecutionRole> role) const {
    QList<Execution> result;
    for (const auto& [id, entry] : entries) {
        if (entry.execution.isLive() && (!role || entry.execution.role == *role)) result << entry.execution;
    }
    // The sort is stable, so executions launched at the same moment keep the order the table gave
    // them.
    std::stable_sort(result.begin(), result.end(), [](const Execution& a, const Execution& b) {
        return a.launchedAt.secondsSinceReference() < b.launchedAt.secondsSinceReference();
    });
    return result;
}

void ProcessRegistry::postStarted(const Execution& execution) {
    hub->postStarted(execution);
}

void ProcessRegistry::postEnded(const Execution& execution) {
    hub->postEnded(execution);
}

ProcessEntry& ProcessRegistry::keepDirect(const Execution& record, std::shared_ptr<PseudoTerminal> terminal,
                                          std::optional<SessionKey> session, Ending ended) {
    auto buffer = std::make_shared<OutputBuffer>(outputLimits.high, outputLimits.low);
    // The terminal's handlers hold the buffer, so the buffer holds the terminal weakly; a strong
    // pointer would close a cycle and neither would be freed.
    buffer->setResumeReading([weakTerminal = std::weak_ptr<PseudoTerminal>(terminal)] {
        if (const auto terminal = weakTerminal.lock()) terminal->resumeReading();
    });
    auto slot = std::make_shared<TerminalSlot>(terminal, 80, 24);
    const ExecutionID execution = record.id;
    ProcessEntry& entry = entries[execution];
    // Clears whatever an earlier entry under the same id held before the new fields are set.
    entry = ProcessEntry{};
    entry.execution = record;
    entry.io = std::make_shared<PseudoTerminalIO>(slot, buffer);
    entry.buffer = buffer;
    entry.slot = slot;
    entry.terminal = terminal;
    entry.session = std::move(session);

    auto throttle = std::make_shared<ActivityThrottle>(clock);
    const bool agent = record.role == ExecutionRole::agent;
    // On the terminal's thread, or on this one while output comes in small pieces.
    const auto output = [hub = hub, throttle, buffer, agent, execution](QByteArray chunk, bool here) {
        // The throttle is asked only for an agent, and only while someone subscribes to activity,
        // so output that nobody follows does not use up a moment.
        if (agent && hub->activitySubscribers() > 0) {
            if (const auto moment = throttle->moment())
                hub->post({ProcessEvent::Activity{execution, *moment}});
        }
        return here ? buffer->appendHere(std::move(chunk)) : buffer->append(std::move(chunk));
    };
    // Reading starts once the entry is filled, because output and the end may arrive from here on.
    // The handlers capture shared pointers and values but not the registry, so they can outlive
    // it.
    terminal->start([output](QByteArray chunk) { return output(std::move(chunk), false); },
                    [buffer] { buffer->finish(); },
                    // Heard here only through the event loop; `ended` checks that its part still lives.
                    [ended = std::move(ended), execution](PseudoTerminal::Ending ending) {
                        // Queued even if the terminal reports its end on the main thread, so
                        // `ended` cannot run before this method has returned the entry to its
                        // caller.
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(), [ended, execution, ending] { ended(execution, ending); },
                            Qt::QueuedConnection);
                    });
    terminal->readNear(QCoreApplication::instance(),
                       [output](QByteArray chunk) { return output(std::move(chunk), true); });
    return entry;
}

} // namespace corvane
