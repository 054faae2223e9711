// The menus' file and git changes items over a window whose file panel shows a real folder: each item,
// enabled by the window's snapshot, reaches its operation of the files controller once.
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Menus/FileActions.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "support/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Drives file and git items from the menu down to their effect on a real temporary folder. An item
// is looked up in menus built from the window's current state, its action passes a command through
// the callbacks given to CorvaneCommands, and FileActions::perform carries it to the window's
// files controller. Outcomes are awaited with runUntil where they may need the event loop to
// finish. Some tests skip the menu and call the controller or perform directly, to reach cases a
// disabled item would not let through.
class FileActionsTest : public WindowWithRunnerTest {
protected:
    void SetUp() override {
        WindowWithRunnerTest::SetUp();
        // The canonical path has symbolic links resolved, so a temporary directory reached through
        // a link is not spelt in two ways when paths are compared.
        base = QDir(folder.path()).canonicalPath();
        model = makeWithRunner();
        // The callbacks capture nothing and use the parts handed to them, whose name hides the
        // fixture's model, so they act on the window the commands were given.
        commands = std::make_unique<CorvaneCommands>(CorvaneCommands::Parts{
            .files =
                [](const MenuParts& model, CorvaneCommands::FileCommand command) {
                    FileActions::perform(model.windowFiles, command);
                },
            .changes =
                [](const MenuParts& model, CorvaneCommands::ChangesCommand command) {
                    FileActions::perform(model.windowFiles, command);
                },
        });
        commands->setModel(model.get());
    }
    void TearDown() override {
        // The commands were given a plain pointer to the model, so they go first.
        commands.reset();
        model.reset();
        WindowWithRunnerTest::TearDown();
    }

