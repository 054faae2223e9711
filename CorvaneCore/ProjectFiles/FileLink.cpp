// Recognising file links in text: go-to-line texts, paths with line suffixes, words in terminal rows.
#include "CorvaneCore/ProjectFiles/FileLink.h"

#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include <limits>

namespace corvane {

namespace {

// ASCII only, unlike QChar::isDigit, which accepts digits of other scripts; decimalInteger
// subtracts u'0' and would compute nonsense from those.
bool isLinkDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Empty text does not count, which is why "a.cpp:" has no line suffix.
bool isAllLinkDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isLinkDigit);
}

// A decimal integer with an optional sign; none when it is no integer or does not fit.
std::optional<qint64> decimalInteger(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (!isAllLinkDigits(text)) return std::nullopt;
    quint64 value = 0;
    // The largest magnitude allowed: a negative number may be one greater, as the qint64 minimum
    // lies one further from zero than the maximum.
    const quint64 bound = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    for (QChar c : text) {
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tested before multiplying, so the value cannot overflow. With a bound of 127 and a value
        // of 12, a next digit 7 gives (127 - 7) / 10 = 12 and passes, while 8 gives 11 and is
        // refused.
        if (value > (bound - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Negated while still unsigned, because the magnitude of the qint64 minimum has no positive
    // signed counterpart.
    return negative ? qint64(0 - value) : qint64(value);
}

// White space other than line breaks, as the go-to-line field trims it.
bool isBlankOnLine(QChar c) {
    return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x0B) && c != QChar(0x0C) &&
           c != QChar(0x85) && c != QChar(0x2028) && c != QChar(0x2029);
}

// A line break stops the trimming and stays in the text, so "12" followed by a newline later fails
// in decimalInteger.
QStringView trimmedOnLine(QStringView text) {
    while (!text.isEmpty() && isBlankOnLine(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlankOnLine(text.back()))
        text.chop(1);
    return text;
}

// Straight and typographic quotes alike. They are not matched in pairs: stripped removes one at
// either end, whatever stands at the other.
bool isLinkQuote(QChar c) {
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'`':
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
        return true;
    default:
        return false;
    }
}

// The colon is included for messages such as "a.cpp:12:5:", whose last colon has to go before
// lineSuffixStart can recognise the numbers.
bool isTrailingPunctuation(QChar c) {
    return c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?';
}

// The closing bracket of an opening one, or a null character.
QChar closingBracketOf(QChar c) {
    switch (c.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u'<':
        return u'>';
    default:
        return QChar();
    }
}

QChar openingBracketOf(QChar c) {
    switch (c.unicode()) {
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    case u'>':
        return u'<';
    default:
        return QChar();
    }
}

// Where a ":line" or ":line:column" suffix that ends the text begins; -1 when there is none.
qsizetype lineSuffixStart(QStringView text) {
    // Tries the colons from left to right until the rest is digits, or digits, a colon and digits.
    // In "a:b.cpp:12:3" the colon at 1 fails on "b.cpp:12:3" and the one at 7 fits. At most two
    // numbers are taken, so "f:1:2:3" keeps "f:1" as its path.
    for (qsizetype at = text.indexOf(u':'); at >= 0; at = text.indexOf(u':', at + 1)) {
        const QStringView rest = text.mid(at + 1);
        const qsizetype second = rest.indexOf(u':');
        if (second < 0 ? isAllLinkDigits(rest)
                       : isAllLinkDigits(rest.first(second)) && isAllLinkDigits(rest.mid(second + 1)))
            return at;
    }
    return -1;
}

bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// ".env", ".gitignore": a dot, then a letter, digit or "_", then those, "." or "-".
bool isDotFileName(QStringView path) {
    if (path.size() < 2 || path.front() != u'.') return false;
    const auto plain = [](QChar c) { return isAsciiLetter(c) || isLinkDigit(c) || c == u'_'; };
    // Rules out "..", and names that begin with a dot and a hyphen.
    if (!plain(path[1])) return false;
    return std::all_of(path.begin() + 2, path.end(),
                       [&](QChar c) { return plain(c) || c == u'.' || c == u'-'; });
}

// Not starting with ".", ending in "." and an extension of ASCII letters and digits with a letter, of
// at most ten characters.
bool hasShortExtension(QStringView path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // Below 1 covers both no dot at all and a dot in first place.
    if (dot < 1 || path.front() == u'.') return false;
    if (std::any_of(path.begin() + 1, path.end(), isLineTerminator)) return false;
    const QStringView extension = path.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 10) return false;
    bool letter = false;
    for (QChar c : extension) {
        if (!isAsciiLetter(c) && !isLinkDigit(c)) return false;
        letter = letter || isAsciiLetter(c);
    }
    // Requiring a letter keeps numbers such as "1.25" from passing as file names, while "lib.7z"
    // still does.
    return letter;
}

// An empty cell is no boundary, so one that merely continues a wide character does not split a
// word.
bool isWordBoundaryCell(const QString& cell) {
    return !cell.isEmpty() && (cell.front().isSpace() || FileLink::wordBoundaries().contains(cell.front()));
}

} // namespace

