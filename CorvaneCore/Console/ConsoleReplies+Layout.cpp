// The shared layout of console replies: pages, rows, footers, and the Markdown safety of outside text.

#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneCore/Console/ConsoleText.h"

#include <QStringBuilder>

#include <algorithm>

namespace corvane {

namespace {

bool isMarkdownMark(QChar c) {
    return ConsoleReplies::markdownMarks.contains(c);
}

bool isAsciiDigitChar(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Markdown would open a heading, a list, a rule or a setext underline here.
bool startsABlock(QStringView text) {
    if (text.isEmpty()) return false;
    const QChar first = text.front();
    if (first == u'#' || first == u'-' || first == u'+' || first == u'=') return true;
    qsizetype digits = 0;
    while (digits < text.size() && isAsciiDigitChar(text[digits]))
        ++digits;
    if (digits == 0 || digits > 9 || digits == text.size()) return false;
    return text[digits] == u'.' || text[digits] == u')';
}

QString codeSpan(QStringView text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(longest + 1, u'`');
    const bool padded = text.startsWith(u'`') || text.endsWith(u'`');
    const QString space = padded ? QStringLiteral(" ") : QString();
    return fence % space % text % space % fence;
}

} // namespace

QString title(ConsoleSection section) {
    switch (section) {
    case ConsoleSection::running:
        return QStringLiteral("Running");
    case ConsoleSection::recent:
        return QStringLiteral("Recent");
    case ConsoleSection::earlier:
        return QStringLiteral("Earlier");
    case ConsoleSection::projects:
        return QStringLiteral("Projects");
    case ConsoleSection::recentFolders:
        return QStringLiteral("Recent Folders");
    }
    return {};
}

ConsoleRow ConsoleRow::session(const QString& name, const QStringList& projects,
                               std::optional<QString> detail, bool folderGone,
                               std::optional<ConsoleSection> section) {
    QString label = name;
    if (!projects.isEmpty()) label += u" \u00B7 " % projects.join(u", ");
    if (folderGone) label += u" (folder gone)";
    return ConsoleRow{section, std::move(label), std::move(detail)};
}

ConsoleRow ConsoleRow::place(const ConsolePlace& place, std::optional<ConsoleSection> section) {
    return ConsoleRow{section, ConsoleReplies::literal(place.label()), std::nullopt};
}

QString ListWords::joined(const QStringList& words) {
    if (words.size() < 2) return words.isEmpty() ? QString() : words.front();
    return words.first(words.size() - 1).join(u", ") % u" and " % words.back();
}

namespace ConsoleReplies {

QString Footer::text(bool hasMore) const {
    static constexpr QStringView moreSentence = u" \"more\" shows the next ten.";
    const QString more = hasMore ? moreSentence.toString() : QString();
    switch (kind) {
    case Kind::sessions:
        return u"A number resumes it." % more % u" \"new\" starts a session, or ask in your own words.";
    case Kind::listPlaces:
        return u"A number lists its sessions." % more;
    case Kind::startPlaces: {
        const QStringView first = withPrompt
                                      ? QStringView(u"A number starts a session there, with your prompt.")
                                      : QStringView(u"A number starts a session there.");
        return first % more % u" \"new folder\" and a name makes a folder in " % parentFolder %
               u" and starts there.";
    }
    }
    return {};
}

QString page(const std::optional<QString>& title, const QList<ConsoleRow>& rows, int numberedFrom,
             bool hasMore, const Footer& footer) {
    QStringList lines;
    if (title) lines.append(*title);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ConsoleRow& row = rows[i];
        // A row before it without a section counts as a different section.
        if (row.section && (i == 0 || rows[i - 1].section != row.section))
            lines.append(corvane::title(*row.section));
        QString line = QString::number(numberedFrom + i) % u". " % row.label;
        if (row.detail) line += u" \u2014 " % *row.detail;
        lines.append(line);
    }
    lines.append(footer.text(hasMore));
    return lines.join(u'\n');
}

QString literal(QStringView text) {
    if (std::any_of(text.begin(), text.end(), isMarkdownMark) || startsABlock(text)) return codeSpan(text);
    return text.toString();
}

QString literalPath(QStringView path) {
    const QStringView tested = path.startsWith(u'~') ? path.mid(1) : path;
    if (std::any_of(tested.begin(), tested.end(), isMarkdownMark) || startsABlock(path)) return literal(path);
    return path.toString();
}

QString quoted(QStringView text) {
    QStringList lines;
    for (const QStringView line : text.split(u'\n'))
        lines.append(u"> " % literal(line));
    return lines.join(u'\n');
}

QString titled(QStringView title) {
    if (title.startsWith(u'`')) return title.toString();
    return u'\'' % title % u'\'';
}

QString displayPath(QStringView path, QStringView home) {
    if (home.endsWith(u'/')) home.chop(1);
    if (home.isEmpty()) return path.toString();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home) && path.size() > home.size() && path[home.size()] == u'/')
        return u'~' % path.mid(home.size());
    return path.toString();
}

QString joined(QStringView first, QStringView second) {
    return first.toString() % (second.contains(u'\n') ? u'\n' : u' ') % second;
}

QString sentence(QStringView reason) {
    QString text = ConsoleText::trimmedOfWhiteSpace(reason);
    if (text.isEmpty()) return text;
    const QChar last = text.back();
    if (last == u'.' || last == u'?' || last == u'!' || last == u'\u2026') return text;
    return text % u'.';
}

QString place(QStringView folder, const std::optional<QString>& project) {
    if (project) return u"in " % *project % u", in " % folder;
    return u"in " % folder;
}

} // namespace ConsoleReplies

} // namespace corvane
