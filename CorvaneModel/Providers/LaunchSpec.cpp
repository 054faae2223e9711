/*
 * Turns placeholder arguments into real paths once the launch's folder is known, and hashes specs
 * over the fields that equality compares.
 */
#include "CorvaneModel/Providers/LaunchSpec.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

QString LaunchSpec::supportFilePlaceholder(const QString& name) {
    return QStringLiteral("{{corvane:file:") + name + QStringLiteral("}}");
}

QStringList LaunchSpec::resolvedArguments(const QString& folder) const {
    QStringList resolved = arguments;
    // Replacement works inside a longer argument too: with folder "/tmp/x",
    // "--settings={{corvane:file:a.json}}" becomes "--settings=/tmp/x/a.json".
    for (const SupportFile& file : supportFiles) {
        const QString placeholder = supportFilePlaceholder(file.name);
        const QString path = folder + u'/' + file.name;
        for (QString& argument : resolved)
            argument.replace(placeholder, path);
    }
    return resolved;
}

size_t qHash(const SupportFile& file, size_t seed) noexcept {
    return qHashMulti(seed, file.name, file.contents);
}

size_t qHash(const LaunchSpec& spec, size_t seed) noexcept {
    seed = qHashMulti(seed, spec.executable, spec.arguments, spec.workingDirectory, spec.supportFiles);
    // QMap iterates in key order, so equal environments feed the chained seed in the same
    // sequence.
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    seed = qHashOptional(spec.remoteControlName, seed);
    return qHashOptional(spec.rejoinedEntry, seed);
}

} // namespace corvane
