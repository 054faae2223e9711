#include "CorvaneModel/Processes/Command.h"

#include "CorvaneModel/Foundation/Hashing.h"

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
    size_t environment = 0;
    for (auto it = c.environment.cbegin(); it != c.environment.cend(); ++it)
        environment = qHashMulti(environment, it.key(), it.value());
    return qHashMulti(seed, c.executable, qHashRange(c.arguments.cbegin(), c.arguments.cend()),
                      qHashOptional(c.workingDirectory), environment, qint64(c.timeout.count()),
                      c.outputLimit, c.inheritsEnvironment, qHashOptional(c.standardInput),
                      quintptr(c.outputPace.get()), quintptr(c.inputPace.get()));
}

} // namespace corvane
