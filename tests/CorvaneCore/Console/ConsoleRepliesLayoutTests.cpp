/*
 * Covers the building blocks that the replies are put together from: numbered pages with headings
 * and footers, Markdown quoting, shortened paths, and small phrase helpers. Most tests are tables
 * of a produced and an expected string. The blocks build on one another: a row's text is already
 * quoted when it is made, and page() then adds number, heading and time.
 */
#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ConsoleReplies;

struct TextCase {
    QString produced;
    QString expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong case. The case
// number counts from zero.
void expectTexts(const std::vector<TextCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].produced, cases[i].expected) << "case " << i;
}

TEST(ConsoleReplyLayout, PageNumbersRowsUnderSectionHeadingsAndEndsWithFooter) {
    // The first two rows share a section, so "Running" is printed once. Numbering starts at the
    // given 11 and runs on across the "Recent" heading, which lets a later page continue the count
    // of the one before. A row without a time gets no dash.
    const QList<ConsoleRow> rows{
        {ConsoleSection::running, "alpha", "2m ago"},
        {ConsoleSection::running, "beta", std::nullopt},
        {ConsoleSection::recent, "gamma", "yesterday"},
    };
    EXPECT_EQ(page(QStringLiteral("Title:"), rows, 11, true, Footer::sessions()),
              "Title:\nRunning\n11. alpha \u2014 2m ago\n12. beta\nRecent\n13. gamma \u2014 yesterday\n"
              "A number resumes it. \"more\" shows the next ten. \"new\" starts a session, or ask in your "
              "own words.");

    // A section that comes back after a row without one gets its heading again.
    const QList<ConsoleRow> interrupted{
        {ConsoleSection::running, "a", std::nullopt},
        {std::nullopt, "b", std::nullopt},
        {ConsoleSection::running, "c", std::nullopt},
    };
    EXPECT_EQ(page(std::nullopt, interrupted, 1, false, Footer::listPlaces()),
              "Running\n1. a\n2. b\nRunning\n3. c\nA number lists its sessions.");
    // Without a title or rows just the footer is left, with no blank line before it.
    EXPECT_EQ(page(std::nullopt, {}, 1, false, Footer::listPlaces()), "A number lists its sessions.");
}

TEST(ConsoleReplyLayout, FooterLines) {
    // The argument of text() says whether more rows follow. The "more" sentence goes right after
    // the one about numbers, so in the start footer it stands before the "new folder" sentence.
    // The flag given to startPlaces() adds ", with your prompt" to the first sentence.
    expectTexts({
        {Footer::sessions().text(false),
         R"(A number resumes it. "new" starts a session, or ask in your own words.)"},
        {Footer::listPlaces().text(false), "A number lists its sessions."},
        {Footer::listPlaces().text(true), R"(A number lists its sessions. "more" shows the next ten.)"},
        {Footer::startPlaces("~/Code", false).text(false),
         R"(A number starts a session there. "new folder" and a name makes a folder in ~/Code and starts there.)"},
        {Footer::startPlaces("~/Code", false).text(true),
         R"(A number starts a session there. "more" shows the next ten. "new folder" and a name makes a folder in )"
         R"(~/Code and starts there.)"},
        {Footer::startPlaces("~/Code", true).text(false),
         R"(A number starts a session there, with your prompt. "new folder" and a name makes a folder in ~/Code )"
         R"(and starts there.)"},
        {Footer::startPlaces("~/Code", true).text(true),
         R"(A number starts a session there, with your prompt. "more" shows the next ten. "new folder" and a name )"
         R"(makes a folder in ~/Code and starts there.)"},
    });
}

TEST(ConsoleReplyLayout, LiteralQuotesOnlyWhatMarkdownWouldRead) {
    // Text that Markdown could read as markup is wrapped whole in a code span; the rest stays as
    // it is. A number counts as a list marker with up to nine digits and a following "." or ")",
    // so ten digits stay plain, as does "3 apples". The fence has to be longer than any run of
    // backticks inside: two inside need three outside. Text that starts or ends with a backtick
    // also gets a space on both sides, or that backtick would merge with the fence.
    expectTexts({
        {literal(u"plain words 42"), "plain words 42"},
        {literal(u""), ""},
        {literal(u"my_app"), "`my_app`"},
        {literal(u"a & b"), "`a & b`"},
        {literal(u"# heading"), "`# heading`"},
        {literal(u"- item"), "`- item`"},
        {literal(u"+x"), "`+x`"},
        {literal(u"=x"), "`=x`"},
        {literal(u"1. first"), "`1. first`"},
        {literal(u"12) twelve"), "`12) twelve`"},
        {literal(u"123456789. nine digits"), "`123456789. nine digits`"},
        {literal(u"1234567890. ten digits"), "1234567890. ten digits"},
        {literal(u"2024"), "2024"},
        {literal(u"3 apples"), "3 apples"},
        {literal(u"a ``b`` c"), "```a ``b`` c```"},
        {literal(u"`tick"), "`` `tick ``"},
        {literal(u"tick`"), "`` tick` ``"},
    });
}

