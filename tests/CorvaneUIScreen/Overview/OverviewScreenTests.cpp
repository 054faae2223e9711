// What a window shows of sessions and of one conversation, drawn in real windows: an overview card that asks
// for permission, the find bar, and the preview of a conversation in two transcripts with a find highlight.
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Workspace/OverviewCardView.h"
#include "CorvaneUI/Workspace/SessionFindBar.h"
#include "CorvaneUI/Workspace/SessionOverviewView.h"
#include "CorvaneUI/Workspace/TurnView.h"
#include "support/screen/Screenshots.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Offset 0 is the newest turn and larger offsets are older; turns with the same segment belong to
// the same transcript.
ConversationTurn shownTurn(qint64 offset, ConversationTurn::Role role, QString text, qint64 segment) {
    return {.offsetFromEnd = offset, .role = role, .text = std::move(text), .segment = segment};
}

// A find over the given turns, read at once.
std::unique_ptr<SessionFind> screenFind(QList<ConversationTurn> turns) {
    // The key is ignored, so whichever session is shown gets these turns. They are captured by
    // value because the reader is still needed after screenFind has returned and its parameter is
    // gone.
    return std::make_unique<SessionFind>([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
}

// Waits at most about 3 seconds, 300 rounds of 10 ms, and handles events meanwhile so that queued
// work can finish. The condition is evaluated once more at the end, so it must be repeatable
// without side effects.
bool screenWaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

// Whether any pixel of the box is within `tolerance` of the colour on every channel.
bool holdsColour(const QImage& image, const QRect& box, const QColor& colour, int tolerance) {
    // Clipping keeps pixelColor within the image. A box wholly outside leaves an empty rectangle,
    // the loops don't run and the answer is false, so a misplaced box looks the same as a missing
    // colour.
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (sameColor(image.pixelColor(x, y), colour, tolerance)) return true;
    return false;
}

// Whether any pixel of the box is orange, pure or blended with a light ground.
bool holdsOrange(const QImage& image, const QRect& box) {
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must lead blue clearly, with green strictly between them. (255, 149, 0) passes,
            // and so does its half blend with white, (255, 202, 128). Grey (200, 200, 200) fails
            // on the red to blue gap, pure red on green above blue, and yellow (255, 255, 0) on
            // green below red.
            if (c.red() > 150 && c.red() - c.blue() > 70 && c.green() < c.red() && c.green() > c.blue())
                return true;
        }
    return false;
}

} // namespace

