#pragma once

#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"
#include "CorvaneModel/Projects/GitStatus.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/EditorPlace.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/EditorPages.h"
#include "CorvaneUI/Files/WorkspaceFileAlerts.h"
#include "CorvaneUI/Files/WorkspaceFileTabs.h"
#include "CorvaneUI/Files/WorkspaceFilesState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QPropertyNotifier>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWidget;

namespace corvane {

class DiffTab;
class FileTreeModel;
class KeyboardWatch;
class MachinesModel;
class OpenFileModel;
class WallClock;
class WindowVisibility;
struct WindowID;

// One window's files: the file panel (shown or hidden, its width, where the editor sits), the folder it
// shows on this computer or another, that folder's tree, the editor tabs of every folder shown, the Open
// File finder, and the requests the views act on (focus, reveal, go to line, find). A main-thread QObject;
// observed fields notify only on a real change, except `editors`, `tree`, `alert` and `comparing`, which
// notify on every write.
class WorkspaceFiles : public QObject, public FileServices::Workspace {
    Q_OBJECT

public:
    using Placement = workspacefiles::Placement;
    static QString toRaw(Placement placement);
    static std::optional<Placement> placementFromRaw(const QString& text);

    // The tabs and their strips.
    using EditorContent = workspacefiles::EditorContent;
    using Editor = workspacefiles::Editor;
    using Tabs = workspacefiles::Tabs;
    // The questions, failures and copies on screen.
    using SaveAnswers = workspacefiles::SaveAnswers;
    using Removal = workspacefiles::Removal;
    using DropClash = workspacefiles::DropClash;
    using DropChoice = workspacefiles::DropChoice;
    using Copying = workspacefiles::Copying;
    using Alert = workspacefiles::Alert;

    // Where mentions of files are typed.
    struct MentionTarget {
        ProviderID provider = ProviderID::claudeCode;
        QUrl workingDirectory;
        std::optional<MachineID> machine;
        // Types the text into the session's terminal; answers whether it was typed.
        std::function<bool(const QString&)> type;
    };

    // The text finder's actions the editor performs.
    enum class FindAction {
        showFindInterface = 1,
        nextMatch = 2,
        previousMatch = 3,
        setSearchString = 7,
        showReplaceInterface = 12,
    };
    struct FindRequest {
        FindAction action = FindAction::showFindInterface;
        int serial = 0;
        bool operator==(const FindRequest&) const = default;
    };

    // A pending move of a tab's editor to a line.
    struct LineRequest {
        TextLocation location{1};
        QUuid editor;
        int serial = 0;
        bool operator==(const LineRequest&) const = default;
    };

    // The saved state.
    using RemoteRootState = workspacefiles::RemoteRootState;
    using SavedState = workspacefiles::SavedState;
    // The coded form: a JSON object with the state's keys in order, absent fields left out.
    static QJsonObject toJson(const SavedState& state);
    // Throws DecodingError for a value of the wrong type; a remote record that does not decode is dropped
    // alone and logged.
    static SavedState savedStateFromJson(const QJsonValue& value);

    // The git status of the worktree the window looks at, with the computer it was read on.
    struct GitReading {
        GitStatus status;
        std::optional<MachineID> machine;
        bool operator==(const GitReading&) const = default;
    };
    // What a status listing says of one diff target: none when it cannot tell; else the file's record, none
    // for listed without a change.
    using Listing = std::optional<std::optional<GitChange>>;

    // Layout constants.
    static constexpr double defaultPanelWidth = 240;
    static constexpr double minimumPanelWidth = 160;
    static constexpr double maximumPanelWidth = 480;
    static constexpr double defaultFraction = 0.45;
    static constexpr double minimumFraction = 0.15;
    static constexpr double maximumFraction = 0.85;
    static constexpr double editorMinimumWidth = 280;

    // `clock` times the trees' reads and flushes; none: the system's.
    explicit WorkspaceFiles(FileServices& services, WallClock* clock = nullptr, QObject* parent = nullptr);
    ~WorkspaceFiles() override;

    FileServices& services() const { return m_services; }

