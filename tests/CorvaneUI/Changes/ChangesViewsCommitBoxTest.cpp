// The commit box and its message field: heights, the placeholder's fitting, keys, the committing look and
// a commit over real git.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesCommitBox.h"
#include "CorvaneUI/Changes/CommitMessageField.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using Placeholder = ChangesPresentation::Placeholder;

TEST(CommitMessageField, GrowsFromOneToSixLinesAndMeasuresAgainWhenItsWidthChanges) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new CommitMessageField(&window);
    column->addWidget(field);
    // The stretch takes the height the field does not want, so the heights read below are the
    // field's own choice and not the layout filling the window.
    column->addStretch(1);
    window.resize(300, 400);
    window.show();
    // Every expected height is the number of lines shown, from one to six, times this height plus
    // 8. With a line of 17 pixels, one line gives 25 and six give 110.
    const int line = CommitMessageField::lineHeight(field->font());
    EXPECT_EQ(field->height(), line + 8);

    field->setMessage("1\n2\n3\n4\n5\n6\n7");
    // Measuring happens in a later turn, so the test waits. It waits for any change and not for
    // the final height, so that a wrong height is reported with its number by the next check.
    ASSERT_TRUE(test::runUntil([&] { return field->height() != line + 8; }));
    EXPECT_EQ(field->height(), 6 * line + 8);
    EXPECT_TRUE(field->verticalScrollBar()->isVisible());
    // Six lines is the edge: the field is as tall as it gets, yet nothing is cut off, so no scroll
    // bar may show. Two lines then show that the field shrinks again.
    for (const auto& [text, lines] : {std::pair("1\n2\n3\n4\n5\n6", 6), std::pair("1\n2", 2)}) {
        field->setMessage(text);
        ASSERT_TRUE(test::runUntil([&] { return field->height() == lines * line + 8; })) << text;
        // A scroll bar that appears one turn after the height is set would be missed without this.
        test::settleLoop();
        EXPECT_FALSE(field->verticalScrollBar()->isVisible()) << text;
    }

    // One long line: wrapped anew once the field is narrower, measured once for the resizes of one turn.
    field->setMessage(QString("word ").repeated(12));
    test::settleLoop();
    const int wide = field->height();
    // Taken after the loop has settled, so the measurement for the new text is already counted and
    // the difference below comes from the resizes alone.
    const int measured = field->measurements();
    // Both resizes happen before the loop runs and must share one measurement. The loop is settled
    // again before the count is compared, so a second, late measurement would be caught.
    window.resize(200, 400);
    window.resize(150, 400);
    ASSERT_TRUE(test::runUntil([&] { return field->measurements() > measured; }));
    test::settleLoop();
    EXPECT_EQ(field->measurements(), measured + 1);
    EXPECT_GT(field->height(), wide);
}

TEST(CommitMessageField, ThePlaceholderShortensTheNameFirst) {
    // The font is set by name and pixel size, so the result does not follow the user's default
    // font or the screen's resolution. The widths below are measured with it and not written as
    // numbers.
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const Placeholder branch{"Message (commits to ", "feature/a-very-long-branch-name-indeed", ")"};
    // The width of the sentence without its name. Adding the width of a shortened name gives a
    // case exactly the room that name needs.
    const double frame = metrics.horizontalAdvance(branch.lead + branch.tail);
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const struct {
        Placeholder placeholder;
        double width;
        // What the result must be or hold.
        QString exactly;
        bool keepsFrame;
        // How many characters of the name must survive, or -1 when that is not counted. In the 16
        // case the room given is that of nine characters, the ellipsis and seven more, so sixteen
        // must be kept, wherever the cut falls.
        int keptOfName;
    } cases[] = {
        // It fits: whole.
        {branch, width(branch.lead + branch.name + branch.tail) + 1, branch.lead + branch.name + branch.tail,
         true, -1},
        // The name cut in the middle, the frame kept.
        {branch, frame + width("feature/a…-indeed") + 0.5, {}, true, 16},
        // Under six of the name's characters left: the whole sentence is cut instead.
        {branch, frame + width("feat…") + 0.5, {}, false, -1},
        // An empty name is never cut, however narrow.
        {Placeholder{"Message", "", ""}, 5, "Message", true, -1},
        {Placeholder{"Message (detached at ", "", ")"}, 5, "Message (detached at )", true, -1},
    };
    for (const auto& c : cases) {
        const QString fitted = CommitMessageField::fitted(c.placeholder, c.width, metrics);
        SCOPED_TRACE(fitted.toStdString());
        if (!c.exactly.isEmpty() && c.keptOfName < 0) {
            EXPECT_EQ(fitted, c.exactly);
        }
        if (c.keepsFrame) {
            EXPECT_TRUE(fitted.startsWith(c.placeholder.lead));
            EXPECT_TRUE(fitted.endsWith(c.placeholder.tail));
        } else {
            // When the whole sentence is cut, the lead no longer survives in full. This is how the
            // result is told from one where just the name was shortened.
            EXPECT_FALSE(fitted.startsWith(c.placeholder.lead));
            EXPECT_TRUE(fitted.contains(u'\u2026'));
        }
        if (c.keptOfName >= 0) {
            // Takes the lead, the tail and the one ellipsis off the length, which leaves the
            // characters kept from the name.
            EXPECT_EQ(fitted.size() - c.placeholder.lead.size() - c.placeholder.tail.size() - 1,
                      c.keptOfName);
            EXPECT_LE(width(fitted), c.width);
        }
        // Placeholders without a name are left out because they may be wider than the room:
        // "Message" stays whole at a width of 5. The 0.01 allows for rounding in the sums of
        // widths.
        if (c.placeholder.name.isEmpty() == false && !fitted.isEmpty()) {
            EXPECT_LE(width(fitted), c.width + 0.01);
        }
    }
    // Characters are never split.
    const QStringList flags = CommitMessageField::characters("a\U0001F1E9\U0001F1EAb");
    EXPECT_EQ(flags.size(), 3);
    EXPECT_EQ(CommitMessageField::cut(flags, 2), QString("a\u2026b"));
    EXPECT_EQ(CommitMessageField::cut(flags, 1), QString("a\u2026"));
}

