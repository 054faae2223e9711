/*
 * Checks colour parsing and colour arithmetic, theme identifiers, the filling and deriving of
 * terminal theme colours, and the JSON form of themes and theme choices. Most expected colours
 * come from the hex() helper, so the parsing cases underpin the later ones. Themes are built or
 * taken from the presets, and their derived colours are compared with exact channel values, which
 * makes rounding part of what is tested. Stored forms are compared as compact bytes, so a
 * different key name, letter case or added field fails even when the value would still decode.
 */
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeChoice.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {

// value() throws when the text is not a colour, so a mistyped constant fails the test that uses it
// and does not yield a default colour.
ThemeColor hex(const char* text) {
    return ThemeColor::fromHex(QString::fromLatin1(text)).value();
}

} // namespace

// Surrounding white space and one leading # are dropped, and three digits are doubled, so #F80
// becomes FF 88 00. Each pair of characters is read as a signed number: +F gives 15 and -0 gives
// 0, while -1 is refused as negative. In +FF the doubling gives ++ as the first pair, which is no
// number.
TEST(ThemeColor, ParsesColourTexts) {
    const struct {
        QString text;
        std::optional<ThemeColor> colour;
    } cases[] = {
        {QStringLiteral("#14161B"), ThemeColor(20, 22, 27)},
        {QStringLiteral("#14161b"), ThemeColor(20, 22, 27)},
        {QStringLiteral(" 14161B\n"), ThemeColor(20, 22, 27)},
        {QStringLiteral("abc"), ThemeColor(0xAA, 0xBB, 0xCC)},
        {QStringLiteral("#F80"), ThemeColor(0xFF, 0x88, 0x00)},
        {QStringLiteral("+F+F+F"), ThemeColor(15, 15, 15)},
        {QStringLiteral("-0-0-0"), ThemeColor(0, 0, 0)},
        {QStringLiteral("-1-1-1"), std::nullopt},
        {QStringLiteral("#ABCD"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("#"), std::nullopt},
        {QStringLiteral("##ABC"), std::nullopt},
        {QStringLiteral("12345G"), std::nullopt},
        {QStringLiteral("+F"), std::nullopt},
        {QStringLiteral("+FF"), std::nullopt},
        // Six code units but only three characters as the person sees them.
        {QStringLiteral("a\u0301b\u0301c\u0301"), std::nullopt},
        {QStringLiteral("ＡＢＣ"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeColor::fromHex(c.text), c.colour) << qPrintable(c.text);
}

// Lower-case input loses its case on writing: a colour has one text form, two upper-case digits
// per channel with a leading zero where needed, so 10 becomes 0A.
TEST(ThemeColor, WritesAndCodesUpperCaseHex) {
    const ThemeColor colour(10, 11, 12);
    EXPECT_EQ(colour.hex(), QStringLiteral("#0A0B0C"));
    EXPECT_EQ(colour.description(), QStringLiteral("#0A0B0C"));
    EXPECT_EQ(coding::compact(toJson(colour)), QByteArray("\"#0A0B0C\""));
    EXPECT_EQ(test::roundTrip(colour), colour);
    // Decoding accepts the same loose spellings as fromHex: the spaces go, F doubles to 255, 8 to
    // 136 and 0 to 0.
    EXPECT_EQ(fromJson<ThemeColor>(QJsonValue(QStringLiteral(" f80 "))), ThemeColor(255, 136, 0));
}

// The two failures differ in kind. A string that is no colour is corrupted data and its text is
// quoted in the message; a JSON number is a type mismatch.
TEST(ThemeColor, RefusesTextThatIsNoColour) {
    try {
        fromJson<ThemeColor>(QJsonValue(QStringLiteral("#12345G")));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), QStringLiteral("#12345G is not a #RRGGBB colour"));
    }
    test::expectDecodingError([] { fromJson<ThemeColor>(QJsonValue(12)); },
                              DecodingError::Kind::typeMismatch);
}

// Contrast is the lighter luminance plus 0.05 over the darker plus 0.05, so white and black give
// 1.05 / 0.05 = 21. The order of the two colours must not matter.
TEST(ThemeColor, ComputesLuminanceContrastAndBlends) {
    EXPECT_DOUBLE_EQ(ThemeColor::white.relativeLuminance(), 1.0);
    EXPECT_DOUBLE_EQ(ThemeColor::black.relativeLuminance(), 0.0);
    EXPECT_DOUBLE_EQ(ThemeColor::white.contrastRatio(ThemeColor::black), 21.0);
    EXPECT_DOUBLE_EQ(ThemeColor::black.contrastRatio(ThemeColor::white), 21.0);
    EXPECT_DOUBLE_EQ(hex("#808080").contrastRatio(hex("#14161B")),
                     hex("#14161B").contrastRatio(hex("#808080")));

    EXPECT_EQ(ThemeColor::black.blended(0.5, ThemeColor::white), hex("#808080")); // 127.5 rounds up
    // The amount is the share of the second colour and is held to 0 to 1: 2 gives that colour in
    // full, and -1 leaves the first unchanged.
    EXPECT_EQ(ThemeColor::black.blended(2, ThemeColor::white), ThemeColor::white);
    EXPECT_EQ(ThemeColor::black.blended(-1, ThemeColor::white), ThemeColor::black);
    EXPECT_DOUBLE_EQ(hex("#FF8000").chroma(), 1.0);
    EXPECT_DOUBLE_EQ(hex("#808080").chroma(), 0.0);
}

// The colour moves towards white or black in steps of 5 % until the wanted ratio is met. Against
// the dark background, six steps reach 30 %: 128 + 0.30 * 127 = 166.1, which is A6. Against white,
// seven steps reach 35 % towards black: 128 * 0.65 = 83.2, which is 53.
TEST(ThemeColor, RaisesContrastInFivePercentSteps) {
    const ThemeColor grey = hex("#808080");
    EXPECT_EQ(grey.withContrast(7, hex("#14161B")), hex("#A6A6A6"));
    EXPECT_EQ(grey.withContrast(7, ThemeColor::white), hex("#535353"));
    // No pair of colours exceeds 21, so a ratio of 30 cannot be met and the search ends at its
    // pole. Against this grey, black gives about 5.3 and white about 3.9, so the pole is black.
    EXPECT_EQ(grey.withContrast(30, hex("#808080")), ThemeColor::black);
    // Already enough: unchanged.
    EXPECT_EQ(grey.withContrast(1, ThemeColor::white), grey);
}

TEST(ThemeID, MakesBuiltInAndCustomIds) {
    EXPECT_EQ(ThemeID::builtIn(QStringLiteral("nord")).rawValue, QStringLiteral("builtin.nord"));
    EXPECT_TRUE(ThemeID::builtIn(QStringLiteral("nord")).isBuiltIn());
    const ThemeID a = ThemeID::custom();
    const ThemeID b = ThemeID::custom();
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.isBuiltIn());
    EXPECT_TRUE(a.rawValue.startsWith(QStringLiteral("custom.")));
    // The prefix "custom." has seven characters. What follows must be a UUID without braces, 36
    // characters long and in upper case.
    const QString uuid = a.rawValue.mid(7);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(test::roundTrip(a), a);
}

