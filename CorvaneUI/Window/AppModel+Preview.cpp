// The preview and the overview wired to the window's tabs and list.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"

namespace corvane {

std::unique_ptr<WindowPreview> AppModel::makePreview() {
    // The tabs are dereferenced here, so they must exist before the preview is made. The
    // visibility callback reads this model's field at each call, so the preview must not call it
    // once the model is gone.
    auto preview = std::make_unique<WindowPreview>(WindowPreview::Services{
        .clock = m_clock,
        .transcripts = m_transcripts,
        .machines = m_machines,
        .openSessions = m_openSessions,
        .welcome = m_welcome,
        .tabs = *m_tabs,
        .runner = m_runner,
        .isWindowVisible = [this] { return m_isWindowVisible; },
        .defaultFontSize = SessionEdits::defaultTerminalFontSize,
    });
    // The record is looked up when a save is asked for, not now, so it may be made after the
    // preview but must exist before the first request.
    connect(preview.get(), &WindowPreview::saveAsked, this, [this] { m_record->save(); });
    return preview;
}

} // namespace corvane
