#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneUI/Workspace/WorkspaceLinks.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QSplitter;
class QTimer;

namespace corvane {

class CorvaneTerminalView;
class EndedBanner;
class RemoteOverlayView;
class StartingSessionView;
class TerminalPaddingBox;

// The views of other parts of the window that the front session's side places. Each makes its widget under
// the parent given; an absent one leaves an empty place.
struct SessionWorkspaceParts {
    // The shells beside the session, under the key they stand under.
    std::function<QWidget*(QWidget* parent, const SessionKey& owner, const SessionSummary& session)>
        shellPane;
    // The conversation preview, with its resume bar, of a session without a terminal.
    std::function<QWidget*(QWidget* parent, const SessionSummary& session)> preview;
    // Conversation find's pane, over the terminal or the starting screen while find searches the session.
    std::function<QWidget*(QWidget* parent, const SessionSummary& session)> findPane;
};

// The front session's side of the workspace: its terminal (with the ended banner and the remote card over
// it), else the card alone, else the preview, else the starting screen; and the shells beside or below it.
class SessionWorkspace : public QWidget {
    Q_OBJECT

public:
    // How often the card in place of a terminal is worded again.
    static constexpr int overlayTickMilliseconds = 5000;

    SessionWorkspace(const WorkspaceModel& app, SessionSummary session, WorkspaceLinks links,
                     SessionWorkspaceParts parts, QWidget* parent = nullptr);
    ~SessionWorkspace() override;

    const SessionSummary& session() const { return m_session; }
    void setSession(const SessionSummary& session);

    // Reads the window again and changes only what differs; model changes call it on the next turn.
    void refresh();

    WorkspaceRules::Content content() const { return m_shape.content; }
    bool showsShells() const { return m_shellPane != nullptr; }
    QSplitter* splitter() const { return m_splitter; }
    TerminalPaddingBox* terminalBox() const { return m_box; }
    EndedBanner* banner() const { return m_banner; }
    RemoteOverlayView* overlayView() const { return m_overlay; }
    StartingSessionView* startingView() const { return m_starting; }
    QWidget* previewView() const { return m_preview; }
    QWidget* findPane() const { return m_findPane; }
    QWidget* shellPane() const { return m_shellPane; }
    QTimer* overlayTimeline() const { return m_tick; }
    // A double-click on the divider: the shells get their default share again.
    void resetDivider();

Q_SIGNALS:
    // The ended banner came or went with a new content.
    void bannerChanged(QWidget* banner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shape {
        WorkspaceRules::Content content = WorkspaceRules::Content::preview;
        std::optional<SessionKey> held;
        CorvaneTerminalView* terminal = nullptr;
        std::optional<ExitStatus> exit;
        bool findTargets = false;
        bool operator==(const Shape&) const = default;
    };
    Shape currentShape(std::optional<RemoteOverlay>& overlay) const;
    void refreshSoon();
    void rebuildContent(const std::optional<RemoteOverlay>& overlay);
    void clearContent();
    void updateTerminal(const std::optional<RemoteOverlay>& overlay);
    void placeOverlays();
    void tick();
    void refreshShells();
    void applyFraction();
    void dividerMoved();
    void discard(QWidget* widget);

    WorkspaceModel m_app;
    SessionSummary m_session;
    WorkspaceLinks m_links;
    SessionWorkspaceParts m_parts;
    Shape m_shape;
    bool m_built = false;
    bool m_refreshPending = false;
    QSplitter* m_splitter = nullptr;
    QWidget* m_contentArea = nullptr;
    QWidget* m_column = nullptr;
    TerminalPaddingBox* m_box = nullptr;
    EndedBanner* m_banner = nullptr;
    RemoteOverlayView* m_overlay = nullptr;
    StartingSessionView* m_starting = nullptr;
    QWidget* m_preview = nullptr;
    QWidget* m_findPane = nullptr;
    QTimer* m_tick = nullptr;
    QWidget* m_shellPane = nullptr;
    std::optional<SessionKey> m_shellOwner;
    bool m_applyingFraction = false;
};

} // namespace corvane
