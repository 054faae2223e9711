#pragma once

// The scripts sent to another computer, what a run of one answers, and the fresh tokens that mark them.

#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

// A POSIX sh script for another computer. Its framed `text` prints `startMark` on a line of its own before the
// body and an end mark after it (RemoteScriptEnd.h): only what lies between is the answer, no login shell's words.
struct RemoteScript {
    // The remote command of every script channel: the login shell replaces itself with sh reading the script.
    static inline const QString entryCommand = QStringLiteral("exec /bin/sh -s");

    QString startMark;
    QString body;
    // The body reads what is written after the script on standard input: the group keeps the shell's input and
    // ends the shell itself, so that the shell never reads that input as script.
    bool readsInput = false;

    // What ends the script there when the program no longer waits for it. Ending it ends the process group of
    // the shell that reads it (the one sshd made for the channel), so every program it started but those that
    // left the group (a tmux server, which makes a session of its own, and what that server runs); a script that
    // ended by itself leaves what it started in the background as it is.
    struct Bounds {
        // Once it has run this long; none: no limit there.
        std::optional<std::chrono::seconds> limit;
        // Once the channel's input ends: the program holds it open while it waits, so its end there is the program
        // giving up, ending or losing the connection. Not for a script that reads its input.
        bool endsWithInput = false;
        bool operator==(const Bounds&) const = default;
    };

    // One brace group (sh reads all of it before running any), its input the null device unless it reads input.
    QString text() const;
    QString text(const Bounds& bounds) const;
    // `text()` in UTF-8, made without a second copy of a body that may hold megabytes.
    QByteArray data() const;
    QByteArray data(const Bounds& bounds) const;

    // The bytes after the first start mark and line feed, up to the end mark once it came; none without the start.
    static std::optional<QByteArray> output(const QByteArray& output, const QString& startMark);
    // The bytes as text when they are valid UTF-8 (a NUL is valid); nothing otherwise.
    static std::optional<QString> exactText(const QByteArray& bytes);
    // Some line-feed separated line of the text is exactly the line; an empty line is never held.
    static bool holdsLine(const QString& line, const QString& text);

    struct HereDocument {
        // "<<'TAG'", to end a command line after one space.
        QString redirection;
        // The text, a line feed when it lacks one, the tag and a line feed.
        QString lines;
    };
    static HereDocument hereDocument(const QString& text, bool isBase64);
    // As above with the tags drawn from `makeTag`, so that a test can make a tag collide.
    static HereDocument hereDocument(const QString& text, bool isBase64, const std::function<QString()>& makeTag);

    // Why a `Command` cannot become a remote command line.
    class CommandLineRefusal final : public std::exception {
    public:
        enum class Kind { unportableName, unportableInput };
        static CommandLineRefusal unportableName(QString name) {
            return CommandLineRefusal(Kind::unportableName, std::move(name));
        }
        static CommandLineRefusal unportableInput() { return CommandLineRefusal(Kind::unportableInput, {}); }

        Kind kind() const { return m_kind; }
        const QString& name() const { return m_name; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const CommandLineRefusal& other) const {
            return m_kind == other.m_kind && m_name == other.m_name;
        }

    private:
        CommandLineRefusal(Kind kind, QString name);
        Kind m_kind;
        QString m_name;
        QByteArray m_what;
    };

    // sh text running the command in place of the shell that reads it; throws `CommandLineRefusal`.
    // A folder that cannot be entered ends it with status 125.
    static QString commandLine(const Command& command);
    static RemoteScript running(const Command& command, const QString& startMark);
    // A fragment, ending in a line feed, that replaces the file at the path with exactly the bytes.
    static QString writeFile(const QByteArray& data, const QString& path, bool privately);

    bool operator==(const RemoteScript&) const = default;
};

size_t qHash(const RemoteScript& script, size_t seed = 0) noexcept;

// What one remote script run gave.
struct RemoteRunResult {
    qint32 exitStatus = 0;
    // Standard output after the start mark.
    QByteArray output;
    QString errorText;
    // The output reached the run's limit and was cut.
    bool isTruncated = false;
    // On a monotonic clock.
    std::chrono::nanoseconds elapsed{0};
    // As the underlying command run measured it.
    std::optional<std::chrono::nanoseconds> outputSpan;

    bool operator==(const RemoteRunResult&) const = default;
};

size_t qHash(const RemoteRunResult& result, size_t seed = 0) noexcept;

namespace RemoteToken {
// The prefix followed by 32 lower-case hexadecimal digits from two fresh random 64-bit values.
QString make(const QString& prefix);
} // namespace RemoteToken

} // namespace corvane
