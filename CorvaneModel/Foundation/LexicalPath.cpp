/*
 * Normalises and inspects paths as plain text. lexicalPath() returns a path unchanged when
 * isLexicalPath() accepts it, and otherwise rebuilds it from lexicalComponents().
 */
#include "CorvaneModel/Foundation/LexicalPath.h"

namespace corvane {

QStringList lexicalComponents(QStringView path) {
    QStringList components;
    for (const QStringView piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".") continue;
        if (piece == u"..") {
            // "/a/../../b" gives just "b": the second ".." finds nothing to remove.
            if (!components.isEmpty()) components.removeLast();
            continue;
        }
        components.append(piece.toString());
    }
    return components;
}

bool isLexicalPath(QStringView path) {
    if (path.isEmpty() || path.front() != u'/') return false;
    if (path.size() == 1) return true;
    qsizetype start = 1;
    // The bound includes size() so that a trailing slash yields one last empty piece: "/a/"
    // reaches start 3 and is refused.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0) end = path.size();
        const QStringView piece = path.sliced(start, end - start);
        if (piece.isEmpty() || piece == u"." || piece == u"..") return false;
        start = end + 1;
    }
    return true;
}

QString lexicalPath(QStringView path) {
    // Folder paths from the store are nearly always in this form already; splitting them costs a string
    // a piece.
    if (isLexicalPath(path)) return path.toString();
    return u'/' + lexicalComponents(path).join(u'/');
}

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = QStringView(path).first(end);
    if (trimmed == u"/") return QStringLiteral("/");
    // Without a slash lastIndexOf() gives -1, so the slice starts at 0 and keeps the whole text.
    return trimmed.sliced(trimmed.lastIndexOf(u'/') + 1).toString();
}

} // namespace corvane