class ChangesViewsCommitBox : public ::testing::Test {
protected:
    void SetUp() override {
        window.root = FileLocation{std::nullopt, "/p/repo"};
        window.followOneModifiedFile(writer);
        ASSERT_TRUE(window.protectionKnown());
    }

    ChangesWindow window;
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
};

TEST_F(ChangesViewsCommitBox, EscapeGivesTheKeyboardBackAndTabMovesOn) {
    QWidget shown;
    auto* column = new QVBoxLayout(&shown);
    auto* box = new ChangesCommitBox(window.model(), &shown);
    auto* next = new QLineEdit(&shown);
    column->addWidget(box);
    column->addWidget(next);
    shown.show();
    // A widget gets keyboard focus only in the active window, so without this the focus checks
    // below would fail.
    QApplication::setActiveWindow(&shown);
    CommitMessageField& field = box->field();
    field.setFocus();
    // The field reports the keyboard to the model in a later turn, so the model is asked until it
    // knows.
    ASSERT_TRUE(test::runUntil([&] { return window.model().messageHasKeyboard(); }));
    QTest::keyClicks(&field, "Fix it");
    EXPECT_EQ(window.model().message(), "Fix it");
    QTest::keyClick(&field, Qt::Key_Escape);
    // Escape asks once for the terminal to take the keyboard and leaves the typed message alone.
    EXPECT_EQ(window.terminalFocus, 1);
    EXPECT_EQ(field.toPlainText(), "Fix it");
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_FALSE(field.hasFocus());
    // Tab must leave the field and not type a tab character, which a plain text edit does by
    // default. Where it lands may differ, since some platforms let Tab pass over buttons.
    EXPECT_TRUE(box->commitButton()->hasFocus() || next->hasFocus());
    EXPECT_EQ(field.toPlainText(), "Fix it");
    ASSERT_TRUE(test::runUntil([&] { return !window.model().messageHasKeyboard(); }));
}

TEST_F(ChangesViewsCommitBox, TheButtonSaysWhatBlocksItAndTheCommitLocksTheField) {
    ChangesCommitBox box(window.model());
    box.show();
    EXPECT_FALSE(box.commitButton()->isEnabled());
    EXPECT_EQ(ChangesCommitBox::commitHelp(window.model().commitBlock()), "Write a commit message first");
    EXPECT_TRUE(box.commitButton()->toolTip().contains("Write a commit message first"));
    window.model().setMessage("First <b>line</b>");
    EXPECT_TRUE(box.commitButton()->isEnabled());
    // The shortcut's text is built here in the same native form, because it is written differently
    // from one platform to another.
    EXPECT_EQ(ChangesCommitBox::commitHelp(std::nullopt),
              "Commits the staged files (" +
                  QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText) + ")");
    EXPECT_EQ(box.field().toPlainText(), "First <b>line</b>");
    EXPECT_TRUE(box.field().canUndo() || !box.field().document()->isUndoAvailable());

    // The writer now holds back its answer until release(), which keeps the commit under way long
    // enough to look at the box.
    writer->holds = true;
    box.field().moveCursor(QTextCursor::End);
    QTest::keyClicks(&box.field(), "!");
    // The typed character makes an undo step. Without it, canUndo() being false during the commit
    // would prove nothing.
    EXPECT_TRUE(box.field().canUndo());
    box.commitButton()->click();
    ASSERT_TRUE(window.model().isCommitting());
    EXPECT_TRUE(box.showsProgress());
    EXPECT_FALSE(box.field().isEditable());
    EXPECT_FALSE(box.field().canUndo());
    // Neither typing nor undo may change the text while the commit runs, so what the user sees
    // stays the message that was sent.
    QTest::keyClicks(&box.field(), "more");
    QTest::keySequence(&box.field(), QKeySequence::Undo);
    EXPECT_EQ(box.field().toPlainText(), "First <b>line</b>!");
    box.stopButton()->click();
    // Stop is a request to the service and does not end the commit by itself. Here the commit goes
    // through all the same once the writer answers, and the note at the end says so.
    EXPECT_EQ(writer->calls.last().verb, "stopCommit");
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return !window.model().isCommitting(); }));
    EXPECT_FALSE(box.showsProgress());
    EXPECT_EQ(box.field().toPlainText(), "");
    // The undo history goes with the text, so undo in the empty field cannot bring the committed
    // message back.
    EXPECT_FALSE(box.field().document()->isUndoAvailable());
    EXPECT_EQ(box.shownNote(), "Committed abc1234");
}

