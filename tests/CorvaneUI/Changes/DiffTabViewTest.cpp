/*
 * Checks the diff tab from two ends: the wording and enabling rules, called directly with made-up
 * outcomes, and whole pages shown over a real git repository. The page tests follow one path: make
 * a tab, wrap it in its content or view, start a reading, and run the event loop until a result is
 * there before looking at labels and buttons. The repository's counted writer can hold a write,
 * fail it, or answer the next diff itself, so a test reaches such states on demand. Each page test
 * closes its tabs while the services they use are still alive.
 */
#include "CorvaneUI/Changes/DiffTabView.h"

#include "../Files/FilesFixture.h"
#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Changes/DiffPageView.h"
#include "CorvaneUI/Changes/DiffTabContent.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "DiffRepository.h"

#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A removed line carries only an old number, an added line only a new one, and a context line
// both. Callers pass {} for the number that does not exist.
LineDiff::Line tabLine(LineDiff::Kind kind, QString text, std::optional<int> oldNumber,
                       std::optional<int> newNumber, bool missingNewline = false) {
    return LineDiff::Line{kind, std::move(text), oldNumber, newNumber, missingNewline};
}

// With neither hunks nor notes this is a diff that exists but is empty, a different outcome from
// noChanges(). The tests below use both and expect the tab to treat them alike.
GitDiffOutcome diffOf(QList<LineDiff::Hunk> hunks, QStringList notes = {}) {
    return GitDiffOutcome::diff(GitFileDiff{std::move(notes), std::move(hunks)});
}

// `removed` and `added` lines in one hunk.
GitDiffOutcome counted(int removed, int added) {
    LineDiff::Hunk hunk{1, removed, 1, added, {}};
    for (int i = 1; i <= removed; ++i)
        hunk.lines.append(tabLine(LineDiff::Kind::removed, "r", i, {}));
    for (int i = 1; i <= added; ++i)
        hunk.lines.append(tabLine(LineDiff::Kind::added, "a", {}, i));
    hunk.lines.append(tabLine(LineDiff::Kind::context, "c", removed + 1, added + 1));
    return diffOf({hunk});
}

