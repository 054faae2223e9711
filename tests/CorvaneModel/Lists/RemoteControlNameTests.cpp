/*
 * Checks how a short display name is built from a title, a folder and a machine, and how the title
 * is read back out of such a name. Texts are first cleaned, then joined as title, separator and
 * place, and the title is cut to whatever room the place leaves. Reading back reverses this: it
 * needs the list of known places to find where the title ends. For titles listed together,
 * sharedHeads is computed over the whole list first, and its number for a row is passed to make so
 * that the cut keeps the part that differs.
 */
#include "CorvaneModel/Lists/RemoteControlName.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "support/TestSupport.h"

#include <QTextBoundaryFinder>

#include <vector>

using namespace corvane;
namespace Name = corvane::RemoteControlName;

namespace {
const QString sep = QStringLiteral(" \u00b7 ");
std::optional<QString> none() {
    return std::nullopt;
}
QString repeated(const QString& unit, int times) {
    return unit.repeated(times);
}
// Characters as the person sees them.
qsizetype visibleLength(const QString& text) {
    qsizetype n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}
} // namespace

TEST(RemoteControlName, CleansWhitespaceAndControls) {
    // A control character such as the bell becomes a space instead of vanishing, so the words
    // beside it do not run together. Runs of whitespace shrink to one space, the no-break and em
    // spaces are trimmed like plain ones, and a combining accent stays with its letter.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("  a \t\n b\r\n"), QStringLiteral("a b")},
        {QStringLiteral("a\u0007b"), QStringLiteral("a b")},
        {QStringLiteral("\u00a0x\u2003"), QStringLiteral("x")},
        {QStringLiteral(" \t "), QString()},
        {QString::fromUtf8("e\u0301 f"), QString::fromUtf8("e\u0301 f")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name::cleaned(c.in), c.out) << c.in.toStdString();
    // Punctuation alone is no substance, even several kinds mixed with spaces, while one digit or
    // one symbol such as a star is enough.
    EXPECT_FALSE(Name::hasSubstance(QStringLiteral("...")));
    EXPECT_FALSE(Name::hasSubstance(QStringLiteral("- \u201c\u201d")));
    EXPECT_TRUE(Name::hasSubstance(QStringLiteral("-1")));
    EXPECT_TRUE(Name::hasSubstance(QStringLiteral("\u2605")));
}

TEST(RemoteControlName, MakesTitleSeparatorAndPlace) {
    const QString title = QStringLiteral("Fix the parser");
    const QString folder = QStringLiteral("corvane");
    EXPECT_EQ(Name::make(title, folder, none()), title + sep + folder);
    EXPECT_EQ(Name::make(title, folder, QStringLiteral("box")),
              title + sep + folder + QStringLiteral(" on box"));
    // A title that equals the folder apart from case would only repeat it, so the folder stands
    // alone and in its own spelling.
    EXPECT_EQ(Name::make(QStringLiteral("Corvane"), folder, none()), folder);
    EXPECT_EQ(Name::make(QStringLiteral("..."), folder, none()), folder);
    // Nothing usable is left, which gives no name at all rather than an empty one. Callers have to
    // handle that.
    EXPECT_EQ(Name::make(QStringLiteral("-"), none(), none()), std::nullopt);
    EXPECT_EQ(Name::make(QStringLiteral("Fix \t the\n\nparser"), QStringLiteral(" my   app "), none()),
              title + sep + QStringLiteral("my app"));
    // The machine can form the place without a folder, and then keeps its "on".
    EXPECT_EQ(Name::make(none(), none(), QStringLiteral("box")), QStringLiteral("on box"));
    EXPECT_EQ(Name::make(title, none(), QStringLiteral("box")), title + sep + QStringLiteral("on box"));
    EXPECT_EQ(Name::make(none(), none(), none()), std::nullopt);
    EXPECT_EQ(Name::make(QStringLiteral(" "), QStringLiteral("\n"), none()), std::nullopt);

    // With a limit of 60, a place of 50 and the separator of 3 leave 7 characters, and the title
    // is dropped. A place of 49 leaves 8, which just holds "Fix the" and the ellipsis: 8 + 3 + 49
    // = 60.
    const QString place50 = repeated(QStringLiteral("p"), 50);
    EXPECT_EQ(Name::make(title, place50, none()), place50);
    const QString place49 = repeated(QStringLiteral("p"), 49);
    EXPECT_EQ(Name::make(title, place49, none()), QStringLiteral("Fix the\u2026") + sep + place49);
}

