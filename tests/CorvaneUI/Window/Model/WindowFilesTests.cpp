// The file panel and editor tied to the window's front session: the owners of the editor's files, the mention
// target, the editor theme and the keyboard between editor and terminal.
#include "CorvaneUI/Window/Model/WindowFilesSupport.h"

#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QApplication>
#include <QTextDocument>
#include <QWidget>

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = WorkspaceFiles::EditorContent::Kind;

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class WindowFilesModelTest : public WindowFilesTest {};

} // namespace

TEST_F(WindowFilesModelTest, OnlyALiveAgentInFrontTakesMentions) {
    auto model = makeWithFiles();
    // Has the same key as the agent below, which is how the listed session in front is matched
    // with the live entry in the runner.
    const SessionSummary front = runner::listed("claude:agent");
    RunningSession live = agentIn("claude:agent", "agent");
    model->tabs().setOpenSession(front);

    const std::optional<WorkspaceFiles::MentionTarget> target = model->windowFiles().files().mentionTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->provider, ProviderID::claudeCode);
    // The folder the agent was launched in, taken from its execution, so mentions can be written
    // relative to it.
    EXPECT_EQ(target->workingDirectory, QUrl::fromLocalFile(disk.real("agent")));
    // No value means this computer.
    EXPECT_EQ(target->machine, std::nullopt);
    // No terminal view shows it here: nothing is typed.
    EXPECT_FALSE(target->type(QStringLiteral("@src/main.c ")));

    // Ended, yet still kept by the runner.
    live.execution.exit = ExitStatus::exited(0);
    // live is a copy, so the changed exit status reaches the runner only by being put again.
    world.put(live);
    // Makes sure that the entry is still there. The missing target below is then due to the exit
    // status and not to an unknown session.
    ASSERT_TRUE(world.runner->running(live.session));
    EXPECT_FALSE(model->windowFiles().mentionTarget());

    auto without = makeWithFiles(false);
    without->tabs().setOpenSession(front);
    EXPECT_FALSE(without->windowFiles().mentionTarget()) << "no runner, no live session";
}

TEST_F(WindowFilesModelTest, WhichProjectAFileOfTheEditorBelongsTo) {
    auto model = makeWithFiles();
    const QString own = disk.put("own/a.txt");
    const QString other = disk.put("other/b.txt");
    // Its project is the folder of b.txt, which makes it the session expected as the owner of that
    // file.
    const SessionSummary neighbour = sessionIn("claude:neighbour", "other");
    open.add(sessionIn("claude:front", "own"));
    open.add(neighbour);

    // No folder in the panel: no other project.
    model->windowFiles().files().open(QUrl::fromLocalFile(other), std::nullopt, false);
    EXPECT_TRUE(model->windowFiles().files().tabs().isEmpty()) << "nothing opens without a folder";

    model->tabs().setOpenSession(sessionIn("claude:front", "own"));
    model->windowFiles().files().open(QUrl::fromLocalFile(own), std::nullopt, false);
    // The buffer is taken once the tab has stopped loading, since it is the loaded content that
    // holds it.
    const std::shared_ptr<EditorBuffer> ownBuffer =
        settled(*model, model->windowFiles().files().editor()->id).buffer();
    model->windowFiles().files().open(QUrl::fromLocalFile(other), std::nullopt, false);
    const std::shared_ptr<EditorBuffer> otherBuffer =
        settled(*model, model->windowFiles().files().editor()->id).buffer();
    ASSERT_TRUE(ownBuffer && otherBuffer);
    // The owner of a file becomes known some time after it is opened. Waiting for the other file
    // first also keeps the next check, which expects no owner, from passing just because it is too
    // early.
    ASSERT_TRUE(runUntil([&] { return model->windowFiles().otherProject(*otherBuffer).has_value(); }));

    EXPECT_FALSE(model->windowFiles().otherProject(*ownBuffer)) << "the window's own folder";
    const std::optional<WindowFiles::OtherProject> found = model->windowFiles().otherProject(*otherBuffer);
    // The title is the last part of the project's folder. Reading found without a check is covered
    // by the wait above.
    EXPECT_EQ(found->title, QStringLiteral("other"));
    // The front session is in the same list of open sessions but belongs to own, so it must not
    // show up here.
    ASSERT_EQ(found->sessions.size(), 1);
    EXPECT_EQ(found->sessions.first().key, neighbour.key());

    // The unsaved list: none while nothing is unsaved; the front project's file counts here.
    EXPECT_FALSE(model->windowFiles().unsavedList());
    // Changing the text in the buffer is enough to make the file unsaved; nothing is written to
    // the disk.
    ownBuffer->textStorage()->setPlainText(QStringLiteral("edited\n"));
    const std::optional<UnsavedList> unsaved = model->windowFiles().unsavedList();
    ASSERT_TRUE(unsaved);
    EXPECT_TRUE(unsaved->hasFront);
    // Just a.txt was edited, so the count is 1 although two files are open.
    EXPECT_EQ(unsaved->hereCount, 1);
    ownBuffer->textStorage()->setPlainText(QStringLiteral("text\n"));
}

