/*
 * Puts a FileTreeView on show for tests and records what it asks for. PanelCalls::files makes the
 * callbacks the view is built with: they append to lists, answer from plain fields, or start a
 * coroutine that can sleep and then run a test's handler. PanelOverFolder joins these to a tree
 * over a temporary folder: make the files first, call open, then use the accessors, which need a
 * live view. Reading is asynchronous, so the helpers poll with a time limit.
 */
#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"
#include "CorvaneUI/FileViews/FileTreeView.h"

#include "support/Coroutines.h"
#include "support/files/FakeProjectFileSystem.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace corvane::test {

// What the panel asked of the files controller.
struct PanelCalls {
    // The flag says whether opening should also take the focus.
    QList<std::pair<FileLocation, bool>> opened;
    QList<std::pair<std::optional<QString>, QStringList>> selections;
    int focusTerminal = 0;
    int stateChanges = 0;
    int focusTaken = 0;
    bool canMention = true;
    // One inner list for each request, so its size tells how many files went together.
    QList<QStringList> mentions;
    QList<std::optional<QString>> newFiles;
    QList<std::optional<QString>> newFolders;
    QList<QList<FileLocation>> removals;
    QList<std::pair<FileLocation, QString>> renames;
    QList<std::pair<QList<FileLocation>, FileLocation>> moves;
    struct Drop {
        QStringList paths;
        FileLocation folder;
        bool copying = false;
    };
    QList<Drop> drops;
    QStringList copied;
    QStringList openedOutside;
    QStringList revealed;
    // Only the answer given to the panel. A switch made in the panel goes to hiddenSwitches and
    // leaves this as it was.
    bool showsHidden = false;
    QList<bool> hiddenSwitches;
    QSet<FileKey> unsaved;
    // Each entry also covers everything below it.
    QStringList protectedPaths;
    // What the operations do besides being counted.
    std::function<bool(const FileLocation&, const QString&)> renaming;
    std::function<void(const QList<FileLocation>&, const FileLocation&)> moving;
    std::function<QStringList(const Drop&)> dropping;
    // How long the operations take.
    std::chrono::milliseconds delay{0};

    FileTreeCoordinator::Files files();
};

// The tree of the fake's "/r", its hidden files left out.
inline std::shared_ptr<FileTreeModel> treeOfFake(const std::shared_ptr<FakeProjectFileSystem>& fake,
                                                 VirtualClock& clock) {
    return std::make_shared<FileTreeModel>(FileLocation{fake->machine(), QStringLiteral("/r")}, false, fake, clock);
}

// A panel's inputs showing `tree` and nothing else.
inline FileTreeCoordinator::Inputs showing(std::shared_ptr<FileTreeModel> tree) {
    FileTreeCoordinator::Inputs inputs;
    inputs.tree = std::move(tree);
    return inputs;
}

// The entry and name are taken by value, because a coroutine keeps its own copies of such
// parameters across the sleep. The PanelCalls is a bare pointer and must outlive the task.
inline QCoro::Task<bool> renamedBy(PanelCalls* calls, FileLocation entry, QString name) {
    // Recorded before the sleep, so a test sees the request as soon as it is made, even if the
    // operation never gets to finish.
    calls->renames.append({entry, name});
    // Without a delay nothing suspends, and the call is complete when it returns.
    if (calls->delay.count() > 0) co_await QCoro::sleepFor(calls->delay);
    // With no handler set the rename reports false, as one that did not happen.
    co_return calls->renaming ? calls->renaming(entry, name) : false;
}

inline QCoro::Task<void> movedBy(PanelCalls* calls, QList<FileLocation> entries, FileLocation folder) {
    calls->moves.append({entries, folder});
    if (calls->delay.count() > 0) co_await QCoro::sleepFor(calls->delay);
    if (calls->moving) calls->moving(entries, folder);
    co_return;
}

inline QCoro::Task<QStringList> droppedBy(PanelCalls* calls, QStringList paths, FileLocation folder,
                                          bool copying) {
    // Kept as one record, so the handler after the sleep sees the same values as the list.
    PanelCalls::Drop drop{paths, folder, copying};
    calls->drops.append(drop);
    if (calls->delay.count() > 0) co_await QCoro::sleepFor(calls->delay);
    // The handler's paths are the result; without a handler the drop yields an empty list.
    co_return calls->dropping ? calls->dropping(drop) : QStringList();
}

