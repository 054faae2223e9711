/*
 * Decides by text alone which storage pattern a file belongs to. relativePath strips the root from
 * the file's components; matchesRelativePath then checks the number of components, the folder
 * prefix and the file name against the glob. The constructor splits the folder once for these
 * comparisons. pattern returns the first candidate that fits, so the order of the list decides
 * between overlapping patterns.
 */
#include "CorvaneModel/Providers/StoragePattern.h"

#include "CorvaneModel/Foundation/LexicalPath.h"

#include <QtGlobal>

#include <fnmatch.h>

namespace corvane {

namespace {

QStringList nonEmptyParts(QStringView path) {
    QStringList parts;
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts))
        parts.append(part.toString());
    return parts;
}

// Canonically equivalent forms (composed or decomposed accents) name the same file.
bool sameComponent(const QString& a, const QString& b) {
    if (a == b) return true;
    // An accented letter stored as one code point and the same letter stored as base plus
    // combining accent become equal in form C.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool samePrefix(const QStringList& path, const QStringList& prefix) {
    if (path.size() < prefix.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (!sameComponent(path[i], prefix[i])) return false;
    return true;
}

} // namespace

// fromRaw searches this list, so a kind missing here would have a raw name that cannot be read
// back.
QList<StoragePattern::Kind> StoragePattern::allKinds() {
    return {Kind::appendOnly, Kind::small, Kind::whole};
}

StoragePattern::StoragePattern(QString folder, int depth, QString name, Kind kind)
    : m_folder(std::move(folder))
    , m_depth(depth)
    , m_name(std::move(name))
    , m_kind(kind) {
    Q_ASSERT_X(depth >= 1, "StoragePattern", "depth must be at least 1");
    // The loop reads m_folder because folder has been moved from. A folder of "." leaves no
    // components, so depth then counts from the storage root.
    for (QString& part : nonEmptyParts(m_folder))
        if (part != u".") m_folderComponents.append(std::move(part));
}

bool StoragePattern::matchesRelativePath(QStringView relativePath) const {
    const QStringList parts = nonEmptyParts(relativePath);
    // With folder "logs/old" and depth 2 a path needs 4 parts: logs/old/a/x fits, logs/old/x does
    // not. As depth is at least 1, parts is not empty below and its last part lies beyond the
    // folder.
    if (parts.size() != m_folderComponents.size() + m_depth) return false;
    if (!samePrefix(parts, m_folderComponents)) return false;
    const QByteArray glob = m_name.toUtf8();
    const QByteArray fileName = parts.last().toUtf8();
    return ::fnmatch(glob.constData(), fileName.constData(), 0) == 0;
}

bool StoragePattern::matches(const QString& file, const QString& root) const {
    const std::optional<QString> relative = relativePath(file, root);
    return relative && matchesRelativePath(*relative);
}

std::optional<QString> StoragePattern::relativePath(const QString& file, const QString& root) {
    const QStringList fileParts = lexicalComponents(file);
    const QStringList rootParts = lexicalComponents(root);
    // Whole components are compared, so /a/bc/x is not below /a/b. A file with as many components
    // as the root cannot lie below it.
    if (rootParts.size() >= fileParts.size() || !samePrefix(fileParts, rootParts)) return std::nullopt;
    return fileParts.mid(rootParts.size()).join(u'/');
}

std::optional<StoragePattern> StoragePattern::pattern(const QList<StoragePattern>& patterns,
                                                      const QString& file, const QString& root) {
    const std::optional<QString> relative = relativePath(file, root);
    if (!relative) return std::nullopt;
    for (const StoragePattern& candidate : patterns)
        if (candidate.matchesRelativePath(*relative)) return candidate;
    return std::nullopt;
}

QString toRaw(StoragePattern::Kind kind) {
    switch (kind) {
    case StoragePattern::Kind::appendOnly:
        return QStringLiteral("appendOnly");
    case StoragePattern::Kind::small:
        return QStringLiteral("small");
    case StoragePattern::Kind::whole:
        return QStringLiteral("whole");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<StoragePattern::Kind> fromRaw<StoragePattern::Kind>(const QString& raw) {
    for (StoragePattern::Kind kind : StoragePattern::allKinds())
        if (raw == toRaw(kind)) return kind;
    return std::nullopt;
}

size_t qHash(const StoragePattern& pattern, size_t seed) noexcept {
    // The split components are left out because they follow from the folder.
    return qHashMulti(seed, pattern.folder(), pattern.depth(), pattern.name(), qHashEnum(pattern.kind()));
}

} // namespace corvane