// The same view drawn again in each look: what one look drew is never what the next shows.
TEST(OverviewScreens, ACardHasAnOrangeEdgeWhileItsAgentAsksAndARingWhileSelected) {
    const ReportedActivity asking{.state = SessionState::waitingForPermission(),
                                  .attention = AttentionReason::permissionRequested()};
    // fromRaw's result is dereferenced unchecked, so the literal has to be a key it accepts.
    const SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:asking")),
                                        .displayName = QStringLiteral("Fix the build"),
                                        .project = ProjectRef{.path = QStringLiteral("/work/app")}};
    const OverviewCard card{
        .session = SessionSummary(fields),
        .state = OverviewCard::State{OverviewCard::State::Reported{asking, false}},
        .content = {},
        .appearance = {.background = Qt::black, .foreground = Qt::white, .font = QFont()},
        .theme = TerminalTheme(ThemeID::builtIn(QStringLiteral("default")), QStringLiteral("Default"),
                               ThemeColor::black, ThemeColor::white, std::nullopt, std::nullopt, {})};
    OverviewCardView view(card, WindowLayout::OverviewCardSize::medium, false,
                          [](const MachineID&) { return QString(); }, [](const SessionSummary&) {});
    view.resize(324, view.sizeHint().height());
    view.show();
    const QImage grab = grabWindow(&view);
    ASSERT_FALSE(grab.isNull()) << "the card was never exposed";
    const QString kept = keepImages("OverviewCardAsking", {{"card", grab}});
    const qreal ratio = view.devicePixelRatioF();
    // The edge runs 4 points in from the card's sides; sample the left one halfway down.
    const int middle = qRound(view.height() / 2.0 * ratio);
    // At ratio 1 this covers x from 2 to 6, at ratio 2 from 4 to 13, so the edge at 4 points falls
    // inside it with room for rounding. It is four pixel rows high, around the middle.
    const QRect leftEdge(qRound(2 * ratio), middle - 2, qRound(5 * ratio), 4);
    EXPECT_TRUE(holdsOrange(grab, leftEdge)) << kept.toStdString();
    // A card that asks nothing has no orange there.
    OverviewCard quiet = card;
    quiet.state = OverviewCard::State{OverviewCard::State::Plain::running};
    // The same view gets the new card instead of a fresh view being built, so an edge left over
    // from the asking card would show up here.
    view.setCard(quiet, WindowLayout::OverviewCardSize::medium, false);
    const QImage plain = grabWindow(&view);
    // gtest evaluates what is streamed only when the check fails, so this image is kept only then,
    // unlike the first grab.
    EXPECT_FALSE(holdsOrange(plain, leftEdge)) << keepImages("OverviewCardQuiet", {{"card", plain}}).toStdString();
    // The keyboard ring lies 2 points outside the edge, in the highlight colour.
    const QRect ringBand(qRound(1 * ratio), middle - 2, qRound(2 * ratio), 4);
    const QColor highlight = view.palette().color(QPalette::Highlight);
    // Selecting, deselecting and selecting again proves that the ring both goes away and comes
    // back on a view that has already drawn it.
    for (const bool selected : {true, false, true}) {
        view.setCard(quiet, WindowLayout::OverviewCardSize::medium, selected);
        const QImage shown = grabWindow(&view);
        EXPECT_EQ(holdsColour(shown, ringBand, highlight, 40), selected)
            << keepImages(selected ? "OverviewCardSelected" : "OverviewCardUnselected", {{"card", shown}})
                   .toStdString();
    }
    // The conversation's well takes the terminal's background exactly, also one step from the last one drawn.
    const QPoint wellMiddle(qRound(view.width() / 2.0 * ratio), middle);
    // The two colours differ by one step in blue alone. With a tolerance of 0 below, a well still
    // painted in the previous colour fails.
    for (const QColor& background : {QColor(0x20, 0x20, 0x21), QColor(0x20, 0x20, 0x20)}) {
        OverviewCard tinted = quiet;
        tinted.appearance.background = background;
        view.setCard(tinted, WindowLayout::OverviewCardSize::medium, false);
        const QImage shown = grabWindow(&view);
        // A single pixel is sampled, so it has to be bare background; the card was built with
        // empty content.
        EXPECT_TRUE(holdsColour(shown, QRect(wellMiddle, QSize(1, 1)), background, 0))
            << keepImages("OverviewCardWell", {{"card", shown}}).toStdString();
    }
}

TEST(OverviewScreens, APreviewOfTwoTranscriptsWithAFindHighlight) {
    using Role = ConversationTurn::Role;
    // Newest first: the second transcript's exchange, then the first one's.
    const QList<ConversationTurn> turns{
        shownTurn(0, Role::assistant, QStringLiteral("Done: the build passes again."), 2),
        shownTurn(1, Role::user, QStringLiteral("Run the tests once more and fix the linker error."), 2),
        shownTurn(2, Role::assistant, QStringLiteral("The linker error comes from a missing library."), 1),
        shownTurn(3, Role::user, QStringLiteral("Why does the build fail?"), 1),
    };
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:two-parts"));
    // Declared before the list, which is handed its raw pointer, so the list is destroyed first.
    auto find = screenFind(turns);
    find->show(key);
    find->setQuery(QStringLiteral("linker"));
    // "linker" occurs in the turns at offsets 1 and 2, one in each transcript. Waiting for both
    // matches before the list is filled means the highlight is there to draw in the first grab.
    ASSERT_TRUE(screenWaitFor([&] { return find->matches().size() == 2; }));

    ConversationList list;
    list.resize(640, 420);
    list.setContent(turns, std::nullopt, key, find.get());
    list.show();
    const QImage grab = grabWindow(&list);
    ASSERT_FALSE(grab.isNull()) << "the preview was never exposed";
    const QString kept = keepImages("PreviewTwoSegmentsFind", {{"preview", grab}});
    ConversationTurnsModel& model = list.turnsModel();
    // Four turns give exactly four rows, so the boundary between transcripts takes no row of its
    // own. Rows run oldest first, the reverse of the list above: row 0 is offset 3 and row 2 is
    // offset 1.
    ASSERT_EQ(model.rowCount(), 4);
    // The second transcript begins at the third row.
    const QRect third = list.visualRect(model.index(2));
    EXPECT_TRUE(list.viewport()->rect().contains(third.topLeft())) << kept.toStdString();
    // The current match is drawn on the find colour.
    const QRect current = list.visualRect(model.index(*model.row(find->currentMatch()->turn)));
    const qreal ratio = list.devicePixelRatioF();
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    // visualRect is relative to the viewport while the grab covers the whole list, so the
    // viewport's origin is added before scaling to pixels.
    const QRect inGrab((current.topLeft() + origin) * ratio, current.size() * ratio);
    EXPECT_TRUE(holdsColour(grab, inGrab, TurnView::currentMatch(), 12)) << kept.toStdString();
}

