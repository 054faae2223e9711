#pragma once

#include "CorvaneCore/Git/GitWorktreeLocation.h"
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandResult.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

// The one place that decides how git is run: which program, with which environment and arguments, and
// how its answers are read back. It runs nothing: builders give a `Command` for a runner, readers turn
// the `CommandResult` into a location, a HEAD answer, a failure or words for the person. An immutable
// value, copied freely and read from any thread.
class GitCommands {
public:
    using Environment = QMap<QString, QString>;
    using ExecutableTest = std::function<bool(const QString&)>;

    // Every field, for a value built by hand (tests, and the two constructors below).
    struct Fields {
        // Absent when no git was found: then every builder gives no command.
        std::optional<QString> executable;
        // The complete environment git receives.
        Environment environment;
        // Copied into every command: true lays `environment` over the runner's own.
        bool inheritsEnvironment = false;
        // Other git programs, used in order when `executable` no longer passes `isExecutable`.
        QStringList alternatives;
        ExecutableTest isExecutable;
        // The person's `LANG` and `LC_*` variables, kept for commits; absent for another computer.
        std::optional<Environment> personsLocale;
    };

    // The four variables merged into every environment: no optional locks, no lazy fetch, no terminal
    // prompt, and untranslated messages (the readers match git's words).
    static const Environment& callEnvironment();
    // Merged over the environment of every command that names paths, overriding the person's values;
    // each path is made literal by its own prefix instead.
    static const Environment& pathspecEnvironment();
    // Removed from the person's environment, so that a shell variable cannot point git elsewhere.
    static const QStringList& repositorySelecting();

    static const QStringList& statusArguments();
    // The index against HEAD (against nothing on a branch without commits), one raw record per staged
    // path, read as the status reads its staged side.
    static const QStringList& stagedArguments();
    static const QStringList& headArguments();
    static const QStringList& unbornArguments();
    static const QStringList& headArgumentsForAStop();
    static const QStringList& resolveArguments();
    static const QStringList& machineResolveArguments();
    // The values `resolveArguments` (or `machineResolveArguments`) ask for, each asked alone with
    // `valueArguments`: git ends each value with a line feed, which a folder's name may hold too, so a
    // value that holds one is read whole only when it is the whole answer.
    static const QStringList& resolveValues(bool onMachine);
    static QStringList valueArguments(const QString& value);
    static const QStringList& stageArguments();
    static const QStringList& unstageArguments();
    static const QStringList& discardArguments();

    // This computer's value: `environment` is the person's login-shell environment, laid over
    // `processEnvironment` (this program's own).
    GitCommands(std::optional<QString> executable, const Environment& environment,
                const Environment& processEnvironment);
    // Another computer's value: git there keeps that computer's environment, overlaid by the call
    // environment; the path cannot be tested from here.
    static GitCommands forMachine(const QString& machineExecutable);
    // This computer's default search path, as `getconf PATH` gives it; read once.
    static const QString& defaultSearchPath();
    explicit GitCommands(Fields fields);

    const std::optional<QString>& executable() const { return m_fields.executable; }
    const Environment& environment() const { return m_fields.environment; }
    bool inheritsEnvironment() const { return m_fields.inheritsEnvironment; }
    const QStringList& alternatives() const { return m_fields.alternatives; }
    const std::optional<Environment>& personsLocale() const { return m_fields.personsLocale; }

    // The program a command runs now: the executable, or the first alternative that still passes the
    // test when the executable does not; the executable all the same when none does.
    std::optional<QString> program() const;

