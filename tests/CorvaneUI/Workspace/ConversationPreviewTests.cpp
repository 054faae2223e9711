// The preview's rules as tables, and its list drawn offscreen: which rows redraw while find moves, and where
// the current match is scrolled.
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Workspace/QueuedPromptsView.h"
#include "CorvaneUI/Workspace/SessionPreviewView.h"
#include "CorvaneUI/Workspace/TurnView.h"
#include "CorvaneCore/Store/SearchQuery.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

ConversationTurn previewTurn(qint64 offset, ConversationTurn::Role role, QString text, qint64 segment = 1) {
    return {.offsetFromEnd = offset, .role = role, .text = std::move(text), .segment = segment};
}

TEST(ConversationPreview, NoticeOverTheConversation) {
    using Copy = WindowPreview::PreviewCopy;
    using Notice = SessionPreviewView::Notice;
    const Copy copying{.text = QStringLiteral("Copying from studio\u2026"), .isCopying = true};
    const Copy waiting{.text = QStringLiteral("x is not connected"), .isCopying = false};
    struct Case {
        std::optional<Copy> copy;
        bool hasTurns;
        bool isLoading;
        std::optional<Notice> expected;
    };
    const Case cases[] = {
        // The copy words show even over turns, the spinner only while copying.
        {copying, true, false, Notice{copying.text, true}},
        {waiting, false, true, Notice{waiting.text, false}},
        {std::nullopt, true, false, std::nullopt},
        // Blank while loading.
        {std::nullopt, false, true, std::nullopt},
        {std::nullopt, false, false, Notice{QStringLiteral("No conversation to show yet."), false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionPreviewView::notice(c.copy, c.hasTurns, c.isLoading), c.expected)
            << c.hasTurns << c.isLoading;
}

TEST(ConversationPreview, RowPaddingFollowsRoleAndSegments) {
    using Role = ConversationTurn::Role;
    // Oldest first: a prompt and a reply in segment 4, then a prompt in segment 5, then a reply and a prompt.
    const OldestFirstTurns turns({previewTurn(0, Role::user, QStringLiteral("e"), 5),
                                  previewTurn(1, Role::assistant, QStringLiteral("d"), 5),
                                  previewTurn(2, Role::user, QStringLiteral("c"), 5),
                                  previewTurn(3, Role::assistant, QStringLiteral("b"), 4),
                                  previewTurn(4, Role::user, QStringLiteral("a"), 4)});
    const int expected[] = {0, 8, 0, 8, 20};
    for (qsizetype i = 0; i < turns.size(); ++i)
        EXPECT_EQ(ConversationList::rowPadding(turns.at(i)), expected[i]) << i;
    EXPECT_TRUE(turns.at(2).beginsSegment);
}

TEST(ConversationPreview, TurnMarksEveryMatchAndTheCurrentOneSkippingRangesOutsideTheText) {
    const TurnView turn{
        .turn = previewTurn(0, ConversationTurn::Role::user, QStringLiteral("alpha beta alpha")),
        .highlights = SessionFind::TurnHighlights{.ranges = {{0, 5}, {11, 16}, {14, 40}, {3, 3}},
                                                  .current = TextRange{11, 16}}};
    const QList<QTextLayout::FormatRange> marks = turn.marks();
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].start, 0);
    EXPECT_EQ(marks[0].format.background().color(), TurnView::otherMatch());
    EXPECT_NEAR(TurnView::otherMatch().alphaF(), TurnView::currentMatch().alphaF() * 0.35, 0.001);
    EXPECT_EQ(marks[1].start, 11);
    // The current match last, so that it is drawn over the others, in black on the find colour.
    EXPECT_EQ(marks[2].start, 11);
    EXPECT_EQ(marks[2].length, 5);
    EXPECT_EQ(marks[2].format.background().color(), TurnView::currentMatch());
    EXPECT_EQ(marks[2].format.foreground().color(), QColor(Qt::black));

    EXPECT_EQ(turn.spokenLabel(), QStringLiteral("You: alpha beta alpha"));
    TurnView reply = turn;
    reply.turn.role = ConversationTurn::Role::assistant;
    EXPECT_EQ(reply.spokenLabel(), QStringLiteral("Agent: alpha beta alpha"));
    // A current range that does not map is skipped too.
    reply.highlights = SessionFind::TurnHighlights{.ranges = {}, .current = TextRange{10, 99}};
    EXPECT_TRUE(reply.marks().isEmpty());
}

