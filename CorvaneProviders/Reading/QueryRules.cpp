// Expanding the pasted-text placeholders of a history prompt for search.

#include "CorvaneProviders/Reading/QueryRules.h"

#include <QRegularExpression>

namespace corvane {

QString QueryRules::expandingPastes(const QString& text, const QHash<qint64, QString>& pastes) {
    if (pastes.isEmpty()) return text;
    static const QRegularExpression placeholder(QStringLiteral("\\[Pasted text #([0-9]+)[^\\]]*\\]"));
    QString out;
    // End of the part of the text already dealt with. With a text "foo" for 1 only, "a [Pasted
    // text #1 +3 lines] [Pasted text #2]" becomes "a foo [Pasted text #2]".
    qsizetype copied = 0;
    auto matches = placeholder.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool ok = false;
        const qint64 number = match.capturedView(1).toLongLong(&ok);
        const auto found = ok ? pastes.constFind(number) : pastes.cend();
        // The mark stays put, so the skipped placeholder is copied with the next stretch. A number
        // too large for qint64 ends here too.
        if (found == pastes.cend()) continue;
        out.append(QStringView(text).sliced(copied, match.capturedStart(0) - copied));
        out.append(*found);
        copied = match.capturedEnd(0);
    }
    // Still zero only if nothing was replaced, as a match never ends at zero.
    if (copied == 0) return text;
    out.append(QStringView(text).sliced(copied));
    return out;
}

} // namespace corvane
