#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QHash>
#include <QPointer>

#include <memory>

namespace corvane {

struct RunningSession;
class SessionBrowserModel;
class SessionRunner;
class WindowLayout;

// A window's tabs, over the open-session list that every window shares and the runner's answers: what they
// are built from and how they keep it. Parts and views hold them as `Tabs` or `TabsView`.
class WindowTabs final : public Tabs {
    Q_OBJECT

public:
    // What the tabs reach beyond the shared list. What the tabs ask of the window they tell through signals.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        // The window's list, whose rows name sessions that are not tabs.
        SessionBrowserModel& browser;
        WindowLayout& layout;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowTabs(Services services, QObject* parent = nullptr);
    ~WindowTabs() override;

    void setOpenSession(const std::optional<SessionSummary>& summary) override;

    Found listedEntry(const SessionSummary& summary) const override;
    Found session(const SessionKey& key) const override;
    const SessionKey* liveWriter(const SessionSummary& summary, const SessionRunner& runner) const override;
    bool isListable(const SessionSummary& summary) const override;
    bool isHeldElsewhere(const SessionKey& key) const override;
    bool claimedElsewhere(const SessionKey& key) override;
    bool holds(const SessionKey& key) const override;
    bool isInFront(const SessionSummary& summary) const override;
    void takeKeyboard(const SessionKey& key) override;
    void windowRaised(const WindowID& window) override;
    void terminalTookFocus(const SessionKey& key) override;
    std::optional<SessionSummary> mostRecentlyUsed(const QSet<SessionKey>& avoiding = {}) const override;
    QList<SessionSummary> selectedSessions() const override;

    void open(const SessionSummary& summary, bool recordingOpen = true) override;
    void reveal(const SessionSummary& summary) override;
    void revealByClick(const SessionSummary& summary) override;
    void choose(const SessionSummary& summary, bool resuming) override;
    void openAndResume(const SessionSummary& summary) override;
    bool enterSelection() override;
    void selectionChanged() override;
    void showPreviewForOpenSession() override;

    void open(const SessionKey& key, bool collapsingSidebar) override;
    void openRecent(int index, const std::optional<SessionKey>& named = std::nullopt) override;
    void stepTab(int step) override;
    void openNextWaiting() override;

    QList<CloseBlocker> closeBlockers(const SessionSummary& summary) const override;
    bool canClose(const SessionSummary& summary) const override;
    bool isProcessLost(const SessionSummary& summary) const override;
    bool isAwaitingServer(const SessionSummary& summary) const override;

    void close(const SessionSummary& summary) override;
    void closeOpenSession() override;
    void pruneIfClosed(const SessionKey& key) override;
    void putAway(const SessionKey& key, const SessionKey& releasing) override;
    void drop(const SessionKey& key, const SessionKey& releasing) override;
    void moveToFrontOfUse(const SessionKey& key) override;
    void forgetLater(const SessionKey& key) override;
    void releaseIfEnded(const SessionKey& key) override;
    void follow(const SessionKey& old, const SessionSummary& summary) override;
    void relinquish(const SessionKey& key, const QSet<SessionKey>& avoiding = {}) override;
    void moveTab(const SessionKey& key, const SessionKey& toPositionOf) override;
    TabDrop dropTab(const QMimeData& data, const SessionSummary& onto) override;
    void closeOtherSessions(const SessionSummary& keeping) override;

    void reopenClosedSession() override;
    void reopenClosed(const SessionKey& key) override;
    void clearRecentlyClosed() override;

    void clickTab(const SessionSummary& summary, TabClick click) override;
    bool isTabSelected(const SessionSummary& summary) const override;
    QList<SessionSummary> selectedTabs() const override;
    QList<SessionSummary> gridTargets(const SessionSummary& summary) const override;
    QList<SessionSummary> gridTargetsForMenu() const override;

private:
    SessionRunner* runner() const;
    // The execution the runner holds for the session; none without a runner.
    std::optional<SessionKey> executionKey(const SessionSummary& summary) const;
    void followOpenSession(const std::optional<SessionSummary>& old);
    // The front's fresher row when it only differs in what changes with every turn.
    SessionSummary freshest(const SessionSummary& summary) const;
    void recordOpen(const SessionKey& key);
    // Out of the open list in one change, into Recently Closed unless a lost mark names an execution that
    // may still run, and out of the use order.
    void takeOff(const QSet<SessionKey>& keys);
    QCoro::Task<> forgetInTurn(QList<SessionKey> keys);
    QCoro::Task<> reopenFromStore(SessionSummary remembered);

    // Where each key stands in the open list and the window's rows: private to the tabs' files.
    struct TabLookup;
    struct RowLookup;
    struct Lookups;
    void keepLookupsFresh();
    const TabLookup& tabLookup() const;
    // The first tab of the thread on the computer; -1 for none.
    static qsizetype threadTab(const TabLookup& lookup, const std::optional<QString>& conversation,
                               const std::optional<MachineID>& machine);
    const QHash<SessionKey, qsizetype>& tabsByWriter() const;
    const RowLookup& rowLookup() const;

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    const WindowID m_windowID;
    OpenSessions& m_openSessions;
    SessionBrowserModel& m_browser;
    // Built on first use and dropped when what they index changes.
    std::unique_ptr<Lookups> m_lookups;
    std::optional<SessionKey> m_handingOver;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
