// The diff views as the X server shows them: the tints of removed and added lines over a diff tab's
// background, its spinners while it reads and writes, the compare sheet's legend squares, and the sheet's
// size and text size inside the editor pane.
#include "../../CorvaneUI/Files/FilesFixture.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Changes/ChangesFixture.h"
#include "CorvaneUI/Changes/CompareView.h"
#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Changes/DiffTabContent.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/FileViews/EditorPalette.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/FileViews/EditorPane.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/screen/Screenshots.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Answers every diff with the one given; writes nothing.
class AnsweringGit : public GitWriting {
public:
    // The one answer is kept for the life of the fake, so a tab may ask for its diff any number of
    // times.
    explicit AnsweringGit(GitDiffOutcome answer)
        : m_answer(std::move(answer)) {}
    // The writes finish at once and report success without touching a file.
    QCoro::Task<GitWriteOutcome> stage(QStringList, QString) override { co_return GitWriteOutcome::done(); }
    QCoro::Task<GitWriteOutcome> unstage(QStringList, QString) override { co_return GitWriteOutcome::done(); }
    QCoro::Task<GitWriteOutcome> discard(QStringList, QString) override { co_return GitWriteOutcome::done(); }
    QCoro::Task<GitCommitOutcome> commit(QString, QList<GitChange>, std::optional<GitListedHead>,
                                         QString) override {
        co_return GitCommitOutcome::failed(QString());
    }
    QCoro::Task<> stopCommit(QString) override { co_return; }
    // A copy: co_return of a member would move it out of the fake.
    QCoro::Task<GitDiffOutcome> diff(QString, GitDiffSide, QString) override {
        GitDiffOutcome answer = m_answer;
        co_return answer;
    }

private:
    GitDiffOutcome m_answer;
};

// The same, once the test lets it: each stage and diff waits for `gate` to move on.
class HeldGit final : public AnsweringGit {
public:
    using AnsweringGit::AnsweringGit;
    QCoro::Task<GitWriteOutcome> stage(QStringList, QString) override {
        // Counted from this call: one advance of the gate by a second lets through what is already
        // waiting, and a later call waits again.
        auto waiting = gate.sleep(1s);
        co_await std::move(waiting);
        co_return GitWriteOutcome::done();
    }
    // The path and the folder are taken by value, so they live in the coroutine's own frame while
    // it is suspended.
    QCoro::Task<GitDiffOutcome> diff(QString path, GitDiffSide side, QString folder) override {
        auto waiting = gate.sleep(1s);
        co_await std::move(waiting);
        // Named with its class so that the base's answer is used. A plain diff() would be this
        // override again, waiting without end.
        auto answering = AnsweringGit::diff(std::move(path), side, std::move(folder));
        GitDiffOutcome answer = co_await std::move(answering);
        co_return answer;
    }

    // Apart from the clock given to the tab, so a test can let git go on without also setting off
    // what the tab has timed.
    VirtualClock gate;
};

// Plain mixing per channel for an opacity from 0 to 1; the result is opaque. A channel of 255
// under one of 0 at 0.14 gives 255 × 0.86 = 219.3, so 219.
QColor blended(const QColor& under, const QColor& over, double opacity) {
    return QColor(qRound(under.red() * (1 - opacity) + over.red() * opacity),
                  qRound(under.green() * (1 - opacity) + over.green() * opacity),
                  qRound(under.blue() * (1 - opacity) + over.blue() * opacity));
}

// A point of a row of the list, right of its text, in the window's pixels.
QPoint besideText(const DiffHunkList& list, int row, const QWidget& window) {
    // In the viewport's coordinates, and it moves as the list scrolls or is laid out anew, so it
    // is asked for at the time of the grab.
    const QRect box = list.visualRect(list.model()->index(row, 0));
    // Four pixels in from the row's right edge, at half its height. The row's text must be short
    // enough to end before that, or a glyph could be read in place of the tint.
    const QPoint at = list.viewport()->mapTo(&window, QPoint(box.right() - 4, box.center().y()));
    // From logical to device pixels, as the grab has them: at a ratio of 2, (515, 40) becomes
    // (1030, 80).
    return at * window.devicePixelRatioF();
}

