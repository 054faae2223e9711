// The window's slices of its saved record, for the parts that are still this model's, and the record's
// members the parts' files reach here.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

namespace corvane {

std::unique_ptr<WindowRecord> AppModel::makeRecord() {
    // The filter belongs to the browser, which this model reaches, so the record gets two
    // callbacks for it. Both use this model when they are called, so the record must not call them
    // after the model is gone.
    WindowRecord::Slice filter{
        .save = [this](WindowState& state) { state.filters = WindowState::Filters(m_browser->filter()); },
        .apply =
            [this](const WindowState& state) {
                // A filter touched since the window opened wins over the saved one. Otherwise the
                // saved values are applied on top of the browser's current filter.
                if (state.filters && !m_filterTouched)
                    m_browser->setFilter(state.filters->applied(m_browser->filter()));
            },
    };
    // The parts passed with a star are dereferenced here, so all of them must exist before the
    // record is made.
    return std::make_unique<WindowRecord>(WindowRecord::Services{
        .windowID = m_windowID,
        .store = m_store,
        .clock = m_clock,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .layout = *m_layout,
        .list = *m_list,
        .tabs = *m_tabs,
        .threads = *m_threads,
        .shells = *m_shells,
        .edits = *m_edits,
        .files = *m_windowFiles,
        .machines = m_machines,
        .runner = m_runner,
        .filter = std::move(filter),
    });
}

} // namespace corvane