TEST(RemoteControlName, CutsLongTextsAtALateSpace) {
    // 80 characters: words of 9 letters and a space.
    const QString words = repeated(QStringLiteral("abcdefghi "), 8).trimmed() + QStringLiteral("x");
    // Of the 60 characters one goes to the ellipsis, leaving 59 for text. The last space within
    // those is at index 49, so five words remain and the name is 50 characters long. The sixth
    // word ends exactly at the 59th character, but no space follows it inside the room.
    const QString name = *Name::make(words, none(), none());
    EXPECT_LE(visibleLength(name), 60);
    EXPECT_EQ(name, repeated(QStringLiteral("abcdefghi "), 5).trimmed() + QStringLiteral("\u2026"));

    const struct {
        QString text;
        // The limit in visible characters, with the ellipsis counted in it. A limit of 1 gives the
        // first letter without an ellipsis, and 0 gives an empty text.
        int n;
        QString out;
    } cases[] = {
        {QStringLiteral("short"), 10, QStringLiteral("short")},
        {QStringLiteral("abcdef"), 1, QStringLiteral("a")},
        {QStringLiteral("abcdef"), 0, QString()},
        // The only space lies before the middle: no cut at it.
        {QStringLiteral("ab cdefghijkl"), 8, QStringLiteral("ab cdef\u2026")},
        {QStringLiteral("abcdef, : \u00b7 ghijklmnop"), 12, QStringLiteral("abcdef\u2026")},
        {QStringLiteral("abcdefghij:xyz"), 11, QStringLiteral("abcdefghij\u2026")},
        {repeated(QStringLiteral("e\u0301"), 10), 5,
         repeated(QStringLiteral("e\u0301"), 4) + QStringLiteral("\u2026")},
    };
    // In the case of 12, the first 11 characters end at the dot and their last space is at index
    // 9; the comma and colon before it are stripped too, so the ellipsis follows a letter. The
    // accented case keeps 4 whole clusters and does not split a letter from its accent.
    for (const auto& c : cases)
        EXPECT_EQ(Name::cut(c.text, c.n), c.out) << c.text.toStdString() << " " << c.n;
}

TEST(RemoteControlName, ConsoleName) {
    EXPECT_EQ(Name::console(QStringLiteral("Work laptop")),
              QStringLiteral("Corvane") + sep + QStringLiteral("Work laptop"));
    // Without a machine name there is no dangling separator. A machine name that equals the fixed
    // first part apart from case is used alone, in its own spelling.
    EXPECT_EQ(Name::console(QString()), QStringLiteral("Corvane"));
    EXPECT_EQ(Name::console(QStringLiteral("corvane")), QStringLiteral("corvane"));
}

TEST(RemoteControlName, ReadsTheTitleBack) {
    const QString t = QStringLiteral("Fix the parser");
    const QString f = QStringLiteral("corvane");
    const QString placeOnBox = f + QStringLiteral(" on box");
    EXPECT_EQ(Name::title(t + sep + placeOnBox, {f, placeOnBox}), t);
    // Places are compared without regard to case.
    EXPECT_EQ(Name::title(t + sep + f.toUpper(), {f}), t);
    // A last part of six lowercase letters and digits after the place is skipped before the place
    // is looked for. The part "A1B2" in the next check is not, so the name no longer ends in a
    // known place and no title is read.
    EXPECT_EQ(Name::title(t + sep + f + sep + QStringLiteral("a1b2c3"), {f}), t);
    EXPECT_EQ(Name::title(t + sep + f + sep + QStringLiteral("A1B2"), {f}), std::nullopt);
    EXPECT_EQ(Name::title(t + sep + f, {}), std::nullopt);
    // A place with nothing before it, or with only punctuation before it, yields no title, in line
    // with make, which leaves such titles out.
    EXPECT_EQ(Name::title(sep + f, {f}), std::nullopt);
    EXPECT_EQ(Name::title(QStringLiteral("... ") + sep + f, {f}), std::nullopt);
    // The name and the known places are both cleaned before they are compared, so stray spaces on
    // either side do not prevent a match.
    EXPECT_EQ(Name::title(QStringLiteral("  Fix   the parser ") + sep + QStringLiteral(" corvane\n"),
                          {QStringLiteral(" corvane ")}),
              t);
}

