/*
 * Gathers automount points from the master maps and the mount table, and resolves symbolic links
 * without touching a path at or below one. The one-argument forms hand the cached list from
 * points() to the two-argument forms. While resolving, a component is compared with the points
 * before lstat or readlink sees it, and that order is what keeps a lookup from triggering a mount.
 */
#include "CorvaneCore/ProjectFiles/Automounts.h"

#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <deque>

namespace corvane::Automounts {

namespace {

constexpr int automountLinkLimit = 32;

// A file that cannot be opened gives an empty text, which adds no points.
QString readMapText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A mount table field with its octal escapes (\040 for a space) decoded.
QString unescapedMountField(const QString& field) {
    // Works on bytes, so that a UTF-8 character escaped byte by byte is whole again before it is
    // decoded. For \040 the three digits give 32, a space, and `i` moves past them; a backslash
    // without an octal number below 256 after it is kept.
    QByteArray bytes = field.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size()) {
            bool ok = false;
            const int value = bytes.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

} // namespace

QStringList pointsFrom(const QStringList& masterMaps, const QString& mountInfo) {
    QSet<QString> set{QStringLiteral("/net")};
    for (const QString& text : masterMaps) {
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
            const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
            // Comment lines and "+" includes fail the leading slash test; "/-" introduces a direct
            // map and is no path itself.
            if (!fields.isEmpty() && fields.first().startsWith(u'/') && fields.first() != u"/-")
                set.insert(fields.first());
        }
    }
    // "id parent major:minor root mountpoint options [optional...] - type source superoptions"
    for (const QString& line : mountInfo.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // The number of optional fields varies, so the separator is searched for after the six
        // fixed ones. In "36 25 0:30 / /misc rw shared:5 - autofs" it is at index 7 and the type
        // at 8.
        const qsizetype dash = fields.indexOf(QStringLiteral("-"), 6);
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size()) continue;
        if (fields[dash + 1] == u"autofs") set.insert(unescapedMountField(fields[4]));
    }
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    return sorted;
}

const QStringList& points() {
    // Built on the first call and kept, so maps and mounts that change later go unnoticed while
    // the process runs.
    static const QStringList computed = [] {
        QStringList maps{readMapText(QStringLiteral("/etc/auto.master"))};
        const QDir folder(QStringLiteral("/etc/auto.master.d"));
        for (const QString& name : folder.entryList({QStringLiteral("*.autofs")}, QDir::Files, QDir::Name))
            maps.append(readMapText(folder.filePath(name)));
        return pointsFrom(maps, readMapText(QStringLiteral("/proc/self/mountinfo")));
    }();
    return computed;
}

bool isAutomounted(const QString& path, const QStringList& points) {
    for (const QString& point : points) {
        // The added slash keeps "/network" from matching the point "/net".
        if (path == point || path.startsWith(point + u'/')) return true;
    }
    return false;
}

bool isAutomounted(const QString& path) {
    return isAutomounted(path, points());
}

std::optional<QString> resolved(const QString& path, const QStringList& points) {
    if (!path.startsWith(u'/')) return std::nullopt;
    const QStringList parts = path.split(u'/');
    std::deque<QString> queue(parts.begin(), parts.end());
    QString result; // empty stands for the root
    int links = 0;
    while (!queue.empty()) {
        const QString part = queue.front();
        queue.pop_front();
        if (part.isEmpty() || part == u".") continue;
        if (part == u"..") {
            // "/a/b" becomes "/a"; at the root lastIndexOf gives -1, so the result stays empty.
            result.truncate(std::max<qsizetype>(result.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString candidate = result + u'/' + part;
        if (isAutomounted(candidate, points)) return std::nullopt;
        struct stat status;
        if (!localfiles::lstatPath(candidate, status)) return std::nullopt;
        if (!S_ISLNK(status.st_mode)) {
            result = candidate;
            continue;
        }
        // Ends link cycles: the 33rd link gives up.
        if (++links > automountLinkLimit) return std::nullopt;
        const auto destination = localfiles::readLink(candidate);
        if (!destination || destination->isEmpty()) return std::nullopt;
        // An absolute target restarts at the root, a relative one continues from the link's
        // folder. With "/a/l/c" and l pointing to "../b", the queue becomes "..", "b", "c" and the
        // result "/b/c".
        if (destination->startsWith(u'/')) result.clear();
        const QStringList inner = destination->split(u'/');
        queue.insert(queue.begin(), inner.begin(), inner.end());
    }
    return result.isEmpty() ? QStringLiteral("/") : result;
}

std::optional<QString> resolved(const QString& path) {
    return resolved(path, points());
}

} // namespace corvane::Automounts
