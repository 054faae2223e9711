#pragma once

#include "CorvaneCore/Git/GitWorktreeLocation.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The git-related watch of another computer's files, through that computer's remote file watcher.
class GitMachineWatching {
public:
    virtual ~GitMachineWatching();

    // Change batches for anything under the folders and for the listed files, or one start failure. The
    // watch of these paths ends when the caller drops the stream.
    virtual QCoro::AsyncGenerator<ProjectFileEvent> gitEvents(QStringList folders, QStringList files) = 0;
    // Whether the computer's watch loop runs at its fast tick now.
    virtual bool isAtFastTick() const = 0;

protected:
    GitMachineWatching() = default;
};

// The two intervals of a computer's pulse: `fast` while its watcher is at the fast tick, else `slow`.
struct GitPulse {
    std::chrono::nanoseconds fast = std::chrono::seconds(4);
    std::chrono::nanoseconds slow = std::chrono::seconds(30);

    bool operator==(const GitPulse&) const = default;
};

// What the git service of another computer is given by the machines service. Every function may be
// called from any coroutine and may suspend.
struct GitServiceMachine {
    // The computer's name as the person knows it ("the computer" when there is none).
    std::function<QCoro::Task<QString>()> name;
    // Absent when the computer has no remote file watcher.
    std::shared_ptr<GitMachineWatching> watcher;
    // The paths this program itself writes there; absent (an empty function, or no stream) when its file
    // system cannot report them.
    std::function<QCoro::Task<std::optional<QCoro::AsyncGenerator<QString>>>()> writes;
    // Whether the machines service holds the computer for unreachable now.
    std::function<QCoro::Task<bool>()> isUnreachable;
    GitPulse pulse;
    // The program's runtime folder there; absent when not known.
    std::function<QCoro::Task<std::optional<QString>>()> runtimeFolder;
    // A second runner for the computer, that stops a commit under way.
    std::shared_ptr<CommandRunning> stopRunner;
};

// The folders and files of a worktree that a computer's watch must cover, and why git there gave no
// answer.
namespace GitMachineWatch {

struct Lists {
    QStringList folders;
    QStringList files;

    bool operator==(const Lists&) const = default;
};

Lists lists(const GitWorktreeLocation& location, GitRefFormat format);

// Why git on another computer gave no answer, in words the person reads.
class Away {
public:
    enum class Kind { notConnected, unreachable, tooManyTerminals, unreadable };

    static Away notConnected() { return Away(Kind::notConnected, {}); }
    static Away unreachable() { return Away(Kind::unreachable, {}); }
    static Away tooManyTerminals() { return Away(Kind::tooManyTerminals, {}); }
    static Away unreadable(QString detail) { return Away(Kind::unreadable, std::move(detail)); }

    // The reason an error gives; none for a time-out and for errors that are not about reaching the
    // computer.
    static std::optional<Away> of(const std::exception_ptr& error);

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    // The sentence for the computer's name, without a final full stop.
    QString words(const QString& name) const;

    bool operator==(const Away&) const = default;

private:
    Away(Kind kind, QString detail)
        : m_kind(kind)
        , m_detail(std::move(detail)) {}
    Kind m_kind;
    QString m_detail;
};

} // namespace GitMachineWatch

} // namespace corvane
