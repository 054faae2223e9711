#include "CorvaneModel/Foundation/LexicalPath.h"

namespace corvane {

QStringList lexicalComponents(QStringView path) {
    QStringList components;
    for (const QStringView piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".") continue;
        if (piece == u"..") {
            if (!components.isEmpty()) components.removeLast();
            continue;
        }
        components.append(piece.toString());
    }
    return components;
}

QString lexicalPath(QStringView path) {
    return u'/' + lexicalComponents(path).join(u'/');
}

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = QStringView(path).first(end);
    if (trimmed == u"/") return QStringLiteral("/");
    return trimmed.sliced(trimmed.lastIndexOf(u'/') + 1).toString();
}

} // namespace corvane
