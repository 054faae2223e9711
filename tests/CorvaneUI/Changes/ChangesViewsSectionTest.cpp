// The split under the file tree and the git section around the list: heights, the divider, the header and
// what the content shows in each state.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesCommitBox.h"
#include "CorvaneUI/Changes/ChangesList.h"
#include "CorvaneUI/Changes/ChangesSection.h"
#include "CorvaneUI/Changes/ChangesSplit.h"
#include "CorvaneUI/FileViews/SplitHandle.h"

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>

namespace corvane {
namespace {

using test::ChangesWindow;

// Builds `count` distinct modified files, f0.txt upward. `complete` goes into the list untouched:
// with false, the header may state the count only as a lower bound.
GitChangeList changedFiles(qsizetype count, bool complete) {
    GitChangeList list{{}, complete};
    for (qsizetype i = 0; i < count; ++i)
        list.changes.append(
            test::change(QStringLiteral("f%1.txt").arg(i), std::nullopt, GitChange::Mark::modified));
    return list;
}

// Takes the position in global coordinates and maps it to the widget anew for each event, because
// the grip moves with the divider while it is dragged. sendEvent delivers directly and returns
// after handling, so a test can check the result on its next line.
void sendToGrip(QWidget* widget, QEvent::Type type, QPointF global,
                Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class ChangesViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale is process-wide and decides the thousands separator in "1,234", so it
        // is pinned here and put back to C in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        window.folder = "/p/repo";
        window.service = writer;
        // Equal to the worktree that the tests show, so the header has no other folder to name
        // until a test changes the root.
        window.root = FileLocation{std::nullopt, "/p/repo"};
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The observation must be in place before gitChanged, which is what makes the model take it
    // up. std::nullopt stands for a status that carries no list, which differs from a complete
    // list with no entries.
    void showList(std::optional<GitChangeList> list, ChangeState changes = ChangeState::dirty({})) {
        window.observation = GitObservation::repository(test::statusWith(std::move(list), changes));
        window.model().gitChanged();
    }

    ChangesWindow window;
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
};

TEST_F(ChangesViews, TheSplitGivesTheSectionItsHeight) {
    showList(changedFiles(2, true));
    ChangesModel& model = window.model();
    auto* tree = new QWidget;
    auto* section = new QWidget;
    ChangesSplit split(model, tree, section);
    split.show();
    // Unfolded, the section wants height × fraction, at least 140, but the upper part of 80 comes
    // first. At 1000 and 0.1 the wanted 100 rises to 140. At 200 and 0.3 the wanted 60 would rise
    // to 140 too, but 200 − 80 leaves 120. At 60 nothing is left, so the section gets 0. Folded,
    // it is 28 at any of these heights, whatever the fraction.
    const struct {
        int height;
        double fraction;
        bool folded;
        int section;
    } cases[] = {
        {1000, 0.3, false, 300}, {1000, 0.1, false, 140}, {1000, 0.9, false, 900}, {200, 0.3, false, 120},
        {200, 0.9, false, 120},  {60, 0.5, false, 0},     {1000, 0.3, true, 28},   {60, 0.9, true, 28},
    };
    for (const auto& c : cases) {
        model.setFolded(c.folded);
        model.setFraction(c.fraction);
        split.resize(300, c.height);
        split.refresh();
        SCOPED_TRACE(testing::Message() << c.height << " " << c.fraction << " " << c.folded);
        EXPECT_EQ(section->height(), c.section);
        // The divider takes one pixel from the tree: at height 200 with a section of 120 the tree
        // is 79 high, so the 80 kept above the section includes that pixel.
        EXPECT_EQ(tree->height(), std::max(0, c.height - c.section - 1));
        // Folding swaps the draggable handle for the plain separator. The cast gives both branches
        // of the conditional a common pointer type.
        EXPECT_EQ(split.divider(), c.folded ? static_cast<QWidget*>(&split.separator()) : &split.handle());
        EXPECT_EQ(split.divider()->geometry().top(), tree->height());
    }
    // Past the model's range, the rule alone: the tree keeps 80.
    EXPECT_EQ(ChangesSplit::sectionHeight(false, 0.05, 1000), 140);
    // A fraction of 0.95 asks for 950, which would leave 50 above; the cap 1000 − 80 = 920 wins.
    // The call above hits the lower bound instead, 50 becoming 140.
    EXPECT_EQ(ChangesSplit::sectionHeight(false, 0.95, 1000), 920);
}

TEST_F(ChangesViews, TheDividerDragsTheFractionAndTheFoldedLineDoesNot) {
    showList(changedFiles(2, true));
    ChangesModel& model = window.model();
    auto* tree = new QWidget;
    auto* section = new QWidget;
    ChangesSplit split(model, tree, section);
    split.resize(300, 1000);
    model.setFraction(0.3);
    split.show();
    // The drag below is worked out from this height, so a different start would make its expected
    // numbers meaningless.
    ASSERT_EQ(section->height(), 300);

    QWidget* grip = split.handle().grip();
    ASSERT_TRUE(grip->isVisible());
    const QPointF start = grip->mapToGlobal(QPointF(50, 5));
    sendToGrip(grip, QEvent::MouseButtonPress, start);
    // Moves count from the press, not from the move before. The last position is 50 above the
    // start, so the section grows from 300 to 350 and the fraction becomes 350 / 1000 = 0.35.
    // Adding up both moves would give 370.
    sendToGrip(grip, QEvent::MouseMove, start + QPointF(0, -20));
    sendToGrip(grip, QEvent::MouseMove, start + QPointF(0, -50));
    // The buttons of a release event are those still held afterwards, hence none. It repeats the
    // last move's position, so releasing must not shift the divider again.
    sendToGrip(grip, QEvent::MouseButtonRelease, start + QPointF(0, -50), Qt::NoButton);
    EXPECT_DOUBLE_EQ(model.fraction(), 0.35);
    EXPECT_EQ(section->height(), 350);
    // The grip has moved up 50 by now, so this old global point lies below it. The event still
    // arrives because it is sent straight to the widget, and the reset does not depend on the
    // position.
    sendToGrip(grip, QEvent::MouseButtonDblClick, start);
    EXPECT_DOUBLE_EQ(model.fraction(), ChangesModel::defaultFraction);

    model.setFolded(true);
    // Folding is set on the model alone, and the visible split follows without a refresh call from
    // the test.
    EXPECT_FALSE(grip->isVisible());
    EXPECT_FALSE(split.handle().isVisible());
    EXPECT_TRUE(split.separator().isVisible());
    EXPECT_EQ(split.separator().height(), 1);
    // The ordinary arrow shows that the folded line can't be dragged.
    EXPECT_EQ(split.separator().cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(section->height(), 28);

    // A folder that is not a worktree: the tree alone.
    window.observation = GitObservation::notARepository();
    model.gitChanged();
    EXPECT_FALSE(model.isPresent());
    EXPECT_EQ(tree->height(), 1000);
    // With no section there is nothing to divide, so callers of divider() must expect null.
    EXPECT_EQ(split.divider(), nullptr);
    EXPECT_FALSE(section->isVisible());
    // The position is measured from the top and the fraction from the bottom: (1000 − 650) / 1000
    // = 0.35.
    EXPECT_EQ(ChangesSplit::fractionAt(650, 1000), 0.35);
    // A height of 0 must not divide by zero. It counts as 1 in the divisor, giving (0 − 0.5) / 1 =
    // −0.5, and the result is not brought into range here.
    EXPECT_EQ(ChangesSplit::fractionAt(0.5, 0), -0.5);
}

TEST_F(ChangesViews, TheHeaderCountsAndFolds) {
    ChangesSection section(window.model(), {.clock = &window.clock});
    ChangesHeader& header = section.header();
    // Nothing has been observed yet, so there is no count, which is not the same as a count of
    // zero.
    EXPECT_EQ(header.countText(), std::nullopt);
    EXPECT_EQ(header.accessibleName(), "Git");
    showList(changedFiles(1234, false));
    // The list was marked incomplete, so 1,234 is a lower bound and both the visible and the
    // accessible text must say so.
    EXPECT_EQ(header.countText(), "at least 1,234");
    EXPECT_EQ(header.accessibleName(), "Git, at least 1,234 changes");
    EXPECT_EQ(header.accessibleDescription(), "Open");
    EXPECT_EQ(header.foldHelp(), "Fold the Git section to this line");
    EXPECT_EQ(header.worktreeHelp(), std::nullopt);

    // The click goes through the model: its folded flag changes, and the section's content and the
    // header's texts follow it. A second click reverses this.
    header.click();
    EXPECT_TRUE(window.model().isFolded());
    EXPECT_FALSE(section.showsContent());
    EXPECT_EQ(header.foldHelp(), "Show the Git section");
    EXPECT_EQ(header.accessibleDescription(), "Folded");
    header.click();
    EXPECT_TRUE(section.showsContent());

    // A worktree other than the panel's folder is named, its path in the help.
    window.root = FileLocation{std::nullopt, "/p"};
    // The root belongs to the window and not to the git observation, so a different notification
    // announces it. The worktree is still /p/repo, which now differs from the root /p.
    window.model().windowChanged();
    EXPECT_EQ(header.worktreeHelp(), "The worktree the session in front is in: /p/repo");
}

TEST_F(ChangesViews, TheContentFollowsTheState) {
    ChangesSection section(window.model(), {.clock = &window.clock});
    section.resize(300, 500);
    section.show();

    // Listed, with and without changes.
    showList(changedFiles(3, true));
    EXPECT_TRUE(section.showsCommitBox());
    EXPECT_TRUE(section.showsList());
    EXPECT_EQ(section.listOpacity(), 1);
    EXPECT_EQ(section.shownSentence(), std::nullopt);
    // A complete, empty list with a clean state: the sentence takes the list's place instead of
    // leaving an empty list on show.
    showList(GitChangeList{{}, true}, ChangeState::clean());
    EXPECT_FALSE(section.showsList());
    EXPECT_EQ(section.shownSentence(), "No changes");

    // Not checked over the earlier list: the list stays, at half strength, under Check Now.
    showList(changedFiles(3, true), ChangeState::notChecked(GitNotCheckedReason::tooSlow()));
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(section.shownNotChecked());
    EXPECT_FALSE(section.shownNotChecked()->isEmpty());
    EXPECT_EQ(section.shownSentence(), std::nullopt);
    EXPECT_TRUE(section.showsCommitBox());
    EXPECT_TRUE(section.showsList());
    EXPECT_EQ(section.listOpacity(), 0.5);
    section.checkNowButton()->click();
    // One click asks the window for exactly one new check.
    EXPECT_EQ(window.nudges, 1);
    // Without an earlier list, empty space under the line.
    showList(std::nullopt, ChangeState::notChecked(GitNotCheckedReason::tooSlow()));
    EXPECT_TRUE(section.shownNotChecked());
    EXPECT_FALSE(section.showsList());
    EXPECT_EQ(section.shownSentence(), std::nullopt);

    // Unavailable: the sentence and its detail, and nothing else.
    window.observation = GitObservation::unavailable("the mount <b>hung</b>");
    window.model().gitChanged();
    EXPECT_EQ(section.shownSentence(), "Git unavailable");
    // The tags come back as they went in: the detail is text from outside and must not be treated
    // as markup.
    EXPECT_EQ(section.shownSentenceDetail(), "the mount <b>hung</b>");
    EXPECT_FALSE(section.showsCommitBox());
    EXPECT_FALSE(section.showsList());
    EXPECT_EQ(section.shownNotChecked(), std::nullopt);

    // Checking with no worktree known: only "Checking…".
    showList(changedFiles(1, true));
    // A list was shown just before, so this also proves that the old list and its commit box don't
    // linger once the observation is gone.
    window.observation.reset();
    window.model().gitChanged();
    // Both assertions pin the case meant here. With a worktree known, the same sentence would come
    // with a commit box, as the next step shows.
    ASSERT_EQ(window.model().state().kind, ChangesModel::State::Kind::checking);
    ASSERT_FALSE(window.model().worktree());
    EXPECT_EQ(section.shownSentence(), "Checking\u2026");
    EXPECT_FALSE(section.showsCommitBox());
    EXPECT_FALSE(section.showsList());
    // With a worktree, the commit box above it.
    showList(std::nullopt, ChangeState::checking());
    EXPECT_EQ(section.shownSentence(), "Checking\u2026");
    EXPECT_TRUE(section.showsCommitBox());

    // Not a repository: nothing.
    window.observation = GitObservation::notARepository();
    window.model().gitChanged();
    EXPECT_EQ(section.shownSentence(), std::nullopt);
    EXPECT_FALSE(section.showsCommitBox());
    EXPECT_FALSE(section.showsList());
}

TEST_F(ChangesViews, TheAwayLineAgesOnItsOwn) {
    ChangesSection section(window.model(), {.clock = &window.clock});
    section.show();
    GitStatus status = test::statusWith(changedFiles(2, true), ChangeState::dirty({}));
    // The kept reading stands in once there is no live observation, which is why the observation
    // is cleared before the model is told. Its list is shown dimmed, with its age and the reason
    // above.
    window.kept = GitKeptReading{
        .status = status, .lastReadAt = window.clock.now(), .reason = "studio isn’t connected"};
    window.observation.reset();
    window.model().gitChanged();
    EXPECT_EQ(section.shownAwayLine(), "Last read just now \u00B7 studio isn’t connected");
    EXPECT_TRUE(section.showsList());
    EXPECT_EQ(section.listOpacity(), 0.5);
    // Advancing the clock is all that happens here; no one calls the section. Minutes are rounded
    // down: 90 seconds read as 1 min, and 30 more make 120, so 2 min.
    window.clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(section.shownAwayLine(), "Last read 1 min ago \u00B7 studio isn’t connected");
    window.clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(section.shownAwayLine(), "Last read 2 min ago \u00B7 studio isn’t connected");

    // Back: the line goes and the list is whole again.
    window.kept.reset();
    showList(changedFiles(2, true));
    EXPECT_EQ(section.shownAwayLine(), std::nullopt);
    EXPECT_EQ(section.listOpacity(), 1);
}

// The line says how long ago the last reading was whenever it is drawn: as its words change, not at a tick of
// its own, and after the wall clock moved on alone (a sleep of this computer).
TEST_F(ChangesViews, TheAwayLineSaysTheAgeWheneverItIsDrawn) {
    ChangesSection section(window.model(), {.clock = &window.clock});
    section.show();
    GitStatus status = test::statusWith(changedFiles(2, true), ChangeState::dirty({}));
    // Starting 50 seconds old puts the first change of words 10 seconds away. A fixed one-minute
    // tick counted from the first display would come 50 seconds late.
    window.kept = GitKeptReading{.status = status,
                                 .lastReadAt = window.clock.now().addingSeconds(-50),
                                 .reason = "studio isn’t connected"};
    window.observation.reset();
    window.model().gitChanged();
    EXPECT_EQ(section.shownAwayLine(), "Last read just now \u00B7 studio isn’t connected");
    window.clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(section.shownAwayLine(), "Last read 1 min ago \u00B7 studio isn’t connected");
    // The age is now 60 + 59 = 119 seconds, still 1 min. The next second makes it 120 and the
    // words change.
    window.clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(section.shownAwayLine(), "Last read 1 min ago \u00B7 studio isn’t connected");
    window.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(section.shownAwayLine(), "Last read 2 min ago \u00B7 studio isn’t connected");

    // setNow moves the time of day without the elapsed time that advance stands for, so no redraw
    // falls due. grab() paints the widget, and painting must work out the age afresh: 7200 + 120
    // seconds read as 2 h.
    window.clock.setNow(window.clock.now().addingSeconds(2 * 3600));
    section.grab();
    EXPECT_EQ(section.shownAwayLine(), "Last read 2 h ago \u00B7 studio isn’t connected");
}

// The computer back without a new reading: the section leaves its away state when the window's computers
// change, and by the line's own next redraw when nothing told it; its line never shows without words.
TEST_F(ChangesViews, TheAwayStateEndsWhenTheComputerIsBack) {
    ChangesSection section(window.model(), {.clock = &window.clock});
    section.show();
    window.machine = MachineID::fromIdentity(QStringLiteral("linux:studio:uid:501"));
    window.badgeName = QStringLiteral("studio");
    window.badgeTooltip = QStringLiteral("studio \u00B7 connecting");
    window.machineState = MachineState::connecting();
    // The list is live and no kept reading exists, yet the state is away because the computer is
    // still connecting. The line then takes the words of the badge's tooltip.
    showList(changedFiles(2, true));
    EXPECT_EQ(section.shownAwayLine(), "studio \u00B7 connecting");
    EXPECT_EQ(section.listOpacity(), 0.5);

    // Nothing tells the section: its next redraw finds the computer back.
    window.machineState = MachineState::connected();
    // One awayTick is the longest the line may stay after the computer is back when no
    // notification comes.
    window.clock.advance(ChangesSection::awayTick);
    EXPECT_EQ(section.shownAwayLine(), std::nullopt);
    EXPECT_EQ(section.listOpacity(), 1);

    // Away again, and back with the window's word: at once.
    window.machineState = MachineState::unreachable(window.clock.now(), QStringLiteral("no route"));
    window.badgeTooltip = QStringLiteral("studio \u00B7 unreachable");
    // The clock is not advanced from here on, so both the line's return and its end must come from
    // machinesChanged itself.
    window.model().machinesChanged();
    EXPECT_EQ(section.shownAwayLine(), "studio \u00B7 unreachable");
    window.machineState = MachineState::connected();
    window.model().machinesChanged();
    EXPECT_EQ(section.shownAwayLine(), std::nullopt);
    EXPECT_EQ(section.listOpacity(), 1);
}

} // namespace
} // namespace corvane