TEST(ConversationPreview, ATurnsLineBreaksEndItsLines) {
    const auto height = [](const QString& text) {
        return TurnView{.turn = previewTurn(0, ConversationTurn::Role::assistant, text)}.height(600);
    };
    const int one = height(QStringLiteral("expand controls"));
    // Two paragraphs with an empty line between take three lines, however the lines end.
    EXPECT_GE(height(QStringLiteral("expand controls\n\nAlso fixed")), 3 * one);
    EXPECT_EQ(height(QStringLiteral("expand controls\r\n\r\nAlso fixed")),
              height(QStringLiteral("expand controls\n\nAlso fixed")));
    EXPECT_EQ(height(QStringLiteral("a\rb")), height(QStringLiteral("a\nb")));
}

TEST(ConversationPreview, TurnColoursComeFromTheTerminalOrThePalette) {
    QPalette palette;
    palette.setColor(QPalette::Text, Qt::darkBlue);
    TurnView prompt{.turn = previewTurn(0, ConversationTurn::Role::user, QStringLiteral("a"))};
    TurnView reply{.turn = previewTurn(1, ConversationTurn::Role::assistant, QStringLiteral("b"))};
    EXPECT_EQ(prompt.textColor(palette), QColor(Qt::darkBlue));
    EXPECT_NE(reply.textColor(palette), QColor(Qt::darkBlue));
    const TerminalAppearance dark{
        .background = Qt::black, .foreground = QColor(180, 180, 180), .font = QFont()};
    prompt.style = reply.style = TurnStyle::of(dark);
    EXPECT_EQ(prompt.textColor(palette), dark.emphasisedForeground());
    EXPECT_EQ(reply.textColor(palette), dark.foreground);
}

TEST(ConversationPreview, QueuedPromptsTitleAndTwoLines) {
    EXPECT_EQ(QueuedPromptsView::title(1), QStringLiteral("1 prompt waiting"));
    EXPECT_EQ(QueuedPromptsView::title(3), QStringLiteral("3 prompts waiting"));
    const QFont font;
    const QStringList lines =
        QueuedPromptsView::shownLines(QStringLiteral("one\ntwo\nthree\nfour"), font, 400);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("one"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\u2026"))) << lines[1].toStdString();
    EXPECT_EQ(QueuedPromptsView::shownLines(QStringLiteral("short"), font, 400),
              QStringList{QStringLiteral("short")});
}

// A find whose conversation is the given turns, read at once.
std::unique_ptr<SessionFind> findOver(QList<ConversationTurn> turns) {
    return std::make_unique<SessionFind>([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
        co_return ConversationTurns{.turns = turns, .isComplete = true};
    });
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

TEST(ConversationPreview, MovingTheCurrentMatchRedrawsOnlyTheRowsWhoseHighlightsChanged) {
    QList<ConversationTurn> turns;
    for (int i = 0; i < 40; ++i)
        turns.append(previewTurn(i, i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                                 i % 10 == 3 ? QStringLiteral("the needle is here") : QStringLiteral("hay")));
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:find-rows"));
    auto find = findOver(turns);
    find->show(key);
    find->setQuery(QStringLiteral("needle"));
    ASSERT_TRUE(waitFor([&] { return find->matches().size() == 4; }));

    ConversationList list;
    list.resize(500, 300);
    list.show();
    list.setContent(turns, std::nullopt, key, find.get());
    ConversationTurnsModel& model = list.turnsModel();
    EXPECT_EQ(model.refreshHighlights(), 0);
    QSignalSpy redrawn(&model, &QAbstractItemModel::dataChanged);
    find->showOlder();
    // The row that was current and the one that is now.
    EXPECT_EQ(redrawn.count(), 2);
    EXPECT_EQ(model.turnView(*model.row(find->currentMatch()->turn)).highlights->current,
              find->currentMatch()->range);

    // The match's row is scrolled into view; a turn that is not listed is not.
    list.scrollToBottom();
    const int before = list.verticalScrollBar()->value();
    ASSERT_TRUE(list.reveal());
    const QRect shown = list.visualRect(model.index(*model.row(find->currentMatch()->turn)));
    EXPECT_TRUE(list.viewport()->rect().intersects(shown));
    EXPECT_NE(list.verticalScrollBar()->value(), before);
    list.setContent(turns.mid(0, 2), std::nullopt, key, find.get());
    EXPECT_FALSE(list.reveal());
}

TEST(ConversationPreview, AnotherSessionStartsAtTheBottom) {
    QList<ConversationTurn> turns;
    for (int i = 0; i < 60; ++i)
        turns.append(previewTurn(i, ConversationTurn::Role::user, QStringLiteral("turn")));
    ConversationList list;
    list.resize(400, 200);
    list.show();
    list.setContent(turns, std::nullopt, *SessionKey::fromRaw(QStringLiteral("claude:one")), nullptr);
    QScrollBar& bar = *list.verticalScrollBar();
    EXPECT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), bar.maximum());
    bar.setValue(0);
    list.setContent(turns, std::nullopt, *SessionKey::fromRaw(QStringLiteral("claude:one")), nullptr);
    EXPECT_EQ(bar.value(), 0);
    list.setContent(turns, std::nullopt, *SessionKey::fromRaw(QStringLiteral("claude:two")), nullptr);
    EXPECT_EQ(bar.value(), bar.maximum());
}

