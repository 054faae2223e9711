#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

namespace corvane {

class WindowPreview;

// The prompts waiting in the queue of the session's running agent, below its conversation; nothing when none.
class QueuedPromptsView : public QWidget {
    Q_OBJECT

public:
    QueuedPromptsView(const WorkspaceModel& app, SessionSummary session, QWidget* parent = nullptr);

    void setSession(const SessionSummary& session);

    // "1 prompt waiting", else the count and " prompts waiting".
    static QString title(qsizetype count);
    // At most `lines` lines of `text` at `width`, the last ending in "…" when text is left over.
    static QStringList shownLines(const QString& text, const QFont& font, int width, int lines = 2);

private:
    void rebuild();

    WorkspaceModel m_app;
    QPointer<WindowPreview> m_preview;
    SessionSummary m_session;
    QList<QueuedPrompt> m_shown;
    bool m_built = false;
};

} // namespace corvane