    // -- callbacks the window sets --
    std::function<void()> onStateChange;
    std::function<void()> onFocusTerminal;
    // Told after a path was copied instead of opened, with the computer it is on (none: this computer).
    std::function<void(std::optional<MachineID>)> onCopiedPath;
    std::function<void(UsageWeek::Event)> countUsage;
    std::function<std::optional<MentionTarget>()> mentionTarget;
    std::function<bool()> isSeen = [] { return true; };
    // Opens a file with its default application; a file that would run is revealed instead.
    std::function<void(const QUrl&)> openExternally;
    // Shows a file in the file manager.
    std::function<void(const QUrl&)> revealExternally;
    // The desktop-entry identifier of the application that would open a file.
    FileLink::Handler fileHandler;
    std::function<void()> beep;
    std::function<void(const QString&)> copyToPasteboard;

    // The default callbacks.
    static void systemOpen(const QUrl& url);
    static void systemReveal(const QUrl& url);
    // The desktop-entry identifier of the default application of the file's type, from the freedesktop
    // mimeapps.list files; none when there is none.
    static std::optional<QString> systemHandler(const QString& path);

    // -- state --
    std::optional<FileLocation> rootLocation() const { return m_rootLocation.value(); }
    std::optional<QUrl> rootURL() const { return m_rootURL; }
    std::shared_ptr<const ProjectFileSystem> rootFileSystem() const { return m_rootFileSystem; }
    bool hasRootFileSystem() const { return m_hasRootFileSystem.value(); }
    bool isAskingForFileSystem() const { return m_isAskingForFileSystem.value(); }
    std::optional<QString> rootProblem() const { return m_rootProblem.value(); }
    bool isPanelVisible() const { return m_isPanelVisible.value(); }
    double panelWidth() const { return m_panelWidth.value(); }
    Placement placement() const { return m_placement.value(); }
    double editorFraction() const { return m_editorFraction.value(); }
    const QHash<FileKey, Tabs>& editors() const { return m_editors; }
    EditorPages& pages() { return m_pages; }
    std::optional<EditorPlace> place(const QUuid& tab) const;
    const QSet<QUuid>& unread() const { return m_unread; }
    const std::shared_ptr<FileTreeModel>& tree() const { return m_tree; }
    const QHash<FileKey, std::shared_ptr<FileTreeModel>>& trees() const { return m_trees; }
    bool isFinderVisible() const { return m_isFinderVisible.value(); }
    OpenFileModel& finder() const { return *m_finder; }
    const std::optional<Alert>& alert() const { return m_alert; }
    void setAlert(std::optional<Alert> alert);
    bool wantsEditorFocus() const { return m_wantsEditorFocus.value(); }
    // The view took the keyboard.
    void editorFocusTaken() { m_wantsEditorFocus = false; }
    std::optional<FindRequest> findRequest() const { return m_findRequest.value(); }
    int finderFocusRequest() const { return m_finderFocusRequest.value(); }
    int revealRequest() const { return m_revealRequest.value(); }
    std::optional<QUrl> folderToReveal() const { return m_folderToReveal.value(); }
    int folderRevealRequest() const { return m_folderRevealRequest.value(); }
    const std::shared_ptr<EditorBuffer>& comparing() const { return m_comparing; }
    void stopComparing();
    std::optional<QUrl> panelSelectionFolder() const { return m_panelSelectionFolder; }
    bool editorHasKeyboard() const { return m_editorHasKeyboard.value(); }
    std::optional<LineRequest> lineRequest() const { return m_lineRequest.value(); }
    bool isGoToLineVisible() const { return m_isGoToLineVisible.value(); }
    int goToLineFocusRequest() const { return m_goToLineFocusRequest.value(); }
    bool wantsPanelFocus() const { return m_wantsPanelFocus.value(); }
    void panelFocusTaken() { m_wantsPanelFocus = false; }
    bool panelHasKeyboard() const { return m_panelHasKeyboard.value(); }
    QList<QUrl> panelSelectedFiles() const { return m_panelSelectedFiles.value(); }
    QList<Copying> copies() const { return m_copies.value(); }
    const QSet<MachineID>& connectedMachines() const { return m_connectedMachines; }

    // -- derived --
    // The root's machine and trimmed path.
    std::optional<FileKey> rootKey() const;
    static FileKey rootKey(const FileLocation& location);
    QList<Editor> tabs() const;
    std::optional<Editor> editor() const;
    // The buffer of the selected tab when it shows text.
    std::shared_ptr<EditorBuffer> buffer() const;
    // The buffers of every text tab of every folder (a buffer may repeat).
    QList<std::shared_ptr<EditorBuffer>> shownBuffers() const;
    // The strip holding a tab.
    std::optional<FileKey> keyHolding(const QUuid& tab) const;

