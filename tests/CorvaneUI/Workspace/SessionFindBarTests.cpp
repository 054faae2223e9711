// The find bar's status as a table and its field's keys, offscreen, over a find whose conversation is read at
// once.
#include "CorvaneUI/Overview/FindField.h"
#include "CorvaneUI/Workspace/SessionFindBar.h"

#include <QCoro/QCoroTask>
#include <QInputMethodEvent>
#include <QShortcut>
#include <QTest>

#include <QLineEdit>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Reading = SessionFind::Reading;
using Inputs = SessionFindBar::StatusInputs;

// The status is worked out from its inputs alone, so no widget is needed. The rows also fix which
// input wins when several apply.
TEST(SessionFindBar, StatusTable) {
    // A fixed locale, because the counts are grouped by its rules: "1,234" would look different
    // under the machine's own.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString query = QStringLiteral("needle");
    struct Case {
        Inputs inputs;
        QString expected;
    };
    // While reading, turns already there do not matter. A failed read is named only when there is
    // a query and no turns; with turns and matches the count is shown instead, with a plus when
    // the matches were cut short. "No matches" needs an answer to this very query: an answer for
    // "needl" says nothing about "needle".
    const Case cases[] = {
        {{.reading = Reading::reading, .query = query, .hasTurns = true}, QStringLiteral("Reading\u2026")},
        {{.reading = Reading::notCopied, .copyWording = QStringLiteral("Copying from studio\u2026")},
         QStringLiteral("Copying from studio\u2026")},
        {{.reading = Reading::notCopied}, QStringLiteral("Not copied to this computer yet")},
        {{.reading = Reading::failed, .query = query}, QStringLiteral("Can\u2019t read this conversation")},
        {{.reading = Reading::failed, .query = {}, .hasTurns = true}, QString()},
        {{.reading = Reading::read, .query = query, .hasTurns = false},
         QStringLiteral("No conversation yet")},
        {{.reading = Reading::read, .query = query, .hasTurns = true, .currentNumber = 3, .matches = 12},
         QStringLiteral("3 of 12")},
        {{.reading = Reading::failed,
          .query = query,
          .hasTurns = true,
          .currentNumber = 1234,
          .matches = 5000,
          .isTruncated = true},
         QStringLiteral("1,234 of 5,000+")},
        {{.reading = Reading::read, .query = query, .hasTurns = true, .answered = query},
         QStringLiteral("No matches")},
        // The search for this query has not answered yet.
        {{.reading = Reading::read, .query = query, .hasTurns = true, .answered = QStringLiteral("needl")},
         QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionFindBar::status(c.inputs, english), c.expected) << c.expected.toStdString();
    // Row 6 is the "3 of 12" one. A row added above it moves the index.
    EXPECT_EQ(SessionFindBar::spokenStatus(cases[6].inputs, english), QStringLiteral("Match 3 of 12"));
    EXPECT_EQ(SessionFindBar::olderHelp(), QStringLiteral("Older match (Ctrl+Shift+G)"));
    EXPECT_EQ(SessionFindBar::newerHelp(), QStringLiteral("Newer match (Ctrl+Shift+H)"));
}

// A find over five short turns and a field bound to it, without a window. Tests that need focus
// supply the window themselves.
class FindFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        QList<ConversationTurn> turns;
        // Each turn holds the word once, so the five turns give exactly five matches.
        for (int i = 0; i < 5; ++i)
            turns.append({.offsetFromEnd = i,
                          .role = ConversationTurn::Role::user,
                          .text = QStringLiteral("a needle")});
        find = std::make_unique<SessionFind>([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
            co_return ConversationTurns{.turns = turns, .isComplete = true};
        });
        field = std::make_unique<FindField>(*find, [this] { ++closes; });
    }
    // Leaves the find with all five matches, the first being current. It returns void because
    // ASSERT_EQ can only be used in such functions.
    void openWithMatches() {
        find->show(*SessionKey::fromRaw(QStringLiteral("claude:bar")));
        find->setQuery(QStringLiteral("needle"));
        // The search answers through the event loop, so this waits in steps of 5 ms, for a second
        // at most.
        for (int i = 0; i < 200 && find->matches().size() != 5; ++i)
            QTest::qWait(5);
        ASSERT_EQ(find->matches().size(), 5);
    }

    // The field keeps using the find it was given. Members are destroyed in reverse order, so the
    // field has to stay declared after it.
    std::unique_ptr<SessionFind> find;
    std::unique_ptr<FindField> field;
    int closes = 0;
};