// Missing entries are filled by position: indexes 0 to 7 take the background and 8 to 15 the
// foreground. With three colours given, 3 to 7 become #111111 and 8 to 15 become #EEEEEE.
TEST(TerminalTheme, NormalisesThePaletteToSixteenColours) {
    const ThemeColor bg = hex("#111111"), fg = hex("#EEEEEE");
    const QList<ThemeColor> three{hex("#010101"), hex("#020202"), hex("#030303")};
    TerminalTheme theme(ThemeID::custom(), QStringLiteral("Mine"), bg, fg, std::nullopt, std::nullopt, three);
    ASSERT_EQ(theme.ansi().size(), 16);
    EXPECT_EQ(theme.ansi()[2], hex("#030303"));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(theme.ansi()[i], bg) << i;
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(theme.ansi()[i], fg) << i;

    // The setter keeps the same size rule as the constructor. The odd colour sits at index 15, the
    // last one kept, so an entry lost at the cut would show.
    QList<ThemeColor> twenty(20, hex("#123456"));
    twenty[15] = hex("#FEDCBA");
    theme.setAnsi(twenty);
    ASSERT_EQ(theme.ansi().size(), 16);
    EXPECT_EQ(theme.ansi()[15], hex("#FEDCBA"));
    theme.setAnsi({});
    EXPECT_EQ(theme.ansi()[4], bg);
    EXPECT_EQ(theme.ansi()[8], fg);
}