// Every callback holds this, so the PanelCalls must outlive the panel and not move. Fields are
// read at each call, so a test can change canMention or protectedPaths after the panel is built.
inline FileTreeCoordinator::Files PanelCalls::files() {
    FileTreeCoordinator::Files files;
    files.open = [this](const FileLocation& file, bool focus) { opened.append({file, focus}); };
    files.panelSelectionChanged = [this](const std::optional<QString>& folder, const QStringList& chosen) {
        selections.append({folder, chosen});
    };
    files.focusTerminal = [this] { ++focusTerminal; };
    files.stateChanged = [this] { ++stateChanges; };
    files.panelFocusTaken = [this] { ++focusTaken; };
    files.canMention = [this] { return canMention; };
    files.mention = [this](const QStringList& urls) { mentions.append(urls); };
    files.askForNewFile = [this](const std::optional<QString>& folder) { newFiles.append(folder); };
    files.askForNewFolder = [this](const std::optional<QString>& folder) { newFolders.append(folder); };
    files.askToRemove = [this](const QList<FileLocation>& entries) { removals.append(entries); };
    // The coroutine is a separate function because a lambda that is itself a coroutine reads its
    // captures from the lambda object, which may be destroyed with the panel during the sleep.
    files.rename = [this](FileLocation entry, QString name) { return renamedBy(this, entry, name); };
    files.move = [this](QList<FileLocation> entries, FileLocation folder) {
        return movedBy(this, entries, folder);
    };
    files.dropFiles = [this](QStringList paths, FileLocation folder, bool copying) {
        return droppedBy(this, paths, folder, copying);
    };
    files.copyToPasteboard = [this](const QString& text) { copied.append(text); };
    files.openExternally = [this](const QString& path) { openedOutside.append(path); };
    files.revealExternally = [this](const QString& path) { revealed.append(path); };
    files.showsHiddenFiles = [this] { return showsHidden; };
    files.setShowsHiddenFiles = [this](bool shows) { hiddenSwitches.append(shows); };
    files.unsavedKeys = [this] { return unsaved; };
    files.isProtected = [this](const QString& path) {
        // The slash keeps names that merely begin alike apart: "/p/src" covers "/p/src/main.cpp"
        // but not "/p/src2".
        return std::any_of(protectedPaths.begin(), protectedPaths.end(),
                           [&](const QString& root) { return path == root || path.startsWith(root + u'/'); });
    };
    return files;
}

// A panel over a real folder, shown offscreen.
class PanelOverFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A temporary folder can be reached through a symbolic link; resolving it first keeps the
        // paths built here equal, as text, to resolved ones.
        root = QDir(dir.path()).canonicalPath();
    }

    QString make(const QString& relative, bool folder = false) {
        const QString path = root + u'/' + relative;
        if (folder) {
            QDir().mkpath(path);
        } else {
            // Creates the missing parents, so "src/main.cpp" also makes src.
            QDir().mkpath(QFileInfo(path).path());
            writeFile(path, "x");
        }
        return path;
    }

    FileTreeCoordinator::Inputs inputs() const { return showing(tree); }

    // Makes "new.txt" in each folder, then waits until the tree holds every folder's change, not yet read.
    bool newFilesPendingIn(const QStringList& folders) {
        // The same strings are looked up among the tree's pending keys, so they must be relative
        // folder paths spelled as the tree spells them.
        for (const QString& folder : folders)
            make(folder + QStringLiteral("/new.txt"));
        return runUntil(
            [&] {
                return std::all_of(folders.begin(), folders.end(),
                                   [&](const QString& folder) { return tree->pendingKeys().contains(folder); });
            },
            std::chrono::seconds(5));
    }

    // Builds the tree and the panel and waits for the root's rows.
    void open(bool showsHidden = false) {
        // Needs at least one entry that will be visible, since an empty root never gets a row and
        // the wait below would fail.
        tree = std::make_shared<FileTreeModel>(FileLocation{std::nullopt, root}, showsHidden, files, clock);
        view = std::make_unique<FileTreeView>(calls.files(), inputs());
        view->resize(320, 600);
        view->show();
        ASSERT_TRUE(runUntil([&] { return items().rowCount() > 0; }, std::chrono::seconds(5)));
    }

    FileTreeCoordinator& coordinator() const { return view->coordinator(); }
    FileTreeItems& items() const { return coordinator().items(); }
    FileOutlineView& outline() const { return view->outline(); }

    std::shared_ptr<FileNode> node(const QString& relative) const {
        // Finds only what the tree has already read; an entry inside a closed folder may have no
        // node yet.
        return tree->loadedNode(root + u'/' + relative);
    }
    QModelIndex indexOf(const QString& relative) const { return items().indexOf(node(relative).get()); }

    // Expands a folder as a person does and waits for its rows.
    void expand(const QString& relative) {
        // Used only for the expansion. The wait looks the index up again each time, because a
        // plain QModelIndex is not kept valid when rows change. The folder must not be empty, or
        // the wait runs out.
        const QModelIndex index = indexOf(relative);
        ASSERT_TRUE(index.isValid()) << relative.toStdString();
        outline().expand(index);
        ASSERT_TRUE(
            runUntil([&] { return items().rowCount(indexOf(relative)) > 0; }, std::chrono::seconds(5)));
    }

    void selectRows(const QStringList& relatives) {
        QItemSelection selection;
        for (const QString& relative : relatives)
            selection.select(indexOf(relative), indexOf(relative));
        // All rows go in with one call that replaces the old selection, so no selection of only
        // some of them occurs in between.
        outline().selectionModel()->select(selection,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QStringList selectedNames() const {
        QStringList names;
        for (const auto& chosen : coordinator().selectedNodes())
            names.append(chosen->name());
        return names;
    }

    // Lets the tree read what changed on disk.
    void refresh() { runTask(tree->refreshAll()); }

    static void settle() {
        // A condition that never holds turns the wait into a fixed 30 ms in which layout and other
        // queued events can run.
        runUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    // Members are destroyed in reverse order: the view goes before the calls its callbacks point
    // to, then the tree before the file system and clock it was built with, and the folder on disk
    // last.
    QTemporaryDir dir;
    QString root;
    VirtualClock clock;
    std::shared_ptr<const LocalProjectFileSystem> files = std::make_shared<LocalProjectFileSystem>();
    std::shared_ptr<FileTreeModel> tree;
    PanelCalls calls;
    std::unique_ptr<FileTreeView> view;
};

} // namespace corvane::test
