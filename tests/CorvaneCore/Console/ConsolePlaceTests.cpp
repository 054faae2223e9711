/*
 * Matches typed words against a list of places and expects one of four results: none, one, several
 * or near. A full match, which ignores case, extra spaces, accents and character width, is
 * preferred to a partial one. Among full matches a project hides a folder of the same name. A
 * printer for the result makes failed expectations readable.
 */
#include "CorvaneCore/Console/ConsolePlace.h"

#include <gtest/gtest.h>

#include <ostream>

namespace corvane {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ConsolePlaceMatch and outside the anonymous one below. The star marks projects, since a project
// and a folder can have the same label.
void PrintTo(const ConsolePlaceMatch& match, std::ostream* out) {
    const auto labels = [](const QList<ConsolePlace>& places) {
        QStringList names;
        for (const ConsolePlace& place : places)
            names.append(place.label() + (place.isProject() ? "*" : ""));
        return names.join(", ").toStdString();
    };
    if (const auto* one = match.as<ConsolePlaceMatch::One>())
        *out << "one(" << one->place.label().toStdString() << ")";
    if (const auto* several = match.as<ConsolePlaceMatch::Several>())
        *out << "several(" << labels(several->places) << ")";
    if (const auto* near = match.as<ConsolePlaceMatch::Near>())
        *out << "near(" << labels(near->places) << ")";
    if (match.as<ConsolePlaceMatch::None>()) *out << "none";
}

namespace {

using Match = ConsolePlaceMatch;

ConsolePlace project(const char* id, const char* name) {
    return {ConsoleScope::project(UserProjectID{id}), name, std::nullopt};
}

// The path is a local key even when a machine is given; the machine shows up in the label, as in
// "app on studio".
ConsolePlace folder(const char* path, const char* name, std::optional<QString> machine = std::nullopt) {
    return {ConsoleScope::folder(ProjectKey::local(path)), name, std::move(machine)};
}

TEST(ConsolePlaceMatching, NamesExactlyNearlyOrNot) {
    const ConsolePlace invoices = folder("/srv/invoices", "Invoice Tool");
    const ConsolePlace appHere = folder("/srv/app", "app");
    const ConsolePlace appStudio = folder("/srv/app2", "app", QStringLiteral("studio"));
    const ConsolePlace cafe = folder("/srv/cafe", "Caf\u00E9 Menu");
    // Full-width letters, which the plain word "wide" has to match in full.
    const ConsolePlace wide = folder("/srv/wide", "\uFF37\uFF49\uFF44\uFF45");
    const QList<ConsolePlace> places{invoices, appHere, appStudio, cafe, wide};

    // "app" is the name of two folders and gives Several, while adding "on studio" settles on one.
    // Partial matching searches the whole label, so "on stu" finds the machine part. It works one
    // way only: "invoice tool and more" contains a name but is contained in none, so it gives
    // None. Blank words also give None instead of being near to everything.
    const struct {
        QString words;
        Match expected;
    } cases[] = {
        {"", Match::None{}},
        {" \n\t", Match::None{}},
        {"  INVOICE   tool ", Match::One{invoices}},
        {"cafe menu", Match::One{cafe}},
        {"wide", Match::One{wide}},
        {"app", Match::Several{{appHere, appStudio}}},
        {"app on studio", Match::One{appStudio}},
        {"APP  ON  Studio", Match::One{appStudio}},
        {"invoice", Match::Near{{invoices}}},
        {"on stu", Match::Near{{appStudio}}},
        {"p", Match::Near{{appHere, appStudio}}},
        {"invoice tool and more", Match::None{}},
        {"zebra", Match::None{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Match::match(c.words, places), c.expected) << c.words.toStdString();
}

TEST(ConsolePlaceMatching, ProjectsWinOverFoldersOfTheSameName) {
    const ConsolePlace acme = project("p1", "acme");
    const ConsolePlace acmeToo = project("p2", "Acme");
    const ConsolePlace acmeFolder = folder("/srv/acme", "acme");
    const ConsolePlace acmeWeb = folder("/srv/acme-web", "acme-web");

    // The folder comes first in the list, so the result shows that the kind of place decides and
    // not the order.
    EXPECT_EQ(Match::match(u"acme", {acmeFolder, acme}), Match(Match::One{acme}));
    // Names that differ only in case count as the same name, so two projects remain and the folder
    // is dropped.
    EXPECT_EQ(Match::match(u"acme", {acme, acmeFolder, acmeToo}), Match(Match::Several{{acme, acmeToo}}));
    // Near matches keep projects and folders alike.
    EXPECT_EQ(Match::match(u"acm", {acmeFolder, acme, acmeWeb}),
              Match(Match::Near{{acmeFolder, acme, acmeWeb}}));
}

} // namespace
} // namespace corvane
