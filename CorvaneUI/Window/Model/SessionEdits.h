#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Window/Model/WindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace corvane {

class FileServices;
class OpenSessions;
class SessionBrowserModel;
class SessionRunner;
class SessionStore;
class Tabs;
class ThreadFollower;
class WindowShells;

// What a person changes of a window's sessions: names, tags, pins, folder overrides and archives with the
// undo bar, and the text size and scrollback of the terminals. Writes go through the store and show the
// session as the store has it after. Main thread; fields notify only when their value changes.
class SessionEdits : public QObject {
    Q_OBJECT

public:
    // What the edits reach; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        OpenSessions& openSessions;
        SessionBrowserModel& browser;
        Tabs& tabs;
        ThreadFollower& threads;
        WindowShells& shells;
        // The text size that terminals, editors and every window share.
        FileServices& fileServices;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit SessionEdits(Services services, QObject* parent = nullptr);
    ~SessionEdits() override;

    static constexpr std::chrono::seconds pinSettleDelay{2};

    // -- attributes --
    std::optional<SessionSummary> renamingSession() const { return m_renamingSession; }
    void setRenamingSession(const std::optional<SessionSummary>& session) { m_renamingSession = session; }
    // A blank name clears the person's name.
    void rename(const SessionSummary& summary, const std::optional<QString>& name);
    void setTags(const QStringList& tags, const SessionSummary& summary);
    // Runs a change of the session's data in the store, then shows the session as the store has it now; a
    // failure changes nothing on screen.
    void edit(const SessionKey& key, std::function<QCoro::Task<>(SessionStore&, SessionKey)> change);
    void setPinned(bool pinned, const SessionSummary& summary);
    // Only the sessions whose state differs.
    void setPinned(bool pinned, const QList<SessionSummary>& summaries);

    // -- the terminals' text size --
    static constexpr double defaultTerminalFontSize = 13;
    static constexpr double minimumTerminalFontSize = 8;
    static constexpr double maximumTerminalFontSize = 32;
    // The file services' text size (only the primary window saves it).
    double terminalFontSize() const;
    bool fontSizeTouched() const { return m_fontSizeTouched; }
    void stepTerminalFontSize(double step);
    void resetTerminalFontSize();
    // Rounded to whole points within 8 to 32; a change saves the window state.
    void setTerminalFontSize(double size);
    bool canShrinkTerminalFont() const { return terminalFontSize() > minimumTerminalFontSize; }
    bool canGrowTerminalFont() const { return terminalFontSize() < maximumTerminalFontSize; }
    // The record's slice: a saved size gives way to one the person chose since.
    void saveFontSize(WindowState& state) const;
    void applyFontSize(const WindowState& state);

    // -- the front session's terminals --
    // The terminal that holds the keyboard in the front session: a shell beside it, else its own.
    void clearScrollback();
    std::optional<QString> attachCommand(const SessionSummary& summary) const;
    void copyAttachCommand(const SessionSummary& summary) const;
    bool openSessionIsLive() const;

    // -- archiving --
    // Not archived, and no live execution writes it.
    bool canArchive(const SessionSummary& summary) const;
    QList<SessionSummary> archivableSessions(const ProjectGroup& group) const;
    void archiveGroup(const ProjectGroup& group, QUndoStack* undo);
    void unarchiveGroup(const ProjectGroup& group, QUndoStack* undo);
    void archiveSessions(const QList<SessionSummary>& sessions, QUndoStack* undo);
    void unarchiveSessions(const QList<SessionSummary>& sessions, QUndoStack* undo);
    // Applies the reverse of the bar's change.
    void undoGroupArchive(QUndoStack* undo);
    // "No folder", a linked worktree's own folder name, else the project's name.
    static QString groupName(const ProjectGroup& group);

    // -- group archive undo --
    // One archive or unarchive of several sessions, as the undo bar and the undo stack know it.
    struct GroupArchive {
        QList<SessionKey> keys;
        bool archived = false;
        std::optional<QString> groupName;
        std::optional<QString> sessionName;

        // The undo stack's name for the change.
        QString actionName() const;
        GroupArchive reversed() const;
        // The undo bar's text.
        QString message() const;
        bool operator==(const GroupArchive&) const = default;
    };
    static constexpr std::chrono::seconds undoBarDuration{10};
    // "Archive 3 Sessions", "Pin 1 Session".
    static QString bulkTitle(const QString& verb, qsizetype count);
    // The group's archived sessions, in its order.
    static QList<SessionSummary> archivedSessions(const ProjectGroup& group);
    std::optional<GroupArchive> reversibleGroupArchive() const { return m_reversibleGroupArchive; }
    void setReversibleGroupArchive(const std::optional<GroupArchive>& change) {
        m_reversibleGroupArchive = change;
    }
    // Shows the undo bar for the change for `undoBarDuration` from now; a later change restarts it.
    void show(const GroupArchive& change);

Q_SIGNALS:
    // The window's record is to be written.
    void saveAsked();
    // An edit that failed, for the window to show.
    void failed(const CorvaneError& failure);
    void renamingSessionChanged();
    void reversibleGroupArchiveChanged();
    void touchedChanged();

private:
    SessionRunner* runner() const;
    void pinInList(bool pinned, const SessionSummary& summary);
    void writePins(bool pinned, const QList<SessionKey>& keys);
    void apply(const GroupArchive& change, QUndoStack* undo);
    // Reads again those of `keys` the window shows in a tab or among its open sessions, for their rows.
    static QCoro::Task<> refreshShown(QPointer<SessionEdits> self, SessionStore& store,
                                      QList<SessionKey> keys);

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    OpenSessions& m_openSessions;
    Tabs& m_tabs;
    ThreadFollower& m_threads;
    std::shared_ptr<CancellationSource> m_undoBarExpiry;
    bool m_applyingFromStack = false;
    Q_OBJECT_BINDABLE_PROPERTY(SessionEdits, std::optional<SessionSummary>, m_renamingSession,
                               &SessionEdits::renamingSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionEdits, std::optional<GroupArchive>, m_reversibleGroupArchive,
                               &SessionEdits::reversibleGroupArchiveChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionEdits, bool, m_fontSizeTouched, &SessionEdits::touchedChanged)
};

} // namespace corvane
