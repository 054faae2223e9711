#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvane {

class WindowFind;

class ConversationList;
class SessionFindBar;

// Find laid over a session's workspace: the find bar above the conversation as find read it.
class SessionFindPane : public QWidget {
    Q_OBJECT

public:
    SessionFindPane(const WorkspaceModel& app, SessionSummary session, QWidget* parent = nullptr);

    SessionFindBar& bar() const { return *m_bar; }
    ConversationList& list() const { return *m_list; }
    bool showsEmptyWords() const;

private:
    void refresh();

    WorkspaceModel m_app;
    QPointer<WindowFind> m_finding;
    SessionSummary m_session;
    SessionFindBar* m_bar = nullptr;
    ConversationList* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace corvane