// Out-of-range numbers are raised to 1 here, whereas parse refuses them, so a location built
// either way counts from 1.
TextLocation::TextLocation(qint64 line, std::optional<qint64> column)
    : m_line(std::max<qint64>(line, 1))
    , m_column(column ? std::optional<qint64>(std::max<qint64>(*column, 1)) : std::nullopt) {}

// The whole text has to be a location: "12" and " 12 : 5 " are accepted, "12:" is not, because a
// colon calls for a column.
std::optional<TextLocation> TextLocation::parse(QStringView text) {
    const QList<QStringView> pieces = text.split(u':');
    if (pieces.size() > 2) return std::nullopt;
    const QStringView first = trimmedOnLine(pieces.front());
    if (first.isEmpty()) return std::nullopt;
    const auto line = decimalInteger(first);
    if (!line || *line < 1) return std::nullopt;
    if (pieces.size() == 1) return TextLocation(*line);
    const auto column = decimalInteger(trimmedOnLine(pieces[1]));
    if (!column || *column < 1) return std::nullopt;
    return TextLocation(*line, *column);
}

// Whether there is a column is hashed separately, next to the 0 that stands in for a missing one.
size_t qHash(const TextLocation& location, size_t seed) noexcept {
    return qHashMulti(seed, location.line(), location.column().value_or(0), location.column().has_value());
}

const QSet<QChar>& FileLink::wordBoundaries() {
    static const QSet<QChar> characters{
        u'(',  u')', u'[',          u']',          u'{',          u'}',          u'<', u'>',          u'"',
        u'\'', u'`', QChar(0x201C), QChar(0x201D), QChar(0x2018), QChar(0x2019), u'|', QChar(0x2502),
    };
    return characters;
}

// Matched with exact case, hence both "Justfile" and "justfile".
const QSet<QString>& FileLink::extensionlessNames() {
    static const QSet<QString> names{
        QStringLiteral("Makefile"),      QStringLiteral("GNUmakefile"), QStringLiteral("Dockerfile"),
        QStringLiteral("Containerfile"), QStringLiteral("Gemfile"),     QStringLiteral("Rakefile"),
        QStringLiteral("Podfile"),       QStringLiteral("Brewfile"),    QStringLiteral("Procfile"),
        QStringLiteral("Justfile"),      QStringLiteral("justfile"),    QStringLiteral("Vagrantfile"),
        QStringLiteral("Jenkinsfile"),   QStringLiteral("LICENSE"),     QStringLiteral("LICENCE"),
        QStringLiteral("README"),        QStringLiteral("CHANGELOG"),   QStringLiteral("NOTICE"),
        QStringLiteral("AUTHORS"),       QStringLiteral("CODEOWNERS"),
    };
    return names;
}