    // -- keyboard --
    // Made on first use; the window hands it its widget (`KeyboardWatch::watch`).
    KeyboardWatch& keyboard();
    bool editorHoldsKeyboard() const;
    void focusTerminal();
    void focusEditor();

    // -- panel settings --
    void setPanelVisible(bool visible);
    void togglePanel();
    void setPlacement(Placement placement);
    void togglePlacement();
    void setEditorFraction(double fraction);
    double panelWidthInWorkspaceOf(double workspaceWidth) const;
    void setPanelWidth(double dragged, double workspaceWidth);
    void setShowsHiddenFiles(bool shows);
    void panelSelectionChanged(std::optional<QUrl> folder, QList<QUrl> files);

    // -- roots and the finder --
    void followRoot(std::optional<QUrl> root, std::optional<QString> problem = std::nullopt);
    // Answers whether the root's file system is still to be fetched.
    bool followMachineRoot(const FileLocation& root);
    void found(std::shared_ptr<const ProjectFileSystem> fileSystem, const FileLocation& root);
    void machineAnswered(const MachineID& machine, std::shared_ptr<const ProjectFileSystem> fileSystem);
    // The connected computers that were not connected at the previous call.
    QSet<MachineID> machinesConnected(const QSet<MachineID>& connected);
    void showFinder();
    void showFinder(const QString& query, std::optional<TextLocation> location);
    void hideFinder();
    // Opens a finder result by its path relative to the root.
    void openFinderResult(const QString& relative);

    // -- reveal in the panel and mentions --
    // Shows the selected tab's file in the panel, which takes the keyboard; nothing for a tab of another
    // file system than the root's.
    void revealInPanel();
    // The files a mention takes: the panel's selection while it holds the keyboard, else the editor's file.
    QList<QUrl> filesToMention(bool panelHasKeyboard) const;
    // Types a mention of the files into the session in front; the terminal then takes the keyboard.
    bool mention(const QList<QUrl>& files);
    // The menu's mention: where the keyboard is comes from the watch when it knows.
    bool mentionFromMenu();
    // The project-relative paths that end in the suffix.
    QCoro::Task<QStringList> projectFilesEndingIn(QString suffix, QUrl root);
    QCoro::Task<QStringList> projectFilesEndingIn(QString suffix, FileLocation folder,
                                                  std::shared_ptr<const ProjectFileSystem> fileSystem);

    // -- navigation --
    // Cancels the window's one running look-up (a clicked link's, the terminal's or the preview's) and gives
    // the token of the next.
    CancellationToken startLookup();
    // False only for a destination that leads nowhere.
    bool goTo(const FileLink::Destination& destination, const std::optional<MachineID>& from);
    void revealFolder(const FileLocation& folder);
    void open(const QUrl& url, std::optional<TextLocation> at, bool focus);
    void open(const FileLocation& location, std::optional<TextLocation> at, bool focus);
    void showGoToLine();
    void goToLine(const TextLocation& location);
    void cancelGoToLine();
    void dismissGoToLine();
    void lineShown(int serial);
    void performFind(FindAction action);
    // A link clicked in the preview of a buffer; answers an anchor of the same file to scroll to.
    std::optional<QString> openPreviewLink(const QString& link, const EditorBuffer& from);
    std::optional<QString> openPreviewLink(const QString& link, const QUrl& from);
    // A link text as a path and a fragment; none when a URL gives no usable path.
    struct LinkPath {
        QString path;
        std::optional<QString> fragment;
        bool operator==(const LinkPath&) const = default;
    };
    static std::optional<LinkPath> previewLinkPath(const QString& link);

    // -- the tab strip --
    void selectTab(const QUuid& tab, bool focus);
    void moveTab(const QUuid& tab, const QUuid& toPositionOf);
    bool dropFiles(const QList<QUrl>& urls, const QUuid& onTab);
    void closeTab(const QUuid& tab);
    void closeEditor();
    void closeOtherTabs(const QUuid& than);
    bool canCloseOtherTabs(const QUuid& than) const;
    void closeEditorDiscarding(const std::shared_ptr<EditorBuffer>& buffer);
    // The tab's key of a file: links followed on this computer, an open buffer's key elsewhere.
    FileKey fileKey(const FileLocation& location, const std::optional<QUrl>& url) const;