using FindBarScreens = WindowModelTest;

TEST_F(FindBarScreens, TheFindBarReadsThreeOfTwelve) {
    QList<ConversationTurn> turns;
    // Each of the 12 turns holds the word once, which gives 12 matches; offset 0 is the newest,
    // and odd offsets are the user's.
    for (int i = 0; i < 12; ++i)
        turns.append(shownTurn(i, i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                               QStringLiteral("look for the needle %1").arg(i), 1));
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:find-bar"));
    auto find = screenFind(turns);
    find->show(key);
    find->setQuery(QStringLiteral("needle"));
    ASSERT_TRUE(screenWaitFor([&] { return find->matches().size() == 12; }));
    // Stepping comes after the matches are in, since it moves among them. The count starts at the
    // newest match as 1, so two steps towards older ones reach 3.
    find->showOlder();
    find->showOlder();

    auto app = make();
    const SessionSummary::Fields fields{.key = key, .displayName = QStringLiteral("Find the needle"),
                                        .project = ProjectRef{.path = QStringLiteral("/work/app")}};
    // The bar takes the find by reference, so the find must outlive it; being declared earlier, it
    // does.
    SessionFindBar bar(workspaceModel(*app), SessionSummary(fields), *find, std::nullopt);
    bar.resize(560, bar.sizeHint().height());
    bar.show();
    const QImage grab = grabWindow(&bar);
    ASSERT_FALSE(grab.isNull()) << "the bar was never exposed";
    const QString kept = keepImages("FindBarThreeOfTwelve", {{"bar", grab}});
    EXPECT_EQ(bar.statusText(), QStringLiteral("3 of 12")) << kept.toStdString();
    EXPECT_TRUE(bar.canStep());
}

using OverviewGridScreens = WindowModelTest;

TEST_F(OverviewGridScreens, TheGridAt1036PointsHoldsThreeMediumColumnsOf324) {
    // Four sessions for three columns: the fourth card has to wrap, which shows that the columns
    // are really limited to three.
    const QStringList names{"claude:a", "claude:b", "claude:c", "claude:d"};
    // The sessions are inserted before the app is made, and their summaries are then looked up by
    // name to open the tabs.
    for (const QString& name : names)
        insert({.key = name});
    auto app = make();
    for (const QString& name : names)
        app->tabs().open(summaryOf(name), false);
    app->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::medium);
    app->previewing().showOverview();
    ASSERT_TRUE(app->previewing().isShowingOverview());

    SessionOverviewView grid(workspaceModel(*app));
    grid.resize(1036, 700);
    grid.show();
    // Measuring waits until the four card views exist; with fewer, the loop below would check too
    // little and could still pass its width test.
    ASSERT_TRUE(screenWaitFor([&] { return grid.cardViews().size() == 4; }));
    QTest::qWait(50);
    const QImage grab = grabWindow(&grid);
    ASSERT_FALSE(grab.isNull()) << "the grid was never exposed";
    const QString kept = keepImages("OverviewGridMedium", {{"grid", grab}});
    // Three cards of 324 take 972 of the 1036 points and leave 64 for insets and gaps; a fourth
    // would need 1296.
    EXPECT_EQ(SessionOverviewView::columns(WindowLayout::OverviewCardSize::medium, grid.gridWidth()), 3)
        << grid.gridWidth() << " " << kept.toStdString();
    // The grid has the widget's full width, so no scroll bar or margin takes any of it; the column
    // count above rests on that width.
    EXPECT_EQ(grid.gridWidth(), 1036) << kept.toStdString();
    // A set, so cards in the same column count once: the first and the wrapped fourth card share
    // an x, and four cards give three values.
    QSet<int> lefts;
    for (const OverviewCardView* card : grid.cardViews()) {
        // Each card is drawn 4 points inside its box.
        EXPECT_EQ(card->width() - 8, 324) << kept.toStdString();
        lefts.insert(card->x());
    }
    EXPECT_EQ(lefts.size(), 3) << kept.toStdString();
}
