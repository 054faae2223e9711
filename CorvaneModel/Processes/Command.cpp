#include "CorvaneModel/Processes/Command.h"

#include <QHashFunctions>

namespace corvane {

Command::Command(QString executable, QStringList arguments, std::optional<QString> workingDirectory,
                 QMap<QString, QString> environment, std::chrono::nanoseconds timeout, qint64 outputLimit,
                 bool inheritsEnvironment, std::optional<QByteArray> standardInput,
                 std::shared_ptr<OutputPace> outputPace, std::shared_ptr<OutputPace> inputPace)
    : executable(std::move(executable))
    , arguments(std::move(arguments))
    , workingDirectory(std::move(workingDirectory))
    , environment(std::move(environment))
    , timeout(timeout)
    , outputLimit(outputLimit)
    , inheritsEnvironment(inheritsEnvironment)
    , standardInput(std::move(standardInput))
    , outputPace(std::move(outputPace))
    , inputPace(std::move(inputPace)) {}

size_t qHash(const Command& c, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, c.executable);
    seed = combine(seed, qHashRange(c.arguments.cbegin(), c.arguments.cend()));
    seed = combine(seed, c.workingDirectory.value_or(QString()));
    seed = combine(seed, c.workingDirectory.has_value());
    for (auto it = c.environment.cbegin(); it != c.environment.cend(); ++it)
        seed = combine(combine(seed, it.key()), it.value());
    seed = combine(seed, qint64(c.timeout.count()));
    seed = combine(seed, c.outputLimit);
    seed = combine(seed, c.inheritsEnvironment);
    seed = combine(seed, c.standardInput.value_or(QByteArray()));
    seed = combine(seed, c.standardInput.has_value());
    seed = combine(seed, quintptr(c.outputPace.get()));
    seed = combine(seed, quintptr(c.inputPace.get()));
    return seed;
}

} // namespace corvane