TEST(DiffViewsScreen, ADiffTabsRowsAreTintedOverItsBackground) {
    for (const TerminalTheme* theme : {&TerminalTheme::corvaneDark(), &TerminalTheme::corvaneLight()}) {
        SCOPED_TRACE(theme->name().toStdString());
        // The counts agree with the three lines below: the context and the removed line make two
        // on the old side, the context and the added line two on the new.
        LineDiff::Hunk hunk{1, 2, 1, 2, {}};
        hunk.lines = {LineDiff::Line{LineDiff::Kind::context, "same", 1, 1, false},
                      LineDiff::Line{LineDiff::Kind::removed, "old", 2, {}, false},
                      LineDiff::Line{LineDiff::Kind::added, "new", {}, 2, false}};
        auto git = std::make_shared<AnsweringGit>(GitDiffOutcome::diff(GitFileDiff{{}, {hunk}}));
        FileServices services(FileSystems(), nullptr);
        // Gives the same fake for whatever machine is asked for. The lambda holds its own share of
        // it.
        services.setGitWriting(
            [git](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> { co_return git; });
        VirtualClock clock;
        // Stays empty: a.txt is never written, since the diff comes from the fake and not from the
        // disk.
        QTemporaryDir folder;
        // The clock is not advanced in this test, so nothing that waits on it for the 500 ms comes
        // due.
        auto diff = std::make_shared<DiffTab>(
            GitDiffTarget{FileLocation{std::nullopt, folder.path()}, "a.txt", GitDiffSide::unstaged},
            services, clock, 500ms);
        const EditorPalette palette(*theme);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page =
            new DiffTabContent(diff, palette, {.machineName = std::nullopt, .fontSize = 12}, &window);
        layout->addWidget(page);
        window.resize(520, 300);
        window.show();
        diff->read();
        ASSERT_TRUE(test::runUntil([&] { return page->shown() == DiffTabContent::Shown::hunks; }));
        // Dereferenced only now that the page shows its hunks.
        const DiffHunkList& list = *page->hunkList();
        const QImage grab = test::grabWindow(&window);
        ASSERT_FALSE(grab.isNull());
        // The tints are worked out from the theme's background and from red and green as the
        // page's own palette resolves them, so the expected colours differ between the two themes.
        const QColor background = toQColor(palette.background);
        const QColor removed = blended(background, NamedColor::red().resolved(page->palette()), 0.14);
        const QColor added = blended(background, NamedColor::green().resolved(page->palette()), 0.16);
        // The hunk's three lines are rows 1 to 3 of the list; row 0 comes before them and is not
        // one of them.
        const QColor atContext = test::colorAt(grab, besideText(list, 1, window));
        const QColor atRemoved = test::colorAt(grab, besideText(list, 2, window));
        const QColor atAdded = test::colorAt(grab, besideText(list, 3, window));
        const bool right = test::sameColor(atContext, background) && test::sameColor(atRemoved, removed) &&
                           test::sameColor(atAdded, added);
        // One check for all three colours, so a failure names them together. The message is built
        // only on failure, so the picture is kept only then.
        EXPECT_TRUE(right) << "context " << atContext.name().toStdString() << " removed "
                           << atRemoved.name().toStdString() << " (" << removed.name().toStdString()
                           << ") added " << atAdded.name().toStdString() << " (" << added.name().toStdString()
                           << ") " << test::keepImages("DiffTabTints", {{"tab", grab}}).toStdString();
        // Closed while the services and the clock, declared before it, are still there.
        diff->close();
    }
}

TEST(DiffViewsScreen, WhileItReadsAndWritesADiffTabTurnsASmallSpinner) {
    LineDiff::Hunk hunk{1, 1, 1, 1, {}};
    hunk.lines = {LineDiff::Line{LineDiff::Kind::removed, "old", 1, {}, false},
                  LineDiff::Line{LineDiff::Kind::added, "new", {}, 1, false}};
    // This git holds its answers, so the tab stays in its reading and its writing state for as
    // long as the pictures need.
    auto git = std::make_shared<HeldGit>(GitDiffOutcome::diff(GitFileDiff{{}, {hunk}}));
    FileServices services(FileSystems(), nullptr);
    services.setGitWriting(
        [git](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> { co_return git; });
    VirtualClock clock;
    QTemporaryDir folder;
    auto diff = std::make_shared<DiffTab>(
        GitDiffTarget{FileLocation{std::nullopt, folder.path()}, "a.txt", GitDiffSide::unstaged}, services,
        clock, 500ms);
    const EditorPalette palette(TerminalTheme::corvaneLight());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DiffTabContent(diff, palette, {.machineName = std::nullopt, .fontSize = 12}, &window);
    layout->addWidget(page);
    window.resize(520, 300);
    window.show();
    diff->read();
    // Read: the page's spinner, and nothing else turning.
    ASSERT_EQ(page->shown(), DiffTabContent::Shown::progress);
    const auto twoGrabs = [&](const char* name) {
        // Pauses with the event loop running: a short one before the first picture, a longer one
        // for the spinner to turn. The gate moves only when advanced, so the held call stays held
        // through both.
        test::runUntil([] { return false; }, 100ms);
        const QImage before = test::grabWindow(&window);
        test::runUntil([] { return false; }, 400ms);
        const QImage after = test::grabWindow(&window);
        const QList<QRect> boxes = test::spinnerBoxes(&window);
        const QString kept = test::keepImages(name, {{"before", before}, {"after", after}});
        // Exactly one, so a spinner left over from the other state would fail here even if the
        // right one turns.
        EXPECT_EQ(boxes.size(), 1) << name;
        EXPECT_TRUE(test::spinnersLook(before, after, boxes)) << kept.toStdString();
    };
    twoGrabs("DiffTabReading");
    // Just the second that the diff sleeps for, so the answer arrives and the hunks replace the
    // progress.
    git->gate.advance(1s);
    ASSERT_TRUE(test::runUntil([&] { return page->shown() == DiffTabContent::Shown::hunks; }));
    // Staged: the header's spinner beside the disabled button.
    page->writeButton()->click();
    // Checked right after the click, with no wait: click() runs its handlers before it returns,
    // and the stage is still held by the gate.
    ASSERT_TRUE(page->showsSpinner());
    twoGrabs("DiffTabWriting");
    git->gate.advance(1s);
    // Waits for the writing only. A diff read after it would be held by the gate again, with
    // nothing here to let it go.
    ASSERT_TRUE(test::runUntil([&] { return !diff->writing(); }));
    diff->close();
}

TEST(DiffViewsScreen, TheCompareSheetsLegendSquaresCarryTheTints) {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    test::writeFile(path, "a\n");
    // Opened with just what the file holds, so at this point the buffer and the disk agree.
    auto buffer = std::make_shared<EditorBuffer>(EditorBuffer::Opening{
        .location = {std::nullopt, path},
        .resolvedPath = path,
        .key = {std::nullopt, path},
        .fontSize = 12,
        .data = "a\n",
        .decoded = TextFile::decode("a\n"),
        .writable = true,
    });
    {
        // A new cursor stands at the start, so the buffer begins "mine a". The disk then gets a
        // second line, and checkDisk() meets a file and a buffer that have both changed since the
        // opening.
        QTextCursor cursor(buffer->textStorage());
        cursor.insertText("mine ");
        test::writeFile(path, "a\nb <b>x</b>\n");
        test::runTask(buffer->checkDisk());
    }
    QWidget window;
    window.resize(800, 600);
    window.show();
    CompareView sheet(
        buffer, std::nullopt, [] {}, &window);
    sheet.show();
    // Over hunks, whose markup-looking text stays text.
    ASSERT_TRUE(test::runUntil([&] { return sheet.shown() == CompareView::Shown::hunks; }));
    const QImage grab = test::grabWindow(&sheet);
    ASSERT_FALSE(grab.isNull());
    // The legend lies on the sheet's window colour, not on an editor theme's background, so its
    // tints are mixed over that.
    const QColor under = sheet.palette().color(QPalette::Window);
    bool right = true;
    // Gathers what was seen and expected for both squares, so that a failure in one shows the
    // other as well.
    std::string found;
    for (const auto& [name, colour, opacity] :
         {std::tuple{"legendRemoved", NamedColor::red().resolved(sheet.palette()), 0.14},
          std::tuple{"legendAdded", NamedColor::green().resolved(sheet.palette()), 0.16}}) {
        // Found by object name. The assertion stops the test before a missing square is
        // dereferenced.
        auto* square = sheet.findChild<QWidget*>(name);
        ASSERT_TRUE(square) << name;
        // Inside the square, inside its rounded corner and clear of the marker at its centre.
        const QPoint at = square->mapTo(&sheet, QPoint(2, 2)) * sheet.devicePixelRatioF();
        const QColor seen = test::colorAt(grab, at);
        const QColor expected = blended(under, colour, opacity);
        right = right && test::sameColor(seen, expected);
        found +=
            std::string(name) + " " + seen.name().toStdString() + " (" + expected.name().toStdString() + ") ";
    }
    EXPECT_TRUE(right)
        << found << (false ? QString() : test::keepImages("CompareLegend", {{"sheet", grab}})).toStdString();
}

// Held in the editor pane's own sheet, in a large window, as the program holds it.
TEST(DiffViewsScreen, TheCompareSheetOpensAtItsSizeAndItsLinesFollowTheTextSize) {
    test::FilesFixture fixture;
    fixture.put("a.txt", "one\n");
    fixture.followHere();
    const auto tab = fixture.openHere("a.txt");
    const std::shared_ptr<EditorBuffer> buffer = tab.buffer();
    // The temporary cursor writes at the start, giving "mine one" against the disk's "theirs", so
    // the sheet has differences to show.
    QTextCursor(buffer->textStorage()).insertText("mine ");
    fixture.put("a.txt", "theirs\n");
    test::runTask(buffer->checkDisk());
    EditorPane::Window parts;
    // The pane calls this when it needs the sheet's contents. The services passed along are what
    // the text size below is followed through; the lambda refers to the fixture, which is declared
    // before the window and so outlives the pane.
    parts.compareView = [&](const std::shared_ptr<EditorBuffer>& shown, const std::optional<QString>& machine,
                            std::function<void()> dismiss, QWidget* sheet) -> QWidget* {
        return CompareView::inSheet(shown, machine, std::move(dismiss), sheet, &fixture.services);
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new EditorPane(*fixture.files, std::move(parts), fixture.clock, &window);
    layout->addWidget(pane);
    // Well above the size expected of the sheet, so the window doesn't limit it.
    window.resize(1600, 1000);
    window.show();
    fixture.files->compare(buffer);
    // Brings the pane up to date with the comparison just asked for, so its sheet can be fetched
    // on the next line without waiting.
    pane->updateNow();
    QDialog* sheet = pane->compareSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::runUntil([&] { return sheet->isVisible(); }));
    auto* view = sheet->findChild<CompareView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::runUntil([&] { return view->shown() == CompareView::Shown::hunks; }));
    test::settleLoop();
    const QImage grab = test::grabWindow(sheet);
    ASSERT_FALSE(grab.isNull());
    const QString kept = test::keepImages("CompareSheetSize", {{"sheet", grab}});
    const qreal ratio = sheet->devicePixelRatioF();
    // Back from device to logical pixels: a grab 1520 wide at a ratio of 2 is 760. The 40 either
    // way allows for some difference in the sheet's size.
    EXPECT_NEAR(grab.width() / ratio, 760, 40) << kept.toStdString();
    EXPECT_NEAR(grab.height() / ratio, 520, 40) << kept.toStdString();

    // A line of the list grows with the person's text size, as the diff tab's do.
    DiffHunkList& list = *view->hunkList();
    EXPECT_EQ(list.content().fontSize, fixture.services.textSize());
    // Measures row 1 afresh at each call, so the same lambda gives the height before and after the
    // change.
    const auto lineHeight = [&] { return list.visualRect(list.model()->index(1, 0)).height(); };
    const int before = lineHeight();
    fixture.services.setTextSize(fixture.services.textSize() + 8);
    EXPECT_EQ(list.content().fontSize, fixture.services.textSize());
    // The size is passed on at once, as the line above checks, but the rows may be laid out later,
    // so the growth is waited for.
    ASSERT_TRUE(test::runUntil([&] { return lineHeight() > before; }))
        << before << " " << lineHeight() << " " << kept.toStdString();
    sheet->reject();
}

} // namespace
} // namespace corvane