// A search hit's prompt: found among the turns as the hit quotes it (cut ends, other line breaks), its
// matched words marked, only in prompts.
TEST(ConversationPreview, AHitsMarkFindsTheMatchedPromptAndItsWords) {
    using Role = ConversationTurn::Role;
    using Mark = WindowPreview::PreviewMark;
    const SessionSummary summary(
        {.key = *SessionKey::fromRaw(QStringLiteral("claude:hit")), .lastActivityAt = Date(1)});
    const QList<ConversationTurn> turns{
        previewTurn(0, Role::user, QStringLiteral("Last of all, tidy up")),
        previewTurn(1, Role::assistant, QStringLiteral("Mapped the Zephyrine routes onto the grid.")),
        previewTurn(2, Role::user,
                    QStringLiteral("First read the notes.\nThen map the Zephyrine\nroutes onto the grid")),
        previewTurn(3, Role::user, QStringLiteral("An older prompt")),
    };
    // As the store cuts a snippet: an ellipsis where the prompt went on, the match's stretches.
    const QString snippet = QStringLiteral("\u2026Then map the Zephyrine routes onto\u2026");
    const qsizetype at = snippet.indexOf(QStringLiteral("Zephyrine"));
    const SearchHit prompt{.summary = summary,
                           .match = SearchHit::Match::queryText,
                           .snippet = snippet,
                           .highlights = {{at, at + 9}}};
    const std::optional<Mark> mark = Mark::of(prompt);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->excerpt, QStringLiteral("Then map the Zephyrine routes onto"));
    ASSERT_EQ(mark->highlights.size(), 1);
    EXPECT_EQ(mark->excerpt.mid(mark->highlights[0].start, mark->highlights[0].length()),
              QStringLiteral("Zephyrine"));
    const std::optional<Mark::InTurn> found = mark->find(turns);
    ASSERT_TRUE(found) << "the prompt broke its lines elsewhere";
    EXPECT_EQ(found->turn, 2) << "a prompt, not the reply that holds the word";
    const QString text = turns[2].text;
    ASSERT_EQ(found->ranges.size(), 1);
    EXPECT_EQ(text.mid(found->ranges[0].start, found->ranges[0].length()), QStringLiteral("Zephyrine"));
    // A prompt the conversation read does not hold, and hits of a name, mark nothing.
    EXPECT_FALSE(mark->find(turns.mid(0, 2)));
    EXPECT_FALSE(Mark::of(SearchHit{.summary = summary, .match = SearchHit::Match::name}));
}

