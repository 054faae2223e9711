// The file panel and the Open File finder drawn in real windows.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FilePanel.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "support/Coroutines.h"
#include "support/files/FakeProjectFileSystem.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

// The rows are awaited in the item model first, then the window is grabbed once, and all pixel
// checks read that one image at places computed from the outline's row rectangles.
TEST(FileTreeScreens, ThePanelWithAnExpandedTreeADotANoticeAndACopy) {
    VirtualClock clock;
    auto fake = std::make_shared<FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/src/main.cpp"), "a");
    fake->put(QStringLiteral("/r/src/util.cpp"), "a");
    fake->put(QStringLiteral("/r/locked/x.txt"), "a");
    fake->put(QStringLiteral("/r/notes.txt"), "a");
    // Listing this folder fails, so expanding it gives a single notice row in place of `x.txt`.
    fake->failListing(QStringLiteral("/r/locked"),
                      ProjectFileError::denied(QStringLiteral("Permission denied")));
    auto tree = std::make_shared<FileTreeModel>(FileLocation{fake->machine(), QStringLiteral("/r")}, false,
                                                fake, clock);
    tree->expand({QStringLiteral("src"), QStringLiteral("locked")});

    FilePanel::Host host;
    // Only `main.cpp` is named as unsaved, which leaves the row of `util.cpp` as the plain one to
    // compare with. The function captures `fake` by reference, so `fake` has to outlive the panel.
    host.files.unsavedKeys = [&] {
        return QSet<FileKey>{FileKey{fake->machine(), QStringLiteral("/r/src/main.cpp")}};
    };
    FilePanel::Inputs in;
    in.rootLocation = FileLocation{fake->machine(), QStringLiteral("/r")};
    MachineBadge badge = MachineBadge::unknown(*fake->machine());
    badge.name = QStringLiteral("studio");
    in.badge = badge;
    in.machineState = MachineState::connected();
    in.hasRootFileSystem = true;
    in.tree.tree = tree;
    in.tree.machine = badge;
    in.copies = {{QUuid::createUuid(), QStringLiteral("Copying 3 items to studio"), 1'200'000, 3'400'000}};
    FilePanel panel(host, in);
    panel.resize(280, 420);
    panel.show();
    FileTreeItems& items = panel.tree().coordinator().items();
    FileOutlineView& outline = panel.tree().outline();
    // A valid index for `main.cpp` means `src` was listed and its rows exist; the one row under
    // `locked` is its notice. The node of `locked` is tested before use because it may not be
    // loaded on the first rounds.
    ASSERT_TRUE(runUntil(
        [&] {
            const QModelIndex main = items.indexOf(tree->loadedNode(QStringLiteral("/r/src/main.cpp")).get());
            const auto locked = tree->loadedNode(QStringLiteral("/r/locked"));
            return main.isValid() && locked && items.rowCount(items.indexOf(locked.get())) == 1;
        },
        5s));
    // Called once the rows exist, and followed by a short wait so that the panel can paint the dot
    // before the grab.
    panel.tree().coordinator().trackUnsaved();
    QTest::qWait(50);

    const QImage grab = grabWindow(&panel);
    ASSERT_FALSE(grab.isNull()) << "the panel was never exposed";
    const QString kept = keepImages("FilePanelTree", {{"panel", grab}});
    const qreal ratio = panel.devicePixelRatioF();
    // Row rectangles are in the viewport's logical units, the grab in device pixels. The corner is
    // mapped to the panel and both corner and size are scaled: at a ratio of 2, a row at y 100 and
    // 24 high becomes y 200 and 48 high.
    const auto onScreen = [&](const QRect& rect) {
        const QPoint origin = outline.viewport()->mapTo(&panel, rect.topLeft());
        return QRect(QPointF(origin * ratio).toPoint(), QSizeF(rect.size() * ratio).toSize());
    };
    const QModelIndex main = items.indexOf(tree->loadedNode(QStringLiteral("/r/src/main.cpp")).get());
    const QModelIndex util = items.indexOf(tree->loadedNode(QStringLiteral("/r/src/util.cpp")).get());
    const QRect mainRow = onScreen(outline.visualRect(main));
    const QRect utilRow = onScreen(outline.visualRect(util));
    // The unsaved dot at the row's trailing edge, and none on the saved file's row.
    const QRect mainDot(mainRow.right() - qRound(16 * ratio), mainRow.top(), qRound(14 * ratio),
                        mainRow.height());
    // The same strip as for `main.cpp`: 14 wide, starting 16 in from the right edge, so that the
    // dot is the difference between the two.
    const QRect utilDot(utilRow.right() - qRound(16 * ratio), utilRow.top(), qRound(14 * ratio),
                        utilRow.height());
    // The strips are compared with each other and not with a fixed shade, so the row's background
    // does not matter. If the saved row's darkest pixel is 240, the unsaved row's must be below
    // 200.
    EXPECT_LT(darkest(grab, mainDot) + 40, darkest(grab, utilDot)) << kept.toStdString();
    // The notice is the first child row of `locked`, and the model must know it as a notice, not
    // as a file.
    const QModelIndex notice =
        items.index(0, 0, items.indexOf(tree->loadedNode(QStringLiteral("/r/locked")).get()));
    ASSERT_TRUE(items.notice(notice));
    // `visualRect` is in logical units, so this height holds at any pixel ratio.
    EXPECT_EQ(outline.visualRect(notice).height(), 24);
    // A darkest value below 200 means that something was painted in the row; an empty light row
    // would stay above it.
    EXPECT_LT(darkest(grab, onScreen(outline.visualRect(notice))), 200) << kept.toStdString();
    // The copy row's bar and amount are drawn at the panel's foot.
    const QImage foot = grab.copy(0, grab.height() - qRound(50 * ratio), grab.width(), qRound(50 * ratio));
    // The strip's own background, sampled near its top right corner, is the reference, and a pixel
    // has to differ from it by more than 30 to count as drawn.
    EXPECT_FALSE(drawnBox(foot, colorAt(foot, QPoint(foot.width() - 2, 2)), 30).isNull())
        << kept.toStdString();
}