TEST_F(ChangesViewsCommitBox, TheWorkingWarningNamesTheSessions) {
    ChangesCommitBox box(window.model());
    EXPECT_EQ(box.shownWarning(), std::nullopt);
    // The session's folder lies below the repository's root and not at it, so a session in a
    // subfolder counts as working here.
    window.sessions = {SessionSummary(SessionSummary::Fields{.key = test::sessionKey("claude:a"),
                                                             .displayName = "Refactor <i>",
                                                             .workingDirectory = QString("/p/repo/src")})};
    window.activities.insert(window.sessions[0].key(),
                             ReportedActivity{SessionState::running(), std::nullopt});
    // The sessions and activities were set directly on the fake window, which tells no one, so the
    // box is made to read them again.
    box.refresh();
    EXPECT_EQ(box.shownWarning(),
              "A session is working here. A file it stages while you commit can go into the commit.");
    EXPECT_EQ(box.warningHelp(), "Working here: Refactor <i>");
}

// With a Commit command on Ctrl+Return, as the window's menu has it: the key commits once and types nothing.
TEST(ChangesViewsCommitBoxGit, CtrlReturnCommitsOnceThroughTheCommandOverRealGit) {
    QTemporaryDir temporary;
    const QString repo = temporary.path() + "/repo";
    test::makeRepository(repo);
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    std::unique_ptr<GitService> git = test::localGit(temporary.path(), runner, watcher, gitClock);
    ChangesWindow window;
    // The window only borrows the service. The empty deleter keeps the shared pointer from freeing
    // what the unique pointer owns, and that pointer is declared first, so it is destroyed after
    // the window.
    window.service = std::shared_ptr<GitService>(git.get(), [](GitService*) {});
    test::writeFile(repo + "/a.txt", "changed\n");
    test::git(repo, {"add", "a.txt"});
    window.follow(repo);
    ASSERT_TRUE(window.protectionKnown());

    QWidget shown;
    auto* column = new QVBoxLayout(&shown);
    auto* box = new ChangesCommitBox(window.model(), &shown);
    column->addWidget(box);
    int commits = 0;
    auto* command = new QAction("Commit", &shown);
    command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    command->setShortcutContext(Qt::WindowShortcut);
    // Each firing is counted before the model is asked whether it can commit, so a second firing
    // shows up even if the model would refuse it.
    QObject::connect(command, &QAction::triggered, [&] {
        ++commits;
        if (window.model().canCommitFromKeyboard()) window.model().commit();
    });
    // A shortcut works only once its action belongs to a widget. Added to the window, it applies
    // while the field inside has the keyboard, which is where the key could be handled twice.
    shown.addAction(command);
    shown.show();
    QApplication::setActiveWindow(&shown);
    box->field().setFocus();
    ASSERT_TRUE(test::runUntil([&] { return window.model().messageHasKeyboard(); }));
    QTest::keyClicks(&box->field(), "Line one");
    QTest::keyClick(&box->field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(commits, 1);
    // Waiting for the note as well as the end of the commit keeps the test from passing this point
    // before a commit has begun.
    ASSERT_TRUE(test::runUntil([&] { return !window.model().isCommitting() && window.model().note(); }));
    // The message ends in its own newline and git log adds another. Nothing else is in it, so
    // Ctrl+Return left no line break in the message.
    EXPECT_EQ(QString::fromUtf8(test::git(repo, {"log", "-1", "--format=%B"})), "Line one\n\n");
    EXPECT_EQ(box->field().toPlainText(), "");
    EXPECT_FALSE(box->field().document()->isUndoAvailable());
}

} // namespace
} // namespace corvane