// Names that only reach the separator through cleaning, or hold its dot elsewhere, still match; names
// that never hold the dot never do.
TEST(RemoteControlName, ReadsTheTitleBackWhateverSpacesSurroundTheDot) {
    const QString f = QStringLiteral("corvane");
    struct Case {
        QString name;
        QStringList places;
        std::optional<QString> expected;
    };
    // The place is matched at the end of the cleaned name, not by splitting at the last dot. That
    // is why "A · B" survives as a title and "my · app" as a place. A dot without spaces is part
    // of the text, and a place alone has no title in front of it.
    const std::vector<Case> cases{
        {QStringLiteral("Fix\t\u00b7\u00a0corvane"), {f}, QStringLiteral("Fix")},
        {QStringLiteral("Fix  \u00b7\n\ncorvane"), {f}, QStringLiteral("Fix")},
        {QStringLiteral("Fix\u00b7corvane"), {f}, std::nullopt},
        {QStringLiteral("A \u00b7 B \u00b7 corvane"), {f}, QStringLiteral("A \u00b7 B")},
        {QStringLiteral("Fix \u00b7 my \u00b7 app"),
         {QStringLiteral("my \u00b7 app")},
         QStringLiteral("Fix")},
        {QStringLiteral("Fix - corvane"), {f}, std::nullopt},
        {QStringLiteral("Fix corvane"), {f}, std::nullopt},
        {QStringLiteral("corvane"), {f}, std::nullopt},
        {QString(), {f}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name::title(c.name, c.places), c.expected) << c.name.toStdString();
}

namespace {
SessionSummary summary(const QString& name, SessionSummary::DisplayNameSource source,
                       std::optional<ProjectRef> project, std::optional<QString> workingDirectory) {
    return SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:s1")),
                           .displayName = name,
                           .displayNameSource = source,
                           .project = std::move(project),
                           .workingDirectory = std::move(workingDirectory),
                           .lastActivityAt = Date(1),
                           .origin = SessionOrigin::interactive});
}
} // namespace

TEST(RemoteControlName, NamesAStoredSession) {
    using Source = SessionSummary::DisplayNameSource;
    ProjectRef project;
    project.path = QStringLiteral("/home/me/corvane");
    // The project's path wins over the working directory, and its last component becomes the
    // folder: "corvane", not "x".
    EXPECT_EQ(Name::make(
                  summary(QStringLiteral("Fix it"), Source::providerTitle, project, QStringLiteral("/tmp/x")),
                  QStringLiteral("box")),
              QStringLiteral("Fix it") + sep + QStringLiteral("corvane on box"));
    // A display name made from project and date says nothing beyond the place, so it is not used
    // as a title. The trailing slash of the directory does not make the folder empty.
    EXPECT_EQ(Name::make(summary(QStringLiteral("corvane 12 May"), Source::projectAndDate, std::nullopt,
                                 QStringLiteral("/home/me/work/")),
                         std::nullopt),
              QStringLiteral("work"));
    EXPECT_EQ(Name::make(summary(QStringLiteral("Fix it"), Source::firstQuery, std::nullopt, std::nullopt),
                         std::nullopt),
              QStringLiteral("Fix it"));
}

