/*
 * Turns words into shell text by two routes. singleQuoted rewrites quotes and refuses nothing, for
 * scripts that a POSIX shell reads. terminalWord and terminalCommandLine never escape: they ask
 * terminalRefusal first and throw its finding as a RefusalError.
 */
#include "CorvaneCore/Machines/RemoteQuoting.h"

namespace corvane::RemoteQuoting {

QString description(Refusal refusal) {
    switch (refusal) {
    case Refusal::singleQuote: return QStringLiteral("a single quote");
    case Refusal::backslash: return QStringLiteral("a backslash");
    case Refusal::exclamationMark: return QStringLiteral("an exclamation mark");
    case Refusal::lineBreak: return QStringLiteral("a line break");
    case Refusal::nul: return QStringLiteral("a NUL byte");
    }
    Q_UNREACHABLE();
}

// The UTF-8 bytes are kept in the exception, so the pointer that what() hands out lives as long as
// the exception does.
RefusalError::RefusalError(Refusal refusal)
    : m_refusal(refusal)
    , m_what(description(refusal).toUtf8()) {}

QString singleQuoted(const QString& word) {
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool isPortableName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char16_t c = name.at(index).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        // A digit counts only after the first place: A1 passes, 1A fails.
        if (!(letter || (index > 0 && digit))) return false;
    }
    return true;
}

std::optional<Refusal> terminalRefusal(const QString& text) {
    // Every offender is in the Basic Latin block, so scanning code units meets them as scanning scalars would.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x00: return Refusal::nul;
        case 0x0A:
        case 0x0D: return Refusal::lineBreak;
        case u'!': return Refusal::exclamationMark;
        case u'\'': return Refusal::singleQuote;
        case u'\\': return Refusal::backslash;
        default: break;
        }
    }
    return std::nullopt;
}

QString terminalWord(const QString& text) {
    if (const auto refusal = terminalRefusal(text)) throw RefusalError(*refusal);
    return u'\'' + text + u'\'';
}

QString terminalCommandLine(const QStringList& words) {
    // With no words the line would be a bare exec, which starts no program.
    Q_ASSERT(!words.isEmpty());
    QString line = QStringLiteral("exec");
    for (const auto& word : words) line += u' ' + terminalWord(word);
    return line;
}

} // namespace corvane::RemoteQuoting