    WorkspaceFiles& files() const { return model->windowFiles().files(); }
    // The item as the bar shows it now.
    CommandItem item(const QString& title) {
        // Gives pending events a few short rounds, so that changes announced through the event
        // loop are in the snapshot read next. It does not wait for any particular result; callers
        // that need one use runUntil.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const CommandMenu& menu : commands->menus(model->menuState()))
            if (const CommandItem* found = findItem(menu.items, title)) return *found;
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }
    QString onDisk(const QString& name) const {
        QFile file(base + u'/' + name);
        // A file that cannot be opened and an empty one both give an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    QString base;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CorvaneCommands> commands;
};

TEST_F(FileActionsTest, EveryFileItemReachesItsOperation) {
    model->tabs().setOpenSession(runner::listed("claude:files"));
    writeFile(base + "/notes.md", "# Notes\n");
    files().followRoot(QUrl::fromLocalFile(base));
    files().open(QUrl::fromLocalFile(base + "/notes.md"), std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return files().buffer() != nullptr; }));
    const std::shared_ptr<EditorBuffer> buffer = files().buffer();
    QStringList typed;
    // The working directory is the folder of the file, so the mention is typed as the relative
    // "@notes.md " with a closing space.
    files().mentionTarget = [&]() -> std::optional<WorkspaceFiles::MentionTarget> {
        return WorkspaceFiles::MentionTarget{.workingDirectory = QUrl::fromLocalFile(base),
                                             .type = [&](const QString& text) {
                                                 typed.append(text);
                                                 return true;
                                             }};
    };
    // A new cursor on a document stands at its start, so "# Notes\n" becomes "more # Notes\n", and
    // the buffer is dirty.
    const auto edit = [&] { QTextCursor(buffer->textStorage()).insertText("more "); };
    const int reveals = files().revealRequest();

    // The optional before step sets up what an item needs in order to be enabled or to have an
    // effect, and done tells whether the effect is there.
    struct Case {
        QString title;
        std::function<void()> before;
        std::function<bool()> done;
    };
    // The cases share one window and build on each other, so their order matters. Save leaves a
    // clean buffer for the next case, and Close File comes last because the items before it need
    // the open file.
    const QList<Case> cases{
        {"Save", edit, [&] { return !buffer->isDirty() && onDisk("notes.md") == "more # Notes\n"; }},
        {"Revert to Saved",
         [&] {
             // No event is processed between the two steps, so the buffer is already dirty when
             // the change on disk can be noticed. It then holds "more more # Notes\n", and only
             // reverting brings in "# Outside\n".
             writeFile(base + "/notes.md", "# Outside\n");
             edit();
         },
         [&] { return buffer->textStorage()->toPlainText() == "# Outside\n"; }},
        {"Mention in Session", {}, [&] { return typed == QStringList{"@notes.md "}; }},
        {"Show File Panel", {}, [&] { return files().isPanelVisible(); }},
        {"Hide Hidden Files", {}, [&] { return !files().services().showsHiddenFiles(); }},
        {"Move Editor Beside Terminal",
         {},
         [&] { return files().placement() == WorkspaceFiles::Placement::beside; }},
        {"Show Markdown Preview", {}, [&] { return files().showsPreview(); }},
        {"Reveal in File Panel",
         {},
         [&] { return files().revealRequest() == reveals + 1 && files().wantsPanelFocus(); }},
        {"Switch Between Editor and Terminal", [&] { files().editorFocusTaken(); },
         [&] { return files().wantsEditorFocus(); }},
        {"Go to Line…", {}, [&] { return files().isGoToLineVisible(); }},
        {"New File…",
         {},
         [&] { return files().alert() && files().alert()->as<WorkspaceFiles::Alert::NewFile>(); }},
        {"Open File…", {}, [&] { return files().isFinderVisible(); }},
        {"Close File", {}, [&] { return !files().editor(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        if (c.before) c.before();
        // Looked up after the before step, since the enabled flag belongs to the snapshot taken at
        // that moment.
        const CommandItem chosen = item(c.title);
        ASSERT_TRUE(chosen.enabled);
        // Without this check, a result left behind by an earlier case would pass as the work of
        // this one.
        EXPECT_FALSE(c.done()) << "done before it was chosen";
        chosen.action();
        EXPECT_TRUE(runUntil(c.done));
    }
    // Checked again after the whole run, so a later item that also revealed or mentioned something
    // would show up here.
    EXPECT_EQ(files().revealRequest(), reveals + 1) << "each reached once";
    EXPECT_EQ(typed.size(), 1);
    // The labels follow what the items did.
    EXPECT_TRUE(item("Hide File Panel").enabled);
    // The two-way items now offer the opposite step, which shows that the snapshot follows the
    // controller and not just the choice.
    EXPECT_TRUE(item("Show Hidden Files").enabled);
    EXPECT_TRUE(item("Move Editor Below Terminal").enabled);
    EXPECT_FALSE(item("Save").enabled) << "no tab left";
}

TEST_F(FileActionsTest, AMentionTakesThePanelsSelectionOnlyWhileItShowsAndNeverAFailedTab) {
    writeFile(base + "/a.txt", "a\n");
    const QUrl a = QUrl::fromLocalFile(base + "/a.txt");
    const QUrl b = QUrl::fromLocalFile(base + "/b.txt");
    files().followRoot(QUrl::fromLocalFile(base));
    files().open(a, std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return files().buffer() != nullptr; }));
    // Only the address is needed for a selection, so b.txt is not written to disk. With a in the
    // editor and b in the panel, the answer tells which source was used.
    files().panelSelectionChanged(std::nullopt, {b});

    // The argument chooses the source: false asks for the editor's file, true for the panel's
    // selection, which counts only while the panel is visible.
    EXPECT_EQ(files().filesToMention(false), QList<QUrl>{a});
    EXPECT_TRUE(files().filesToMention(true).isEmpty()) << "the panel is hidden";
    files().setPanelVisible(true);
    EXPECT_EQ(files().filesToMention(true), QList<QUrl>{b});

    // A session on another computer takes no mention of a folder here.
    QStringList typed;
    // Same folder as before, but the target names a machine. The mention has to be refused before
    // anything is typed, as a path here means nothing there.
    files().mentionTarget = [&]() -> std::optional<WorkspaceFiles::MentionTarget> {
        return WorkspaceFiles::MentionTarget{.workingDirectory = QUrl::fromLocalFile(base),
                                             .machine = *MachineID::fromRaw(QStringLiteral("0123456789ab")),
                                             .type = [&](const QString& text) {
                                                 typed.append(text);
                                                 return true;
                                             }};
    };
    EXPECT_FALSE(files().mention({a}));
    EXPECT_TRUE(typed.isEmpty());

    files().open(QUrl::fromLocalFile(base + "/missing.txt"), std::nullopt, false);
    // Opening fails only after a while, and the tab stays as the current editor, so the check
    // below has to wait until it is marked as failed.
    ASSERT_TRUE(runUntil([&] { return files().editor() && files().editor()->hasFailed(); }));
    EXPECT_TRUE(files().filesToMention(false).isEmpty());
}

TEST_F(FileActionsTest, TheGitItemsReachTheChangesPanel) {
    // The panel has to start hidden, or the check after the toggle would prove nothing.
    ASSERT_FALSE(files().isPanelVisible());
    // Called directly, because the menu item is off without a worktree and could not be chosen.
    FileActions::perform(model->windowFiles(), CorvaneCommands::ChangesCommand::toggleShown);
    EXPECT_TRUE(files().isPanelVisible()) << "showing the changes shows the panel they stand in";
    // Without a worktree nothing is committed, and the item stays off.
    FileActions::perform(model->windowFiles(), CorvaneCommands::ChangesCommand::commit);
    EXPECT_FALSE(item("Commit").enabled);
    EXPECT_FALSE(item("Show Git Changes").enabled);
}

} // namespace
} // namespace corvane::test