TEST(ConsoleReplyLayout, LiteralPathIgnoresOnlyALeadingTilde) {
    // A "~" at the very start means the home folder and needs no quoting, but a second one does,
    // as in "~/a~b". A list marker matters only at the start of the text, so "/srv/1. notes" stays
    // plain while "1. notes" is quoted.
    expectTexts({
        {literalPath(u"~/Code/app"), "~/Code/app"},
        {literalPath(u"~"), "~"},
        {literalPath(u"~/my_app"), "`~/my_app`"},
        {literalPath(u"~/a~b"), "`~/a~b`"},
        {literalPath(u"/srv/1. notes"), "/srv/1. notes"},
        {literalPath(u"1. notes"), "`1. notes`"},
        {literalPath(u"/a/b~c"), "`/a/b~c`"},
    });
}

TEST(ConsoleReplyLayout, PhraseOperations) {
    // quoted() treats each line by itself, so only the line with markup gets a code span. titled()
    // adds no quote marks around text that is already a code span. joined() puts a space between
    // its parts, but a line break when the second part has several lines, so that a block starts
    // on its own line.
    expectTexts({
        {quoted(u"fix the login\nuse *care*"), "> fix the login\n> `use *care*`"},
        {quoted(u""), "> "},
        {titled(u"Login redirect"), "'Login redirect'"},
        {titled(u"`my_title`"), "`my_title`"},
        {joined(u"Made it.", u"Started there."), "Made it. Started there."},
        {joined(u"Changed:", u"line one\nline two"), "Changed:\nline one\nline two"},
        {ListWords::joined({}), ""},
        {ListWords::joined({"a"}), "a"},
        {ListWords::joined({"a", "b"}), "a and b"},
        {ListWords::joined({"a", "b", "c"}), "a, b and c"},
        {place(u"app", std::nullopt), "in app"},
        {place(u"app", QStringLiteral("Acme")), "in Acme, in app"},
    });
}

TEST(ConsoleReplyLayout, DisplayPathShortensOnlyTheHomeFolderItself) {
    // A prefix counts only if it ends at a folder boundary, which keeps /home/anna whole when the
    // home folder is /home/ann. A slash at the end of the home folder makes no difference. An
    // empty home folder or "/" shortens nothing; otherwise every absolute path would begin with
    // "~".
    expectTexts({
        {displayPath(u"/home/ann", u"/home/ann"), "~"},
        {displayPath(u"/home/ann", u"/home/ann/"), "~"},
        {displayPath(u"/home/ann/Code", u"/home/ann"), "~/Code"},
        {displayPath(u"/home/anna/Code", u"/home/ann"), "/home/anna/Code"},
        {displayPath(u"/srv", u"/home/ann"), "/srv"},
        {displayPath(u"/home/ann", u""), "/home/ann"},
        {displayPath(u"/home/ann", u"/"), "/home/ann"},
    });
}

TEST(ConsoleReplyLayout, SentenceTrimsAndEndsWithAStop) {
    // Outer white space goes first, so the stop is judged by the last visible character: "!", "?"
    // and the ellipsis count as endings. Blank text stays empty instead of turning into a lone
    // full stop.
    expectTexts({
        {sentence(u"  no such folder \n"), "no such folder."},
        {sentence(u" done!"), "done!"},
        {sentence(u"wait\u2026 "), "wait\u2026"},
        {sentence(u"really?"), "really?"},
        {sentence(u" \t "), ""},
        {sentence(u"Lower case stays"), "Lower case stays."},
    });
}

TEST(ConsoleReplyLayout, RowsOfSessionsAndPlaces) {
    // Projects are joined with commas after the middle dot, and the dot disappears when there are
    // none. The note about the folder comes last, and the time is kept in a field of its own
    // because page() places it.
    EXPECT_EQ(ConsoleRow::session("Fix login", {"Acme", "Web"}, "3h ago", true, ConsoleSection::recent),
              (ConsoleRow{ConsoleSection::recent, "Fix login \u00B7 Acme, Web (folder gone)", "3h ago"}));
    EXPECT_EQ(ConsoleRow::session("Fix login", {}, std::nullopt, false, std::nullopt),
              (ConsoleRow{std::nullopt, "Fix login", std::nullopt}));
    // The label is quoted as a whole, so the machine name ends up inside the same code span as the
    // folder name.
    const ConsolePlace place{ConsoleScope::folder(ProjectKey::local("/srv/my_app")), "my_app", "studio"};
    EXPECT_EQ(ConsoleRow::place(place, ConsoleSection::recentFolders),
              (ConsoleRow{ConsoleSection::recentFolders, "`my_app on studio`", std::nullopt}));
}

} // namespace
} // namespace corvane