    // -- saving --
    QCoro::Task<bool> save(std::shared_ptr<EditorBuffer> buffer, SaveAnswers answers, bool thenClose);
    // The window's Save.
    QCoro::Task<bool> save(bool overwriting = false, bool splittingHardLink = false);
    QCoro::Task<> closeEditorSaving(std::shared_ptr<EditorBuffer> buffer);
    QCoro::Task<> revertToSaved();
    void compare(const std::shared_ptr<EditorBuffer>& buffer);
    void openUnsaved(const std::shared_ptr<EditorBuffer>& buffer);
    bool canOpenUnsaved() const { return rootLocation().has_value(); }
    bool isOnRootsFileSystem(const Editor& editor) const;

    // -- the Markdown preview --
    bool canPreview() const;
    bool showsPreview() const;
    void togglePreview();
    // The source line the tab's preview shows at its top.
    std::optional<int> previewStart(const QUuid& tab) const;
    // The preview scrolled to a source line.
    void previewScrolled(const QUuid& tab, int line);
    void showSource(const QUuid& tab);

    // -- other computers --
    // The model outlives the controller or is followed no more (`stop()`).
    void followMachines(MachinesModel& machines);
    void stopFollowingMachines();
    void machineRemoved(const MachineID& machine);
    // The connected computers with the dates their connections began.
    static QHash<MachineID, Date> connected(const MachinesModel& machines);
    const QHash<MachineID, Date>& machineConnects() const { return m_machineConnects; }

    // -- diff tabs --
    static constexpr std::chrono::milliseconds diffRefreshDelay{500};
    // Read under binding tracking: every change of what it read hands the new reading to the diff tabs.
    void setGitReading(std::function<std::optional<GitReading>()> reading);
    void openDiff(const GitDiffTarget& target, bool focus);
    void openFile(const DiffTab& diff);
    void lookAtFrontDiff();
    // The computer answered again: its diff tabs read anew when they come to the front.
    void diffsOwedRead(const MachineID& machine);
    void followVisibility(WindowVisibility& visibility, const WindowID& window);
    void gitListed(const std::optional<GitReading>& reading);
    static bool isSameWorktree(const FileLocation& worktree, const GitReading& reading);
    static std::optional<GitChange> record(const QList<GitChange>& changes, GitDiffSide side);
    static Listing listed(const GitDiffTarget& target, const GitReading& reading);

    // -- the window --
    void windowBecameKey();
    void stop();
    SavedState savedState() const;
    void restore(const std::optional<SavedState>& state,
                 const std::function<bool(const MachineID&)>& knowsMachine);

    // -- file operations --
    // Ask for the name of a new item in the folder given, else the panel's selected folder, else the root.
    void askForNewFile(const std::optional<QUrl>& folder);
    void askForNewFolder(const std::optional<QUrl>& folder);
    // The panel's selected folder when a new item may go there.
    std::optional<FileLocation> newFileFolder() const;
    // The typed name, untrimmed; a file may name folders on its way ("notes/today.md").
    QCoro::Task<> createFile(QString name, FileLocation folder);
    QCoro::Task<> createFolder(QString name, FileLocation folder);
    // The entries that lie inside no other entry of the list on their computer, in order.
    static QList<FileLocation> outermost(const QList<FileLocation>& entries);
    // What a multi-item operation did before it failed, to end its reason: ". “a” was moved before it".
    static QString before(const QStringList& names, const QString& verb);
    // Entries to the Trash on this computer, deleted for good on another; stops at the first failure.
    QCoro::Task<> remove(QList<FileLocation> entries);
    // Asks first when edits would be lost or the entries are on another computer; a mixed selection does
    // nothing.
    void askToRemove(const QList<FileLocation>& entries);
    // Renames and moves, on the entry's own computer; the tabs, buffers and trees of every window follow.
    // True when the entry now has the name (the typed name is trimmed; the same name changes nothing).
    QCoro::Task<bool> rename(FileLocation entry, QString name);
    // Entries on another computer than the folder's, or already in it, are passed over; stops at the
    // first failure, and what moved before it stays moved.
    QCoro::Task<> move(QList<FileLocation> entries, FileLocation folder);
    // The URLs, each once, that lie inside no other URL of the list, in order; links are not followed.
    static QList<QUrl> outermost(const QList<QUrl>& urls);
    // The clause a failed replacing drop ends with once the replaced item went.
    static QString wentToTrash(const QString& name, const FileRemoval& removal);
    // Files of this computer dropped onto a folder: asks first when a name is taken there. The paths that
    // now stand in the folder because of the drop; empty when it asked, was refused, or the root changed.
    QCoro::Task<QStringList> dropFiles(QList<QUrl> urls, FileLocation folder, bool copying);
    // Into a folder of another computer always a copy, with a progress row that can stop it.
    QCoro::Task<QStringList> performDrop(QList<QUrl> sources, FileLocation folder, bool copying,
                                         std::optional<DropChoice> choice);
    QCoro::Task<QStringList> answerDrop(DropClash clash, DropChoice choice);
    // Stops between items; what was copied stays.
    void stopCopying(const QUuid& copy);
    // "report.txt" and 2 give "report 2.txt"; a folder or a name without an extension takes the number last.
    static QString numberedName(const QString& name, int number, bool isFolder);
    // The reason text of an operation on the entry that failed with the error.
    QString why(const std::exception_ptr& error, const QString& entry,
                const std::optional<MachineID>& on) const;
    void refuse(const CorvaneError& error, const std::optional<MachineID>& on);

