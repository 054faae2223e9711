/*
 * Filters the text in one pass over its UTF-16 units, so the result is never longer than the
 * input.
 */
#include "CorvaneUI/Terminal/SafeText.h"

namespace corvane {

QString safeTerminalText(QStringView text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        // The LF of a CR LF pair is skipped here, or the next branch would add a second return.
        if (c == u'\r') {
            safe += u'\r';
            if (at + 1 < text.size() && text[at + 1] == u'\n') ++at;
        } else if (c == u'\n') {
            safe += u'\r';
        } else if (c == u'\t') {
            safe += u'\t';
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            continue;
        } else {
            safe += QChar(c);
        }
    }
    return safe;
}

} // namespace corvane
