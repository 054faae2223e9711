#include "CorvaneModel/Files/FolderListing.h"

namespace corvane {

QString FolderListing::Entry::joinedPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

std::optional<QString> FolderListing::noticeFor(bool cutAtLimit, qint64 unshowableCount,
                                                const QLocale& locale) {
    if (cutAtLimit)
        return QStringLiteral("Only the first %1 entries of this folder are listed.")
            .arg(locale.toString(limit));
    if (unshowableCount == 1) return QStringLiteral("1 name can't be shown");
    if (unshowableCount > 1) return QStringLiteral("%1 names can't be shown").arg(unshowableCount);
    return std::nullopt;
}

size_t qHash(const FolderListing::Entry& e, size_t seed) noexcept {
    return qHashMulti(seed, e.name, e.path, e.resolvedPath.value_or(QString()), e.resolvedPath.has_value(),
                      e.stat, e.isHidden);
}

size_t qHash(const FolderListing& l, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(l.entries.cbegin(), l.entries.cend()), l.unshowableCount, l.isComplete,
                      l.isWritable, l.notice.value_or(QString()), l.notice.has_value());
}

} // namespace corvane
