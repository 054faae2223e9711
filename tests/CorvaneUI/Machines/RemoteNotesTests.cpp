/*
 * Posts notes to RemoteNotes and moves a virtual clock by hand past the moments their removals
 * fall due. A removal takes effect through the event loop, so settleEvents() runs between moving
 * the clock and reading latest(). The clock is declared before the notes in each test and so
 * outlives them.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/RemoteNotes.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

void settleEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(RemoteNoting, ANewerNoteStaysItsFullFourSeconds) {
    VirtualClock clock(Date::fromUnix(1'800'000'000));
    RemoteNotes notes(clock);
    notes.note(QStringLiteral("Copied the path"));
    clock.advance(3s);
    settleEvents();
    notes.note(QStringLiteral("That drop was refused"));
    clock.advance(1500ms);
    settleEvents();
    // The first note's removal, due now, does not cut the second short.
    ASSERT_TRUE(notes.latest());
    EXPECT_EQ(notes.latest()->text, "That drop was refused");
    // The second note came at 3 s. This step reaches 6.9 s, when it is 3.9 s old; the next makes
    // it 4.1 s.
    clock.advance(2400ms);
    settleEvents();
    EXPECT_TRUE(notes.latest());
    clock.advance(200ms);
    settleEvents();
    EXPECT_FALSE(notes.latest());
}

TEST(RemoteNoting, OneTextTwiceGivesTwoNotes) {
    VirtualClock clock(Date::fromUnix(1'800'000'000));
    RemoteNotes notes(clock);
    int changes = 0;
    QObject::connect(&notes, &RemoteNotes::latestChanged, [&] { ++changes; });
    notes.note(QStringLiteral("Copied"));
    const RemoteNotes::Note first = *notes.latest();
    notes.note(QStringLiteral("Copied"));
    EXPECT_NE(*notes.latest(), first);
    EXPECT_EQ(changes, 2);
}

TEST(RemoteNoting, NotesDestroyedWhileTheirHideWaitsAreLeftAlone) {
    VirtualClock clock(Date::fromUnix(1'800'000'000));
    {
        RemoteNotes notes(clock);
        notes.note(QStringLiteral("Copied"));
    }
    // The removal falls due at 4 s, after the notes are gone.
    clock.advance(5s);
    settleEvents();
}

} // namespace
