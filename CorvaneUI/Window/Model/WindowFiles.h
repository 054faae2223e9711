#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/FileOwners.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/WindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvane {

class ChangesModel;
class CommitMessages;
class EditorBuffer;
class FileServices;
class MachinesModel;
class OpenSessions;
class RemoteNotes;
class SessionRunner;
class TabsView;
class ThemeModel;
class WindowGit;
class WindowLayout;
class WindowVisibility;

// A window's files controller and git changes panel: the panel on the front session's folder, here or on
// another computer, the documents' owners, links clicked in its terminals, drops it refuses and paths it
// copies, and their slice of the window's record. Main thread.
class WindowFiles : public QObject {
    Q_OBJECT

public:
    // What the files read beyond the controller; none reaches back into the window.
    struct Services {
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        WindowVisibility& visibility;
        WindowLayout& layout;
        WindowGit& git;
        MachinesModel* machines = nullptr;
        // None: the window keeps its own, on this computer only.
        FileServices* fileServices = nullptr;
        // The program's unsent commit messages; none: the window's own.
        std::shared_ptr<CommitMessages> commitMessages;
        // The front session, whose folder the files follow.
        const TabsView& tabs;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowFiles(Services services, QObject* parent = nullptr);
    ~WindowFiles() override;

    // -- the files and the git changes panel --
    WorkspaceFiles& files() const { return *m_files; }
    ChangesModel& changes() const { return *m_changes; }
    // Points the file panel at the front session's folder.
    void followFiles();
    // Hides the switcher, then shows the Open File finder.
    void showOpenFile();
    // Whether the close key closes the file rather than the session view.
    bool closeClosesFile() const;
    void switchFocusBetweenEditorAndTerminal();
    // Called after every write of the followed folder or of the published git state.
    void filesFollowGit();
    // The record's slice: the files controller's record with the changes panel's layout in it.
    void saveFiles(WindowState& state) const;
    void applyFiles(const WindowState& state);
    // The record was written last: closing the tabs writes none after it.
    void stopFiles();

    // -- the front session's files, terminal links and other computers' files --
    // The project a file in the editor belongs to when it is not the window's own folder.
    struct OtherProject {
        FileHome home;
        // As the editor shows it after "This file is in ".
        QString title;
        QList<OpenFolder::Session> sessions;
        bool operator==(const OtherProject&) const = default;
    };
    // Which open folders own the documents of this window; built fresh on every call.
    FileOwners fileOwners() const;
    // The store's unsaved files, those shown in this window's tabs marked; none when nothing is unsaved.
    std::optional<UnsavedList> unsavedList() const;
    std::optional<OtherProject> otherProject(const EditorBuffer& buffer) const;
    // The theme that colours the editor.
    TerminalTheme editorTheme() const;
    // A front theme wins; else the folder's own theme or the appearance's; else the built-in light theme.
    static TerminalTheme editorTheme(const std::optional<TerminalTheme>& front,
                                     const std::optional<QUrl>& root, const ThemeModel* themes);
    // Where a file mention is typed: the live agent of the front session; none for an ended one.
    std::optional<WorkspaceFiles::MentionTarget> mentionTarget() const;
    // Follows the window's focus widget for the editor's keyboard and the close key; once per window.
    void watchKeyboard(QWidget* window);
    // The window the keyboard watch follows; none before `watchKeyboard` or once it has gone.
    QWidget* keyboardWindow() const;
    // The window's one brief note about another computer.
    RemoteNotes& remoteNotes() const { return *m_remoteNotes; }

    // A clicked text offered by a terminal: true when the window took care of it. The openers hold the window
    // weakly and answer false once it has gone.
    std::function<bool(const QString&)> linkOpener(const SessionKey& terminalOf);
    std::function<bool(const QString&)> linkOpener(const ExecutionID& shell);
    bool openTerminalLink(const QString& text, const SessionKey& terminalOf);
    bool openTerminalLink(const QString& text, const ExecutionID& shell);