    // Removals and moves made in any window.
    void entryRemoved(const FileRemoval& removal, const FileLocation& listed,
                      const QList<std::shared_ptr<EditorBuffer>>& buffers,
                      const ProjectFileSystem& on) override;
    void entryMoved(const FileMove& move, const FileLocation& from, const FileLocation& to,
                    const QHash<FileKey, std::shared_ptr<EditorBuffer>>& buffers,
                    const ProjectFileSystem& on) override;

    QBindable<std::optional<FileLocation>> bindableRootLocation() { return &m_rootLocation; }
    QBindable<bool> bindableHasRootFileSystem() { return &m_hasRootFileSystem; }
    QBindable<bool> bindableIsAskingForFileSystem() { return &m_isAskingForFileSystem; }
    QBindable<std::optional<QString>> bindableRootProblem() { return &m_rootProblem; }
    QBindable<bool> bindableIsPanelVisible() { return &m_isPanelVisible; }
    QBindable<double> bindablePanelWidth() { return &m_panelWidth; }
    QBindable<Placement> bindablePlacement() { return &m_placement; }
    QBindable<double> bindableEditorFraction() { return &m_editorFraction; }
    QBindable<bool> bindableIsFinderVisible() { return &m_isFinderVisible; }
    QBindable<bool> bindableWantsEditorFocus() { return &m_wantsEditorFocus; }
    QBindable<std::optional<FindRequest>> bindableFindRequest() { return &m_findRequest; }
    QBindable<int> bindableFinderFocusRequest() { return &m_finderFocusRequest; }
    QBindable<int> bindableRevealRequest() { return &m_revealRequest; }
    QBindable<std::optional<QUrl>> bindableFolderToReveal() { return &m_folderToReveal; }
    QBindable<int> bindableFolderRevealRequest() { return &m_folderRevealRequest; }
    QBindable<bool> bindableEditorHasKeyboard() { return &m_editorHasKeyboard; }
    QBindable<std::optional<LineRequest>> bindableLineRequest() { return &m_lineRequest; }
    QBindable<bool> bindableIsGoToLineVisible() { return &m_isGoToLineVisible; }
    QBindable<int> bindableGoToLineFocusRequest() { return &m_goToLineFocusRequest; }
    QBindable<bool> bindableWantsPanelFocus() { return &m_wantsPanelFocus; }
    QBindable<bool> bindablePanelHasKeyboard() { return &m_panelHasKeyboard; }
    QBindable<QList<QUrl>> bindablePanelSelectedFiles() { return &m_panelSelectedFiles; }
    QBindable<QList<Copying>> bindableCopies() { return &m_copies; }

Q_SIGNALS:
    void rootLocationChanged();
    void hasRootFileSystemChanged();
    void isAskingForFileSystemChanged();
    void rootProblemChanged();
    void isPanelVisibleChanged();
    void panelWidthChanged();
    void placementChanged();
    void editorFractionChanged();
    // Every write.
    void editorsChanged();
    void treeChanged();
    void alertChanged();
    void comparingChanged();
    void isFinderVisibleChanged();
    void wantsEditorFocusChanged();
    void findRequestChanged();
    void finderFocusRequestChanged();
    void revealRequestChanged();
    void folderToRevealChanged();
    void folderRevealRequestChanged();
    void editorHasKeyboardChanged();
    void lineRequestChanged();
    void isGoToLineVisibleChanged();
    void goToLineFocusRequestChanged();
    void wantsPanelFocusChanged();
    void panelHasKeyboardChanged();
    void panelSelectedFilesChanged();
    void copiesChanged();

private:
    // In WorkspaceFiles_p.h, for the topic files alone.
    struct TabHolding;
    struct Private;

