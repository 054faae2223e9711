#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvane {

class ConversationList;
class QueuedPromptsView;
class SessionFindBar;
class Spinner;

// What the workspace shows of a session that has no terminal here: its last prompts and replies oldest first
// in its terminal's colours, the find bar while find is open on it, the prompts waiting in its queue and the
// resume bar. It redraws from the window model whenever what it reads changes.
class SessionPreviewView : public QWidget {
    Q_OBJECT

public:
    // The resume bar is another view's; an empty placeholder without it.
    struct Parts {
        std::function<QWidget*(const SessionSummary&, QWidget* parent)> resumeBar;
    };

    // What shows over the conversation: the copy words (a spinner while copying), the empty words, or
    // nothing.
    struct Notice {
        QString text;
        bool showsSpinner = false;
        bool operator==(const Notice&) const = default;
    };
    static std::optional<Notice> notice(const std::optional<WindowPreview::PreviewCopy>& copy, bool hasTurns,
                                        bool isLoading);
    // The turns find read for this session when it has any, else the window's preview.
    static QList<ConversationTurn> shownTurns(const WorkspaceModel& app, const SessionSummary& session);

    SessionPreviewView(const WorkspaceModel& app, SessionSummary session, Parts parts = {},
                       QWidget* parent = nullptr);
    SessionPreviewView(const WorkspaceModel& app, SessionSummary session, QWidget* parent)
        : SessionPreviewView(app, std::move(session), Parts{}, parent) {}

    const SessionSummary& session() const { return m_session; }
    void setSession(const SessionSummary& session);

    ConversationList& list() const { return *m_list; }
    SessionFindBar* findBar() const { return m_findBar; }
    std::optional<Notice> shownNotice() const { return m_notice; }

private:
    void refresh();
    void placeFindBar(bool showing);
    std::optional<TerminalAppearance> appearance() const;

    WorkspaceModel m_app;
    // Gone with the window.
    QPointer<WindowPreview> m_previewing;
    SessionSummary m_session;
    Parts m_parts;
    QVBoxLayout* m_stack = nullptr;
    SessionFindBar* m_findBar = nullptr;
    ConversationList* m_list = nullptr;
    QWidget* m_noticeBox = nullptr;
    QLabel* m_noticeText = nullptr;
    Spinner* m_spinner = nullptr;
    QueuedPromptsView* m_queued = nullptr;
    QWidget* m_resumeBar = nullptr;
    std::optional<Notice> m_notice;
};

} // namespace corvane
