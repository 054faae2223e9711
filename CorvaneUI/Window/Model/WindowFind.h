#pragma once

#include "CorvaneCore/Store/StoreObservation.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachinesModel;
class SessionFind;
class SessionRunner;
class SessionStore;
class Tabs;
class TranscriptReader;
class WindowPreview;
class WorkspaceFiles;

// Find in the front session's conversation, or in the editor when it holds the command, and the pages the
// front conversation published. Main thread; fields notify only when their value changes.
class WindowFind : public QObject {
    Q_OBJECT

public:
    // What find reaches; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WorkspaceFiles& files;
        Tabs& tabs;
        WindowPreview& preview;
        TranscriptReader* transcripts = nullptr;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowFind(Services services, QObject* parent = nullptr);
    ~WindowFind() override;

    // -- find in a conversation --
    // The text finder's actions, with the raw values the window's find commands send.
    enum class FindAction {
        showFind = 1,
        nextMatch = 2,
        previousMatch = 3,
        useSelection = 7,
        showReplace = 12
    };
    enum class FindTarget { editor, session };
    // The window's find in one conversation.
    SessionFind& find() const { return *m_find; }
    // Where a find command goes; none when nothing can take it.
    std::optional<FindTarget> findTarget(FindAction action) const;
    void performFind(FindAction action);
    // Closes find; the keyboard goes back to the terminal of a session written live here.
    void hideFind();
    // A search in a conversation that left the front closes.
    void findFollowsFront(const std::optional<SessionKey>& front);

    // -- front artifacts --
    // The published pages of the front session's conversation, newest first.
    QList<SessionArtifact> frontArtifacts() const { return m_frontArtifacts; }
    // Starts, restarts or keeps the read of the front session's artifacts.
    void followFrontArtifacts();
    void stopFollowingFrontArtifacts();
    // Only pages of the agent vendor's web application are opened or copied.
    void openArtifact(const SessionArtifact& artifact);
    void copyLink(const SessionArtifact& artifact);

Q_SIGNALS:
    void frontArtifactsChanged();
    // The session's own terminal is to take the keyboard.
    void focusTerminalAsked();
    // A page of the agent's web application is to open.
    void linkOpenAsked(const QUrl& url);

private:
    SessionRunner* runner() const;
    bool canSearch(const SessionSummary& summary) const;
    // The threads whose artifacts the front session shows: its own key, then the transcript a live writer
    // writes under another key.
    QList<SessionKey> artifactThreads(const SessionSummary& summary) const;
    static QCoro::Task<> readFrontArtifacts(QPointer<WindowFind> self,
                                            StoreObservation<QList<SessionArtifact>> stream, SessionKey key,
                                            quint64 generation, CancellationToken cancelled);

    Services m_services;
    WorkspaceFiles& m_files;
    Tabs& m_tabs;
    std::unique_ptr<SessionFind> m_find;
    std::shared_ptr<CancellationSource> m_frontArtifactsRead;
    std::optional<SessionKey> m_frontArtifactsKey;
    QList<SessionKey> m_frontArtifactsThreads;
    quint64 m_frontArtifactsGeneration = 0;
    Q_OBJECT_BINDABLE_PROPERTY(WindowFind, QList<SessionArtifact>, m_frontArtifacts,
                               &WindowFind::frontArtifactsChanged)
};

} // namespace corvane
