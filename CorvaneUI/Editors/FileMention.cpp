#include "CorvaneUI/Editors/FileMention.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/ProjectPaths.h"

#include <algorithm>

namespace corvane {

namespace {

// A line feed would submit the prompt early and ESC drive the agent's screen.
bool holdsControl(const QString& path) {
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
    });
}

} // namespace

QString FileMention::written(const QString& path, ProviderID provider) {
    const bool spaced = std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.isSpace(); });
    const QString quoted = spaced ? u'"' + path + u'"' : path;
    return provider == ProviderID::claudeCode ? u'@' + quoted : quoted;
}

QString FileMention::text(const QStringList& files, ProviderID provider, const QString& workingDirectory,
                          ResolvedPaths& paths) {
    QString text;
    const QString folder = FilePaths::standardized(workingDirectory);
    for (const QString& file : files) {
        const QString standard = FilePaths::standardized(file);
        auto path = ProjectPaths::prefixed(standard, folder);
        if (!path)
            path = ProjectPaths::prefixed(paths.resolved(file), paths.canonicalDirectory(workingDirectory));
        const QString chosen = path.value_or(standard);
        if (holdsControl(chosen)) continue;
        text += written(chosen, provider) + u' ';
    }
    return text;
}

std::optional<QString> FileMention::mention(const MachineFile& file, ProviderID provider,
                                            const QString& workingDirectory) {
    const QString folder = FilePathText::trimmed(workingDirectory);
    std::optional<QString> chosen;
    for (const auto& candidate : {std::optional(file.path), file.resolved}) {
        if (!candidate) continue;
        const auto relative = FilePathText::relative(FilePathText::trimmed(*candidate), folder);
        if (relative && !relative->isEmpty()) {
            chosen = relative;
            break;
        }
    }
    const QString path = chosen.value_or(FilePathText::trimmed(file.path));
    if (holdsControl(path)) return std::nullopt;
    return written(path, provider);
}

QString FileMention::text(const QList<MachineFile>& files, ProviderID provider,
                          const QString& workingDirectory) {
    QString text;
    for (const MachineFile& file : files)
        if (const auto one = mention(file, provider, workingDirectory)) text += *one + u' ';
    return text;
}

} // namespace corvane
