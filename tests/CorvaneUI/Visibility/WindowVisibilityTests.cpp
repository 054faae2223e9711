// Which windows are seen, as the tables of events observers hear for each step.

#include "VisibilityRecorder.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

using Window = WindowVisibility::Window;
using Anything = WindowVisibility::Anything;


// One action and its complete outcome. `heard` is compared as a whole and in order, so an empty
// list demands silence, and leaving out `seen` claims that no window is seen.
struct Step {
    const char* what;
    std::function<void(WindowVisibility&)> act;
    Events heard;
    // Windows that `isSeen` must answer true for afterwards; every other one of a, b, c answers false.
    std::vector<WindowID> seen = {};
};

// Runs the steps against one visibility, so each step starts from the state the last one left. The
// recorder subscribes here, which keeps events from a test's earlier setup out of the first step's
// list.
void play(WindowVisibility& visibility, const std::vector<Step>& steps) {
    VisibilityRecorder recorder(visibility);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(visibility);
        EXPECT_EQ(recorder.take(), step.heard);
        for (const auto& window : {a, b, c})
            EXPECT_EQ(visibility.isSeen(window), std::ranges::count(step.seen, window) > 0)
                << window.idText().toStdString();
        // The expected answer comes from `seen` alone, so a step has to name every window that is
        // seen then. A seen window other than a, b and c would make this line fail without
        // appearing in the loop above.
        EXPECT_EQ(visibility.isAnythingSeen(), !step.seen.empty());
    }
}

} // namespace

// `Anything` is heard only when the number of seen windows leaves or reaches zero, and after the
// `Window` event that caused it. Opening A goes from 0 to 1 and gives two events; opening B goes
// from 1 to 2 and gives one. Marking a window that was never opened, or is already closed, changes
// nothing and does not register it.
TEST(WindowVisibility, WindowsOwnFlagsDecideWhileTheScreensAreFine) {
    WindowVisibility visibility;
    play(visibility,
         {
             {"open A", [](auto& v) { v.opened(a); }, {Window{a, true}, Anything{true}}, {a}},
             {"open B", [](auto& v) { v.opened(b); }, {Window{b, true}}, {a, b}},
             {"open B again", [](auto& v) { v.opened(b); }, {}, {a, b}},
             {"A not seen while B is", [](auto& v) { v.setSeen(false, a); }, {Window{a, false}}, {b}},
             {"B not seen", [](auto& v) { v.setSeen(false, b); }, {Window{b, false}, Anything{false}}, {}},
             {"unknown C marked seen", [](auto& v) { v.setSeen(true, c); }, {}, {}},
             {"B seen again", [](auto& v) { v.setSeen(true, b); }, {Window{b, true}, Anything{true}}, {b}},
             {"close A, not seen", [](auto& v) { v.closed(a); }, {}, {b}},
             {"A closed, marked seen", [](auto& v) { v.setSeen(true, a); }, {}, {b}},
             {"close unknown C", [](auto& v) { v.closed(c); }, {}, {b}},
             {"close the last seen B", [](auto& v) { v.closed(b); }, {Window{b, false}, Anything{false}}, {}},
         });
}

