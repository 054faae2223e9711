#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/SearchText.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/OverviewCard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachinesModel;
class OpenSessions;
class SessionRunner;
class Tabs;
class TranscriptReader;
class WelcomeState;

// What a window shows in place of a terminal: the conversation of a session without one here, its turns and
// queued prompts read newest first, with the wait for another computer's copy of its transcript; and the
// overview of the open sessions as cards, with the session leaving it returns to. Main thread; fields notify
// only when their value changes.
class WindowPreview : public QObject {
    Q_OBJECT

public:
    // What the preview says while another computer's transcript is not copied here yet.
    struct PreviewCopy {
        QString text;
        bool isCopying = false;
        bool operator==(const PreviewCopy&) const = default;
    };
    // The newest turns a preview reads before the whole conversation.
    static constexpr qint64 previewFirstTurns = 50;
    // How often a preview reads again while a connected computer copies the transcript here.
    static constexpr std::chrono::seconds copyRetryInterval{2};

    // What a card shows of the process behind its session.
    using LiveFacts = RunnerAnswers::LiveState;

    struct Services {
        WallClock& clock;
        // None: nothing is read.
        TranscriptReader* transcripts = nullptr;
        // None: a copy's wait never ends.
        MachinesModel* machines = nullptr;
        OpenSessions& openSessions;
        // Whether the welcome is over, which lets the overview show unasked.
        WelcomeState& welcome;
        // The front session, its tabs and the list's selection, which the overview leaves and returns to.
        Tabs& tabs;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // Answered by the window, which keeps whether it is seen.
        std::function<bool()> isWindowVisible;
        // The text size of cards drawn without a runner.
        double defaultFontSize = 13;
    };

    explicit WindowPreview(Services services, QObject* parent = nullptr);
    ~WindowPreview() override;

    // A prompt a search matched, which the preview of its session shows and marks instead of the end.
    struct PreviewMark {
        SessionKey session;
        // The prompt's words as the hit quotes them, without the ellipses of a cut.
        QString excerpt;
        // Stretches of `excerpt` the search matched.
        QList<TextRange> highlights;
        bool operator==(const PreviewMark&) const = default;

        // The mark of a hit that matched a prompt; none for a hit of a name, a folder or a branch.
        static std::optional<PreviewMark> of(const SearchHit& hit);
        // The turn of `newestFirst` that holds the prompt (the newest such), and the stretches of its text
        // to mark; none when no prompt holds it.
        struct InTurn {
            qint64 turn = 0;
            QList<TextRange> ranges;
            bool operator==(const InTurn&) const = default;
        };
        std::optional<InTurn> find(const QList<ConversationTurn>& newestFirst) const;
    };

    // Starts the preview of a session without a terminal here, or clears it; a newer call supersedes.
    // Another session's preview drops the mark.
    void loadPreview(const SessionSummary& summary);
    // The preview of the mark's session opens at the marked prompt; none: at the end.
    void markPreview(const std::optional<PreviewMark>& mark);
    std::optional<PreviewMark> previewMark() const { return m_previewMark; }
    // Stops the read under way and previews nothing.
    void clearPreview();

    QList<ConversationTurn> preview() const { return m_preview; }
    QList<QueuedPrompt> queuedPrompts() const { return m_queuedPrompts; }
    std::optional<SessionKey> previewedSession() const { return m_previewedSession; }
    bool isLoadingPreview() const { return m_isLoadingPreview; }
    std::optional<MachineID> previewAwaitingCopy() const { return m_previewAwaitingCopy; }
    // When the preview last held the whole conversation.
    std::optional<Date> previewWholeAt() const { return m_previewWholeAt; }
    // The copy notice while the preview waits for a computer's copy.
    std::optional<PreviewCopy> previewCopy() const;
    // None for this computer.
    std::optional<PreviewCopy> copyWords(const std::optional<MachineID>& machine) const;
    // The conversation the preview read whole since the session's last activity, if any.
    std::optional<QList<ConversationTurn>> findSeed(const SessionSummary& summary) const;