class DiffTabWording : public ::testing::Test {
protected:
    // The expected strings contain grouped numbers such as "1,200", which depend on the default
    // locale. Fixing it here keeps the tests independent of the settings of the computer that runs
    // them.
    DiffTabWording() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    ~DiffTabWording() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(DiffTabWording, SummariesTitlesAndPlaces) {
    // The word "line" is written once, after the first count, and agrees with that count: one
    // removed gives "1 line", although three were added.
    EXPECT_EQ(DiffTabContent::summary(counted(1, 3)), "1 line removed · 3 added");
    EXPECT_EQ(DiffTabContent::summary(counted(0, 1200)), "1,200 lines added");
    EXPECT_EQ(DiffTabContent::summary(counted(2, 0)), "2 lines removed");
    EXPECT_EQ(DiffTabContent::summary(counted(0, 1)), "1 line added");
    // No count means no summary at all, rather than "0 lines". The same holds for notes alone, a
    // binary file and a diff not read yet.
    EXPECT_EQ(DiffTabContent::summary(counted(0, 0)), std::nullopt);
    EXPECT_EQ(DiffTabContent::summary(diffOf({}, {"new file mode 100644"})), std::nullopt);
    EXPECT_EQ(DiffTabContent::summary(GitDiffOutcome::binary()), std::nullopt);
    EXPECT_EQ(DiffTabContent::summary(std::nullopt), std::nullopt);

    // A hunk is given as old start, old count, new start, new count. The last line of a range is
    // start + count - 1, so 10 and 5 read as 10–14; a count of 1 names a single line, and a count
    // of 0 reads as "no lines".
    EXPECT_EQ(DiffTabContent::title({0, 0, 1, 1, {}}), "Before: no lines · After: line 1");
    EXPECT_EQ(DiffTabContent::title({10, 5, 10, 3, {}}), "Before: lines 10–14 · After: lines 10–12");
    // Titles group their thousands: 1200 + 11 - 1 is shown as 1,210. Spoken lines, tested below,
    // leave 1500 ungrouped.
    EXPECT_EQ(DiffTabContent::title({1200, 11, 1200, 1, {}}),
              "Before: lines 1,200–1,210 · After: line 1,200");

    // The path contains markup characters on purpose. The wording has to pass them on as they are,
    // neither escaped nor dropped.
    const GitDiffTarget target{FileLocation{std::nullopt, "/w"}, "src/<b>a</b>.txt", GitDiffSide::staged};
    EXPECT_EQ(DiffTabContent::place(target, std::nullopt), "src/<b>a</b>.txt");
    EXPECT_EQ(DiffTabContent::place(target, QStringLiteral("Studio")), "src/<b>a</b>.txt on Studio");
    // The full path comes first, with the computer's name before it when there is one, and the
    // side is explained on a second line. An untracked file is still introduced as "Unstaged".
    EXPECT_EQ(
        DiffTabContent::help(GitDiffSide::untracked, FileLocation{std::nullopt, "/w/n.txt"}, std::nullopt),
        "/w/n.txt\nUnstaged: a new file git does not track yet");
    EXPECT_EQ(
        DiffTabContent::help(GitDiffSide::staged, FileLocation{std::nullopt, "/w/a.txt"}, QString("Studio")),
        "Studio: /w/a.txt\nStaged: what the next commit takes, against the last commit");
}

TEST_F(DiffTabWording, SpokenLines) {
    using LineDiff::Kind;
    struct Case {
        LineDiff::Line line;
        QString spoken;
    };
    // A context line names both numbers only when they differ: 7 and 9 are both spoken, 1500 and
    // 1500 once. Empty text is spoken as "blank", so that the line is not silent after its number.
    // Long text is cut, here from 5000 characters to 2000.
    const QList<Case> cases{
        {tabLine(Kind::removed, "return x", 12, {}), "Removed, line 12: return x"},
        {tabLine(Kind::context, "", 7, 9), "Unchanged, line 7 before, 9 after: blank"},
        {tabLine(Kind::context, "same", 1500, 1500), "Unchanged, line 1500: same"},
        {tabLine(Kind::added, "", {}, 4, true), "Added, line 4: blank. No line break at the end of the file"},
        {tabLine(Kind::added, QString(5000, u'q'), {}, 2), "Added, line 2: " + QString(2000, u'q')},
    };
    for (const Case& each : cases)
        EXPECT_EQ(DiffTabContent::spoken(each.line), each.spoken);
}

TEST_F(DiffTabWording, WhenTheWriteButtonActs) {
    struct Case {
        const char* name;
        std::optional<GitDiffOutcome> outcome;
        bool conflicted;
        bool writing;
        bool enabled;
    };
    // The button does not depend on whether the page can show the change: binary and too large
    // files can be written, and so can notes without hunks. A conflict or a write under way
    // switches it off even for an outcome that would otherwise enable it, as the last two cases
    // show with the same counted(1, 1).
    const QList<Case> cases{
        {"no outcome yet", std::nullopt, false, false, false},
        {"a diff with hunks", counted(1, 1), false, false, true},
        {"notes alone", diffOf({}, {"old mode 100644"}), false, false, true},
        {"an empty diff", diffOf({}), false, false, false},
        {"binary", GitDiffOutcome::binary(), false, false, true},
        {"too large", GitDiffOutcome::tooLarge(), false, false, true},
        {"no changes", GitDiffOutcome::noChanges(), false, false, false},
        {"failed", GitDiffOutcome::failed("x"), false, false, false},
        {"unavailable", GitDiffOutcome::unavailable("x"), false, false, false},
        {"conflicted", counted(1, 1), true, false, false},
        {"writing", counted(1, 1), false, true, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(DiffTabContent::canWrite(each.outcome, each.conflicted, each.writing), each.enabled);
    }
}

// A diff tab over a real repository, shown in its content with the window's calls counted.
class DiffTabPage : public ::testing::Test {
protected:
    // The lookup gives out the same counted writer whichever machine it is asked for, so what a
    // test sets on repository.held applies to every tab made here.
    DiffTabPage() { fixture.services.setGitWriting(repository.lookup()); }

    // The missing machine in the location means this computer. No outcome is there yet when this
    // returns; a test starts the reading itself with readNow, which lets it look at the page
    // before and after.
    std::shared_ptr<DiffTab> tab(const QString& path, GitDiffSide side) {
        return std::make_shared<DiffTab>(
            GitDiffTarget{FileLocation{std::nullopt, repository.repo}, path, side}, fixture.services,
            fixture.clock, 500ms);
    }
    // The callbacks capture the fixture and add to its counters, so the content must not outlive
    // the test.
    std::unique_ptr<DiffTabContent> content(const std::shared_ptr<DiffTab>& diff) {
        auto made =
            std::make_unique<DiffTabContent>(diff, EditorPalette(TerminalTheme::corvaneLight()),
                                             DiffTabContent::Parts{.machineName = std::nullopt,
                                                                   .fontSize = 12,
                                                                   .openFile = [this] { ++opened; },
                                                                   .takeKeyboard = [this] { ++keyboard; }});
        made->resize(700, 500);
        made->show();
        return made;
    }
    // Waits for the first result only: the condition already holds when an outcome is there, so a
    // repeated reading needs another sign to wait for. A conflicted tab is let through without an
    // outcome. The ASSERT ends this helper, not the test that called it.
    void readNow(DiffTab& diff) {
        diff.read();
        ASSERT_TRUE(test::runUntil([&] { return diff.outcome().has_value() || diff.isConflicted(); }));
    }
    static void closeAll(std::initializer_list<std::shared_ptr<DiffTab>> tabs) {
        for (const auto& each : tabs)
            each->close();
    }

    test::FilesFixture fixture;
    test::DiffRepository repository;
    int opened = 0;
    int keyboard = 0;
};

TEST_F(DiffTabPage, AnUnstagedChangeShowsItsHunksAndStages) {
    // The committed file holds the single line "a", so this replaces one line with two and stages
    // nothing.
    test::writeFile(repository.repo + "/a.txt", "b\nc\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    auto page = content(diff);
    EXPECT_EQ(page->shown(), DiffTabContent::Shown::progress);
    EXPECT_FALSE(page->writeButton()->isEnabled());
    readNow(*diff);
    EXPECT_EQ(page->shown(), DiffTabContent::Shown::hunks);
    EXPECT_EQ(page->titleText(), "a.txt");
    EXPECT_EQ(page->sideShown(), "Unstaged: the file as it is, against what is staged");
    EXPECT_EQ(page->summaryShown(), "1 line removed · 2 added");
    EXPECT_EQ(page->writeButton()->text(), "Stage");
    EXPECT_TRUE(page->writeButton()->toolTip().contains("as git add would."));
    const QAbstractItemModel* rows = page->hunkList()->model();
    // One title row and three lines: "a" removed, "b" and "c" added. Row 0 is the title, so the
    // lines start at row 1.
    ASSERT_EQ(rows->rowCount(), 4);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "Before: line 1 · After: lines 1–2");
    EXPECT_EQ(rows->index(1, 0).data(Qt::AccessibleTextRole).toString(), "Removed, line 1: a");
    // The width of the number column has to be worked out from these hunks at font size 12, the
    // size the content was made with.
    EXPECT_EQ(page->hunkList()->content().numberWidth,
              DiffHunkList::numberWidth(diff->outcome()->fileDiff()->hunks, 12));

    // A write under way disables the button and shows the spinner; a second press starts nothing.
    *repository.held->holdWrites = true;
    page->writeButton()->click();
    EXPECT_TRUE(page->showsSpinner());
    EXPECT_FALSE(page->writeButton()->isEnabled());
    page->writeButton()->click();
    // Calling the tab directly goes round the disabled button, so the tab itself has to refuse a
    // second write while one is running. The count of 1 below proves that it does.
    diff->stage();
    *repository.held->holdWrites = false;
    ASSERT_TRUE(test::runUntil([&] { return !diff->writing(); }));
    EXPECT_EQ(repository.held->writes, 1);
    EXPECT_FALSE(page->showsSpinner());
    // Git itself is asked what is in the index, so the check does not rest on what the page says.
    EXPECT_TRUE(test::git(repository.repo, {"diff", "--cached", "--name-only"}).contains("a.txt"));

    // The staged side offers Unstage, whatever side was read last.
    auto staged = tab("a.txt", GitDiffSide::staged);
    auto stagedPage = content(staged);
    readNow(*staged);
    EXPECT_EQ(stagedPage->writeButton()->text(), "Unstage");
    // The summary is the same as before staging, because the index now holds "b" and "c" and is
    // compared with the committed "a".
    EXPECT_EQ(stagedPage->summaryShown(), "1 line removed · 2 added");
    closeAll({diff, staged});
}

TEST_F(DiffTabPage, ANewFileOnTheUnstagedSideIsUntracked) {
    test::writeFile(repository.repo + "/new.txt", "one\n");
    auto diff = tab("new.txt", GitDiffSide::unstaged);
    // The tab is made for the unstaged side, and only this listing tells it that git does not
    // track the file. The wording below must follow the listing and not the side that was asked
    // for.
    GitChange record;
    record.path = "new.txt";
    record.isUntracked = true;
    diff->setLastListed(std::optional(record));
    auto page = content(diff);
    readNow(*diff);
    EXPECT_EQ(page->sideShown(), "Unstaged: a new file git does not track yet");
    EXPECT_EQ(page->writeButton()->text(), "Stage");
    EXPECT_TRUE(page->writeButton()->isEnabled());
    closeAll({diff});
}

TEST_F(DiffTabPage, AConflictedFileAsksToBeOpened) {
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    // The conflict comes from the listing alone; in the repository a.txt is unchanged. "UU" is
    // git's status for a path that both sides modified.
    GitChange record;
    record.path = "a.txt";
    record.conflict = "UU";
    diff->setLastListed(std::optional(record));
    auto page = content(diff);
    readNow(*diff);
    EXPECT_EQ(page->messageTitle(), "This file has conflicts");
    EXPECT_EQ(page->messageDetail(), "Open it to resolve them.");
    EXPECT_TRUE(page->summaryShown().isEmpty());
    EXPECT_FALSE(page->writeButton()->isEnabled());
    ASSERT_FALSE(page->messageButton()->isHidden());
    page->messageButton()->click();
    EXPECT_EQ(opened, 1);
    closeAll({diff});
}

TEST_F(DiffTabPage, EachOutcomeHasItsContent) {
    struct Case {
        const char* name;
        GitDiffOutcome outcome;
        DiffTabContent::Shown shown;
        QString title;
        QString detail;
        bool openButton;
    };
    using Shown = DiffTabContent::Shown;
    // A failure has a fixed title with git's words as the detail, while "unavailable" uses its own
    // words as the title and has no detail. The button to open the file is offered for binary and
    // too large, where the file exists but its diff cannot be shown. For notes alone the message
    // texts must be empty.
    const QList<Case> cases{
        {"failed, words shown as typed", GitDiffOutcome::failed("fatal: <b>bad</b>"), Shown::message,
         "The diff couldn’t be read", "fatal: <b>bad</b>", false},
        {"unavailable", GitDiffOutcome::unavailable("Git is not available here, so the diff can’t be read."),
         Shown::message, "Git is not available here, so the diff can’t be read.", "", false},
        {"no changes", GitDiffOutcome::noChanges(), Shown::message, "No changes",
         "Every change to this file is staged or committed.", false},
        {"an empty diff", diffOf({}), Shown::message, "No changes",
         "Every change to this file is staged or committed.", false},
        {"binary", GitDiffOutcome::binary(), Shown::message, "Binary file",
         "Git doesn’t show what changed inside a binary file.", true},
        {"too large", GitDiffOutcome::tooLarge(), Shown::message, "Too large to show here",
         "The diff is longer than the editor shows.", true},
        {"notes alone", diffOf({}, {"old mode 100644", "new mode 100755"}), Shown::hunks, "", "", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto diff = tab("a.txt", GitDiffSide::unstaged);
        // The answer has to be in place before the reading starts. Each case also gets a new tab,
        // since readNow would return at once on a tab that already has an outcome.
        repository.held->answerNextDiff = each.outcome;
        auto page = content(diff);
        readNow(*diff);
        EXPECT_EQ(page->shown(), each.shown);
        EXPECT_EQ(page->messageTitle(), each.title);
        EXPECT_EQ(page->messageDetail(), each.detail);
        EXPECT_EQ(!page->messageButton()->isHidden(), each.openButton);
        if (each.shown == Shown::hunks) {
            // Both notes share one row; there are no hunks to add others.
            EXPECT_EQ(page->hunkList()->model()->rowCount(), 1);
            EXPECT_TRUE(page->summaryShown().isEmpty());
            EXPECT_TRUE(page->writeButton()->isEnabled());
        }
        diff->close();
    }
}

TEST_F(DiffTabPage, BannersTellOfAFailedWriteAndAStaleReading) {
    test::writeFile(repository.repo + "/a.txt", "b\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    auto page = content(diff);
    readNow(*diff);
    EXPECT_TRUE(page->failureShown().isEmpty());
    EXPECT_TRUE(page->staleShown().isEmpty());
    repository.held->failWrites = true;
    repository.held->failure = QStringLiteral("error: <b>index.lock</b> exists");
    page->writeButton()->click();
    ASSERT_TRUE(test::runUntil([&] { return diff->writeFailure().has_value(); }));
    // The text must appear with its tags as typed, which shows that the banner does not treat
    // git's words as markup.
    EXPECT_EQ(page->failureShown(), "error: <b>index.lock</b> exists");

    // A reading that cannot be made now keeps the diff shown, as last read.
    repository.held->answerNextDiff =
        GitDiffOutcome::unavailable("Git is not available here, so the diff can’t be read.");
    // This calls read() directly because readNow would not wait: the first outcome still stands.
    // The reason for staleness is what shows that the second reading has ended.
    diff->read();
    ASSERT_TRUE(test::runUntil([&] { return diff->staleBecause().has_value(); }));
    EXPECT_EQ(page->staleShown(), "As last read. Git is not available here, so the diff can’t be read.");
    EXPECT_EQ(page->shown(), DiffTabContent::Shown::hunks);
    closeAll({diff});
}

TEST_F(DiffTabPage, AClickAnywhereAsksForTheKeyboardAndButtonsStillAct) {
    test::writeFile(repository.repo + "/a.txt", "b\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    auto page = content(diff);
    readNow(*diff);
    // Finds the title label by its type and its text among all the widgets of the page.
    ElidedText* title = nullptr;
    for (QWidget* child : page->findChildren<QWidget*>())
        if (auto* elided = dynamic_cast<ElidedText*>(child); elided && elided->text() == "a.txt")
            title = elided;
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton);
    // The checks on this counter are lower bounds, since one click may ask for the keyboard more
    // than once.
    EXPECT_GE(keyboard, 1);
    const int before = keyboard;
    // The button handles this click for itself, and the page has to notice it all the same: the
    // file is opened and the keyboard is asked for.
    QTest::mouseClick(page->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_GT(keyboard, before);
    // A scrolling view receives its mouse events on the viewport, so the click is sent there and
    // not to the list.
    QTest::mouseClick(page->hunkList()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_GT(keyboard, before + 1);
    closeAll({diff});
}

TEST_F(DiffTabPage, TheViewServesTheWindowsFocusRequestAndEscape) {
    test::writeFile(repository.repo + "/a.txt", "b\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    int escapes = 0;
    auto view = std::make_unique<DiffTabView>(
        diff, *fixture.files, TerminalTheme::corvaneDark(),
        DiffTabView::Parts{.machineName = QStringLiteral("Studio"), .onEscape = [&] { ++escapes; }});
    view->resize(600, 400);
    view->show();
    readNow(*diff);
    EXPECT_EQ(view->content()->titleText(), "a.txt on Studio");
    // The window's request is a flag that the view answers by taking the focus and clearing it.
    // The wait ends once the flag is cleared.
    fixture.files->bindableWantsEditorFocus().setValue(true);
    ASSERT_TRUE(test::runUntil([&] { return !fixture.files->wantsEditorFocus(); }));
    // Asks which widget the window would give the focus to, which holds even when the window is
    // not the active one.
    EXPECT_EQ(view->window()->focusWidget(), view->page());
    QTest::keyClick(view->page(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);

    // A hidden page leaves the request alone, and serves it once shown.
    view->hide();
    fixture.files->bindableWantsEditorFocus().setValue(true);
    // Gives a hidden page time to answer wrongly; without this wait the check below would pass
    // whatever the page did.
    test::letWorkRun();
    EXPECT_TRUE(fixture.files->wantsEditorFocus());
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return !fixture.files->wantsEditorFocus(); }));

    // A change of text size has to reach a list that is already open, not only lists made later.
    fixture.services.setTextSize(15);
    EXPECT_EQ(view->content()->hunkList()->content().fontSize, 15);

    // A page destroyed with a request queued leaves the request served and touches nothing freed.
    fixture.files->bindableWantsEditorFocus().setValue(true);
    // The event loop does not run between the request and this line, so whatever the request
    // posted is still waiting when the view goes.
    view.reset();
    EXPECT_TRUE(test::runUntil([&] { return !fixture.files->wantsEditorFocus(); }));
    diff->close();
}

} // namespace
} // namespace corvane