TEST(TerminalTheme, DerivesColoursOfTheBuiltIns) {
    const TerminalTheme& dark = TerminalTheme::corvaneDark();
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(dark.accent(), hex("#79C0FF"));
    EXPECT_EQ(dark.dimmedForeground(), hex("#7D8085"));
    // The shade mixes 12 % of the accent into the background. For red that is 20 + 0.12 * (121 -
    // 20) = 32.1, hence 20; green gives 42.4, hence 2A, and blue 54.4, hence 36.
    const TerminalTheme darkShade = dark.shellShade();
    EXPECT_EQ(darkShade.background(), hex("#202A36"));
    // The shade gets an id of its own by suffix. It still counts as built in because the prefix is
    // unchanged, yet looking it up as a preset finds nothing, so code must not expect a shade's id
    // to resolve.
    EXPECT_EQ(darkShade.id().rawValue, QStringLiteral("builtin.corvane-dark#shell"));
    EXPECT_TRUE(darkShade.isBuiltIn());
    EXPECT_EQ(darkShade.name(), dark.name());
    EXPECT_EQ(darkShade.ansi(), dark.ansi());
    EXPECT_FALSE(TerminalTheme::preset(darkShade.id()));

    const TerminalTheme& light = TerminalTheme::corvaneLight();
    EXPECT_FALSE(light.isDark());
    EXPECT_EQ(light.accent(), hex("#0969DA"));
    EXPECT_EQ(light.shellShade().background(), hex("#EEF4FC"));

    // The channels of this near-grey span only 216 to 233, far too little chroma to stand out as
    // an accent.
    EXPECT_LT(hex("#D8DEE9").chroma(), 0.25);
    EXPECT_EQ(TerminalTheme::nord().accent(), hex("#81A1C1"));
    EXPECT_DOUBLE_EQ(TerminalTheme::highContrastDark().bodyContrast(), 21.0);
    EXPECT_DOUBLE_EQ(dark.hintContrast(), hex("#9BA5B4").contrastRatio(hex("#14161B")));
    EXPECT_DOUBLE_EQ(dark.dimmedContrast(), hex("#7D8085").contrastRatio(hex("#14161B")));
    EXPECT_EQ(dark.selection(), hex("#2C3B52"));
}

// The body contrast here is about 19.0, so the floor is about 15.2. A tint of 0.09 gives about
// 15.4 and passes: red is 16 + 0.09 * 239 = 37.5, rounded to 26, and blue is 16 * 0.91 = 14.6,
// rounded to 0F.
TEST(TerminalTheme, ShellShadeGivesUpTintToKeepContrast) {
    // A bright accent on a very dark background: 12 % tint loses too much contrast, so the tint
    // drops by hundredths (0.11, 0.1, 0.09) until 80 % of the body contrast is kept.
    const TerminalTheme theme(ThemeID::custom(), QStringLiteral("Low"), hex("#101010"), ThemeColor::white,
                              hex("#FFFF00"), std::nullopt, {});
    const TerminalTheme shade = theme.shellShade();
    EXPECT_EQ(shade.background(), hex("#26260F"));
    EXPECT_GE(shade.background().contrastRatio(theme.foreground()), theme.bodyContrast() * 0.8);
    EXPECT_LT(hex("#FFFF00").blended(0.1, hex("#101010")).contrastRatio(ThemeColor::white),
              theme.bodyContrast() * 0.8);
    EXPECT_EQ(shade.foreground(), theme.foreground());
    EXPECT_EQ(shade.cursor(), theme.cursor());
}

// Without a set selection, the background moves towards the foreground, by 25 % on a dark theme
// (0.25 * 255 = 63.75, hence 40) and by 20 % on a light one (0.8 * 255 = 204, hence CC).
TEST(TerminalTheme, DerivesASelectionWhenNoneIsSet) {
    const TerminalTheme dark(ThemeID::custom(), QStringLiteral("D"), ThemeColor::black, ThemeColor::white,
                             std::nullopt, std::nullopt, {});
    EXPECT_EQ(dark.selection(), hex("#404040"));
    const TerminalTheme light(ThemeID::custom(), QStringLiteral("L"), ThemeColor::white, ThemeColor::black,
                              std::nullopt, std::nullopt, {});
    EXPECT_EQ(light.selection(), hex("#CCCCCC"));
    // No cursor: the foreground (grey, no chroma) gives way to ANSI blue, here the filled background.
    EXPECT_EQ(light.accent(), ThemeColor::white);
}

