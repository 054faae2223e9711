#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/WindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ListPresentation;
class MachinesModel;
class OpenSessions;
class SessionBrowserModel;
class SessionRunner;
class WindowLayout;
class Tabs;
class WindowShells;
class WindowFiles;
class ThreadFollower;
class SessionEdits;
struct RunningSession;

// A window's saved record: what each part keeps of it, the debounced write, its flush, its removal and the
// last write at quit, and the restore that reads it back, with the primary window's rebuild of the shared
// tabs. Each part hands over its slice and takes it back in one place. Main thread; fields notify only when
// their value changes.
class WindowRecord : public QObject {
    Q_OBJECT

public:
    // A part's slice: what it writes into a record, and what it takes back from one. Answered by the window
    // for what it keeps itself (the list's filter and whether the person chose it).
    struct Slice {
        std::function<void(WindowState&)> save;
        std::function<void(const WindowState&)> apply;
    };

    using Resolver = RunningEntries::Resolver;

    struct Services {
        WindowID windowID;
        SessionStore& store;
        WallClock& clock;
        OpenSessions& openSessions;
        SessionBrowserModel& browser;
        WindowLayout& layout;
        ListPresentation& list;
        // The parts whose slices the record writes and takes back: the tabs and their front, the threads'
        // unended records, foreign views and the rows that arrived while the primary window restored, the
        // shells' tabs, the shared text size (the primary window's only), and the files controller's record
        // with the changes panel's layout in it.
        Tabs& tabs;
        ThreadFollower& threads;
        WindowShells& shells;
        SessionEdits& edits;
        WindowFiles& files;
        MachinesModel* machines = nullptr;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // The list's filter, answered by the window, which keeps whether the person chose one.
        Slice filter;
    };

    static constexpr QLatin1StringView windowStateKey{"window"};
    static constexpr std::chrono::milliseconds saveDelay{400};
    static QString stateKey(const WindowID& window);

    explicit WindowRecord(Services services, QObject* parent = nullptr);
    ~WindowRecord() override;

    // -- the slices --
    WindowState currentState() const;
    // Hands the layout, the list and its filter their slices; a slice the person changed since is kept.
    void apply(const WindowState& state);

    // -- saving --
    // Asks for a write 0.4 s after the last change; held off until the window has restored.
    void save();
    // Writes what waits at once, without waiting for it.
    void flush();
    // The window closed for good: what waits is dropped and its record removed.
    void discard();
    // Writes the current record at once and waits: the last save when the program quits.
    QCoro::Task<> saveForQuit();
    // Never throws: false when the record could not be encoded or stored.
    static QCoro::Task<bool> write(WindowState state, QString key, SessionStore& store);
    // A store failure is thrown; an undecodable record is logged and reads as none.
    QCoro::Task<std::optional<WindowState>> savedState(QString key);

    bool saveHeldOff() const { return m_saveHeldOff; }
    std::optional<WindowState> pendingState() const { return m_pendingState; }
    const std::optional<WindowState>& writtenState() const { return m_writtenState; }

    // -- restoring --
    QCoro::Task<> restore();
    bool hasRestored() const { return m_hasRestored; }
    bool isRestoring() const { return m_isRestoring; }
    // The window this one takes the place of: its record becomes this one's, but for the lists.
    std::optional<WindowID> placeTaken() const { return m_placeTaken; }
    void setPlaceTaken(std::optional<WindowID> taken) { m_placeTaken = std::move(taken); }
    // Restored tabs whose server has not been read yet wait for it; the others are pruned if closed.
    void awaitServers(const QList<SessionSummary>& restored);

Q_SIGNALS:
    void hasRestoredChanged();
    void isRestoringChanged();
    void saveHeldOffChanged();
    void pendingStateChanged();

private:
    SessionRunner* runner() const;
    // Without a usable own row, or when the restore could not read the saved tabs, this run never writes
    // or removes it.
    bool ownsItsRow() const { return !m_rowUnreadable; }
    void startSaver(WindowState state, QString key);
    QCoro::Task<> restoreSteps();
    QCoro::Task<> restoreOwnWindow(std::optional<WindowState> state);
    // The tabs that were not open yet, in their order.
    QCoro::Task<QList<SessionSummary>> rebuildTabs(WindowState state);
    struct TabRebuild;
    QCoro::Task<> restoreFront(std::optional<QString> saved, QList<SessionSummary> among);
    QCoro::Task<> restoreRecentlyClosed(QStringList saved);

    Services m_services;
    std::optional<WindowID> m_placeTaken;
    std::optional<WindowState> m_writtenState;
    std::shared_ptr<CancellationSource> m_stateSaver;
    bool m_rowUnreadable = false;

    Q_OBJECT_BINDABLE_PROPERTY(WindowRecord, bool, m_hasRestored, &WindowRecord::hasRestoredChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowRecord, bool, m_isRestoring, &WindowRecord::isRestoringChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowRecord, bool, m_saveHeldOff, &WindowRecord::saveHeldOffChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowRecord, std::optional<WindowState>, m_pendingState,
                               &WindowRecord::pendingStateChanged)
};

} // namespace corvane
