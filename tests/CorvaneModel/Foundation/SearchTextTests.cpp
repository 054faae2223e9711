#include "CorvaneModel/Foundation/SearchText.h"

#include "support/TestSupport.h"

#include <algorithm>

using namespace corvane;

TEST(SearchText, FoldsCaseDiacriticsAndWidth) {
    const struct {
        QString text;
        QString folded;
    } cases[] = {
        {QStringLiteral("Café"), QStringLiteral("cafe")},
        {QStringLiteral("CAFE"), QStringLiteral("cafe")},
        {QStringLiteral("ÉCOLE"), QStringLiteral("ecole")},
        {QStringLiteral("ＡＢＣ"), QStringLiteral("abc")},        // full-width Latin
        {QStringLiteral("１２３"), QStringLiteral("123")},        // full-width digits
        {QStringLiteral("ｶﾀｶﾅ"), QStringLiteral("カタカナ")},     // half-width katakana
        {QStringLiteral("Ἀθῆναι"), QStringLiteral("αθηναι")},     // Greek with breathings and accents
        {QStringLiteral("Ёлка Й"), QStringLiteral("елка и")},     // Cyrillic with diaeresis and breve
        {QStringLiteral("Straße"), QStringLiteral("strasse")},    // full case folding
        {QStringLiteral("İstanbul"), QStringLiteral("istanbul")}, // no dot left behind
        {QStringLiteral("日本語 中文 한국어"),
         QStringLiteral("日本語 中文 한국어")},                     // scripts without case stay
        {QStringLiteral("  a_b-c  "), QStringLiteral("  a_b-c  ")}, // nothing trimmed or removed
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchText::fold(c.text), c.folded) << qPrintable(c.text);
        EXPECT_EQ(SearchText::fold(QStringView(c.text)), c.folded) << qPrintable(c.text);
    }
}

TEST(SearchText, TextThatFoldsToItselfComesBackShared) {
    // The prompt index stores such a prompt's text once converted for both of its columns.
    // Read in, as prompts are, not a literal (whose data no string shares).
    const QString plain = QString::fromUtf8("fix the failing test in module 42_b-c");
    EXPECT_TRUE(SearchText::fold(plain).isSharedWith(plain));
    for (const QString& changed :
         {QString::fromUtf8("Fix"), QString::fromUtf8("caf\u00E9"), QString::fromUtf8("re\u0301")})
        EXPECT_FALSE(SearchText::fold(changed).isSharedWith(changed)) << qPrintable(changed);
}

TEST(SearchText, ComposedAndDecomposedTextFoldAlike) {
    const QString composed = QStringLiteral("r\u00E9sum\u00E9");
    const QString decomposed = QStringLiteral("re\u0301sume\u0301");
    EXPECT_EQ(SearchText::fold(composed), SearchText::fold(decomposed));
    EXPECT_EQ(SearchText::fold(decomposed), QStringLiteral("resume"));
    // Hangul written as jamo composes into the same syllables.
    EXPECT_EQ(SearchText::fold(QStringLiteral("\u1112\u1161\u11AB")), QStringLiteral("\uD55C"));
}

TEST(SearchText, FoldIsIdempotentAndMatchesFoldedForSearch) {
    for (const QString& text :
         {QStringLiteral("Déjà Vu ＡＢＣ"), QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("plain")}) {
        const QString once = SearchText::fold(text);
        EXPECT_EQ(SearchText::fold(once), once);
        EXPECT_EQ(foldedForSearch(text), once);
    }
}

TEST(SearchText, FoldHonoursTheGivenOptionsOnly) {
    using O = SearchText::CompareOption;
    EXPECT_EQ(SearchText::fold(QStringLiteral("Café"), O::caseInsensitive), QStringLiteral("café"));
    EXPECT_EQ(SearchText::fold(QStringLiteral("Café"), O::diacriticInsensitive), QStringLiteral("Cafe"));
    EXPECT_EQ(SearchText::fold(QStringLiteral("Ａb"), O::widthInsensitive), QStringLiteral("Ab"));
    // Composition always applies.
    EXPECT_EQ(SearchText::fold(QStringLiteral("e\u0301"), {}), QStringLiteral("\u00E9"));
    EXPECT_EQ(SearchText::compareOptions, O::caseInsensitive | O::diacriticInsensitive | O::widthInsensitive);
    EXPECT_EQ(SearchText::minimumTrigramLength, 3);
}