// The paint comparison leaves out id and name, while operator== counts them. An absent cursor
// differs from a set one, even though other colours can stand in for it.
TEST(TerminalTheme, ComparesPaintApartFromIdentity) {
    TerminalTheme copy = TerminalTheme::dracula();
    copy.setId(ThemeID::custom());
    copy.setName(QStringLiteral("My Dracula"));
    EXPECT_TRUE(copy.paintsTheSameAs(TerminalTheme::dracula()));
    EXPECT_NE(copy, TerminalTheme::dracula());
    copy.setCursor(std::nullopt);
    EXPECT_FALSE(copy.paintsTheSameAs(TerminalTheme::dracula()));
}

TEST(TerminalTheme, ListsThePresetsInOrder) {
    QStringList ids;
    for (const TerminalTheme& theme : TerminalTheme::presets()) {
        ids.append(theme.id().rawValue);
        EXPECT_EQ(theme.ansi().size(), 16);
        // Presets must carry both optional colours themselves, so that none of them relies on the
        // derived fallbacks.
        EXPECT_TRUE(theme.cursor() && theme.selectionBackground());
    }
    EXPECT_EQ(ids, (QStringList{"builtin.corvane-dark", "builtin.corvane-light", "builtin.high-contrast-dark",
                                "builtin.solarized-dark", "builtin.solarized-light", "builtin.dracula",
                                "builtin.nord", "builtin.gruvbox-dark"}));
    EXPECT_EQ(TerminalTheme::preset(ThemeID{QStringLiteral("builtin.nord")}), TerminalTheme::nord());
    EXPECT_FALSE(TerminalTheme::preset(ThemeID::custom()));
    EXPECT_EQ(TerminalTheme::solarizedLight().ansi()[11], hex("#839496"));
    EXPECT_EQ(TerminalTheme::gruvboxDark().ansi()[15], hex("#EBDBB2"));
    EXPECT_EQ(TerminalTheme::terminalDefaultForeground, hex("#8A8A8A"));
}

TEST(TerminalTheme, DecodesTheStoredFixtureAndWritesItBack) {
    // The end of the file is trimmed because the compact writer adds no line break and the bytes
    // are compared exactly below.
    const QByteArray bytes = test::readFixture(QStringLiteral("model/custom-theme.json")).trimmed();
    const TerminalTheme theme = fromJson<TerminalTheme>(coding::parse(bytes));
    EXPECT_EQ(theme.id().rawValue, QStringLiteral("custom.5A0C2E4B-3F71-4B8E-9D22-61A0F4C3B9D7"));
    EXPECT_EQ(theme.name(), QStringLiteral("Harbour Night"));
    EXPECT_EQ(theme.background(), hex("#0B1A2A"));
    EXPECT_EQ(theme.cursor(), hex("#F2A541"));
    EXPECT_FALSE(theme.selectionBackground());
    EXPECT_EQ(theme.ansi().size(), 16);
    EXPECT_EQ(coding::compact(toJson(theme)), bytes);
}

// Absent optional colours are left out of the object and not written as null. The one-colour
// palette is already filled to sixteen before coding, which is why the round trip compares equal.
TEST(TerminalTheme, RoundTripsAndLeavesOutAbsentColours) {
    const TerminalTheme bare(ThemeID::custom(), QStringLiteral("Bare"), hex("#101010"), hex("#F0F0F0"),
                             std::nullopt, std::nullopt, {hex("#FF0000")});
    const QJsonObject coded = toJson(bare).toObject();
    EXPECT_FALSE(coded.contains(QStringLiteral("cursor")));
    EXPECT_FALSE(coded.contains(QStringLiteral("selectionBackground")));
    EXPECT_EQ(test::roundTrip(bare), bare);
    EXPECT_EQ(test::roundTrip(TerminalTheme::solarizedDark()), TerminalTheme::solarizedDark());

    // A short stored palette is filled as the constructor fills it.
    QJsonObject shortPalette = coded;
    shortPalette.insert(QStringLiteral("ansi"), QJsonArray{"#FF0000", "#00FF00", "#0000FF"});
    const TerminalTheme filled = fromJson<TerminalTheme>(shortPalette);
    EXPECT_EQ(filled.ansi().size(), 16);
    EXPECT_EQ(filled.ansi()[3], hex("#101010"));
    EXPECT_EQ(filled.ansi()[8], hex("#F0F0F0"));
}

