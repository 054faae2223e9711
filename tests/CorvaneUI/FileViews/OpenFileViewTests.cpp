/*
 * Drives the open-file card the way a person would: keys go into its field, a finder lists files
 * from an in-memory file system, and the view reports what it shows or hands a chosen path to its
 * host. Card wires these parts together, and its host callbacks write to plain members that the
 * tests read back. Listing and matching finish later on the event loop, so a test puts files,
 * loads, sets a query and waits before it looks at the results. Tests without a card check the
 * fixed texts and how a result row splits a path and marks its matched characters.
 */
#include "CorvaneUI/FileViews/FileResultRow.h"
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include "support/Coroutines.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A card over the in-memory computer "studio", in a window of its own.
struct Card {
    // The host callbacks capture this, so a Card has to stay where it was built. They are filled
    // in before the host is handed to the view.
    Card() {
        files = std::make_shared<test::FakeProjectFileSystem>();
        host.isVisible = [this] { return visible; };
        host.hide = [this] {
            visible = false;
            ++hides;
        };
        host.openResult = [this](const QString& path) { opened.append(path); };
        view = new OpenFileView(finder, host, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
    }

    // Names are padded to two digits, file00.txt, file01.txt and so on. A second call starts at 00
    // again, so put(40) after put(3) leaves 40 files, not 43.
    void put(int count) {
        for (int i = 0; i < count; ++i)
            files->put(QStringLiteral("/p/src/file%1.txt").arg(i, 2, 10, QChar(u'0')), "x");
    }
    // Starts the listing and returns at once; the finder still reports isLoading() until the event
    // loop has run.
    void load() {
        finder.load(FileLocation{files->machine(), QStringLiteral("/p")}, files, false, {}, {},
                    QStringLiteral("studio"));
    }
    // A failed ASSERT here leaves this helper only, and the calling test goes on.
    void loaded() {
        load();
        ASSERT_TRUE(test::runUntil([&] { return !finder.isLoading(); }, 5s));
        // The condition is never true, so this wait runs to its 30 ms limit and lets work queued
        // behind the end of loading be delivered.
        test::runUntil([] { return false; }, 30ms);
    }
    // Keys go to the field, never to the list, because the field keeps the keyboard while the
    // selection moves.
    void key(int key) { QTest::keyClick(&view->field(), Qt::Key(key)); }

    std::shared_ptr<test::FakeProjectFileSystem> files;
    OpenFileModel finder;
    OpenFileView::Host host;
    bool visible = true;
    int hides = 0;
    QStringList opened;
    // Declared after finder, host and the members the callbacks use, so it is destroyed before
    // them, and its child view goes with it while they still exist.
    QWidget window;
    OpenFileView* view;
};

TEST(OpenFileView, PromptsAndTextsWithoutResults) {
    EXPECT_EQ(OpenFileView::prompt(std::nullopt), QStringLiteral("Open a file by name"));
    EXPECT_EQ(OpenFileView::prompt(QStringLiteral("studio")), QStringLiteral("Open a file on studio\u2026"));
    struct Case {
        bool loading;
        QString query;
        std::optional<QString> machine;
        QString text;
    };
    // Loading wins over the query: "abc" still gives the listing text. Three spaces count as a
    // query and give "Nothing matches.", while an empty one gives "No files."
    const QList<Case> cases = {
        {true, QStringLiteral("abc"), QStringLiteral("studio"),
         QStringLiteral("Listing files on studio\u2026")},
        {true, QString(), std::nullopt, QStringLiteral("Listing files\u2026")},
        {false, QStringLiteral("   "), std::nullopt, QStringLiteral("Nothing matches.")},
        {false, QString(), std::nullopt, QStringLiteral("No files.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenFileView::emptyText(c.loading, c.query, c.machine), c.text) << c.query.toStdString();
}

TEST(OpenFileView, TheCardFollowsTheListingAndItsNotice) {
    Card card;
    card.view->setMachineName(QStringLiteral("studio"));
    EXPECT_EQ(card.view->field().placeholderText(), QStringLiteral("Open a file on studio\u2026"));
    card.put(2);
    card.load();
    // Matches neither file00.txt nor file01.txt. It is set while the listing still runs, so the
    // card must show the listing text first and "Nothing matches." only afterwards.
    card.finder.setQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(card.finder.isLoading());
    EXPECT_EQ(card.view->shownText(), QStringLiteral("Listing files on studio\u2026"));
    EXPECT_TRUE(card.view->isSpinning());
    ASSERT_TRUE(test::runUntil([&] { return !card.finder.isLoading(); }, 5s));
    EXPECT_EQ(card.view->shownText(), QStringLiteral("Nothing matches."));
    EXPECT_FALSE(card.view->isSpinning());
    // The field mirrors a query set on the finder, so without this the typed keys would extend
    // "zzz" to "zzzfile01".
    card.view->field().setText(QString());
    QTest::keyClicks(&card.view->field(), QStringLiteral("file01"));
    ASSERT_TRUE(test::runUntil([&] { return !card.finder.results().isEmpty(); }, 5s));
    EXPECT_EQ(card.finder.query(), QStringLiteral("file01"));
    // With results to show there is no text at all, not an empty one.
    EXPECT_FALSE(card.view->shownText());

    // A notice only while the listing is incomplete.
    card.files->scriptProjectListing(
        ProjectFileLister::Listing{{QStringLiteral("b.txt")}, false, QStringLiteral("Too many files.")});
    // The scripted listing is seen only when the finder lists again, so each script is followed by
    // a new load.
    card.loaded();
    EXPECT_EQ(card.view->shownNotice(), QStringLiteral("Too many files."));
    card.files->scriptProjectListing(
        ProjectFileLister::Listing{{QStringLiteral("a.txt")}, true, std::nullopt});
    card.loaded();
    EXPECT_FALSE(card.view->shownNotice());
}

TEST(OpenFileView, KeysMoveTheSelectionOpenAndHide) {
    Card card;
    card.put(3);
    card.loaded();
    card.finder.setQuery(QStringLiteral("file"));
    ASSERT_TRUE(test::runUntil([&] { return card.finder.results().size() == 3; }, 5s));
    // The selection starts at 0 and Up leaves it there; wrapping round would give 2.
    card.key(Qt::Key_Up);
    EXPECT_EQ(card.finder.selection(), 0);
    // Four steps over three rows go 1, 2, 2, 2. Wrapping would end on 1, so the check for 2 proves
    // that the selection stops at the last row.
    for (int i = 0; i < 4; ++i)
        card.key(Qt::Key_Down);
    EXPECT_EQ(card.finder.selection(), 2);
    EXPECT_EQ(card.view->field().text(), QStringLiteral("file")); // consumed, not typed
    card.key(Qt::Key_Return);
    ASSERT_EQ(card.opened.size(), 1);
    EXPECT_EQ(card.opened[0], *card.finder.selectedPath());
    // The window is not shown in this test, so the list gets a width by hand for the centre of the
    // row to be a point that can be clicked.
    card.view->list().setFixedWidth(400);
    // One click on a row opens it, without Return.
    QTest::mouseClick(card.view->list().viewport(), Qt::LeftButton, {},
                      card.view->list().visualRect(card.view->list().model()->index(0, 0)).center());
    EXPECT_EQ(card.opened.size(), 2);

    // No result: Return opens nothing.
    card.finder.setQuery(QStringLiteral("nothing-like-it"));
    ASSERT_TRUE(test::runUntil([&] { return card.finder.results().isEmpty(); }, 5s));
    card.key(Qt::Key_Return);
    EXPECT_EQ(card.opened.size(), 2);
    // Escape reaches the host as a single hide call; the view does not hide the window by itself
    // here.
    card.key(Qt::Key_Escape);
    EXPECT_EQ(card.hides, 1);
    EXPECT_FALSE(card.finder.isLoading());
}

TEST(OpenFileView, TheListGrowsToItsLimitAndCentresTheSelection) {
    Card card;
    card.put(3);
    card.loaded();
    card.finder.setQuery(QStringLiteral("file"));
    ASSERT_TRUE(test::runUntil([&] { return card.finder.results().size() == 3; }, 5s));
    // Three rows, each one pixel taller than FileResultRow::height, plus 12 once for the whole
    // list.
    EXPECT_EQ(card.view->list().height(), 3 * (FileResultRow::height + 1) + 12);
    card.put(40);
    // The query "file" is still set, so the new listing is matched against it without typing
    // again.
    card.loaded();
    ASSERT_TRUE(test::runUntil([&] { return card.finder.results().size() == 40; }, 5s));
    EXPECT_EQ(card.view->list().height(), OpenFileView::maximumListHeight);
    card.window.show();
    // Twenty steps from row 0 select row 20, with 20 rows above it and 19 below, so it can be
    // scrolled to the middle.
    for (int i = 0; i < 20; ++i)
        card.key(Qt::Key_Down);
    QListView& list = card.view->list();
    const QRect selected = list.visualRect(list.model()->index(20, 0));
    // Scrolling need not hit the exact middle; up to one row height of difference is accepted.
    EXPECT_NEAR(selected.center().y(), list.viewport()->height() / 2, FileResultRow::height);
}

TEST(OpenFileView, TheFieldTakesTheKeyboardBackWhenAskedAgain) {
    Card card;
    // A rival for the keyboard in the same window, so that losing and regaining focus can be seen.
    auto* other = new QLineEdit(&card.window);
    card.window.layout()->addWidget(other);
    card.window.show();
    card.window.activateWindow();
    // A widget reports focus only in an active window, so the checks below mean nothing before
    // this succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card.window));
    // The field takes the keyboard when the card is shown, before takeKeyboard() is called here.
    ASSERT_TRUE(test::runUntil([&] { return card.view->field().hasFocus(); }, 2s));
    other->setFocus();
    card.view->takeKeyboard();
    EXPECT_TRUE(test::runUntil([&] { return card.view->field().hasFocus(); }, 2s));
    // Hidden: the attempts stop.
    other->setFocus();
    // Only the host's answer changes and the window stays on screen, so the view has to go by
    // isVisible() and not by its own visibility.
    card.visible = false;
    QTimer::singleShot(0, [&] { other->setFocus(); });
    // Waits the full 100 ms, which gives an attempt that is still running time to take the focus
    // away from the other field.
    test::runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(other->hasFocus());
}

TEST(FileResultRow, NamesFoldersAndBoldCharacters) {
    QFont bold;
    bold.setBold(true);
    // The matched characters 0, 4 and 5 of "src/main.cpp" are s, m and a.
    const FileResultRow row{{QStringLiteral("src/main.cpp"), 1, {0, 4, 5}}, false, false};
    EXPECT_EQ(row.name(), QStringLiteral("main.cpp"));
    EXPECT_EQ(row.folder(), QStringLiteral("src"));
    // The name begins at character 4 of the path, so 4 and 5 become 0 and 1, and as neighbours
    // they join into one range of length 2.
    const auto name = row.highlighted(row.name(), 4, bold);
    ASSERT_EQ(name.size(), 1);
    EXPECT_EQ(std::pair(name[0].start, name[0].length), std::pair(0, 2));
    // The folder begins at 0. Characters 4 and 5 lie past the end of "src" and are left out.
    const auto folder = row.highlighted(row.folder(), 0, bold);
    ASSERT_EQ(folder.size(), 1);
    EXPECT_EQ(std::pair(folder[0].start, folder[0].length), std::pair(0, 1));

    const FileResultRow bare{{QStringLiteral("README.md"), 1, {}}, false, false};
    EXPECT_TRUE(bare.folder().isEmpty());
    EXPECT_EQ(bare.name(), QStringLiteral("README.md"));
    // A character of two code units counts once.
    const FileResultRow accented{{QStringLiteral("cafe\u0301/x"), 1, {3, 5}}, false, false};
    // The path has seven code units, but e and its combining accent count as one character: c, a,
    // f, é, / and x make 6.
    EXPECT_EQ(FileResultRow::characters(accented.result.path), 6);
    const auto accent = accented.highlighted(accented.folder(), 0, bold);
    ASSERT_EQ(accent.size(), 1);
    // Character 3 is the accented e, which takes two code units, so the range is (3, 2). Matches
    // are counted in characters and ranges in code units.
    EXPECT_EQ(std::pair(accent[0].start, accent[0].length), std::pair(3, 2));
    EXPECT_EQ(accented.highlighted(accented.name(), 5, bold).size(), 1);
}

} // namespace
} // namespace corvane
