#pragma once

#include "CorvaneUI/NewSession/WelcomeListNote.h"
#include "CorvaneUI/NewSession/WelcomeView.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QDialog>
#include <QWidget>

namespace corvane {

// The welcome over a window model: in the workspace of a window that shows no session, or, with
// `isSheet`, inside the welcome sheet. Redraws once after each burst of changes to what it reads.
class WelcomePane : public QWidget {
    Q_OBJECT

public:
    // `openSettings` opens the settings window; absent, "Open Settings…" does nothing.
    WelcomePane(const WorkspaceModel& app, QWidget* parent = nullptr, bool isSheet = false,
                std::function<void()> openSettings = {});

    // What the welcome shows for the window now.
    static WelcomeView::Facts facts(const WorkspaceModel& app, bool isSheet);
    static WelcomeListNote::Facts listNoteFacts(const WorkspaceModel& app);
    // The "Already on this computer" note for the session list, shown while the window model says so.
    static QWidget* makeListNote(const WorkspaceModel& app, QWidget* parent);

    WelcomeView& view() const { return *m_view; }
    // Redraws now.
    void refresh();

Q_SIGNALS:
    void doneClicked();

private:
    void scheduleRefresh();

    WorkspaceModel m_app;
    bool m_isSheet;
    WelcomeView* m_view = nullptr;
    bool m_refreshQueued = false;
};

// The welcome as a window-modal sheet; "Done" closes it and changes no welcome flag.
class WelcomeSheet : public QDialog {
    Q_OBJECT

public:
    WelcomeSheet(const WorkspaceModel& app, QWidget* parent = nullptr,
                 std::function<void()> openSettings = {});
    WelcomePane& pane() const { return *m_pane; }

private:
    WelcomePane* m_pane = nullptr;
};

} // namespace corvane