// These five keys are required. The cursor and selection colours are not in the list because a
// theme may lack them.
TEST(TerminalTheme, RefusesCorruptStoredThemes) {
    const QJsonObject good = toJson(TerminalTheme::nord()).toObject();
    for (const char* key : {"id", "name", "background", "foreground", "ansi"}) {
        QJsonObject missing = good;
        missing.remove(QLatin1StringView(key));
        test::expectDecodingError([&] { fromJson<TerminalTheme>(missing); },
                                  DecodingError::Kind::keyNotFound);
    }
    QJsonObject badColour = good;
    badColour.insert(QStringLiteral("ansi"), QJsonArray{"#000000", "nope"});
    test::expectDecodingError([&] { fromJson<TerminalTheme>(badColour); });
    // A cursor that is present but unreadable is an error and is not treated as absent.
    QJsonObject badCursor = good;
    badCursor.insert(QStringLiteral("cursor"), QStringLiteral("#GGGGGG"));
    test::expectDecodingError([&] { fromJson<TerminalTheme>(badCursor); });
    test::expectDecodingError([] { fromJson<TerminalTheme>(coding::parse("{\"id\":")); });
}

// A choice is written as an object whose single key names the case. The fixed case has an
// unlabelled payload, stored under "_0"; these texts are the stored format, so changing them would
// make saved choices unreadable.
TEST(ThemeChoice, CodesAsOneCaseObject) {
    EXPECT_EQ(
        coding::compact(toJson(ThemeChoice::systemDefault())),
        QByteArray(R"({"matchSystem":{"dark":"builtin.corvane-dark","light":"builtin.corvane-light"}})"));
    const ThemeChoice nord = ThemeChoice::fixed(ThemeID{QStringLiteral("builtin.nord")});
    EXPECT_EQ(coding::compact(toJson(nord)), QByteArray(R"({"fixed":{"_0":"builtin.nord"}})"));
    EXPECT_EQ(test::roundTrip(nord), nord);
    EXPECT_EQ(test::roundTrip(ThemeChoice::systemDefault()), ThemeChoice::systemDefault());
    // The same id twice is still a different case.
    const ThemeID id{QStringLiteral("builtin.nord")};
    EXPECT_NE(ThemeChoice::matchSystem(id, id), ThemeChoice::fixed(id));
    // The case itself must enter the hash, since the ids alone are the same on both sides.
    EXPECT_NE(qHash(ThemeChoice::matchSystem(id, id)), qHash(ThemeChoice::fixed(id)));
}

TEST(ThemeChoice, DecodesTheStoredFixturesAndWritesThemBack) {
    const struct {
        const char* fixture;
        ThemeChoice choice;
    } cases[] = {
        {"model/theme-choice-match-system.json",
         ThemeChoice::matchSystem(ThemeID{QStringLiteral("builtin.nord")},
                                  ThemeID{QStringLiteral("builtin.solarized-light")})},
        {"model/theme-choice-fixed.json",
         ThemeChoice::fixed(ThemeID{QStringLiteral("custom.5A0C2E4B-3F71-4B8E-9D22-61A0F4C3B9D7")})},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = test::readFixture(QString::fromLatin1(c.fixture)).trimmed();
        EXPECT_EQ(fromJson<ThemeChoice>(coding::parse(bytes)), c.choice) << c.fixture;
        EXPECT_EQ(coding::compact(toJson(c.choice)), bytes) << c.fixture;
    }
}

// Only known case names are counted: two in the first text and none in the other two. An unknown
// name on its own therefore gives the same error as an empty object.
TEST(ThemeChoice, RefusesObjectsWithoutExactlyOneCase) {
    for (const char* text : {R"({"matchSystem":{"dark":"a","light":"b"},"fixed":{"_0":"c"}})", R"({})",
                             R"({"other":{"_0":"c"}})"}) {
        try {
            fromJson<ThemeChoice>(coding::parse(text));
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description(), QStringLiteral("Invalid number of keys found, expected one."))
                << text;
        }
    }
    // Unknown keys beside one case are ignored; a missing payload key is a missing key.
    EXPECT_EQ(fromJson<ThemeChoice>(coding::parse(R"({"fixed":{"_0":"x"},"note":1})")),
              ThemeChoice::fixed(ThemeID{QStringLiteral("x")}));
    test::expectDecodingError([] { fromJson<ThemeChoice>(coding::parse(R"({"matchSystem":{"dark":"a"}})")); },
                              DecodingError::Kind::keyNotFound);
    test::expectDecodingError([] { fromJson<ThemeChoice>(coding::parse(R"({"fixed":{}})")); },
                              DecodingError::Kind::keyNotFound);
    test::expectDecodingError([] { fromJson<ThemeChoice>(coding::parse("not json")); });
}
