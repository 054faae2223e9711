/*
 * Builds short display names from a title, a folder and a machine, and recovers the title from
 * such a name. `make` cleans the parts, joins folder and machine into a place, and gives the title
 * the room the place leaves within `limit`. `sharedHeads` measures how far titles start alike, and
 * `cutApart` uses that number to keep the word in which they differ. `title` works the other way,
 * taking a known place off the end. Lengths and positions count graphemes, not UTF-16 units, so a
 * cut never splits a visible character.
 */
#include "CorvaneModel/Lists/RemoteControlName.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace corvane::RemoteControlName {

namespace {

const QString ellipsis = QStringLiteral("\u2026");
const QString consoleTitle = QStringLiteral("Corvane");

// Splits text into user-perceived characters. The finder starts at 0 and returns -1 past the end,
// so each step adds the piece since the last boundary; empty text gives an empty list.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out.append(text.sliced(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

qsizetype length(const QString& text) {
    return graphemes(text).size();
}

// True for empty text, which has no scalar to fail the test.
template <class Predicate>
bool everyScalar(const QString& text, Predicate predicate) {
    for (char32_t scalar : text.toUcs4())
        if (!predicate(static_cast<UChar32>(scalar))) return false;
    return true;
}

// Judges a whole grapheme: white space counts by its first scalar, so a space with a combining
// mark goes too, and so does a CR LF pair, which is one grapheme.
bool isDropped(const QString& character) {
    const char32_t first = character.toUcs4().value(0);
    if (u_isUWhiteSpace(static_cast<UChar32>(first))) return true;
    return everyScalar(character, [](UChar32 c) { return u_charType(c) == U_CONTROL_CHAR; });
}

bool isTrimmedBeforeEllipsis(const QString& character) {
    return character == u" " || character == u"\u00b7" || character == u"," || character == u":";
}

std::optional<QString> nonEmpty(QString text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> cleanedOptional(const std::optional<QString>& text) {
    return text ? nonEmpty(cleaned(*text)) : std::nullopt;
}

// At least four characters, each a lower-case ASCII letter or digit: "ab12" passes, "AB12" and
// "ab1" do not.
bool isCode(const QStringList& characters) {
    if (characters.size() < 4) return false;
    return std::all_of(characters.cbegin(), characters.cend(), [](const QString& c) {
        return c.size() == 1 && ((c[0] >= u'a' && c[0] <= u'z') || (c[0] >= u'0' && c[0] <= u'9'));
    });
}

QString joined(const QStringList& characters, qsizetype from, qsizetype to) {
    QString out;
    for (qsizetype i = from; i < to; ++i)
        out += characters[i];
    return out;
}

} // namespace

// A run of dropped characters becomes one space, written only when a kept character follows. So
// nothing is left at either end: " a", tab, line feed, "b " becomes "a b". Running it again
// changes nothing.
QString cleaned(const QString& text) {
    QString out;
    bool dropped = false;
    for (const QString& character : graphemes(text)) {
        if (isDropped(character)) {
            dropped = true;
            continue;
        }
        if (dropped && !out.isEmpty()) out += u' ';
        dropped = false;
        out += character;
    }
    return out;
}

// True when at least one scalar is neither a control or format character, a space separator nor
// punctuation. Empty text and "..." have no substance; symbols and digits do.
bool hasSubstance(const QString& text) {
    return !everyScalar(text, [](UChar32 c) {
        switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SPACE_SEPARATOR:
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
        }
    });
}

QString cut(const QString& text, int n) {
    const QStringList characters = graphemes(text);
    if (characters.size() <= n) return text;
    // There is no room for a character and an ellipsis, so the text is cut bare; zero or a
    // negative n gives empty text.
    if (n <= 1) return joined(characters, 0, std::max(n, 0));

    // One place is kept for the ellipsis. Only the last space before the cut is looked at, and it
    // is used only in the later half, so that a long last word does not cost most of the text.
    // "Fix the login page" cut to 10 takes 9, finds the space at 7 and gives "Fix the…".
    const qsizetype taken = n - 1;
    qsizetype end = taken;
    for (qsizetype i = taken - 1; i >= 0; --i) {
        if (characters[i] != u" ") continue;
        if (i > taken / 2) end = i;
        break;
    }
    while (end > 0 && isTrimmedBeforeEllipsis(characters[end - 1]))
        --end;
    return joined(characters, 0, end) + ellipsis;
}