    // Builders: each gives no command exactly when there is no executable. `folder` goes after "-C" as
    // its path key; git never gets a working folder.
    std::optional<Command> command(const QStringList& arguments, const QString& folder,
                                   std::chrono::nanoseconds timeout, qint64 outputLimit) const;
    // The arguments, "--", then every path as a literal pathspec; the pathspec environment wins.
    std::optional<Command> pathspecCommand(const QStringList& arguments, const QStringList& paths,
                                           const QString& folder, std::chrono::nanoseconds timeout,
                                           qint64 outputLimit) const;
    // Another computer's first look at a folder in one run: the status, the resolve of
    // `machineResolveArguments` and HEAD, asked at once, each with `folder` after "-C" (git finds the same
    // worktree from any folder in it, and the status names paths from the worktree's root). The answers
    // come in that order, each followed on standard output by a line of `mark`, a space and its exit
    // status, and on standard error by a line of `mark`.
    std::optional<Command> firstLookCommand(const QString& folder, const QString& mark,
                                            std::chrono::nanoseconds timeout) const;
    // The unified diff of one path on one side.
    std::optional<Command> diffCommand(GitDiffSide side, const QString& path, const QString& folder,
                                       std::chrono::nanoseconds timeout, qint64 outputLimit) const;
    // A commit that can be stopped from outside: a shell that writes its pid file under `markerFolder`
    // (skipped when empty), refuses to start (status 86) when the stop marker for `token` is there,
    // and otherwise hands exactly the message's bytes to `git commit -F -`.
    std::optional<Command> commitCommand(const QString& token, const QString& markerFolder,
                                         const QByteArray& message, const QString& folder,
                                         std::chrono::nanoseconds timeout) const;
    // git's message clean-up of `text`, with comment lines stripped when asked.
    std::optional<Command> stripspaceCommand(const QString& text, bool strippingComments,
                                             const QString& folder, std::chrono::nanoseconds timeout) const;

    // The environment of commits: the person's locale in place of "C", so that the message and the
    // person's hooks run in it.
    Environment commitEnvironment() const;

    // The `LANG` for a locale named like "de_CH" or "sr_RS@latin": its name up to "@" with ".UTF-8",
    // when that is installed; else "C.UTF-8".
    static QString langFor(const QString& localeName, const std::function<bool(const QString&)>& hasLocale);
    // Whether the C library can load the locale's character type.
    static bool isInstalledLocale(const QString& name);

    // The answers of `firstLookCommand`, each as if it had been run alone; an answer whose mark is missing
    // (the output was cut short) is absent, with those after it. A status longer than the output limit
    // of its own run is cut there, as that run would have cut it.
    struct FirstLook {
        std::optional<CommandResult> status;
        std::optional<CommandResult> resolve;
        std::optional<CommandResult> head;
    };
    static FirstLook firstLook(const CommandResult& result, const QString& mark);

    // Readers; none throws.
    // Each value ends with a line feed and no line is empty: an answer whose values may hold line
    // feeds is not read.
    static std::optional<GitWorktreeLocation> location(const CommandResult& result);
    static std::optional<GitMachineLocation> machineLocation(const CommandResult& result);
    // The answer to `valueArguments`: all of it but its last line feed.
    static std::optional<QString> singleValue(const CommandResult& result);
    // Locations from the values asked one by one, in the order of `resolveValues`.
    static std::optional<GitMachineLocation> locationOfValues(const QStringList& values);
    static std::optional<GitHeadAnswer> head(const CommandResult& result);
    // The branch within a full reference name ("refs/heads/main" is "main").
    static QString branchName(const QString& reference);
    // Whether a failed HEAD check failed because HEAD has no commit yet.
    static bool saysUnborn(const CommandResult& result);
    // Why a folder cannot be shown, from a failed result.
    static GitObservation failure(const CommandResult& result);
    // Why a folder cannot be shown, from what the runner threw and the time-out it was given.
    static GitObservation failure(const std::exception_ptr& error, std::chrono::nanoseconds deadline);
    // The words shown when a git write fails, at most 600 characters and an ellipsis.
    static QString words(const CommandResult& result);
    // The words shown when a commit fails: its last 32,000 characters, since hooks may write much.
    static QString commitWords(const CommandResult& result);
    // The paths in batches whose command lines, with `fixed` in front, stay under 100,000 bytes.
    static QList<QStringList> batches(const QStringList& paths, const QStringList& fixed);
    // The paths git's error text reports as matching no file.
    static QSet<QString> unmatched(const QString& errorText, const QStringList& among);

private:
    Command baseCommand(const QString& program, const QStringList& arguments, const QString& folder,
                        std::chrono::nanoseconds timeout, qint64 outputLimit) const;

    Fields m_fields;
};

} // namespace corvane