// The words of a hit are marked in its prompt where they stand as words: "a" once, not in every word that
// holds the letter.
TEST(ConversationPreview, AHitsMarkTakesItsWordsAsWords) {
    using Mark = WindowPreview::PreviewMark;
    const QString text = QStringLiteral("Please add a check that the data does run again, and again");
    const SessionSummary summary(
        {.key = *SessionKey::fromRaw(QStringLiteral("claude:words")), .lastActivityAt = Date(1)});
    const auto [snippet, highlights] = SearchQuery::snippet(
        text, SearchText::words(QStringLiteral("please a again fix the check does run")), 160);
    const std::optional<Mark> mark = Mark::of(
        {.summary = summary, .match = SearchHit::Match::queryText, .snippet = snippet, .highlights = highlights});
    ASSERT_TRUE(mark);
    const std::optional<Mark::InTurn> found = mark->find({previewTurn(0, ConversationTurn::Role::user, text)});
    ASSERT_TRUE(found);
    QStringList marked;
    for (const TextRange& range : found->ranges)
        marked.append(text.mid(range.start, range.length()));
    EXPECT_EQ(marked, (QStringList{"Please", "a", "check", "the", "does", "run", "again", "again"}));
}

// The conversation opened from a hit shows the marked prompt, with its word in find's colours, and keeps
// it in view until the person scrolls; without the mark it opens at the end.
TEST(ConversationPreview, AMarkedPromptOpensInViewInsteadOfTheEnd) {
    using Role = ConversationTurn::Role;
    QList<ConversationTurn> turns;
    for (int i = 0; i < 60; ++i)
        turns.append(
            previewTurn(i, i % 2 ? Role::assistant : Role::user,
                        i == 40 ? QStringLiteral("map the zephyrine routes") : QStringLiteral("turn")));
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:marked"));
    const WindowPreview::PreviewMark mark{
        .session = key, .excerpt = QStringLiteral("map the zephyrine routes"), .highlights = {{8, 17}}};
    ConversationList list;
    list.resize(400, 200);
    list.show();
    QScrollBar& bar = *list.verticalScrollBar();
    const auto inView = [&](qint64 turn) {
        const std::optional<int> row = list.turnsModel().row(turn);
        return row && list.viewport()->rect().intersects(list.visualRect(list.turnsModel().index(*row)));
    };
    // The first turns read do not reach back to the prompt: the end shows until they do.
    list.setContent(turns.mid(0, 20), std::nullopt, key, nullptr, mark);
    EXPECT_EQ(bar.value(), bar.maximum());
    list.setContent(turns, std::nullopt, key, nullptr, mark);
    EXPECT_TRUE(inView(40));
    EXPECT_LT(bar.value(), bar.maximum());
    const std::optional<int> row = list.turnsModel().row(40);
    ASSERT_TRUE(row);
    const TurnView marked = list.turnsModel().turnView(*row);
    ASSERT_TRUE(marked.highlights);
    EXPECT_EQ(marked.highlights->current, (TextRange{8, 17}));
    EXPECT_FALSE(list.turnsModel().turnView(*row + 1).highlights);
    // Rows laid out later, or a new width, keep it in view.
    QTest::qWait(int(ConversationList::secondScrollDelay.count()) + 20);
    list.resize(300, 200);
    QTest::qWait(int(ConversationList::secondScrollDelay.count()) + 20);
    EXPECT_TRUE(inView(40));
    // Scrolled away by the person, it stays where they left it.
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    list.setContent(turns, std::nullopt, key, nullptr, mark);
    EXPECT_EQ(bar.value(), bar.maximum());
    // Another session's mark is not this one's.
    list.setContent(turns, std::nullopt, *SessionKey::fromRaw(QStringLiteral("claude:other")), nullptr, mark);
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST(ConversationPreview, TheKeyboardScrollsTheConversation) {
    QList<ConversationTurn> turns;
    for (int i = 0; i < 60; ++i)
        turns.append(previewTurn(i, ConversationTurn::Role::user, QStringLiteral("turn")));
    ConversationList list;
    list.resize(400, 200);
    list.show();
    list.setContent(turns, std::nullopt, *SessionKey::fromRaw(QStringLiteral("claude:keys")), nullptr);
    EXPECT_NE(list.focusPolicy() & Qt::ClickFocus, 0) << "a click gives it the keyboard";
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_EQ(bar.value(), bar.maximum());
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(bar.value(), 0);
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_EQ(bar.value(), bar.pageStep());
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(bar.value(), bar.pageStep() + bar.singleStep());
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_PageUp);
    EXPECT_EQ(bar.value(), 0);
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(bar.value(), bar.maximum());
}

} // namespace
} // namespace corvane
