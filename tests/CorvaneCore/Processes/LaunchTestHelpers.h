#pragma once

// What the tests of launches share, here and on other computers: the agent fixture script, a login
// environment of the test's choosing, a runner that fails as told, and listeners of events and output.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/TmuxTestSupport.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include "support/Coroutines.h"
#include "support/DestroyableFrame.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace corvane::test::launching {

// Gone, or a zombie its parent has yet to collect: either way it has ended.
inline bool processHasEnded(qint32 pid) {
    if (::kill(pid, 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const auto status = SystemProcessInspector::status(stat.readAll());
    return !status || status->state == 'Z';
}

// Whether `pid` is a child of this process that has not been collected yet.
inline bool isOwnChild(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const auto status = SystemProcessInspector::status(stat.readAll());
    return status && status->parent == ::getpid();
}

// Whether `pid` ignores `signal` now (an agent script's trap has run).
inline bool ignoresSignal(qint32 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// A tmux client of the person's in a terminal of its own (xterm-256color), attached to `session` of the server at
// `socket`, its output read and dropped; over ssh to `sshProgram`'s host when one is given.
inline std::shared_ptr<PseudoTerminal> personsClient(const QString& socket, const QString& session,
                                                     const QString& folder, const QString& sshProgram = {},
                                                     const QString& sshHost = {}) {
    const QStringList environment{QStringLiteral("TERM=xterm-256color"), QStringLiteral("PATH=/usr/bin:/bin")};
    const auto terminal =
        sshProgram.isEmpty()
            ? PseudoTerminal::create(QStringLiteral("/usr/bin/tmux"),
                                     {QStringLiteral("tmux"), QStringLiteral("-u"), QStringLiteral("-S"), socket,
                                      QStringLiteral("attach"), QStringLiteral("-t"), u'=' + session},
                                     environment, folder, 80, 24, CellPixels::nominal())
            : PseudoTerminal::create(sshProgram,
                                     {QStringLiteral("ssh"), QStringLiteral("-tt"), QStringLiteral("--"), sshHost,
                                      QStringLiteral("exec /usr/bin/tmux -u -S '") + socket +
                                          QStringLiteral("' attach -t '=") + session + u'\''},
                                     environment, folder, 80, 24, CellPixels::nominal());
    terminal->start([](const QByteArray&) { return false; }, [] {}, [](PseudoTerminal::Ending) {});
    return terminal;
}

// The fixture that plays an agent (its steps are described in the script).
inline QString agentScript() {
    return fixturePath(QStringLiteral("agents/agent"));
}

// A login shell that answers with exactly `variables`.
inline std::shared_ptr<ShellEnvironment> loginEnvironment(const QMap<QString, QString>& variables) {
    auto runner = std::make_shared<RecordingRunner>();
    QByteArray output = "__CORVANE_ENVIRONMENT__";
    output += '\0';
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        output += (it.key() + u'=' + it.value()).toUtf8();
        output += '\0';
    }
    output += "__CORVANE_ENVIRONMENT_END__";
    runner->answer = [output](const Command&) { return answered(output); };
    return std::make_shared<ShellEnvironment>(runner, QStringLiteral("/bin/sh"));
}

// Runs the real tmux, except for the faults a test injects by the tmux command's name.
class FaultyRunner final : public CommandRunning {
public:
    // `held` runs the command once the test sends on `releaseHeld()`.
    enum class Fault { none, silentBeforeRunning, silentAfterRunning, emptyAnswer, refused, held };
    std::function<Fault(const QString& command)> fault = [](const QString&) { return Fault::none; };

    ChannelSender<bool> releaseHeld() { return m_gate->sender(); }
    // How many held commands have begun to wait.
    int held = 0;

    QCoro::Task<CommandResult> run(Command command) override {
        // The tmux command is the first word after the server options (and the keeper's, where it starts tmux).
        QString name;
        for (const QString& word : command.arguments) {
            if (!word.startsWith(u'-') && !word.startsWith(u'/') && word != u"tmux-server") {
                name = word;
                break;
            }
        }
        const Fault chosen = fault(name);
        if (chosen == Fault::silentBeforeRunning) throw std::runtime_error("no answer");
        if (chosen == Fault::refused) co_return failed("duplicate session: made up");
        if (chosen == Fault::held) {
            ++held;
            const auto gate = m_gate;
            co_await gate->next();
        }
        auto running = m_real->run(std::move(command));
        CommandResult result = co_await std::move(running);
        if (chosen == Fault::silentAfterRunning) throw std::runtime_error("no answer");
        if (chosen == Fault::emptyAnswer) co_return CommandResult{};
        co_return result;
    }

private:
    std::shared_ptr<CommandRunning> m_real = localRunner();
    std::shared_ptr<Channel<bool>> m_gate = std::make_shared<Channel<bool>>();
};

// What a launch refused with, comparable and printable.
struct Refusal {
    CorvaneError::Kind kind = CorvaneError::Kind::invalidName;
    std::optional<ProviderID> provider;
    QString text;
    bool operator==(const Refusal&) const = default;
};

inline Refusal refusal(const CorvaneError& error) {
    return {error.kind(), error.provider(), error.underlying().value_or(QString())};
}

inline void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << int(refusal.kind) << " "
         << (refusal.provider ? toRaw(*refusal.provider).toStdString() : std::string("-")) << " \""
         << refusal.text.toStdString() << '"';
}

// The refusal `f` throws; a failure when it throws none.
template <class F>
Refusal expectThrows(F&& f) {
    try {
        f();
    } catch (const CorvaneError& error) {
        return refusal(error);
    }
    ADD_FAILURE() << "nothing was refused";
    return {};
}

} // namespace corvane::test::launching

namespace corvane::test::launching {

// Gathers what a stream gives until the test destroys the frame.
struct Heard {
    QList<ProcessEvent> events;

    template <class Case>
    QList<Case> of() const {
        QList<Case> found;
        for (const ProcessEvent& event : events)
            if (const auto* matching = event.as<Case>()) found << *matching;
        return found;
    }
};

inline DestroyableFrame listen(EventHub::Stream stream, std::shared_ptr<Heard> into) {
    while (true) {
        auto event = co_await stream.next();
        if (!event) co_return;
        into->events << *event;
    }
}

// Drains an output buffer as a view would.
inline DestroyableFrame drain(std::shared_ptr<OutputBuffer> buffer, std::shared_ptr<QByteArray> into) {
    while (true) {
        auto chunk = co_await buffer->next();
        if (!chunk) co_return;
        *into += *chunk;
    }
}

// Runs `task` while `clock` moves 100 ms for every 20 ms of real time, so that its timed waits pass quickly.
template <class T>
T runWithClock(VirtualClock& clock, QCoro::Task<T> task) {
    bool done = false;
    auto marking = [](QCoro::Task<T> task, bool& done) -> QCoro::Task<T> {
        struct Mark {
            bool& done;
            ~Mark() { done = true; }
        } mark{done};
        co_return co_await std::move(task);
    }(std::move(task), done);
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [&clock, &done] {
        if (!done) clock.advance(std::chrono::milliseconds(100));
    });
    timer->start(20);
    return runTask(std::move(marking));
}

} // namespace corvane::test::launching