// Strips twice, because quotes may enclose the path alone: ("src/a.cpp":12), loses the comma, the
// brackets and the first quote, then the suffix 12 is split off, and the second pass removes the
// quote left after "cpp".
std::optional<FileLink> FileLink::parse(QStringView text) {
    const QStringView whole = stripped(text.trimmed());
    if (whole.isEmpty() || isURL(whole)) return std::nullopt;
    QStringView path = whole;
    std::optional<TextLocation> location;
    if (const qsizetype suffix = lineSuffixStart(whole); suffix >= 0) {
        const QStringView rest = whole.mid(suffix + 1);
        const qsizetype second = rest.indexOf(u':');
        // A number too large for qint64 becomes 0 and so gives no location. The suffix is removed
        // all the same: "a.cpp:0" yields the path "a.cpp" without a line.
        const qint64 line = decimalInteger(second < 0 ? rest : rest.first(second)).value_or(0);
        std::optional<qint64> column;
        if (second >= 0)
            if (const auto value = decimalInteger(rest.mid(second + 1)); value && *value >= 1) column = value;
        if (line >= 1) location = TextLocation(line, column);
        path = stripped(whole.first(suffix));
    }
    if (path.isEmpty()) return std::nullopt;
    return FileLink{.path = path.toString(), .location = location};
}

// Removes one character or one bracket pair per turn and starts over, so nested wrappings come off
// in whatever order they appear. The result is a view into the argument and is valid only as long
// as its text.
QStringView FileLink::stripped(QStringView text) {
    while (!text.isEmpty()) {
        const QChar first = text.front();
        const QChar last = text.back();
        if (isLinkQuote(first)) {
            text = text.mid(1);
        } else if (isLinkQuote(last) || isTrailingPunctuation(last)) {
            text.chop(1);
        } else if (last == u'.' && [&] {
                       // A final dot is taken as the end of a sentence only if the last path
                       // component holds something besides dots: "src/a.cpp." loses it, "../.."
                       // stays whole.
                       const QStringView tail = text.mid(text.lastIndexOf(u'/') + 1);
                       return std::any_of(tail.begin(), tail.end(), [](QChar c) { return c != u'.'; });
                   }()) {
            text.chop(1);
        } else if (const QChar closing = closingBracketOf(first);
                   !closing.isNull() && text.size() > 1 && last == closing) {
            text = text.mid(1, text.size() - 2);
        } else if (!closing.isNull() && text.count(closing) < text.count(first)) {
            // An opening bracket goes only when it lacks a partner: "(a.cpp" becomes "a.cpp",
            // while "[id]/page.tsx" keeps its brackets.
            text = text.mid(1);
        } else if (const QChar opening = openingBracketOf(last);
                   !opening.isNull() && text.count(opening) < text.count(last)) {
            text.chop(1);
        } else {
            break;
        }
    }
    return text;
}

bool FileLink::isURL(QStringView text) {
    // A scheme followed by "://".
    if (!text.isEmpty() && isAsciiLetter(text.front())) {
        qsizetype at = 1;
        while (at < text.size() && (isAsciiLetter(text[at]) || isLinkDigit(text[at]) || text[at] == u'+' ||
                                    text[at] == u'.' || text[at] == u'-'))
            ++at;
        // The slashes are required because a path with a line looks like a scheme up to the colon:
        // "a.cpp:12" must not count as a URL.
        if (text.mid(at).startsWith(u"://")) return true;
    }
    // Schemes that need no slashes.
    static const QStringList schemes{
        QStringLiteral("mailto:"), QStringLiteral("file:"), QStringLiteral("ssh:"), QStringLiteral("tel:"),
        QStringLiteral("magnet:"), QStringLiteral("news:"), QStringLiteral("data:")};
    // Since "file:" is listed, parse refuses file URLs, and fileURLTarget handles them instead.
    return std::any_of(schemes.begin(), schemes.end(),
                       [&](const QString& scheme) { return text.startsWith(scheme, Qt::CaseInsensitive); });
}