    // Tabs.
    void openTab(const FileLocation& location, const QUrl& url, std::optional<TextLocation> at, bool focus);
    void load(const Editor& tab, bool focus);
    QCoro::Task<> loading(Editor tab, bool focus, std::optional<FileLocation> root,
                          std::optional<QUrl> rootURL);
    void readIfUnread(const QUuid& tab);
    void openRestoredTabs();
    void removeTab(const QUuid& tab, const FileKey& key, bool discarding);
    bool dropDuplicate(const QUuid& tab, const std::shared_ptr<EditorBuffer>& buffer, const FileKey& key,
                       bool focus);
    std::optional<TabHolding> tabShowing(const EditorBuffer& buffer) const;
    void bringForward(const QUuid& tab, const FileKey& key, bool keepingKeyboard);
    void starting(const Editor& tab, std::optional<TextLocation> at, bool focus);
    void remember(const EditorPlace& place, const QUuid& tab);
    void requestLine(const QUuid& tab, const TextLocation& location);
    void dropLineRequest();
    void hideGoToLine();
    void followFrontDiff();
    QList<std::shared_ptr<DiffTab>> diffTabs() const;
    void setEditors(QHash<FileKey, Tabs> editors);
    Tabs* strip(const FileKey& key);
    void stateChanged();

    // Roots.
    void follow(std::optional<FileLocation> location, std::optional<QUrl> url,
                std::shared_ptr<const ProjectFileSystem> fileSystem, std::optional<QString> problem);
    void take(std::shared_ptr<const ProjectFileSystem> fileSystem);
    void showTree();
    void setTree(std::shared_ptr<FileTreeModel> tree);
    void setRootFileSystem(std::shared_ptr<const ProjectFileSystem> fileSystem);
    bool isRoot(const std::optional<MachineID>& machine) const;

    // Other computers.
    void trackMachineConnections();
    void readOpenFilesAgain(const MachineID& machine);

    // File operations.
    static ProjectFileError unreachable(const std::optional<MachineID>& machine);
    QString machineNameOrDefault(const MachineID& machine) const;
    QCoro::Task<> deciding(QList<FileLocation> entries);
    std::optional<FileLocation> newItemPlace(const std::optional<QUrl>& folder) const;
    QCoro::Task<QList<std::shared_ptr<EditorBuffer>>> unsavedBuffers(QList<FileLocation> places);
    QCoro::Task<bool> moveEntry(FileLocation entry, FileLocation destination,
                                std::function<CorvaneError(const QString&)> failure);
    // The path with its folder resolved: a link itself is what is moved or removed.
    static QCoro::Task<QString> physicalPath(QString path, std::shared_ptr<const ProjectFileSystem> on);
    // At or under a protected root of this computer, or holding one or the home folder, links followed.
    bool isProtectedHere(const QString& path) const;

    // Drops. The progress function runs on the main thread with the bytes done and in all.
    using DropProgress = std::function<void(qint64, qint64)>;
    QCoro::Task<QStringList> dropEach(QList<QUrl> sources, FileLocation folder, bool copying,
                                      std::optional<DropChoice> choice, DropProgress progress,
                                      CancellationToken stopped);
    // The first free numbered name beside the item's in the folder, as a full path.
    QCoro::Task<std::optional<QString>> freeName(QString source, FileLocation folder,
                                                 std::shared_ptr<const ProjectFileSystem> on);

    // Mentions.
    std::optional<QString> resolvedPathOfMachineFile(const QString& path) const;

    // Navigation.
    void copyPath(const QString& path, const std::optional<MachineID>& machine);
    QCoro::Task<> followLocalLink(QString path, QString folder, std::optional<QString> project,
                                  CancellationToken cancelled);
    QCoro::Task<> lookUpRemoteLink(MachineID machine, QString link, QString base,
                                   std::optional<QString> rootPath, CancellationToken cancelled);

    // The preview.
    void setPreview(bool on, const QUuid& tab, const FileKey& key);
    std::optional<int> sourceTopLine(const Editor& tab);
    void returnSource(const QUuid& tab, const EditorBuffer& buffer, int line);