TEST_F(WindowFilesModelTest, AFileOfAnUnknownComputerIsTitledSo) {
    // Made without machines, so the window has no name for the other computer even though its
    // files can be read.
    auto model = makeWithFiles();
    const MachineID there = disk.machine();
    disk.remote->put("/srv/other/b.txt", "b\n");
    open.add(summary(SummaryRow{.key = "claude:o@" + there.rawValue(),
                                .project = corvane::test::folder("/srv/other", there)}));
    model->tabs().setOpenSession(summary(SummaryRow{.key = "claude:f@" + there.rawValue(),
                                                    .project = corvane::test::folder("/srv/app", there)}));
    // The remote file can be opened once the panel has the other computer's file system, which
    // arrives after the session is opened.
    ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().hasRootFileSystem(); }));
    model->windowFiles().files().open(FileLocation{there, "/srv/other/b.txt"}, std::nullopt, false);
    const std::shared_ptr<EditorBuffer> buffer =
        settled(*model, model->windowFiles().files().editor()->id).buffer();
    ASSERT_TRUE(buffer);
    const std::optional<WindowFiles::OtherProject> found = model->windowFiles().otherProject(*buffer);
    ASSERT_TRUE(found);
    // The folder name other, followed by the general wording, because there is no name to put in
    // its place.
    EXPECT_EQ(found->title, QStringLiteral("other on another computer"));
}

// The rule is a static function of its arguments, so this test needs no window and no fixture. The
// null pointer means that there is no theme model.
TEST(EditorThemeRule, AFrontThemeWinsElseTheBuiltInLightTheme) {
    TerminalTheme front = TerminalTheme::corvaneLight();
    // A copy of the built-in light theme under another name: the name is what shows that the front
    // theme was returned and not the fallback.
    front.setName(QStringLiteral("front"));
    EXPECT_EQ(WindowFiles::editorTheme(front, QUrl::fromLocalFile("/p"), nullptr).name(),
              QStringLiteral("front"));
    EXPECT_EQ(WindowFiles::editorTheme(std::nullopt, QUrl::fromLocalFile("/p"), nullptr),
              TerminalTheme::corvaneLight());
    EXPECT_EQ(WindowFiles::editorTheme(std::nullopt, std::nullopt, nullptr), TerminalTheme::corvaneLight());
}

TEST_F(WindowFilesModelTest, EveryThemeChangeIsToldToTheEditor) {
    auto model = makeWithFiles();
    int told = 0;
    // Connected before the runner gets its themes, so that the first change is counted as well.
    QObject::connect(&model->windowFiles(), &WindowFiles::editorThemeChanged, [&] { ++told; });
    ThemeLibrary library;
    // Starts with a theme other than the light fallback, so that the first check proves the theme
    // model was really read.
    library.appChoice = ThemeChoice::fixed(TerminalTheme::nord().id());
    ThemeModel themes(std::make_shared<SQLiteSessionStore>(store->database(), clock), library, world.clock,
                      nullptr);

    // The theme model comes after the window.
    world.runner->setThemes(&themes);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(model->windowFiles().editorTheme().id(), TerminalTheme::nord().id());

    // Another choice in Settings, and a theme of the front session's own.
    themes.setAppChoice(ThemeChoice::fixed(TerminalTheme::dracula().id()));
    // Compared straight after the call: the signal arrives before setAppChoice returns, and
    // exactly once for a change.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(model->windowFiles().editorTheme().id(), TerminalTheme::dracula().id());
    const SessionSummary front = sessionIn("claude:front");
    model->tabs().setOpenSession(front);
    // Set for the front session's key alone, and it wins over the app's choice of Dracula. Opening
    // the session and giving it a theme add one signal together.
    themes.setTheme(TerminalTheme::solarizedDark().id(), front.key());
    EXPECT_EQ(told, 3);
    EXPECT_EQ(model->windowFiles().editorTheme().id(), TerminalTheme::solarizedDark().id());

    // A model the runner let go of is no longer heard.
    world.runner->setThemes(nullptr);
    // Letting go of the model is itself a change, as the editor must fall back to another theme.
    EXPECT_EQ(told, 4);
    themes.setAppChoice(ThemeChoice::fixed(TerminalTheme::nord().id()));
    // The old model still changes its choice here, but the count stays at 4, so the window no
    // longer listens to it.
    EXPECT_EQ(told, 4);
}

