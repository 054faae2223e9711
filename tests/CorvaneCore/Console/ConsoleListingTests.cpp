/*
 * Pages through a numbered listing and looks rows up by the number a person types. A listing
 * starts with at most ten rows shown, nextPage() raises that count, and lookup() accepts a number
 * only if its row has been shown and the listing is still fresh. The current time is passed to
 * lookup() as an argument, so the tests step through ages without waiting.
 */
#include "CorvaneCore/Console/ConsoleListing.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Item = ConsoleListing::Item;
using Lookup = ConsoleListing::Lookup;
using Range = ConsoleListing::Range;

// Keys run from claude:s1 upwards, so row number n sits at index n - 1. The raw text has to stay
// in a form that fromRaw accepts, because its result is dereferenced here.
QList<Item> sessionItems(int count) {
    QList<Item> items;
    for (int i = 1; i <= count; ++i) {
        const auto key = SessionKey::fromRaw(QStringLiteral("claude:s%1").arg(i));
        items.append(Item::session(*key));
    }
    return items;
}

const Date made(1000);

TEST(ConsoleListingPaging, PagesTenRowsAtATime) {
    ConsoleListing listing(sessionItems(25), made);
    EXPECT_EQ(listing.shown(), 10);
    EXPECT_EQ(listing.firstPage(), (Range{0, 10}));
    EXPECT_TRUE(listing.hasMore());
    // Ranges are half-open and zero-based: {10, 20} is the rows numbered 11 to 20. The call also
    // moves shown() forward, so the order of these expectations matters.
    EXPECT_EQ(listing.nextPage(), (Range{10, 20}));
    EXPECT_EQ(listing.shown(), 20);
    EXPECT_EQ(listing.nextPage(), (Range{20, 25}));
    EXPECT_EQ(listing.shown(), 25);
    EXPECT_FALSE(listing.hasMore());
    // Past the end there is no empty range but nullopt, and shown() stays at 25.
    EXPECT_EQ(listing.nextPage(), std::nullopt);
    EXPECT_EQ(listing.shown(), 25);

    ConsoleListing empty({}, made);
    EXPECT_EQ(empty.shown(), 0);
    EXPECT_TRUE(empty.firstPage().isEmpty());
    EXPECT_FALSE(empty.hasMore());
    EXPECT_EQ(empty.nextPage(), std::nullopt);
    EXPECT_EQ(ConsoleListing::lookup(1, &empty, made), Lookup::outOfRange(0));
}

TEST(ConsoleListingLookup, FindsOnlyShownRowsOfAFreshListing) {
    const ConsoleListing listing(sessionItems(25), made);
    // No page was turned, so 10 of the 25 rows are shown and outOfRange carries 10, not 25.
    // Freshness runs from 60 seconds before the listing was made, that moment included, up to but
    // not including 1800 seconds after it.
    const struct {
        qsizetype number;
        double at;
        Lookup expected;
    } cases[] = {
        {10, 0, Lookup::found(listing.items()[9])},
        {1, 0, Lookup::found(listing.items()[0])},
        {11, 0, Lookup::outOfRange(10)},
        {0, 0, Lookup::outOfRange(10)},
        {-1, 0, Lookup::outOfRange(10)},
        {1, 1799.9, Lookup::found(listing.items()[0])},
        {1, 1800, Lookup::stale()},
        {1, -60, Lookup::found(listing.items()[0])},
        {1, -60.5, Lookup::stale()},
        // Staleness is told before the range.
        {99, 1800, Lookup::stale()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConsoleListing::lookup(c.number, &listing, made.addingSeconds(c.at)), c.expected)
            << c.number << " at " << c.at;
    }
    // With no listing at all the answer is the same as for one that is too old.
    EXPECT_EQ(ConsoleListing::lookup(1, nullptr, made), Lookup::stale());
}

TEST(ConsoleListingScope, ItemsAndScopesCompareByCaseAndPayload) {
    const auto project = ConsoleScope::project(UserProjectID{"p1"});
    const auto folder = ConsoleScope::folder(ProjectKey::local("/srv/app"));
    // The payload is the same project on both sides, so only the kind of item tells them apart.
    EXPECT_NE(Item::startIn(project), Item::show(project));
    EXPECT_EQ(Item::show(folder), Item::show(ConsoleScope::folder(ProjectKey::local("/srv/app"))));
    EXPECT_NE(qHash(project), qHash(ConsoleScope::project(UserProjectID{"p2"})));
}

} // namespace
} // namespace corvane
