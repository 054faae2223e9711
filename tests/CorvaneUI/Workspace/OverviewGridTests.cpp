// The overview's grid geometry, keys and pinch, and its cards' words and colours, as tables.
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Workspace/OverviewCardView.h"
#include "CorvaneUI/Workspace/SessionOverviewView.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <gtest/gtest.h>

#include <QTextLayout>

namespace corvane {
namespace {

using Size = WindowLayout::OverviewCardSize;
using Grid = SessionOverviewView;

// The expected numbers share one piece of arithmetic. The grid keeps 36 of the given width for
// itself: 300 leaves 264 and 200 leaves 164. The first pair holds a size's smallest and largest
// card width, and the columns are as many as fit at the smallest.
TEST(OverviewGrid, CardWidthsAndColumns) {
    // Two small cards of 240 do not fit into 264, so one column takes the whole 264, which lies
    // inside the range.
    EXPECT_EQ(Grid::cardWidths(Size::small, 300), (std::pair<double, double>{240, 340}));
    EXPECT_EQ(Grid::columns(Size::small, 300), 1);
    EXPECT_DOUBLE_EQ(Grid::cardWidth(Size::small, 300), 264);
    // Narrower than one card: the card takes the room there is.
    EXPECT_EQ(Grid::cardWidths(Size::medium, 200), (std::pair<double, double>{164, 420}));
    // The lower bound gives way here, not the grid: it drops to the 164 there is, while the upper
    // bound stays at 420.
    EXPECT_DOUBLE_EQ(Grid::cardWidth(Size::medium, 200), 164);
    // Of 1036, 1000 is left. Three cards of 324 make 972, and the other 28 are the two gaps of 14
    // between them.
    EXPECT_EQ(Grid::columns(Size::medium, 1036), 3);
    EXPECT_DOUBLE_EQ(Grid::cardWidth(Size::medium, 1036), 324);
    // Unmeasured: the table's range and one column.
    EXPECT_EQ(Grid::cardWidths(Size::largest, 0), (std::pair<double, double>{600, 960}));
    EXPECT_EQ(Grid::columns(Size::medium, 0), 1);
    // A column never grows past the largest width: the grid keeps to the leading edge.
    EXPECT_EQ(Grid::columns(Size::largest, 1200), 1);
    // Of 1200, 1164 is left, too little for two cards of at least 600. The single column could
    // take all of it but stops at 960.
    EXPECT_DOUBLE_EQ(Grid::cardWidth(Size::largest, 1200), 960);
}

// Nine cards in four columns stand as 0 to 3, 4 to 7, and 8 alone in the last row. A move yields
// an index that exists, whatever the key and the start.
TEST(OverviewGrid, ArrowKeysOverNineCardsInFourColumns) {
    struct Case {
        Qt::Key key;
        int from;
        int to;
    };
    // Down from 5 aims at 9, past the end, and lands on the last card, 8. Up from 2 has no row
    // above and stays at 2 instead of jumping to 0. Left and Right follow the reading order, so
    // Right from 3 goes on to 4 in the next row.
    const Case cases[] = {
        {Qt::Key_Down, 5, 8}, {Qt::Key_Down, 8, 8},  {Qt::Key_Up, 8, 4},    {Qt::Key_Up, 2, 2},
        {Qt::Key_Left, 0, 0}, {Qt::Key_Right, 8, 8}, {Qt::Key_Right, 3, 4}, {Qt::Key_Down, 1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Grid::moved(c.key, c.from, 9, 4), c.to) << c.key << " from " << c.from;
    // One column before the grid is measured: Down is the next card.
    EXPECT_EQ(Grid::moved(Qt::Key_Down, 0, 3, 1), 1);
}

// The scale is measured against 1, the fingers' start, and a whole step takes a change of 0.3.
// Because the result is the total since the start, it has to be applied to the size the pinch
// began with; adding it to an already stepped size would count the same movement twice.
TEST(OverviewGrid, PinchStepsCountFromTheStartSize) {
    EXPECT_EQ(Grid::pinchSteps(1.3), 1);
    EXPECT_EQ(Grid::pinchSteps(1.29), 0);
    // Part steps are dropped toward zero in both directions: 0.71 is 0.29 below the start and,
    // like 1.29 above it, changes nothing.
    EXPECT_EQ(Grid::pinchSteps(0.71), 0);
    EXPECT_EQ(Grid::pinchSteps(0.4), -2);
    // A huge scale is held at 5 steps, and a scale that is not a number counts as no movement, so
    // neither reaches the size arithmetic as a wild integer.
    EXPECT_EQ(Grid::pinchSteps(100), 5);
    EXPECT_EQ(Grid::pinchSteps(std::nan("")), 0);
    // 1.35 is one whole step, medium to large; 1.65 is two, medium to larger.
    EXPECT_EQ(WindowLayout::stepped(Size::medium, Grid::pinchSteps(1.35)), Size::large);
    EXPECT_EQ(WindowLayout::stepped(Size::medium, Grid::pinchSteps(1.65)), Size::larger);
    // Two steps down from medium would leave the range, so the size stops at small. The calls
    // below meet both ends the same way, even with ten steps.
    EXPECT_EQ(WindowLayout::stepped(Size::medium, Grid::pinchSteps(0.4)), Size::small);
    EXPECT_EQ(WindowLayout::stepped(Size::large, Grid::pinchSteps(3.0)), Size::largest);
    EXPECT_EQ(WindowLayout::stepped(Size::larger, 10), Size::largest);
    EXPECT_EQ(WindowLayout::stepped(Size::medium, -10), Size::small);
    // The slider rounds halves away from zero.
    EXPECT_EQ(Grid::sliderSize(1.5, Size::small), Size::large);
    // Slider positions count the sizes from small at 0, so 1.49 rounds to 1, medium, and 1.5 to 2,
    // large.
    EXPECT_EQ(Grid::sliderSize(1.49, Size::small), Size::medium);
}

// A card in which only the state varies. Its content starts out empty, which stands for a
// conversation never read, and tests that need a prompt or a reply set them afterwards. The last
// part of the project path, "app", is what the spoken label reads out.
OverviewCard gridCard(OverviewCard::State state) {
    const SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:card")),
                                        .displayName = QStringLiteral("Fix the build"),
                                        .project = ProjectRef{.path = QStringLiteral("/work/app")}};
    return OverviewCard{.session = SessionSummary(fields),
                        .state = std::move(state),
                        .content = {},
                        .appearance = {.background = Qt::black, .foreground = Qt::white, .font = QFont()},
                        .theme = TerminalTheme(ThemeID::builtIn(QStringLiteral("default")),
                                               QStringLiteral("Default"), ThemeColor::black,
                                               ThemeColor::white, std::nullopt, std::nullopt, {})};
}

TEST(OverviewCards, StateWordsAndColours) {
    using State = OverviewCard::State;
    // One report asks for permission and the other has finished its turn. Both are shown in
    // orange, but the unread mark applies to the finished one alone.
    const ReportedActivity asking{.state = SessionState::waitingForPermission(),
                                  .attention = AttentionReason::permissionRequested()};
    const ReportedActivity finished{.state = SessionState::waitingForInput()};
    struct Case {
        State state;
        QString label;
        QString spoken;
        NamedColor colour;
    };
    // An end by signal 9 is the unexpected one, in red. A dropped connection and an end with no
    // known status both read as a plain exit. For reported states the expected words are taken
    // from SessionWording, so the table checks that the cards use that wording and does not fix
    // the words a second time.
    const Case cases[] = {
        {State{State::Ended{ExitStatus::signalled(9)}}, QStringLiteral("Exited unexpectedly"),
         QStringLiteral("Exited unexpectedly"), NamedColor::red()},
        {State{State::Ended{ExitStatus::connectionDropped()}}, QStringLiteral("Exited"),
         QStringLiteral("Exited"), NamedColor::secondary()},
        {State{State::Ended{std::nullopt}}, QStringLiteral("Exited"), QStringLiteral("Exited"),
         NamedColor::secondary()},
        {State{State::Plain::running}, QStringLiteral("Running"), QStringLiteral("Running"),
         NamedColor::secondary()},
        {State{State::Plain::notRunning}, QStringLiteral("Not running"), QStringLiteral("Not running"),
         NamedColor::secondary()},
        {State{State::Reported{finished, true}}, SessionWording::label(finished),
         SessionWording::label(finished) + QStringLiteral(", unread"), NamedColor::orange()},
        // Unread only counts for a finished turn.
        {State{State::Reported{asking, true}}, SessionWording::label(asking), SessionWording::label(asking),
         NamedColor::orange()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state.label(), c.label);
        EXPECT_EQ(c.state.spokenLabel(), c.spoken);
        EXPECT_EQ(OverviewCardView::stateColor(c.state), c.colour) << c.label.toStdString();
    }

    // Asking for permission: an orange edge 1.5 wide and the exclamation mark.
    const OverviewCard card = gridCard(State{State::Reported{asking, false}});
    // The second argument is false here, so this edge comes from the state alone.
    const OverviewCardView::Outline edge = OverviewCardView::outline(card, false);
    EXPECT_EQ(edge.color, NamedColor::orange());
    EXPECT_DOUBLE_EQ(edge.width, 1.5);
    EXPECT_DOUBLE_EQ(edge.opacity, 0.85);
    EXPECT_EQ(OverviewCardView::attentionSymbol(card.state), QStringLiteral("exclamationmark.circle.fill"));
    const OverviewCard quiet = gridCard(State{State::Plain::notRunning});
    // With nothing to report, the edge is a separator line, and the second argument alone lifts
    // its opacity from 0.6 to 1.
    EXPECT_DOUBLE_EQ(OverviewCardView::outline(quiet, false).opacity, 0.6);
    EXPECT_DOUBLE_EQ(OverviewCardView::outline(quiet, true).opacity, 1);
    EXPECT_TRUE(OverviewCardView::outline(quiet, true).isSeparator);
}

TEST(OverviewCards, ReplyPlaceholdersAndTheSpokenLabel) {
    using State = OverviewCard::State;
    using Content = SessionOverviewModel::Content;
    OverviewCard card = gridCard(State{State::Plain::notRunning});
    // The sentence for a conversation that is not copied comes from the caller through this
    // function, so the card view holds no wording about machines itself.
    const auto words = [](const MachineID&) { return QStringLiteral("Not copied here yet."); };
    EXPECT_EQ(OverviewCardView::placeholder(card, Size::medium, words), std::nullopt) << "never read";
    card.content = Content{Content::NotCopiedYet{*MachineID::fromRaw(QStringLiteral("0123456789ab"))}};
    EXPECT_EQ(OverviewCardView::placeholder(card, Size::medium, words),
              QStringLiteral("Not copied here yet."));
    // Read but empty is different from never read: now it is known that there is nothing, and the
    // card says so.
    card.content = Content{Content::Read{OverviewExcerpt{}}};
    EXPECT_EQ(OverviewCardView::placeholder(card, Size::medium, words),
              QStringLiteral("No conversation yet."));
    // A prompt from the index is enough to drop the placeholder, since the card then has something
    // to show although the excerpt is empty.
    card.indexPrompt = QStringLiteral("from the index");
    EXPECT_EQ(OverviewCardView::placeholder(card, Size::medium, words), std::nullopt);
    EXPECT_EQ(card.prompt(), QStringLiteral("from the index"));

    // Once the excerpt has a prompt of its own, it goes before the index's: the label below says
    // "Run the tests", not "from the index".
    card.content = Content{Content::Read{
        OverviewExcerpt{.prompt = QStringLiteral("Run the tests"), .reply = QStringLiteral("All green.")}}};
    card.isReturn = true;
    const QString spoken = OverviewCardView::accessibilityLabel(
        card, card.prompt(), OverviewCardView::shownReply(card, Size::medium));
    EXPECT_EQ(spoken, QStringLiteral(
                          "Fix the build, app, Not running, this window\u2019s session, You: Run the tests, "
                          "Agent: All green."));

    // The card's equality leaves the terminal's font out.
    OverviewCard other = card;
    // Only the font is left out. The background further down still makes two cards differ, so a
    // change of colour is not missed.
    other.appearance.font.setPointSizeF(30);
    EXPECT_EQ(other, card);
    other.appearance.background = Qt::darkBlue;
    EXPECT_NE(other, card);
}

TEST(OverviewCards, PromptAndReplyKeepTheirParagraphs) {
    const QString prompt = QStringLiteral("fix this\nand that\nmore");
    EXPECT_EQ(OverviewCardView::promptLines(prompt, 400, 3),
              (QStringList{QStringLiteral("fix this"), QStringLiteral("and that"), QStringLiteral("more")}));
    // With room for two of three lines, the ellipsis is joined to the last line shown, which tells
    // the reader that the prompt goes on.
    EXPECT_EQ(OverviewCardView::promptLines(prompt, 400, 2),
              (QStringList{QStringLiteral("fix this"), QStringLiteral("and that\u2026")}));

    QTextLayout layout;
    const QString reply = QStringLiteral("one\ntwo\r\nthree");
    OverviewCardView::layOutReply(layout, reply, 400);
    ASSERT_EQ(layout.lineCount(), 3);
    QStringList lines;
    // The layout's positions are used to cut the original reply, so laying it out must keep every
    // character's place. "three" starts at 9; if the "\r\n" shrank to one character, the cut would
    // start at 8 and lose the last letter. Trimming removes the line breaks that may be counted to
    // a line.
    for (int i = 0; i < layout.lineCount(); ++i)
        lines.append(reply.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength()).trimmed());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

} // namespace
} // namespace corvane