    // -- the overview --
    // No front session, some tab open, and the overview asked for or the welcome over.
    bool isShowingOverview() const;
    bool overviewAsked() const { return m_overviewAsked; }
    std::optional<SessionSummary> overviewReturn() const { return m_overviewReturn; }
    bool overviewReturnWasListed() const { return m_overviewReturnWasListed; }
    std::optional<QList<SessionKey>> overviewOrder() const { return m_overviewOrder; }
    void setOverviewOrder(const std::optional<QList<SessionKey>>& order) { m_overviewOrder = order; }
    void showOverview();
    void leaveOverview();
    void toggleOverview();
    // The session leaving the overview returns to; none once its tab closed or another window shows it.
    std::optional<SessionSummary> overviewReturnTarget() const;
    bool canLeaveOverview() const;
    bool canShowOverview() const;
    bool isOverviewUnasked() const { return isShowingOverview() && !m_overviewAsked.value(); }
    // A front session ends the overview; the session it would have returned to goes unless a tab keeps it.
    void overviewFollowsFront(const std::optional<SessionKey>& newKey);

    // -- the overview's cards --
    // The program's one reader of excerpts, handed in by start-up; none until then.
    void setOverview(SessionOverviewModel* overview) { m_overview = overview; }
    SessionOverviewModel* overview() const { return m_overview; }
    // A card's tab, as a click opens it.
    void openFromOverview(const SessionSummary& summary);
    // The open sessions as cards, in the order the grid shows them.
    QList<OverviewCard> overviewCards() const;
    // The order the cards keep while the grid shows, if any.
    std::optional<QList<SessionKey>> overviewKeeps() const;
    OverviewCard::State overviewState(const SessionSummary& summary) const;
    SessionOverviewModel::Source overviewSource(const SessionSummary& summary) const;
    SessionOverviewModel::Sources overviewSources() const;
    // The grid came into view: its order is recorded and the window reads excerpts.
    void startOverview();
    // The grid went: the window stops reading and the order is dropped.
    void stopOverview();
    // Pinned rows first, then new rows, then the kept ones in their kept order.
    static QList<SessionSummary> cardOrder(const QList<SessionSummary>& rows,
                                           const std::optional<QList<SessionKey>>& keeping);

Q_SIGNALS:
    void previewChanged();
    void queuedPromptsChanged();
    void previewedSessionChanged();
    void isLoadingPreviewChanged();
    void previewAwaitingCopyChanged();
    void previewMarkChanged();
    void overviewAskedChanged();
    void overviewReturnChanged();
    void overviewOrderChanged();
    // A change the window's record keeps.
    void saveAsked();
    // Entering the overview closes the switcher.
    void switcherHideAsked();

private:
    static QCoro::Task<> readPreview(QPointer<WindowPreview> self, QPointer<TranscriptReader> reader,
                                     SessionKey key, CancellationToken cancelled);

    // The session has a terminal here, which shows it instead of a preview.
    bool hasTerminal(const SessionSummary& summary) const;
    // Empties the preview, keeping its turns in m_retiredPreview until the next are shown.
    void retirePreview();
    void releaseRetiredPreview();

    Services m_services;
    WallClock& m_clock;
    TranscriptReader* m_transcripts;
    MachinesModel* m_machines;
    std::shared_ptr<CancellationSource> m_previewTask;
    std::optional<Date> m_previewWholeAt;
    // The turns shown before the preview changed, let go once the next ones are shown.
    QList<ConversationTurn> m_retiredPreview;
    bool m_overviewReturnWasListed = false;
    QPointer<SessionOverviewModel> m_overview;
    int m_overviewFollowingTurns = 0;

    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, QList<ConversationTurn>, m_preview,
                               &WindowPreview::previewChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, QList<QueuedPrompt>, m_queuedPrompts,
                               &WindowPreview::queuedPromptsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<SessionKey>, m_previewedSession,
                               &WindowPreview::previewedSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, bool, m_isLoadingPreview,
                               &WindowPreview::isLoadingPreviewChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<MachineID>, m_previewAwaitingCopy,
                               &WindowPreview::previewAwaitingCopyChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<PreviewMark>, m_previewMark,
                               &WindowPreview::previewMarkChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, bool, m_overviewAsked, &WindowPreview::overviewAskedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<SessionSummary>, m_overviewReturn,
                               &WindowPreview::overviewReturnChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowPreview, std::optional<QList<SessionKey>>, m_overviewOrder,
                               &WindowPreview::overviewOrderChanged)
};

} // namespace corvane