// Titles listed together that share a head longer than the room a name leaves them: each made name keeps
// the word where its title parts from the others, and stays within the limit.
TEST(RemoteControlName, TitlesAlikeInALongHeadAreCutApart) {
    using Source = SessionSummary::DisplayNameSource;
    ProjectRef project;
    project.path = QStringLiteral("/home/me/corvane");
    // The head has 79 characters. The separator and "corvane on box" take 17 of 60, so the title
    // has 43 and a plain cut ends long before the titles differ.
    const QString head =
        QStringLiteral("Review the pull request for the billing service's nightly export job and check ");
    const QStringList ends{QStringLiteral("the retries it makes"), QStringLiteral("the timeouts it keeps"),
                           QStringLiteral("logging")};
    QList<SessionSummary> rows;
    for (const QString& end : ends)
        rows.append(summary(head + end, Source::providerTitle, project, std::nullopt));
    rows.append(summary(QStringLiteral("Tidy the notes"), Source::providerTitle, project, std::nullopt));
    rows.append(summary(QStringLiteral("Tidy the notes"), Source::providerTitle, project, std::nullopt));
    const QList<qsizetype> shared = Name::sharedHeads(rows);
    ASSERT_EQ(shared.size(), rows.size());
    // The number is the longest start a row has in common with a different title in the list, here
    // 79 + 4 = 83. It is also the index of the first character that differs.
    EXPECT_EQ(shared[0], head.size() + 4) << "\"the \" is shared with the second";
    EXPECT_EQ(shared[2], head.size());
    // Alike in whole, with nothing else alike: nothing shared.
    EXPECT_EQ(shared[3], 0);

    const QStringList words{QStringLiteral("retries"), QStringLiteral("timeouts"), QStringLiteral("logging")};
    QSet<QString> made;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Name::make(rows[i], QStringLiteral("box")).value_or(QString()).contains(words[i]), false)
            << "the plain cut keeps the shared head alone";
        // The fallback turns a missing name into an empty text, so the checks below fail with a
        // message instead of dereferencing nothing.
        const QString name = Name::make(rows[i], QStringLiteral("box"), shared[i]).value_or(QString());
        EXPECT_TRUE(name.contains(words[i])) << name.toStdString();
        EXPECT_TRUE(name.endsWith(sep + QStringLiteral("corvane on box"))) << name.toStdString();
        EXPECT_TRUE(name.startsWith(QStringLiteral("Review"))) << name.toStdString();
        EXPECT_LE(visibleLength(name), Name::limit) << name.toStdString();
        made.insert(name);
    }
    EXPECT_EQ(made.size(), 3);

    const struct {
        QString text;
        int n;
        // Index of the first character that differs from the other titles; the cut has to keep the
        // word it stands in.
        qsizetype shared;
        QString out;
    } cases[] = {
        // A cut that keeps the parting character already is the plain one.
        {QStringLiteral("abc defgh ijk"), 8, 2, QStringLiteral("abc def\u2026")},
        // The parting word, the rest when it fits, and what is left of the head before them.
        {QStringLiteral("one two three four five"), 12, 14, QStringLiteral("on\u2026four five")},
        {QStringLiteral("one two three four"), 12, 14, QStringLiteral("one two\u2026four")},
        {QStringLiteral("one two three four and more besides"), 16, 14,
         QStringLiteral("one two\u2026four\u2026")},
        // A parting word longer than the room: its start.
        {QStringLiteral("aaaa bbbbbbbbbbbb"), 6, 5, QStringLiteral("\u2026bbbbb")},
    };
    // With 12 characters and index 14, "four five" and one ellipsis take 10, leaving "on" of the
    // head. With 16, the whole rest is too long, so "four" stands between two ellipses; that
    // leaves 10 for the head, "one two th", which is cut back to its space. In the last case the
    // parting word uses all the room and nothing of the head remains.
    for (const auto& c : cases)
        EXPECT_EQ(Name::cutApart(c.text, c.n, c.shared), c.out) << c.text.toStdString() << " " << c.n;
}
