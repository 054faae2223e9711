#pragma once

#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// A program to run to completion on the computer a `CommandRunning` serves. The program is started
// directly: no shell, no search of the program path; its path is also argument zero.
struct Command {
    // A limit callers pass as `outputLimit`: 16 MiB.
    static constexpr qint64 defaultOutputLimit = 16 * 1024 * 1024;

    QString executable;
    // The arguments after argument zero.
    QStringList arguments;
    // Absent: the runner's own current folder.
    std::optional<QString> workingDirectory;
    QMap<QString, QString> environment;
    // The longest the command may run; the runner stops it and fails after that.
    std::chrono::nanoseconds timeout;
    // At most this many bytes of each of standard output and standard error are kept.
    qint64 outputLimit;
    // True: `environment` is laid over the runner's own, the command's value winning; false: it is
    // the whole environment.
    bool inheritsEnvironment;
    // Written to standard input, which is then closed; absent: standard input is the null device.
    std::optional<QByteArray> standardInput;
    // Paces of reading standard output and writing standard input; compared by identity.
    std::shared_ptr<OutputPace> outputPace;
    std::shared_ptr<OutputPace> inputPace;

    Command(QString executable, QStringList arguments, std::optional<QString> workingDirectory,
            QMap<QString, QString> environment, std::chrono::nanoseconds timeout, qint64 outputLimit,
            bool inheritsEnvironment, std::optional<QByteArray> standardInput,
            std::shared_ptr<OutputPace> outputPace, std::shared_ptr<OutputPace> inputPace);

    bool operator==(const Command&) const = default;
};

size_t qHash(const Command& command, size_t seed = 0) noexcept;

} // namespace corvane
