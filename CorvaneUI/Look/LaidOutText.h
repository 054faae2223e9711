#pragma once

#include <QChar>
#include <QString>

namespace corvane {

// Text as a QTextLayout should take it. The layout breaks lines only at U+2028, drawing a line feed as
// a space, so each line feed (and a carriage return, alone or before one) becomes a break, one character
// for one: offsets into the text stay offsets into the laid-out text.
inline QString laidOutText(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == u'\n') {
            out[i] = QChar::LineSeparator;
        } else if (out[i] == u'\r') {
            const bool beforeFeed = i + 1 < out.size() && out[i + 1] == u'\n';
            out[i] = beforeFeed ? QChar(0x200B) : QChar::LineSeparator;
        }
    }
    return out;
}

} // namespace corvane
