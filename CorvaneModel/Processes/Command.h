#pragma once

#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Standard output handed over as it is read, while the command still runs: for a caller that works on a long
// output as it comes. Called on the runner's reading thread, one piece at a time, in order, with only the
// bytes the output limit keeps; the result holds them all the same.
class CommandOutputSink {
public:
    virtual ~CommandOutputSink() = default;
    virtual void take(QByteArrayView bytes) = 0;
};

// Standard input made while the command runs, for input too long to hold: written after `standardInput`, on a
// thread of the runner's own where writing may block.
class CommandInputFeed {
public:
    virtual ~CommandInputFeed() = default;
    // Writes the input through `write`, which returns once the child took all the bytes, or false when it takes
    // no more (it ended, or it took nothing for `stallLimit` and is being stopped as timed out). Standard input
    // is closed when this returns; false stops the command as timed out too (the feed waited in vain).
    virtual bool feed(const std::function<bool(QByteArrayView)>& write) = 0;
    // Called by the runner once the command has ended, from another thread: a feed still waiting gives up.
    virtual void stop() = 0;
    virtual std::chrono::milliseconds stallLimit() const = 0;
};

// A program to run to completion on the computer a `CommandRunning` serves. The program is started
// directly: no shell, no search of the program path; its path is also argument zero. Built with
// designated initializers: `Command{.executable = git, .arguments = words, .timeout = limit}`.
struct Command {
    // The usual `outputLimit`, and its default: 16 MiB.
    static constexpr qint64 defaultOutputLimit = 16 * 1024 * 1024;

    QString executable;
    // The arguments after argument zero.
    QStringList arguments;
    // Absent: the runner's own current folder.
    std::optional<QString> workingDirectory;
    QMap<QString, QString> environment;
    // The longest the command may run; the runner stops it and fails after that. Every caller names
    // its own: zero stops the command at once.
    std::chrono::nanoseconds timeout{0};
    // At most this many bytes of each of standard output and standard error are kept.
    qint64 outputLimit = defaultOutputLimit;
    // True: `environment` is laid over the runner's own, the command's value winning; false: it is
    // the whole environment.
    bool inheritsEnvironment = true;
    // Written to standard input, which is then closed; absent: standard input is the null device.
    std::optional<QByteArray> standardInput;
    // Paces of reading standard output and writing standard input; compared by identity.
    std::shared_ptr<OutputPace> outputPace;
    std::shared_ptr<OutputPace> inputPace;
    // Compared by identity; runners that cannot stream leave it unused.
    std::shared_ptr<CommandOutputSink> outputSink;
    // Compared by identity; runners that cannot feed leave it unused. `inputPace` does not apply to it.
    std::shared_ptr<CommandInputFeed> inputFeed;

    bool operator==(const Command&) const = default;
};

size_t qHash(const Command& command, size_t seed = 0) noexcept;

} // namespace corvane