// Shortens the text to show where it parts from another that shares its first `sharedHead`
// characters. "Update the list view header colours" with n 20 and 21 shared characters gives
// "Updat…header colours": the word takes 6, the ellipsis 1, the rest 8, and the head gets the 5
// left.
QString cutApart(const QString& text, int n, qsizetype sharedHead) {
    const QStringList characters = graphemes(text);
    const qsizetype count = characters.size();
    const QString plain = cut(text, n);
    // The plain cut will do when the text fits, when nothing is shared, or when the cut, less its
    // ellipsis, already reaches past the shared part and so shows the difference.
    if (count <= n || sharedHead <= 0 || n < 2 || length(plain) - 1 > sharedHead) return plain;

    // The word where the text parts from the other: from its start (within reach) to its end (likewise).
    qsizetype from = std::min(sharedHead, count - 1);
    // Each end moves at most 12 characters, which bounds the slice when the text has no spaces, as
    // in a long path.
    for (const qsizetype least = std::max<qsizetype>(0, from - 12);
         from > least && characters[from - 1] != u" ";)
        --from;
    qsizetype to = std::min(sharedHead + 1, count);
    for (const qsizetype most = std::min(to + 12, count); to < most && characters[to] != u" ";)
        ++to;
    qsizetype room = n - 1 - (to - from);
    // The word alone is too long: an ellipsis and its first n - 1 characters fill the n places.
    if (room < 0) return ellipsis + joined(characters, from, from + n - 1);
    QString after;
    if (to < count) {
        // The rest whole where it leaves room for a little of the head, else an ellipsis.
        if (count - to + 1 <= room) {
            after = joined(characters, to, count);
            room -= count - to;
        } else {
            after = ellipsis;
            room -= 1;
        }
    }
    qsizetype head = std::min(room, from);
    // At a late space when the cut falls inside a word, as `cut` does.
    if (head < from && characters[head] != u" ")
        for (qsizetype i = head - 1; i > head / 2; --i)
            if (characters[i] == u" ") {
                head = i;
                break;
            }
    while (head > 0 && isTrimmedBeforeEllipsis(characters[head - 1]))
        --head;
    return joined(characters, 0, head) + ellipsis + joined(characters, from, to) + after;
}

std::optional<QString> make(const std::optional<QString>& title, const std::optional<QString>& folder,
                            const std::optional<QString>& machine) {
    return make(title, folder, machine, 0);
}

// Gives none only when neither a usable title nor a place is left. A title that repeats the
// folder, in whatever case, is dropped, since the place already says it.
std::optional<QString> make(const std::optional<QString>& title, const std::optional<QString>& folder,
                            const std::optional<QString>& machine, qsizetype sharedHead) {
    std::optional<QString> usedTitle = cleanedOptional(title);
    const std::optional<QString> cleanFolder = cleanedOptional(folder);
    const std::optional<QString> cleanMachine = cleanedOptional(machine);

    if (usedTitle && (!hasSubstance(*usedTitle) ||
                      (cleanFolder && QString::compare(*usedTitle, *cleanFolder, Qt::CaseInsensitive) == 0)))
        usedTitle.reset();

    QString place;
    if (cleanFolder)
        place = cleanMachine ? *cleanFolder + QStringLiteral(" on ") + *cleanMachine : *cleanFolder;
    else if (cleanMachine)
        place = QStringLiteral("on ") + *cleanMachine;

    if (!usedTitle) return place.isEmpty() ? std::nullopt : std::optional(cut(place, limit));
    if (place.isEmpty()) return cutApart(*usedTitle, limit, sharedHead);

    // The title gets what the place and separator leave of `limit`. With fewer than 8 characters
    // left, the title is given up and the place stands alone.
    const qsizetype room = limit - length(place) - length(separator);
    if (room < 8) return cut(place, limit);
    return cutApart(*usedTitle, static_cast<int>(room), sharedHead) + separator + place;
}

namespace {

// What a made name takes from a stored session: its title (none when the name stands for its place and
// date) and its folder.
std::pair<std::optional<QString>, std::optional<QString>> partsOf(const SessionSummary& summary) {
    std::optional<QString> title;
    if (summary.displayNameSource() != SessionSummary::DisplayNameSource::projectAndDate)
        title = summary.displayName();
    std::optional<QString> folder;
    if (summary.project())
        folder = summary.project()->displayName();
    else if (summary.workingDirectory())
        folder = lastPathComponent(*summary.workingDirectory());
    return {title, folder};
}

} // namespace

