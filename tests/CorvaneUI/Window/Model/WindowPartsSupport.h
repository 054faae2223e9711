#pragma once

// The lowest parts of a window, made over the fixture's store without the window model: the window's list,
// its layout and its tabs. A part's own tests build the parts above these that they need.

#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

namespace corvane::test {

class WindowPartsTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        SessionFilter filter;
        filter.sort = SessionFilter::Sort::created;
        filter.pinnedFirst = true;
        browser = std::make_unique<SessionBrowserModel>(*store, filter, true, true);
        layout = std::make_unique<WindowLayout>(*clock, [this] { return frontShowsShells; });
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
        settle();
        tabs.reset();
        layout.reset();
        browser.reset();
        ListsTest::TearDown();
    }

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

} // namespace corvane::test