// Each of the three screen flags hides every window while it is set, and gives them back when cleared.
TEST(WindowVisibility, ScreenFlagsHideEveryWindowUntilCleared) {
    // Each update names a single flag and leaves the other two absent, so every round exercises
    // one flag by itself.
    struct Flag {
        const char* name;
        WindowVisibility::ScreenUpdate set;
        WindowVisibility::ScreenUpdate clear;
    };
    const std::vector<Flag> flags = {
        {"displays asleep", {.asleep = true}, {.asleep = false}},
        {"screen locked", {.locked = true}, {.locked = false}},
        {"session inactive", {.inactive = true}, {.inactive = false}},
    };
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.name);
        WindowVisibility visibility;
        visibility.opened(a);
        visibility.opened(b);
        // B is already unseen by its own flag, so setting the screen flag reports only A as going
        // away.
        visibility.setSeen(false, b);
        // While the flag is set, changes to single windows are silent but remembered. Clearing it
        // reports the sum of them: B was marked seen and C opened in the meantime, so both appear,
        // while A was closed and gets no event.
        play(visibility,
             {
                 {"set", [&](auto& v) { v.setScreens(flag.set); }, {Window{a, false}, Anything{false}}, {}},
                 {"set again", [&](auto& v) { v.setScreens(flag.set); }, {}, {}},
                 {"open C", [](auto& v) { v.opened(c); }, {}, {}},
                 {"B seen", [](auto& v) { v.setSeen(true, b); }, {}, {}},
                 {"close A, hidden", [](auto& v) { v.closed(a); }, {}, {}},
                 {"clear", [&](auto& v) { v.setScreens(flag.clear); },
                  {Window{b, true}, Window{c, true}, Anything{true}}, {b, c}},
                 {"clear again", [&](auto& v) { v.setScreens(flag.clear); }, {}, {b, c}},
             });
    }
}

// The flags are independent and any one of them is enough to hide. Locked, asleep and inactive are
// all set after two steps; clearing the first two stays silent, and only clearing the third brings
// A back.
TEST(WindowVisibility, WindowsStayHiddenUntilEveryScreenFlagIsCleared) {
    WindowVisibility visibility;
    visibility.opened(a);
    play(visibility,
         {
             {"lock", [](auto& v) { v.setScreens({.locked = true}); }, {Window{a, false}, Anything{false}}, {}},
             {"sleep too", [](auto& v) { v.setScreens({.asleep = true, .inactive = true}); }, {}, {}},
             {"unlock", [](auto& v) { v.setScreens({.locked = false}); }, {}, {}},
             {"wake, still inactive", [](auto& v) { v.setScreens({.asleep = false}); }, {}, {}},
             {"absent values keep the flags", [](auto& v) { v.setScreens({}); }, {}, {}},
             {"active", [](auto& v) { v.setScreens({.inactive = false}); }, {Window{a, true}, Anything{true}}, {a}},
         });
}

TEST(WindowVisibility, InstanceWithoutWatchingNeverReadsOrChangesItsScreens) {
    int reads = 0;
    // The reader would report sleeping, locked screens, so a single use of it would hide the
    // window opened below as well as raise the count.
    WindowVisibility visibility(false, [&] {
        ++reads;
        return ScreenState{.asleep = true, .locked = true};
    });
    VisibilityRecorder recorder(visibility);
    visibility.opened(a);
    EXPECT_TRUE(visibility.isSeen(a));
    EXPECT_TRUE(visibility.isAnythingSeen());
    EXPECT_EQ(recorder.take(), (Events{Window{a, true}, Anything{true}}));
    EXPECT_EQ(reads, 0);
}

TEST(WindowVisibility, EveryObserverHearsOneEventBeforeAnyHearsTheNext) {
    WindowVisibility visibility;
    QObject first;
    QObject second;
    std::vector<std::pair<int, WindowVisibility::Change>> heard;
    visibility.observe(&first, [&](const auto& change) { heard.emplace_back(1, change); });
    visibility.observe(&second, [&](const auto& change) { heard.emplace_back(2, change); });
    visibility.opened(a);
    // The order is 1, 2, 1, 2 and not 1, 1, 2, 2: an event goes round all observers before the
    // next one starts.
    const std::vector<std::pair<int, WindowVisibility::Change>> expected = {
        {1, Window{a, true}}, {2, Window{a, true}}, {1, Anything{true}}, {2, Anything{true}}};
    EXPECT_EQ(heard, expected);
}