TEST(FileTreeScreens, TheFinderCardOverItsBackdrop) {
    auto fake = std::make_shared<FakeProjectFileSystem>();
    // The query `main` fits `main.cpp` and `maintain.txt` but not `README.md`, hence the two
    // results awaited below.
    for (const char* path : {"/p/src/main.cpp", "/p/src/maintain.txt", "/p/README.md"})
        fake->put(QString::fromLatin1(path), "x");
    OpenFileModel finder;
    finder.load(FileLocation{fake->machine(), QStringLiteral("/p")}, fake, false, {}, {},
                QStringLiteral("studio"));
    // The query is set only after loading has ended, so that it is answered from the full list of
    // files.
    ASSERT_TRUE(runUntil([&] { return !finder.isLoading(); }, 5s));
    finder.setQuery(QStringLiteral("main"));
    ASSERT_TRUE(runUntil([&] { return finder.results().size() == 2; }, 5s));

    QWidget backdrop;
    backdrop.resize(700, 400);
    QPalette dark = backdrop.palette();
    // A known flat colour lets the card be found later as whatever differs from it.
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    backdrop.setPalette(dark);
    backdrop.setAutoFillBackground(true);
    OpenFileView::Host host;
    host.isVisible = [] { return true; };
    // The backdrop owns the card. The card refers to `finder`, which is declared before the
    // backdrop and so outlives both.
    auto* card = new OpenFileView(finder, host, &backdrop);
    card->setMachineName(QStringLiteral("studio"));
    // 40 on the left and a width of 620 leave another 40 of the 700 on the right, so the backdrop
    // shows on both sides of the card.
    card->setGeometry(40, 20, 620, card->sizeHint().height());
    backdrop.show();
    QApplication::setActiveWindow(&backdrop);
    // Gives the window time to be exposed and painted before the grab.
    QTest::qWait(80);

    const QImage grab = grabWindow(&backdrop);
    ASSERT_FALSE(grab.isNull()) << "the backdrop was never exposed";
    const QString kept = keepImages("FinderCard", {{"finder", grab}});
    EXPECT_LE(card->width(), OpenFileView::maximumWidth) << kept.toStdString();
    // The machine's name set above must appear in the field's hint.
    EXPECT_EQ(card->field().placeholderText(), QStringLiteral("Open a file on studio\u2026"));
    // The card stands out of the dark backdrop, its shadow around it.
    const qreal ratio = backdrop.devicePixelRatioF();
    const QRect cardBox = drawnBox(grab, QColor(40, 40, 40), 30);
    // The bound of 500 is well under the card's 620, so the check asks for a clearly visible card
    // and not for its exact width.
    EXPECT_GE(cardBox.width(), qRound(500 * ratio)) << kept.toStdString();
    // Both result rows are drawn, the first one selected.
    QListView& list = card->list();
    // Each row is mapped from the list's viewport to the backdrop and scaled to device pixels; a
    // pixel darker than 160 inside it counts as its text.
    for (int row = 0; row < 2; ++row) {
        const QRect rect = list.visualRect(list.model()->index(row, 0));
        const QPoint origin = list.viewport()->mapTo(&backdrop, rect.topLeft());
        const QRect onScreen(QPointF(origin * ratio).toPoint(), QSizeF(rect.size() * ratio).toSize());
        EXPECT_LT(darkest(grab, onScreen), 160) << kept.toStdString();
    }
}