// The switch goes by what the tab shows in the end, so each file has to be loaded before the key
// is tried.
TEST_F(WindowFilesModelTest, TheSwitchMovesTheKeyboardOnlyIntoTextOrADiff) {
    auto model = makeWithFiles();
    model->tabs().setOpenSession(sessionIn("claude:front"));
    const QString text = disk.put("a.txt");
    // The length is given because the first byte is zero, at which a C string would end.
    const QString binary = disk.put("b.bin", QByteArray("\x00\x01\x02\xff", 4));

    struct Case {
        const char* name;
        QString file;
        bool takes;
    };
    const Case cases[] = {
        {"a file that cannot be read fails", disk.real("missing.txt"), false},
        {"a card", binary, false},
        {"text", text, true},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        model->windowFiles().files().open(QUrl::fromLocalFile(step.file), std::nullopt, false);
        // Waits for the final kind of content. While the tab is loading, it is not yet known
        // whether there is text to type into.
        const WorkspaceFiles::Editor tab = settled(*model, model->windowFiles().files().editor()->id);
        // Settles any wish for the keyboard left from opening the file, so that the value checked
        // below comes from the switch.
        model->windowFiles().files().editorFocusTaken();
        model->windowFiles().switchFocusBetweenEditorAndTerminal();
        EXPECT_EQ(model->windowFiles().files().wantsEditorFocus(), step.takes) << int(tab.content.kind());
    }
}

TEST_F(WindowFilesModelTest, TheCloseKeyMovesOnlyWithTheKeyWindow) {
    auto model = makeWithFiles();
    // A second window of the same application. Both can place the one close shortcut, which is
    // what makes the rule about the key window necessary.
    auto background = makeWithFiles();
    model->tabs().setOpenSession(sessionIn("claude:front"));
    model->windowFiles().files().open(QUrl::fromLocalFile(disk.put("a.txt")), std::nullopt, false);
    settled(*model, model->windowFiles().files().editor()->id);
    // The place of the close key is shared by the whole process, so it is put into a known state
    // before the windows act on it.
    MenuShortcuts::placeClose(false);

    QWidget keyWindow;
    QWidget otherWindow;
    keyWindow.show();
    otherWindow.show();
    // Tells each model which widget is its window; that is how it can know whether it is the key
    // window.
    model->windowFiles().watchKeyboard(&keyWindow);
    background->windowFiles().watchKeyboard(&otherWindow);
    QApplication::setActiveWindow(&keyWindow);
    // The checks below mean nothing unless the activation really took place.
    ASSERT_EQ(QApplication::activeWindow(), &keyWindow);

    // The Go to Line field holds the keyboard: the key closes the file, but only once the key window
    // rebuilds.
    model->windowFiles().files().showGoToLine();
    ASSERT_TRUE(model->windowFiles().files().isGoToLineVisible());
    // Both models rebuild in turn with the same Go to Line field open. The background one goes
    // first, so that a move by it cannot hide behind the key window's.
    background->placeCloseShortcut();
    EXPECT_FALSE(MenuShortcuts::closesFile()) << "a background window never moves it";
    model->placeCloseShortcut();
    EXPECT_TRUE(MenuShortcuts::closesFile());
    model->windowFiles().files().dismissGoToLine();
    // placeCloseShortcut is not called here: dismissing the field has to bring about the rebuild
    // by itself, and that happens later.
    ASSERT_TRUE(runUntil([] { return !MenuShortcuts::closesFile(); })) << "the rebuild after the change";
    // The state outlives this test, so it is put back for the ones that follow.
    MenuShortcuts::placeClose(false);
}