// Handlers run once the lock is released: they may ask, and see the state after the change.
TEST(WindowVisibility, HandlersMayAskAndSeeTheNewState) {
    WindowVisibility visibility;
    QObject owner;
    std::vector<std::pair<bool, bool>> answers;
    visibility.observe(&owner, [&](const auto&) { answers.emplace_back(visibility.isSeen(a), visibility.isAnythingSeen()); });
    visibility.opened(a);
    visibility.setScreens({.locked = true});
    // Each change sends two events, hence two equal pairs per change. The first pair already
    // answers true for `isAnythingSeen`, though `Anything` has not been sent yet: the whole state
    // is updated before the first handler runs.
    const std::vector<std::pair<bool, bool>> expected = {{true, true}, {true, true}, {false, false}, {false, false}};
    EXPECT_EQ(answers, expected);
}

TEST(WindowVisibility, ObserverWhoseOwnerWentIsNeverCalledAndIsDroppedAtTheNextEventOrSubscription) {
    // The handler's captures live as long as the visibility keeps the observer.
    struct Case {
        const char* what;
        std::function<void(WindowVisibility&)> drop;
    };
    // Either action has to clear out dead observers. Opening B counts as a change because it sends
    // an event; the new subscription's owner is a child of the visibility and is deleted with it.
    const std::vector<Case> cases = {
        {"a change with events", [](auto& v) { v.opened(b); }},
        {"a new subscription", [](auto& v) { v.observe(new QObject(&v), [](const auto&) {}); }},
    };
    for (const auto& dropping : cases) {
        SCOPED_TRACE(dropping.what);
        WindowVisibility visibility;
        visibility.opened(a);
        auto owner = std::make_unique<QObject>();
        auto kept = std::make_shared<int>(0);
        const std::weak_ptr<int> held = kept;
        visibility.observe(owner.get(), [kept](const auto&) { ++*kept; });
        // The handler's copy is now the only owner of the counter, so `held` expires exactly when
        // the observer itself is destroyed.
        kept.reset();
        owner.reset();

        visibility.setSeen(true, a); // no events: the dead observer stays until one
        EXPECT_FALSE(held.expired());
        dropping.drop(visibility);
        EXPECT_TRUE(held.expired());
    }

    // Here the owner is gone before the first event, so the very event that would have reached the
    // handler must pass it by.
    WindowVisibility visibility;
    int calls = 0;
    {
        QObject owner;
        visibility.observe(&owner, [&](const auto&) { ++calls; });
    }
    visibility.opened(a);
    EXPECT_EQ(calls, 0);
}

// Changes on the main thread while a worker asks: the answers are never torn. B is marked seen before A
// is hidden and the other way round, so at every moment some window is seen; unseen windows opened and
// closed on the way make the map grow and shrink under the worker.
TEST(WindowVisibility, QueriesFromAnotherThreadGiveWholeAnswersWhileFlagsChange) {
    WindowVisibility visibility;
    visibility.opened(a);
    visibility.opened(b);
    std::atomic<bool> stop = false;
    std::atomic<int> nothingSeen = 0;
    std::atomic<long> asked = 0;
    std::thread worker([&] {
        while (!stop) {
            if (!visibility.isAnythingSeen()) ++nothingSeen;
            // Asks for the same 64 ids, 100 to 163, that the main thread opens and closes, so
            // lookups meet entries that come and go.
            visibility.isSeen(testWindow(100 + asked % 64));
            ++asked;
        }
    });
    // Runs at least 640 rounds, and longer if the worker started late, so that its questions
    // really overlap with the changes.
    for (int round = 0; round < 640 || asked < 640; ++round) {
        visibility.setSeen(true, b);
        visibility.setSeen(false, a);
        visibility.setSeen(true, a);
        visibility.setSeen(false, b);
        const auto extra = testWindow(100 + round % 64);
        // Rounds 0 to 63 open the 64 extra windows, rounds 64 to 127 close them again, and so on.
        // An extra window is seen for a moment after opening, which cannot break the rule that
        // something is seen.
        if ((round / 64) % 2 == 0) {
            visibility.opened(extra);
            visibility.setSeen(false, extra);
        } else {
            visibility.closed(extra);
        }
    }
    stop = true;
    // The worker uses the locals by reference, so it has to end before they go and before its
    // count is read.
    worker.join();
    EXPECT_EQ(nothingSeen, 0);
}
