/*
 * Brings local paths into comparable forms, either on the text alone or by asking the file system
 * through realPath and readLink. A failed lookup is no error here: the functions fall back to the
 * input or to the part that could be found. resolved follows a link in the last place itself and
 * leaves the folders above it to canonicalAsFarAsItExists.
 */
#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QStringList>

namespace corvane::FilePaths {

namespace {

// Bounds both the loop in resolved and the recursion below, so two links that point at each other
// end the search.
constexpr int resolvedLinkLimit = 32;

qsizetype pathComponentCount(const QString& path) {
    return (path.startsWith(u'/') ? 1 : 0) + path.split(u'/', Qt::SkipEmptyParts).size();
}

} // namespace

QString key(const QString& path) {
    return FilePathText::trimmed(path);
}

bool isHomeOrAbove(const QString& path, const QString& home) {
    const QString p = key(path);
    const QString h = key(home);
    if (p == h) return true;
    return h.startsWith(p == u"/" ? p : p + u'/');
}

QString canonicalDirectory(const QString& path) {
    return localfiles::realPath(path).value_or(path);
}

QString standardized(const QString& path) {
    if (!path.startsWith(u'/')) return path;
    return ProjectKey::canonical(path);
}

QString resolved(const QString& path) {
    const QString start = standardized(path);
    if (!start.startsWith(u'/')) return start;
    if (auto real = localfiles::realPath(start)) return *real;
    QString current = start;
    for (int pass = 0; pass < resolvedLinkLimit; ++pass) {
        const QString folder = canonicalAsFarAsItExists(FilePathText::parent(current));
        const QString candidate = FilePathText::joined(folder, FilePathText::name(current));
        const auto destination = localfiles::readLink(candidate);
        if (!destination) return candidate;
        current = standardized(destination->startsWith(u'/') ? *destination
                                                             : FilePathText::joined(folder, *destination));
    }
    return current;
}

QString canonicalAsFarAsItExists(const QString& path, int links) {
    QStringList missing; // the highest first
    QString current = path;
    for (;;) {
        const QString k = key(current);
        std::optional<QString> canonical = localfiles::realPath(k);
        if (!canonical && links < resolvedLinkLimit) {
            // realPath also fails for a link whose target is missing; reading the link lets the
            // search go on at the target instead of keeping the link's own name.
            if (const auto destination = localfiles::readLink(k)) {
                const QString target = destination->startsWith(u'/')
                                           ? *destination
                                           : FilePathText::joined(FilePathText::parent(k), *destination);
                canonical = canonicalAsFarAsItExists(standardized(target), links + 1);
            }
        }
        if (canonical) {
            QString answer = *canonical;
            // With only "/a" found, as "/r", the path "/a/b/c" has collected b and c and becomes
            // "/r/b/c".
            for (const QString& name : missing)
                answer = FilePathText::joined(answer, name);
            return answer;
        }
        // The count stops a relative path at its last component: the parent of "a" is ".", whose
        // parent is "." again, so the loop would not end.
        if (k == u"/" || k.isEmpty() || pathComponentCount(current) < 2) return path;
        missing.prepend(FilePathText::name(k));
        current = FilePathText::parent(k);
    }
}

} // namespace corvane::FilePaths
