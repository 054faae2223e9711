/*
 * Filters out texts that are not typed prompts by testing how they begin and whether they are a
 * lone slash command. isExcluded trims the text, then tries the cheap prefix tests before the
 * character-by-character walk in isBareSlashCommand. That walk goes by grapheme clusters, and
 * ICU's Unicode properties decide what is a letter or number, so commands are not limited to
 * ASCII.
 */
#include "CorvaneModel/Providers/PromptRules.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace corvane::PromptRules {

namespace {

// A character (grapheme cluster) counts as a letter or number by its first scalar.
char32_t firstScalar(QStringView character) {
    // Going through UCS-4 joins a surrogate pair into one scalar; an empty view gives 0, which is
    // neither letter nor number.
    return character.isEmpty() ? 0 : QStringView(character).toUcs4().value(0);
}

bool isLetter(char32_t scalar) {
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC);
}

// Accepts every character with a Unicode numeric type, so "½" counts as well as "5".
bool isNumber(char32_t scalar) {
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

const QStringList& wrapperTags() {
    // Built once on the first call; later calls return a reference to the same list.
    static const QStringList tags{
        QStringLiteral("<task-notification>"),    QStringLiteral("<command-name>"),
        QStringLiteral("<command-message>"),      QStringLiteral("<local-command-stdout>"),
        QStringLiteral("<local-command-caveat>"), QStringLiteral("<bash-input>"),
        QStringLiteral("<bash-stdout>"),          QStringLiteral("<agent-message"),
        QStringLiteral("<system-reminder"),
    };
    return tags;
}

bool isExcluded(QStringView text) {
    // isBareSlashCommand does not trim, so " /clear " is excluded only because the trimmed view is
    // passed on.
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    if (trimmed.startsWith(interruptionPrefix)) return true;
    for (const QString& tag : wrapperTags())
        if (trimmed.startsWith(tag)) return true;
    return isBareSlashCommand(trimmed);
}

bool isBareSlashCommand(QStringView text) {
    if (!text.startsWith(u'/')) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), int(text.size()));
    qsizetype start = finder.toNextBoundary(); // past the "/"
    // A lone "/" ends here: its first boundary is 1, which is already the size.
    if (start < 0 || start >= text.size()) return false;
    bool first = true;
    // toNextBoundary returns -1 past the end, which ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        const QStringView character = text.sliced(start, end - start);
        const char32_t scalar = firstScalar(character);
        const bool accepted = first ? isLetter(scalar)
                                    : (isLetter(scalar) || isNumber(scalar) || character == u"_" ||
                                       character == u"-" || character == u":");
        // One bad character rejects the whole text: "/usr/bin" fails at its second "/", "/clear
        // now" at the space.
        if (!accepted) return false;
        first = false;
    }
    return !first;
}

} // namespace corvane::PromptRules
