#include "CorvaneModel/Processes/Command.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <QHashFunctions>

namespace corvane {

size_t qHash(const Command& c, size_t seed) noexcept {
    seed = qHashMulti(seed, c.executable, c.arguments, qHashOptional(c.workingDirectory));
    for (auto it = c.environment.cbegin(); it != c.environment.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return qHashMulti(seed, qint64(c.timeout.count()), c.outputLimit, c.inheritsEnvironment,
                      qHashOptional(c.standardInput), quintptr(c.outputPace.get()),
                      quintptr(c.inputPace.get()), quintptr(c.outputSink.get()), quintptr(c.inputFeed.get()));
}

} // namespace corvane