    // The file panel on the front session's computer, and the file systems of computers that connect.
    void followMachineFiles(const SessionSummary& session, const MachineID& machine);
    void machinesAnswered(const QSet<MachineID>& connected);
    // The pasteboard writer and copied-path note of the files controller; once.
    void wireMachineFiles();
    // The computer a session's terminal runs on; none for this one.
    std::optional<MachineID> terminalMachine(const SessionKey& key) const;
    bool openRemoteLink(const QString& text, const MachineID& machine, const SessionKey& terminalOf);
    bool openRemoteLink(const QString& text, const MachineID& machine, const ExecutionID& shell);
    // Starts a look-up there; false when the text is no file link.
    bool lookUp(const QString& text, const MachineID& machine, const std::optional<ProcessRef>& process,
                const QList<std::optional<QString>>& folders);
    void refuseDrop(const MachineID& machine);
    // None: drops are typed as paths. Else what a terminal calls in place of typing them.
    std::function<void()> dropRefusal(const SessionKey& terminalOf);
    std::function<void()> dropRefusal(const ExecutionID& shell);
    void copyMachinePath(const QString& path, const MachineID& machine);

Q_SIGNALS:
    // The window's record is to be written.
    void saveAsked();
    // The session's own terminal is to take the keyboard.
    void focusTerminalAsked();
    // The switcher is to close when it shows.
    void switcherHideAsked();
    // `editorTheme()` may answer another theme: a theme, the choice of one or the appearance changed.
    void editorThemeChanged();

private:
    struct FilesWiring;
    SessionRunner* runner() const;
    void followThemes();
    void watchThemes();
    bool openTerminalLink(const QString& text, const std::optional<QString>& readFrom);
    // The open session's working folder, else the panel's.
    std::optional<QString> fallbackLinkFolder() const;
    // The shell with that execution among every shell the runner lists.
    std::optional<SessionShells::Shell> anyShell(const ExecutionID& id) const;
    // The front session's folder there, then the panel's there.
    QList<std::optional<QString>> sessionFolders(const MachineID& machine) const;
    // The files controller's look-up: a terminal click, a remote look-up and a preview link cancel each
    // other.
    CancellationToken startLinkLookup();
    static QCoro::Task<> followLocalLink(QPointer<WindowFiles> self, QString text,
                                         std::optional<QString> folder, std::optional<QString> project,
                                         CancellationToken cancelled);
    static QCoro::Task<> findInProject(QPointer<WindowFiles> self, std::optional<FileLink> link,
                                       CancellationToken cancelled);
    static QCoro::Task<> lookUpThere(QPointer<WindowFiles> self, MachineID machine, QString linkText,
                                     FileLink link, std::optional<qint32> pid, std::optional<QString> folder,
                                     CancellationToken cancelled);
    static QCoro::Task<> findInMachineProject(QPointer<WindowFiles> self, FileLink link, MachineID machine,
                                              CancellationToken cancelled);
    static QCoro::Task<> fetchFileSystem(QPointer<WindowFiles> self, MachineID machine,
                                         std::optional<FileLocation> root);

    Services m_services;
    // Declared in this order so that the controller goes before the services it holds.
    std::unique_ptr<FileServices> m_ownFileServices;
    std::unique_ptr<WorkspaceFiles> m_files;
    std::unique_ptr<FilesWiring> m_filesWiring;
    std::unique_ptr<ChangesModel> m_changes;
    std::unique_ptr<RemoteNotes> m_remoteNotes;
    QPointer<QWidget> m_keyboardWindow;
    bool m_machineFilesWired = false;
    // The follower of removed computers, while the machines model lives.
    QPointer<MachinesModel> m_removalsFrom;
    QUuid m_machineRemovals;
    QList<QMetaObject::Connection> m_themesWatched;
};

} // namespace corvane
