/*
 * Joins the shared shell preamble and a token to a script body, and holds the guards for paths,
 * which throw on a bad one, and the line wrapping for base64 text.
 */
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <algorithm>

namespace corvane::RemoteFileScripts {

const QString preamble = QStringLiteral("LC_ALL=C; export LC_ALL\n"
                                        "vq_nl='\n'\n"
                                        "vq_tab=$(printf '\\t')\n"
                                        "vq_b64() { base64 | tr -d '\\n'; }\n");

RemoteScript script(const QString& body) {
    return RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), preamble + body};
}

void checkAbsolute(const QString& path) {
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        throw ProjectFileError::failed(FilePathText::literal(path) + QStringLiteral(" is not an absolute path"));
}

void checkPlain(const QString& path) {
    checkAbsolute(path);
    const QStringList pieces = path.split(u'/');
    // The leading slash makes piece 0 empty, so the check starts at 1; "/a//b", "/a/" and "/"
    // itself all fail on an empty piece.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            throw ProjectFileError::failed(FilePathText::literal(path) +
                                           QStringLiteral(" is not a plain path to a file"));
    }
}

// Breaks after 76 characters without a final newline, and the returned growth counts the breaks:
// 100 encoded characters add 76 + 1 + 24 = 101.
qsizetype appendBase64Lines(QString& text, QByteArrayView encoded) {
    const qsizetype before = text.size();
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        if (at > 0) text += u'\n';
        text += QLatin1StringView(encoded.data() + at, std::min<qsizetype>(76, encoded.size() - at));
    }
    return text.size() - before;
}

} // namespace corvane::RemoteFileScripts
