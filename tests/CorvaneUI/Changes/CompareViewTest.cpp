/*
 * Drives the sheet that compares an editor buffer's unsaved text with a changed file, from its
 * wording to its teardown. The static wording functions are tested directly with literal ranges
 * and lines. The sheet tests first bring a real buffer into conflict, put a shown view over it,
 * then run the event loop until the comparison has answered. Later edits, reloads and disk checks
 * go through that same buffer, and the view is expected to follow them. The view reports dismissal
 * through a callback, which the fixture counts.
 */
#include "CorvaneUI/Changes/CompareView.h"

#include "../Editors/BufferFixture.h"
#include "CorvaneUI/Changes/DiffHunkList.h"

#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A removed line carries just an old number and an added line just a new one. A context line has
// both, and they differ once earlier lines were added or removed.
LineDiff::Line compareLine(LineDiff::Kind kind, QString text, std::optional<int> oldNumber,
                           std::optional<int> newNumber, bool missingNewline = false) {
    return LineDiff::Line{kind, std::move(text), oldNumber, newNumber, missingNewline};
}

// The expected strings use English digit grouping, such as 1,200, so the default locale is pinned
// before a test body runs. That default is process-wide; the destructor sets the system locale so
// that English does not carry over into other tests.
class CompareWording : public ::testing::Test {
protected:
    CompareWording() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~CompareWording() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(CompareWording, TitlesTooLargeAndSpokenLinesNameThePlace) {
    // A range ends at start plus count minus one: 12 + 7 - 1 = 18 and 12 + 9 - 1 = 20. A count of
    // 1 gives the singular without a range, and a count of 0 gives "no lines".
    EXPECT_EQ(CompareView::title({12, 7, 12, 9, {}}, "on disk"), "Yours: lines 12–18 · On disk: lines 12–20");
    EXPECT_EQ(CompareView::title({3, 1, 3, 2, {}}, "on Studio"), "Yours: line 3 · On Studio: lines 3–4");
    EXPECT_EQ(CompareView::title({0, 0, 1200, 11, {}}, "on its computer"),
              "Yours: no lines · On its computer: lines 1,200–1,210");
    // The first value is where the texts start to differ; the other two are the line counts of
    // yours and of the other side. A count of 1 reads "1 line".
    EXPECT_EQ(CompareView::tooLargeMessage({12, 4200, 3900}, "on disk"),
              "The versions differ from line 12 on: 4,200 lines of yours and 3,900 on disk, too many to "
              "compare here.");
    EXPECT_EQ(
        CompareView::tooLargeMessage({1, 1, 7000}, "on Studio"),
        "The versions differ from line 1 on: 1 line of yours and 7,000 on Studio, too many to compare here.");

    using LineDiff::Kind;
    struct Case {
        LineDiff::Line line;
        QString spoken;
    };
    // Spoken line numbers are not grouped: 1500 here, but 1,200 in a title. Empty text is read as
    // "blank". A context line names both numbers when they differ (3 and 5) and one when they
    // agree (2 and 2).
    const QList<Case> cases{
        {compareLine(Kind::removed, "mine", 4, {}), "Only in your version, line 4: mine"},
        {compareLine(Kind::added, "", {}, 1500), "Only on Studio, line 1500: blank"},
        {compareLine(Kind::context, "same", 2, 2), "In both, line 2: same"},
        {compareLine(Kind::context, "moved", 3, 5, true),
         "In both, line 3 of yours, 5 on Studio: moved. No line break at the end of the file"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(CompareView::spoken(each.line, "on Studio"), each.spoken);
}

// A buffer of a real file with unsaved edits and a change on disk, and the sheet over it.
class CompareSheet : public CompareWording {
protected:
    // The order makes the conflict: the buffer loads one text, gets unsaved typing at its start,
    // and the file then changes under it before checkDisk looks. With "a\nb\n" loaded and "x"
    // typed, the buffer holds "xa\nb\n".
    std::shared_ptr<EditorBuffer> conflicted(const QString& name, const QByteArray& loaded,
                                             const QString& typed, const QByteArray& disk) {
        files.write(name, loaded);
        std::shared_ptr<EditorBuffer> buffer = files.open(name);
        test::typeInto(*buffer, 0, typed);
        files.write(name, disk);
        test::runTask(buffer->checkDisk());
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so does
        // not compile in a function that returns one.
        EXPECT_TRUE(buffer->conflict() && buffer->conflict()->kind == EditorBuffer::Conflict::Kind::changed);
        return buffer;
    }
    // Without a machine name the wording says "on disk"; with "Studio" it says "on Studio". The
    // dismiss callback holds the fixture's this, so the returned view must not be used after the
    // fixture is gone.
    std::unique_ptr<CompareView> sheet(std::shared_ptr<EditorBuffer> buffer,
                                       std::optional<QString> machine = std::nullopt) {
        auto made =
            std::make_unique<CompareView>(std::move(buffer), std::move(machine), [this] { ++dismissed; });
        made->show();
        return made;
    }
    // Waits for progress to end, whichever state follows, and passes on the outcome of the wait.
    // Callers assert it, since the checks after it rely on an answer.
    static bool answered(const CompareView& view) {
        return test::runUntil([&] { return view.shown() != CompareView::Shown::progress; });
    }
    static QStringList buttons(const CompareView& view) {
        QStringList shown;
        // isHidden reads the button's own hidden state, so the result does not depend on whether
        // its parents are on screen yet.
        for (QPushButton* each : {view.reloadButton(), view.keepButton(), view.closeButton()})
            if (!each->isHidden()) shown.append(each->text());
        return shown;
    }

    test::BufferFixture files;
    int dismissed = 0;
};

TEST_F(CompareSheet, ShowsTheHunksThenKeepsMine) {
    auto buffer = conflicted("a.txt", "a\nb\n", "x", "a\nb\nc\n");
    auto view = sheet(buffer);
    // Checked before the test turns the event loop, while the answer is still outstanding.
    EXPECT_EQ(view->shown(), CompareView::Shown::progress);
    EXPECT_EQ(view->headerTitle(), "“a.txt”: your version and the one on disk");
    EXPECT_EQ(view->legendRemoved(), "Only in your version");
    EXPECT_EQ(view->legendAdded(), "Only on disk");
    ASSERT_TRUE(answered(*view));
    EXPECT_EQ(view->shown(), CompareView::Shown::hunks);
    // Yours is "xa", "b" and the disk has "a", "b", "c". The shared "b" leaves one removed line
    // and two added ones. The header's ranges also take in the context line, hence 1–2 and 1–3.
    EXPECT_EQ(view->summaryShown(), "1 line only in yours · 2 only on disk");
    EXPECT_EQ(view->hunkList()->model()->index(0, 0).data().toString(),
              "Yours: lines 1–2 · On disk: lines 1–3");
    EXPECT_EQ(view->hunkList()->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              "Only in your version, line 1: xa");
    EXPECT_EQ(buttons(*view), (QStringList{"Reload", "Keep Mine", "Close"}));
    EXPECT_TRUE(view->reloadButton()->toolTip().contains(
        "Replace your edits with the version on disk. Ctrl+Z brings them back."));
    EXPECT_TRUE(view->keepButton()->toolTip().contains(
        "Keep editing your version. Saving will ask before replacing the file on disk."));

    view->keepButton()->click();
    EXPECT_EQ(dismissed, 1);
    // The choice is kept in the buffer, not in the sheet, which is how a second sheet over the
    // same buffer can know of it.
    EXPECT_TRUE(buffer->conflictKept());
    // Kept: Keep Mine is gone, Reload stays.
    auto again = sheet(buffer);
    EXPECT_EQ(buttons(*again), (QStringList{"Reload", "Close"}));
    // Escape ends in the same dismiss callback as the buttons, which brings the shared counter to
    // 2.
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(CompareSheet, AnEditComparesAgainWhileTheOldHunksStay) {
    auto buffer = conflicted("a.txt", "a\nb\n", "x", "a\nb\nc\n");
    auto view = sheet(buffer);
    ASSERT_TRUE(answered(*view));
    // Held to tell the old answer from the new one. The sheet stays in the hunks state while it
    // compares again, so answered() would return at once and prove nothing.
    const auto first = view->result();
    const qint64 started = view->comparisonsStarted();
    test::typeInto(*buffer, buffer->length(), "c\n");
    // The new comparison is counted as soon as the edit returns, with no turn of the event loop
    // between.
    EXPECT_EQ(view->comparisonsStarted(), started + 1);
    EXPECT_EQ(view->shown(), CompareView::Shown::hunks);
    EXPECT_EQ(view->result(), first);
    ASSERT_TRUE(test::runUntil([&] { return view->result() != first; }));
    // Yours is now "xa", "b", "c", so the first line alone differs on both sides.
    EXPECT_EQ(view->summaryShown(), "1 line only in yours · 1 only on disk");

    // Made equal to the disk's text: the same text, no summary.
    test::eraseFrom(*buffer, 0, 1);
    ASSERT_TRUE(test::runUntil([&] { return view->shown() == CompareView::Shown::identical; }));
    EXPECT_EQ(view->messageShown(), "Your version and the one on disk are the same text.");
    EXPECT_TRUE(view->summaryShown().isEmpty());
}

TEST_F(CompareSheet, AnOvertakenComparisonIsDropped) {
    QByteArray loaded;
    QByteArray disk;
    for (int i = 0; i < 2000; ++i) {
        loaded += "old " + QByteArray::number(i) + '\n';
        disk += "new " + QByteArray::number(i) + '\n';
    }
    auto buffer = conflicted("a.txt", loaded, "x", disk);
    // The first comparison has 4,000 differing lines; the edit that overtakes it makes the texts equal.
    auto view = sheet(buffer);
    test::eraseFrom(*buffer, 0, buffer->length());
    test::typeInto(*buffer, 0, QString::fromUtf8(disk));
    ASSERT_TRUE(test::runUntil([&] { return view->result().has_value(); }));
    // Having a result is not enough to prove the point. Once the pool is idle and the event loop
    // has turned, a late answer from the first comparison has had its chance to replace the newer
    // one.
    QThreadPool::globalInstance()->waitForDone();
    test::spinLoop();
    EXPECT_TRUE(view->result() && std::holds_alternative<LineDiff::Identical>(*view->result()));
    EXPECT_EQ(view->shown(), CompareView::Shown::identical);
}

TEST_F(CompareSheet, ReloadClosesAtOnceAndUndoBringsTheEditsBack) {
    auto buffer = conflicted("a.txt", "a\nb\n", "x", "a\nb\nc\n");
    auto view = sheet(buffer);
    view->reloadButton()->click();
    // The dismissal is expected within the click itself, while the reloaded text is still to be
    // waited for.
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(test::runUntil([&] { return buffer->text() == "a\nb\nc\n"; }));
    // With the conflict gone the sheet has nothing to compare and only closes.
    EXPECT_EQ(view->shown(), CompareView::Shown::noLongerDiffers);
    EXPECT_EQ(view->messageShown(), "The file on disk no longer differs from what the editor was loaded "
                                    "from, so there is nothing to compare.");
    EXPECT_EQ(buttons(*view), (QStringList{"Close"}));
    buffer->undoManager()->undo();
    // One undo step covers the whole reload and returns to the typed text, not to the text first
    // loaded.
    EXPECT_EQ(buffer->text(), "xa\nb\n");
}

TEST_F(CompareSheet, ADeletedFileHasNothingToCompare) {
    auto buffer = conflicted("a.txt", "a\n", "x", "b\n");
    auto view = sheet(buffer, QStringLiteral("Studio"));
    QFile::remove(files.path("a.txt"));
    // The first answer is not awaited, so the conflict may turn to deleted while the comparison is
    // still running. The sheet must end in noLongerDiffers either way.
    test::runTask(buffer->checkDisk());
    ASSERT_EQ(buffer->conflict(), EditorBuffer::Conflict::deleted());
    EXPECT_EQ(view->shown(), CompareView::Shown::noLongerDiffers);
    EXPECT_EQ(
        view->messageShown(),
        "The file on Studio no longer differs from what the editor was loaded from, so there is nothing to "
        "compare.");
    EXPECT_EQ(buttons(*view), (QStringList{"Close"}));
    view->closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(CompareSheet, AnotherComputersTextsNameIt) {
    auto buffer = conflicted("notes.md", "a\n", "x", "a\nb\n");
    auto view = sheet(buffer, QStringLiteral("Studio"));
    EXPECT_EQ(view->headerTitle(), "“notes.md”: your version and the one on Studio");
    EXPECT_EQ(view->legendAdded(), "Only on Studio");
    ASSERT_TRUE(answered(*view));
    EXPECT_EQ(view->hunkList()->model()->index(0, 0).data().toString(),
              "Yours: line 1 · On Studio: lines 1–2");
    // Yours is the single line "xa" against "a" and "b", so no line is shared.
    EXPECT_EQ(view->summaryShown(), "1 line only in yours · 2 only on Studio");
}

TEST_F(CompareSheet, TooManyDifferingLinesAreCountedNotCompared) {
    QByteArray loaded;
    QByteArray disk;
    for (int i = 0; i < 3000; ++i) {
        loaded += "old " + QByteArray::number(i) + '\n';
        disk += "new " + QByteArray::number(i) + '\n';
    }
    auto buffer = conflicted("big.txt", loaded, "x", disk + "tail\n");
    auto view = sheet(buffer);
    ASSERT_TRUE(answered(*view));
    EXPECT_EQ(view->shown(), CompareView::Shown::tooLarge);
    EXPECT_EQ(view->messageShown(),
              "The versions differ from line 1 on: 3,000 lines of yours and 3,001 on disk, "
              "too many to compare here.");
}

TEST_F(CompareSheet, ASheetClosedWhileItComparesTouchesNothing) {
    QByteArray big;
    for (int i = 0; i < 2000; ++i)
        big += "line " + QByteArray::number(i) + '\n';
    auto buffer = conflicted("a.txt", big, "x", big + "more\n");
    {
        QWidget window;
        // The window is the view's parent and deletes it at the end of the block, while the buffer
        // lives on outside. That leaves a running comparison with a live buffer but no view.
        auto* view = new CompareView(
            buffer, std::nullopt, [] {}, &window);
        view->show();
        // Guards the premise: the view has to go away before its answer is in, or the test would
        // not cover a late one.
        EXPECT_EQ(view->shown(), CompareView::Shown::progress);
    }
    // The comparison's answer arrives after the window and its sheet are gone.
    test::spinLoop();
    test::spinLoop();
    // There is no value left to check; the test passes if the event loop ran without a crash.
    SUCCEED();
}

} // namespace
} // namespace corvane