// Expects one string per terminal cell and joins the cells around the column, up to a boundary on
// each side.
std::optional<QString> FileLink::word(const QStringList& cells, qsizetype column) {
    if (column < 0 || column >= cells.size()) return std::nullopt;
    qsizetype at = column;
    // A click on an empty cell belongs to the nearest character on its left.
    while (cells[at].isEmpty() && at > 0)
        --at;
    if (cells[at].isEmpty() || isWordBoundaryCell(cells[at])) return std::nullopt;
    qsizetype start = at;
    for (qsizetype left = at - 1; left >= 0; --left) {
        if (isWordBoundaryCell(cells[left])) break;
        start = left;
    }
    qsizetype end = at + 1;
    while (end < cells.size() && !isWordBoundaryCell(cells[end]))
        ++end;
    QString word;
    for (qsizetype cell = start; cell < end; ++cell)
        word += cells[cell];
    qsizetype mentions = 0;
    // Only leading signs are dropped: "@src/a.cpp" becomes "src/a.cpp", while "user@host" stays as
    // it is. A word of nothing else gives no result.
    while (mentions < word.size() && word[mentions] == u'@')
        ++mentions;
    word.remove(0, mentions);
    if (word.isEmpty()) return std::nullopt;
    return word;
}

// Judges by spelling alone, without asking the disk. Parsing first removes punctuation and line
// numbers, so "Makefile:3," is tested as "Makefile".
bool FileLink::looksLikeFileName(QStringView word) {
    const auto link = parse(word);
    if (!link) return false;
    const QString& path = link->path;
    if (path.contains(u'/')) return true;
    if (isDotFileName(path)) return true;
    if (hasShortExtension(path)) return true;
    return extensionlessNames().contains(path);
}

QStringList FileLink::pathsEndingIn(const QStringList& candidates, const QString& relative) {
    QStringList matching;
    // The slash makes the match begin at a whole component: "a/b.c" is found in "src/a/b.c" but
    // not in "src/xa/b.c".
    const QString tail = u'/' + relative;
    for (const QString& candidate : candidates)
        if (candidate == relative || candidate.endsWith(tail)) matching.append(candidate);
    return matching;
}

// Returns an absolute path as a string, provided that home and the base folder are absolute. Only
// "~" and "~/" mean home; "~name/x" is treated as a relative path.
std::optional<QString> FileLink::url(const std::optional<QString>& relativeTo, const QString& home) const {
    if (path == u"~") return FilePaths::standardized(home);
    if (path.startsWith(u"~/")) return FilePaths::standardized(home + path.mid(1));
    if (path.startsWith(u'/')) return FilePaths::standardized(path);
    if (!relativeTo) return std::nullopt;
    return FilePaths::standardized(*relativeTo + u'/' + path);
}

// Gives the form pathsEndingIn can compare as text: "./src/a.cpp" becomes "src/a.cpp". Absolute
// and home paths and those ending in a slash give no value.
std::optional<QString> FileLink::projectSuffix() const {
    QStringView rest = path;
    while (rest.startsWith(u"./"))
        rest = rest.mid(2);
    if (rest.isEmpty() || rest.startsWith(u'/') || rest.startsWith(u'~') || rest.endsWith(u'/'))
        return std::nullopt;
    // Empty, "." and ".." components would need resolving against a folder, which a comparison of
    // endings cannot do, so "../a.cpp" and "src//a.cpp" are refused.
    for (QStringView piece : rest.split(u'/'))
        if (piece.isEmpty() || piece == u"." || piece == u"..") return std::nullopt;
    return rest.toString();
}

} // namespace corvane
