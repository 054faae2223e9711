#pragma once

#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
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

    bool operator==(const Command&) const = default;
};

size_t qHash(const Command& command, size_t seed = 0) noexcept;

} // namespace corvane