std::optional<QString> make(const SessionSummary& summary, const std::optional<QString>& machine) {
    return make(summary, machine, 0);
}

std::optional<QString> make(const SessionSummary& summary, const std::optional<QString>& machine,
                            qsizetype sharedHead) {
    const auto [title, folder] = partsOf(summary);
    return make(title, folder, machine, sharedHead);
}

// For each session, the longest start its cleaned title has in common with a different title in
// the list, in the list's order. "Update list view" and "Update list order" both get 12, and "Fix
// login" beside them gets 0. The titles are cleaned as in `make`, so that the counts fit the text
// `cutApart` receives.
QList<qsizetype> sharedHeads(const QList<SessionSummary>& sessions) {
    QList<QStringList> titles;
    titles.reserve(sessions.size());
    for (const SessionSummary& summary : sessions) {
        const std::optional<QString> title = partsOf(summary).first;
        titles.append(title ? graphemes(cleaned(*title)) : QStringList());
    }
    QList<qsizetype> shared(sessions.size(), 0);
    for (qsizetype i = 0; i < titles.size(); ++i)
        for (qsizetype j = 0; j < titles.size(); ++j) {
            // Equal titles are passed over because no word tells them apart; counting them would
            // set the shared part to the whole title.
            if (i == j || titles[i].isEmpty() || titles[j].isEmpty() || titles[i] == titles[j]) continue;
            qsizetype same = 0;
            while (same < titles[i].size() && same < titles[j].size() && titles[i][same] == titles[j][same])
                ++same;
            shared[i] = std::max(shared[i], same);
        }
    return shared;
}

// The Mac's name goes in as the folder, so a Mac named like the title gives that name once, not
// twice.
QString console(const QString& macName) {
    return make(consoleTitle, macName, std::nullopt).value_or(consoleTitle);
}

// Takes a known place off the end of a name and returns what stands before it, or none when no
// place fits. The title comes back as the name shows it, so one that `make` shortened stays
// shortened.
std::optional<QString> title(const QString& name, const QStringList& places) {
    // Only a place after the separator's middle dot is ever taken off, and cleaning adds none and no case
    // folds to one: a name without it, or no place at all, is answered without splitting it into
    // characters.
    if (places.isEmpty() || !name.contains(separator[1])) return std::nullopt;
    const QStringList characters = graphemes(cleaned(name));
    const QStringList separatorCharacters = graphemes(separator);

    // The name is tried whole and, when the text after its last separator passes `isCode`, also
    // without that part. A name made of title, place and "ab12" can thus still match by its place.
    QList<QStringList> candidates{characters};
    for (qsizetype i = characters.size() - separatorCharacters.size(); i >= 0; --i) {
        if (characters.mid(i, separatorCharacters.size()) != separatorCharacters) continue;
        if (isCode(characters.mid(i + separatorCharacters.size()))) candidates.append(characters.first(i));
        break;
    }

    QStringList cleanPlaces;
    QSet<QString> seen;
    for (const QString& place : places) {
        const QString clean = cleaned(place);
        if (clean.isEmpty() || seen.contains(clean)) continue;
        seen.insert(clean);
        cleanPlaces.append(clean);
    }
    // Longer places come first because one may end in a separator and another place; the shorter
    // match would leave part of the longer place in the title.
    std::stable_sort(cleanPlaces.begin(), cleanPlaces.end(),
                     [](const QString& a, const QString& b) { return length(a) > length(b); });

    for (const QString& place : cleanPlaces) {
        const QStringList ending = graphemes(separator + place);
        for (const QStringList& candidate : candidates) {
            // The candidate must be longer than the ending, or no title would be left in front of
            // it.
            if (candidate.size() <= ending.size()) continue;
            const qsizetype start = candidate.size() - ending.size();
            const QString tail = joined(candidate, start, candidate.size());
            if (QString::compare(tail, joined(ending, 0, ending.size()), Qt::CaseInsensitive) != 0) continue;
            const QString found = joined(candidate, 0, start);
            // A remainder of mere punctuation is no title, so the search goes on with the next
            // candidate or place.
            if (hasSubstance(found)) return found;
        }
    }
    return std::nullopt;
}

} // namespace corvane::RemoteControlName