TEST_F(FindFieldTest, ReturnStepsOlderShiftReturnNewerEscapeClosesTabStays) {
    openWithMatches();
    // Numbers count from the newest match, so a step to an older one raises the number.
    ASSERT_EQ(find->currentNumber(), 1);
    QTest::keyClick(field.get(), Qt::Key_Return);
    EXPECT_EQ(find->currentNumber(), 2);
    QTest::keyClick(field.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(find->currentNumber(), 1);
    QTest::keyClick(field.get(), Qt::Key_Tab);
    QTest::keyClick(field.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(closes, 0);

    // Escape while an input method composes belongs to the composition.
    QInputMethodEvent composing(QStringLiteral("ne"), {});
    QCoreApplication::sendEvent(field.get(), &composing);
    ASSERT_TRUE(field->isComposing());
    QTest::keyClick(field.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 0);
    // An event with neither preedit nor commit text ends the composition, and the same key then
    // closes the bar.
    QInputMethodEvent committed;
    committed.setCommitString(QString());
    QCoreApplication::sendEvent(field.get(), &committed);
    QTest::keyClick(field.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

// The preview resumes on Return from anywhere in its window; in the find field Return steps instead.
TEST_F(FindFieldTest, ReturnStepsOverTheWindowsReturnShortcut) {
    QWidget window;
    field->setParent(&window);
    int resumes = 0;
    // Both keys are bound for the whole window, as children of it. Without the field claiming the
    // key first, the shortcut would take it and the match would not move.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), &window, nullptr, nullptr, Qt::WindowShortcut),
                         &QShortcut::activated, [&] { ++resumes; });
    window.show();
    // Focus is only given inside the active window, so the window is activated before the find
    // asks for the keyboard.
    QApplication::setActiveWindow(&window);
    openWithMatches();
    QTRY_VERIFY(field->hasFocus());
    ASSERT_EQ(find->currentNumber(), 1);
    QTest::keyClick(field.get(), Qt::Key_Return);
    EXPECT_EQ(find->currentNumber(), 2);
    // Enter on the number pad is a different key from Return and needs the same treatment.
    QTest::keyClick(field.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(find->currentNumber(), 3);
    QTest::keyClick(field.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(find->currentNumber(), 2);
    EXPECT_EQ(resumes, 0);
    // The window would delete its children when it goes out of scope, and the fixture's pointer
    // owns the field. Taking it out first prevents a second delete.
    field->setParent(nullptr);
}

TEST_F(FindFieldTest, TypingBecomesTheQueryAndAFocusRequestWaitsForAWindow) {
    // Opening asks for the keyboard before the field is shown anywhere.
    find->show(*SessionKey::fromRaw(QStringLiteral("claude:bar")));
    QTest::qWait(20);
    // The request stays open while the field has no active window, instead of being lost.
    EXPECT_TRUE(field->wantsKeyboard());
    field->setText(QStringLiteral("old query"));
    field->show();
    QApplication::setActiveWindow(field.get());
    for (int i = 0; i < 50 && field->wantsKeyboard(); ++i)
        QTest::qWait(5);
    EXPECT_FALSE(field->wantsKeyboard());
    // The text is selected when the keyboard arrives, so typing at once replaces an old query.
    EXPECT_EQ(field->selectedText(), QStringLiteral("old query"));
    EXPECT_EQ(find->query(), QStringLiteral("old query"));
    EXPECT_EQ(find->focusAnswered(), find->focusRequest());
}

// The word typed right after opening, before the field exists or has the keyboard, reaches the query in
// place of the old one, whatever held the keyboard; commands with Ctrl still go where they went.
TEST(FindFieldOpening, AWordTypedWhileFindOpensGoesIntoTheField) {
    // The conversation stays empty, since only the query matters here. The find is declared before
    // the window because the field, a child of that window, refers to it.
    SessionFind find([](SessionKey) -> QCoro::Task<ConversationTurns> { co_return ConversationTurns{}; });
    find.setQuery(QStringLiteral("old query"));
    QWidget window;
    auto* before = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    QTRY_VERIFY(before->hasFocus());

    // From here until a field has the keyboard, the find itself catches what is typed. No field
    // exists yet.
    find.show(*SessionKey::fromRaw(QStringLiteral("claude:bar")));
    // "wort", a Backspace and "d" make "word": the first letter replaces the old query, later ones
    // add to it, and Backspace edits it. Ctrl+A leaves the query as it is.
    QTest::keyClicks(before, QStringLiteral("wort"));
    QTest::keyClick(before, Qt::Key_Backspace);
    QTest::keyClick(before, Qt::Key_D);
    QTest::keyClick(before, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(before->text(), QString()) << "nothing reached the view that had the keyboard";
    EXPECT_EQ(find.query(), QStringLiteral("word"));

    // The field comes late and starts from the caught query. Unlike an old query, it is not
    // selected, so the next "s" makes "words".
    auto* field = new FindField(
        find, [] {}, &window);
    field->show();
    QTRY_VERIFY(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("word"));
    EXPECT_TRUE(field->selectedText().isEmpty()) << "the typed word is not thrown away by the next key";
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(find.query(), QStringLiteral("words"));
    EXPECT_FALSE(find.catchesTyping());

    // Once the field has the keyboard, the rest of the window types as before.
    before->setFocus();
    QTest::keyClicks(before, QStringLiteral("x"));
    EXPECT_EQ(before->text(), QStringLiteral("x"));
    EXPECT_EQ(find.query(), QStringLiteral("words"));
}

} // namespace
} // namespace corvane
