// The display-name rules of a session row, and the titles of its conversation's earlier segments.

#include "CorvaneCore/Store/SessionNaming.h"

#include "CorvaneModel/Lists/RemoteControlName.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

namespace corvane::SessionNaming {

using SessionRow::Column;
using SessionRow::Row;

namespace {

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}
bool isBlank(const std::optional<QString>& text) {
    return !text || isBlank(*text);
}

QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QStringView trimSpacesAndTabs(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isSpaceOrTab = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Positions after each of the first `limit` user-perceived characters; the text's length when it has fewer.
qsizetype graphemePrefixLength(QStringView text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        position = next;
        ++count;
    }
    return position;
}

qsizetype graphemePrefixLength(QStringView text, int limit, bool& longer) {
    // Below U+0300 every character is a cluster of its own, save a carriage return before a line feed:
    // no such text needs the boundary search.
    const qsizetype span = std::min<qsizetype>(text.size(), qsizetype(limit) + 1);
    const bool plain = std::all_of(text.cbegin(), text.cbegin() + span,
                                   [](QChar c) { return c.unicode() < 0x300 && c != QLatin1Char('\r'); });
    if (plain) {
        const qsizetype position = std::min<qsizetype>(text.size(), limit);
        longer = position < text.size();
        return position;
    }
    // The finder classifies every character it is given, so a long line is cut first. A boundary
    // depends only on the characters before it and the one after, so one found before the cut's end is
    // the same in the whole line.
    const qsizetype cut = std::min<qsizetype>(text.size(), 4 * qsizetype(limit) + 8);
    qsizetype position = graphemePrefixLength(text.first(cut), limit);
    if (position >= cut && cut < text.size()) position = graphemePrefixLength(text, limit);
    longer = position < text.size();
    return position;
}

QString formattedShortDate(Date date) {
    const QDateTime moment = date.toQDateTime().toTimeZone(QTimeZone::systemTimeZone());
    return QLocale::system().toString(moment.date(), QStringLiteral("MMM d"));
}

} // namespace

QStringList places(const std::optional<ProjectRef>& project, const Row& row) {
    const auto holdsSeparator = [](const std::optional<QString>& text) {
        return text && text->contains(RemoteControlName::separator);
    };
    if (!holdsSeparator(row.text(Column::providerTitle)) && !holdsSeparator(row.text(Column::earlierTitles)))
        return {};
    QStringList result;
    if (project) {
        result.append(project->displayName());
        result.append(lastPathComponent(project->path));
    }
    if (const auto name = row.text(Column::projectName)) result.append(*name);
    if (const auto cwd = row.text(Column::cwd)) result.append(lastPathComponent(*cwd));
    if (const auto dir = row.text(Column::projectDir)) result.append(lastPathComponent(*dir));
    return result;
}

std::pair<QString, SessionSummary::DisplayNameSource> displayName(const Row& row, const QStringList& places) {
    using Source = SessionSummary::DisplayNameSource;
    if (const auto name = row.text(Column::userName); !isBlank(name)) return {*name, Source::userEntered};
    if (const auto title = row.text(Column::providerTitle); !isBlank(title)) {
        const QString shown = RemoteControlName::title(*title, places).value_or(*title);
        if (!isBlank(shown)) return {shown, Source::providerTitle};
    }
    if (const auto inferred = row.text(Column::inferredTitle); !isBlank(inferred))
        return {*inferred, Source::inferred};
    if (const auto first = row.text(Column::firstQuery); !isBlank(first))
        return {summarise(*first, 80), Source::firstQuery};
    return {fallbackName(row), Source::projectAndDate};
}

QString summarise(const QString& text, int limit) {
    // A line of only spaces or tabs would summarise to nothing, so it counts as empty too. Views keep
    // the common case, a short one-line prompt, free of copies.
    QStringView line;
    for (const QStringView piece : QStringView(text).tokenize(QLatin1Char('\n'))) {
        line = trimSpacesAndTabs(piece);
        if (!line.isEmpty()) break;
    }
    if (line.isEmpty()) return {};
    // A character takes at least one UTF-16 unit, so a short line needs no boundary search.
    bool longer = line.size() > limit;
    const qsizetype cut = longer ? graphemePrefixLength(line, limit, longer) : line.size();
    if (!longer) return line.size() == text.size() ? text : line.toString();
    const QStringView kept = trimSpacesAndTabs(line.first(cut));
    QString result;
    result.reserve(kept.size() + 1);
    result.append(kept);
    result.append(QChar(0x2026));
    return result;
}

QString fallbackName(const Row& row) {
    QString base;
    if (const auto projectName = row.text(Column::projectName); !isBlank(projectName)) {
        base = *projectName;
    } else {
        const std::optional<QString> provider = row.text(Column::provider);
        if (provider == QStringLiteral("claude"))
            base = QStringLiteral("Claude Code session");
        else if (provider == QStringLiteral("codex"))
            base = QStringLiteral("Codex session");
        else
            base = QStringLiteral("Session");
    }
    std::optional<Date> date = row.date(Column::createdAt);
    if (!date) date = row.date(Column::lastActivityAt);
    if (!date) return base;
    return base + QStringLiteral(" \u2014 ") + formattedShortDate(*date);
}

QStringList earlierTitles(const std::optional<QString>& text, const QString& besides,
                          const QStringList& places) {
    if (!text || text->isEmpty()) return {};
    QStringList result;
    for (const QString& piece : text->split(QChar(0x1F), Qt::SkipEmptyParts)) {
        QString title = piece.trimmed();
        if (const std::optional<QString> plain = RemoteControlName::title(title, places)) title = *plain;
        if (title.isEmpty() || title == besides || result.contains(title)) continue;
        result.append(title);
    }
    return result;
}

} // namespace corvane::SessionNaming