TEST(SearchText, CutsWordsAtEveryNonLetterOrNumber) {
    const struct {
        QString text;
        QStringList words;
    } cases[] = {
        {QStringLiteral("Open the read_me in docs/Guide.txt!"),
         {"open", "the", "read", "me", "in", "docs", "guide", "txt"}},
        {QStringLiteral("route66 déjà-vu"), {"route66", "deja", "vu"}},
        {QStringLiteral("a a"), {"a", "a"}},
        {QStringLiteral("ＡＢＣ１２３"), {"abc123"}},
        {QStringLiteral("東京タワー 2024年"), {"東京タワー", "2024年"}}, // ー is a letter (Alphabetic)
        {QStringLiteral("Ⅻ ½ ٣"), {"ⅻ", "½", "٣"}},                      // other numeric characters
        {QStringLiteral("e\u0301t\u00E9"), {"ete"}},
        {QStringLiteral("hi 👋🏽 there"), {"hi", "there"}},
        {QString(), {}},
        {QStringLiteral("   \n\t "), {}},
        {QStringLiteral("-_/.,!?"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchText::words(c.text), c.words) << qPrintable(c.text);
}

TEST(SearchText, FindsFoldedMatchesAsRangesOfTheUnfoldedText) {
    // "Café CAFE ｃａｆｅ cafe\u0301": every form of cafe, each covering whole characters.
    const QString text = QStringLiteral("Café CAFE ｃａｆｅ cafe\u0301");
    const QList<TextRange> found = SearchText::ranges(QStringLiteral("cafe"), text);
    const QList<TextRange> expected{{0, 4}, {5, 9}, {10, 14}, {15, 20}};
    EXPECT_EQ(found, expected);
    for (const TextRange& r : found)
        EXPECT_EQ(SearchText::fold(QStringView(text).mid(r.start, r.length())), QStringLiteral("cafe"));

    EXPECT_EQ(SearchText::range(QStringLiteral("É"), QStringLiteral("l’école")), (TextRange{2, 3}));
    // Case only: the accent still counts.
    EXPECT_FALSE(SearchText::range(QStringLiteral("cafe"), QStringLiteral("CAFÉ"),
                                   SearchText::CompareOption::caseInsensitive));
    EXPECT_TRUE(SearchText::ranges(QString(), text).isEmpty());
    EXPECT_TRUE(SearchText::ranges(QStringLiteral("\u0301"), text).isEmpty());
    // Two matches inside one folded character give one range.
    EXPECT_EQ(SearchText::ranges(QStringLiteral("s"), QStringLiteral("ß")), (QList<TextRange>{{0, 1}}));
    // Positions are UTF-16 positions, past characters outside the basic plane.
    EXPECT_EQ(SearchText::range(QStringLiteral("x"), QStringLiteral("😀x")), (TextRange{2, 3}));
}

// Plain ASCII, where a line break of CR and LF is the one character of two units.
TEST(SearchText, FindsMatchesInPlainTextAsWholeCharacters) {
    const struct {
        QString needle;
        QString text;
        QList<TextRange> found;
    } cases[] = {
        {QStringLiteral("Fix"), QStringLiteral("FIX the fix, fIx"), {{0, 3}, {8, 11}, {13, 16}}},
        {QStringLiteral("\n"), QStringLiteral("a\r\nb\nc\r"), {{1, 3}, {4, 5}}},
        {QStringLiteral("\r"), QStringLiteral("a\r\nb\r"), {{1, 3}, {4, 5}}},
        {QStringLiteral("a\r"), QStringLiteral("a\r\nb"), {{0, 3}}},
        {QStringLiteral("b"), QStringLiteral("\r\n\r\nB"), {{4, 5}}},
        {QStringLiteral("zz"), QStringLiteral("fix"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchText::ranges(c.needle, c.text), c.found) << qPrintable(c.text);
        QList<TextRange> fromEnd = c.found;
        std::reverse(fromEnd.begin(), fromEnd.end());
        EXPECT_EQ(SearchText::rangesFromEnd(c.needle, c.text), fromEnd) << qPrintable(c.text);
    }
    // Case only: an upper-case needle still finds the lower-case text; with no options it does not.
    EXPECT_EQ(SearchText::range(QStringLiteral("FIX"), QStringLiteral("a fix"),
                                SearchText::CompareOption::caseInsensitive),
              (TextRange{2, 5}));
    EXPECT_FALSE(SearchText::range(QStringLiteral("FIX"), QStringLiteral("a fix"), {}));
}

namespace corvane {
namespace {

QStringList markedWords(const QString& text, const QList<TextRange>& ranges) {
    QStringList words;
    for (const TextRange& range : ranges)
        words.append(QStringLiteral("%1:").arg(range.start) + text.mid(range.start, range.length()));
    return words;
}

// A term the text holds as a word is marked only where it stands as one; a term found only inside words is
// marked there, being what matched; the marks come by their starts.
TEST(SearchText, TermsAreMarkedWhereTheyStandAsWords) {
    const struct {
        const char* name;
        QStringList terms;
        QString text;
        QStringList marked;
    } cases[] = {
        {"a letter that is also a word", {"please", "a"}, "Please add a test, again", {"0:Please", "11:a"}},
        {"only inside words", {"a"}, "Please add the data", {"3:a", "7:a", "16:a", "18:a"}},
        {"a word beside marks and digits", {"fix"}, "fix: (fix) fixes 2fix fix", {"0:fix", "6:fix", "22:fix"}},
        {"folded forms", {"cafe"}, QStringLiteral("CAFÉ, décafé, Ｃａｆｅ"), {"0:CAFÉ", "14:Ｃａｆｅ"}},
        {"an accented letter inside a word", {"e"}, QStringLiteral("e\u0301t e"), {"4:e"}},
        {"a term twice", {"run", "run"}, "run the rerun", {"0:run"}},
        {"two terms in order", {"the", "check"}, "check the other", {"0:check", "6:the"}},
        {"past the basic plane", {"x"}, QStringLiteral("😀x 𝐀x x"), {"2:x", "8:x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markedWords(c.text, SearchText::termRanges(c.terms, c.text)), c.marked);
    }
    // Judged in the whole prompt a piece was cut from: there "a" stands alone, so inside words the piece
    // marks nothing of it.
    const QString whole = QStringLiteral("make a plan and please act");
    const QString piece = whole.mid(16);
    EXPECT_EQ(markedWords(whole, SearchText::termRanges({"a"}, whole, {16, whole.size()})), QStringList());
    EXPECT_EQ(markedWords(piece, SearchText::termRanges({"a"}, piece)), (QStringList{"3:a", "7:a"}));
    EXPECT_TRUE(SearchText::termRanges({"a"}, QString()).isEmpty());
}

// A stretch cut inside a word: what the cut leaves of the word at either edge is still inside that word, and
// a match the cut crosses is not shown.
TEST(SearchText, TermsAtTheEdgesOfACutStretchAreJudgedInTheWholeText) {
    const QString text = QStringLiteral("the contest; a test; tested");
    const struct {
        const char* name;
        QStringList terms;
        TextRange shown;
        QStringList marked;
    } cases[] = {
        {"cut before a word's end", {"test"}, {7, 27}, {"15:test"}},
        {"cut after a word's start", {"test"}, {13, 25}, {"15:test"}},
        {"a cut through the match", {"test"}, {17, 27}, {}},
        {"a term found only inside words", {"es"}, {7, 24}, {"8:es", "16:es", "22:es"}},
        {"nothing shown", {"test"}, {5, 5}, {}},
        {"past the text's ends", {"the"}, {-4, 400}, {"0:the"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markedWords(text, SearchText::termRanges(c.terms, text, c.shown)), c.marked);
    }
}

} // namespace
} // namespace corvane