    FileServices& m_services;
    WallClock* m_clock;
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, std::optional<FileLocation>, m_rootLocation,
                               &WorkspaceFiles::rootLocationChanged)
    std::optional<QUrl> m_rootURL;
    std::shared_ptr<const ProjectFileSystem> m_rootFileSystem;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_hasRootFileSystem, false,
                                         &WorkspaceFiles::hasRootFileSystemChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_isAskingForFileSystem, false,
                                         &WorkspaceFiles::isAskingForFileSystemChanged)
    QSet<MachineID> m_connectedMachines;
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, std::optional<QString>, m_rootProblem,
                               &WorkspaceFiles::rootProblemChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_isPanelVisible, false,
                                         &WorkspaceFiles::isPanelVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, double, m_panelWidth, defaultPanelWidth,
                                         &WorkspaceFiles::panelWidthChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, Placement, m_placement, Placement::below,
                                         &WorkspaceFiles::placementChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, double, m_editorFraction, defaultFraction,
                                         &WorkspaceFiles::editorFractionChanged)
    QHash<FileKey, Tabs> m_editors;
    EditorPages m_pages;
    QHash<QUuid, EditorPlace> m_places;
    QHash<QUuid, int> m_previewStarts;
    QHash<QUuid, int> m_previewScrolls;
    QSet<QUuid> m_unread;
    std::shared_ptr<FileTreeModel> m_tree;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_isFinderVisible, false,
                                         &WorkspaceFiles::isFinderVisibleChanged)
    std::unique_ptr<OpenFileModel> m_finder;
    std::optional<Alert> m_alert;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_wantsEditorFocus, false,
                                         &WorkspaceFiles::wantsEditorFocusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, std::optional<FindRequest>, m_findRequest,
                               &WorkspaceFiles::findRequestChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, int, m_finderFocusRequest, 0,
                                         &WorkspaceFiles::finderFocusRequestChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, int, m_revealRequest, 0,
                                         &WorkspaceFiles::revealRequestChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, std::optional<QUrl>, m_folderToReveal,
                               &WorkspaceFiles::folderToRevealChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, int, m_folderRevealRequest, 0,
                                         &WorkspaceFiles::folderRevealRequestChanged)
    std::shared_ptr<EditorBuffer> m_comparing;
    std::optional<QUrl> m_panelSelectionFolder;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_editorHasKeyboard, false,
                                         &WorkspaceFiles::editorHasKeyboardChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, std::optional<LineRequest>, m_lineRequest,
                               &WorkspaceFiles::lineRequestChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_isGoToLineVisible, false,
                                         &WorkspaceFiles::isGoToLineVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, int, m_goToLineFocusRequest, 0,
                                         &WorkspaceFiles::goToLineFocusRequestChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_wantsPanelFocus, false,
                                         &WorkspaceFiles::wantsPanelFocusChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkspaceFiles, bool, m_panelHasKeyboard, false,
                                         &WorkspaceFiles::panelHasKeyboardChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, QList<QUrl>, m_panelSelectedFiles,
                               &WorkspaceFiles::panelSelectedFilesChanged)
    std::unique_ptr<KeyboardWatch> m_keyboard;
    int m_lineSerial = 0;
    bool m_goToLineReturnsToEditor = true;
    QHash<FileKey, std::shared_ptr<FileTreeModel>> m_trees;
    int m_findSerial = 0;
    std::shared_ptr<CancellationSource> m_projectLookup;
    Q_OBJECT_BINDABLE_PROPERTY(WorkspaceFiles, QList<Copying>, m_copies, &WorkspaceFiles::copiesChanged)
    QHash<QUuid, std::shared_ptr<CancellationSource>> m_copyTasks;
    QHash<FileKey, FileLocation> m_rootsByKey;
    MachinesModel* m_machines = nullptr;
    std::optional<QUuid> m_machineRemovals;
    std::optional<QUuid> m_machineChanges;
    QHash<MachineID, Date> m_machineConnects;
    std::function<std::optional<GitReading>()> m_gitReading;
    QProperty<std::optional<GitReading>> m_gitListing;
    QPropertyNotifier m_gitListingNotifier;
    // The saved tabs and folds of folders not shown yet, and where the finder's result is to open.
    std::unique_ptr<Private> m_private;
    // Last: stops the controller's coroutines before anything they read goes.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
