/*
 * Builds a window's parts one by one over a single store, virtual clock and set of open sessions,
 * so a test can drive them without the window model. The browser and the layout come first and the
 * tabs are made over them; the list's presentation, and then the shells, are made over the tabs.
 * What a test asks for is built by the `make` methods, which take a null runner unless one is
 * given. Teardown runs in the opposite order, after the waiting work has been settled.
 */
#pragma once

// The lowest parts of a window, made over the fixture's store without the window model: the window's list,
// its layout and its tabs, the thread follower, and above them the list's presentation. A part's own tests
// build the parts above these that they need.

#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>

#include <memory>

namespace corvane::test {

// Holds the parts that every test here needs. A derived fixture calls this `SetUp` before its own
// work and this `TearDown` after it, because its parts are made over these.
class WindowPartsTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        SessionFilter filter;
        filter.sort = SessionFilter::Sort::created;
        filter.pinnedFirst = true;
        browser = std::make_unique<SessionBrowserModel>(*store, filter, true, true);
        // The layout asks this function whenever it needs the answer, so a test changes
        // `frontShowsShells` and the next question sees it.
        layout = std::make_unique<WindowLayout>(*clock, [this] { return frontShowsShells; });
        // Made last, since it is given the browser and the layout, which must exist by then.
        tabs = std::make_unique<WindowTabs>(WindowTabs::Services{
            .store = *store,
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .browser = *browser,
            .layout = *layout,
        });
    }
    void TearDown() override {
        // Waits still pending on the virtual clock end now, so no task outlives the test.
        clock->advance(std::chrono::seconds(5));
        // Advancing the clock only makes the waits due; the event loop has to run for their tasks
        // to finish, and that must happen while the parts below still exist.
        settle();
        tabs.reset();
        layout.reset();
        browser.reset();
        ListsTest::TearDown();
    }

    // Without a registry unless the test answers the follower's two questions of it.
    std::unique_ptr<ThreadFollower> makeThreads(
        SessionRunner* runner = nullptr, std::function<Tabs*(const SessionKey&)> tabsShowing =
                                             [](const SessionKey&) { return nullptr; }) {
        // The empty optional for `windows` stands for having no registry, and the default
        // `tabsShowing` finds no window for any session. A test that needs another window passes
        // its own function.
        return std::make_unique<ThreadFollower>(ThreadFollower::Services{
            .store = *store,
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .browser = *browser,
            .tabs = *tabs,
            .runner = runner,
            .windows = [] { return std::optional<QList<ThreadFollower*>>(); },
            .tabsShowing = std::move(tabsShowing),
        });
    }
    // Runs the event loop up to thirty times, because handling one event can post another. It does
    // not wait for new events, so work that finishes later on another thread may need `runUntil`
    // or a further call.
    static void settle() {
        for (int i = 0; i < 30; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    OpenSessions open;
    bool frontShowsShells = false;
    std::unique_ptr<SessionBrowserModel> browser;
    std::unique_ptr<WindowLayout> layout;
    std::unique_ptr<WindowTabs> tabs;
};

// The list's presentation over the tabs, with the runner, machines and welcome the test gives to `makeList`,
// and the shells, the edits and the preview over it.
class WindowPartsWithListTest : public WindowPartsTest {
protected:
    // Has to run before `makeShells`, which uses the list. A null `welcomeState` selects the
    // fixture's own welcome, and one that is passed in must outlive the list.
    void makeList(SessionRunner* runner = nullptr, MachinesModel* machines = nullptr,
                  WelcomeState* welcomeState = nullptr) {
        // Made before the list, which is given it.
        archivedProbe = SessionBrowserModel::archivedProbeList(*store);
        list = std::make_unique<ListPresentation>(ListPresentation::Services{
            .store = *store,
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .indexStatus = index,
            .welcome = welcomeState ? *welcomeState : welcome,
            .browser = *browser,
            .archivedProbe = *archivedProbe,
            .runner = runner,
            .machines = machines,
            .tabs = *tabs,
        });
    }
    // The threads, shells and file services come from the caller, who keeps them alive for as long
    // as the edits exist.
    std::unique_ptr<SessionEdits> makeEdits(ThreadFollower& threads, WindowShells& shells,
                                            FileServices& fileServices, SessionRunner* runner = nullptr) {
        return std::make_unique<SessionEdits>(SessionEdits::Services{.store = *store,
                                                                     .clock = *clock,
                                                                     .openSessions = open,
                                                                     .browser = *browser,
                                                                     .tabs = *tabs,
                                                                     .threads = threads,
                                                                     .shells = shells,
                                                                     .fileServices = fileServices,
                                                                     .runner = runner});
    }
    // Uses the fixture's `welcome` even when `makeList` was given another, and treats the window
    // as visible at all times.
    std::unique_ptr<WindowPreview> makePreview() {
        return std::make_unique<WindowPreview>(WindowPreview::Services{
            .clock = *clock, .openSessions = open, .welcome = welcome, .tabs = *tabs, .isWindowVisible = [] {
                return true;
            }});
    }
    // Call `makeList` first: the shells are given the list, which is null until then.
    std::unique_ptr<WindowShells> makeShells(SessionRunner* runner = nullptr,
                                             MachinesModel* machines = nullptr) {
        return std::make_unique<WindowShells>(WindowShells::Services{
            .store = *store,
            .clock = *clock,
            .openSessions = open,
            .tabs = *tabs,
            .list = *list,
            .machines = machines,
            .runner = runner,
        });
    }
    // The list goes before the probe it was given, and both go before the tabs and browser that
    // the base fixture destroys.
    void TearDown() override {
        settle();
        list.reset();
        archivedProbe.reset();
        WindowPartsTest::TearDown();
    }

    IndexStatus index{true};
    WelcomeState welcome{nullptr};
    std::unique_ptr<SessionBrowserModel> archivedProbe;
    std::unique_ptr<ListPresentation> list;
};

} // namespace corvane::test
