// The discard question and the failure sheet over the window.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesAlerts.h"
#include "CorvaneUI/Changes/ChangesFailureSheet.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

namespace corvane {
namespace {

using test::ChangesWindow;

// Each call makes a new id, so two failures with the same words are still two different failures.
ChangesFailure failureOf(QString words, std::optional<QString> explanation,
                         QString title = "Couldn’t stage 2 files") {
    return ChangesFailure{
        .id = QUuid::createUuid(), .title = title, .words = words, .explanation = explanation};
}

TEST(ChangesFailureSheet, ItsThreeForms) {
    // The words box is left out in one case, when there are no words but there is an explanation.
    // With neither, the box shows a fixed sentence and the copy button is visible but off, since
    // there is nothing from git to copy.
    const struct {
        QString words;
        std::optional<QString> explanation;
        bool box;
        QString boxText;
        bool copyVisible;
        bool copyEnabled;
    } cases[] = {
        {"fatal: <b>index.lock</b> exists", std::nullopt, true, "fatal: <b>index.lock</b> exists", true,
         true},
        {"fatal: nope", "Nothing else was discarded.", true, "fatal: nope", true, true},
        {"", "Everything else was discarded.", false, {}, false, false},
        {"", std::nullopt, true, "Git said nothing about why.", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        QStringList copied;
        int dismissed = 0;
        ChangesFailureSheet sheet(
            failureOf(c.words, c.explanation, "<i>Title</i>"),
            [&](const QString& text) { copied.append(text); }, [&] { ++dismissed; });
        // The sheet has to be shown before the checks on isVisible(), which is false for a child
        // of a window that is not on screen, whatever the child's own setting.
        sheet.show();
        EXPECT_EQ(sheet.width(), ChangesFailureSheet::sheetWidth);
        EXPECT_EQ(sheet.titleLabel()->text(), "<i>Title</i>");
        // A QLabel guesses the format of its text by default and would draw this title in italics.
        // Plain text keeps markup in a file name or a message as it is written.
        EXPECT_EQ(sheet.titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(sheet.explanationLabel() != nullptr, c.explanation.has_value());
        // Asserted and not just expected, because the checks below go through the pointer whenever
        // a box is due.
        ASSERT_EQ(sheet.wordsBox() != nullptr, c.box);
        if (c.box) {
            EXPECT_EQ(sheet.wordsBox()->toPlainText(), c.boxText);
            EXPECT_TRUE(sheet.wordsBox()->isReadOnly());
            EXPECT_TRUE(MonospacedFont::isMonospaced(sheet.wordsBox()->font()));
            EXPECT_EQ(sheet.wordsBox()->height(), ChangesFailureSheet::boxMinimumHeight);
        }
        EXPECT_EQ(sheet.copyButton()->isVisible(), c.copyVisible);
        EXPECT_EQ(sheet.copyButton()->isEnabled(), c.copyEnabled);
        if (c.copyEnabled) {
            // The words themselves must reach the clipboard, markup included. Cases where copying
            // is off are not clicked, so the fixed sentence in the box is not taken for git's
            // words.
            sheet.copyButton()->click();
            EXPECT_EQ(copied, QStringList{c.words});
        }
        // Return presses OK.
        QTest::keyClick(&sheet, Qt::Key_Return);
        // An exact count, so a Return that both pressed OK and closed the sheet, reporting twice,
        // would fail here.
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(sheet.isVisible());
    }
    // Long words scroll inside the tallest box.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many.append(QStringLiteral("error: line %1").arg(i));
    // The height is computed from text and font without building a sheet. Two hundred lines ask
    // for far more than the maximum and are held to it, while the one-line cases above get the
    // minimum.
    EXPECT_EQ(
        ChangesFailureSheet::boxHeight(many.join('\n'), MonospacedFont::preferred()),
        ChangesFailureSheet::boxMaximumHeight);
}

class ChangesViewsAlerts : public ::testing::Test {
protected:
    // The service and the reading are in place before gitChanged, so the model starts from a
    // complete state. A fatal failure here makes GoogleTest skip the test's body.
    void SetUp() override {
        window.folder = "/p/repo";
        window.service = writer;
        window.observation = GitObservation::repository(
            test::statusWith(GitChangeList{{test::change("a.txt", std::nullopt, GitChange::Mark::modified),
                                            test::change("b.txt", std::nullopt, GitChange::Mark::modified)},
                                           true},
                             ChangeState::dirty({})));
        window.model().gitChanged();
        ASSERT_TRUE(window.protectionKnown());
        shown.show();
    }
    // Asks to discard the one row with this path, waits until the model holds the question, and
    // returns a copy of it. The wait compares the path as well, so a question left over from
    // another file does not satisfy it.
    DiscardQuestion ask(const QString& path) {
        for (const ChangesRow& row : window.model().rows(ChangesGroup::unstaged))
            if (row.change.path == path) window.model().askToDiscard({row});
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. If the wait runs out, the failure is recorded and an empty question is returned.
        EXPECT_TRUE(test::runUntil([&] {
            const auto held = window.model().discardQuestion();
            return held && held->rows.size() == 1 && held->rows[0].change.path == path;
        }));
        return window.model().discardQuestion().value_or(DiscardQuestion{});
    }

    ChangesWindow window;
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
    // The window the dialogs are attached to. In the tests that use it, the alerts are locals of
    // the test body and so are gone before this widget and the model they follow.
    QWidget shown;
};

TEST_F(ChangesViewsAlerts, TheQuestionFollowsTheModel) {
    ChangesModel& model = window.model();
    ChangesAlerts alerts(&shown, model, {});
    EXPECT_EQ(alerts.question(), nullptr);
    const DiscardQuestion first = ask("a.txt");
    ASSERT_NE(alerts.question(), nullptr);
    EXPECT_EQ(alerts.question()->text(), first.title);
    EXPECT_EQ(alerts.question()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alerts.discardButton()->text(), first.button);

    // Cancel clears the question it was shown with.
    alerts.question()->reject();
    // The dialog and the model have to agree at once: rejecting clears the question in the model,
    // and the dialog goes with it, with no turn of the loop between.
    EXPECT_EQ(model.discardQuestion(), std::nullopt);
    EXPECT_EQ(alerts.question(), nullptr);

    // A newer question that arrived unseen stays when the older one is dismissed, and shows.
    ask("a.txt");
    {
        // Blocks the model's signals, so the alerts do not hear of the new question and the old
        // dialog stays up. This sets up the moment in which a user answers a question that has
        // already been replaced.
        const QSignalBlocker quiet(&model);
        // A copy with a new id and title but the same rows. If dismissing compared rows, the older
        // dialog would clear this question too.
        DiscardQuestion newer = first;
        newer.id = QUuid::createUuid();
        newer.title = "Newer";
        model.setDiscardQuestion(newer);
    }
    // Dismissing the old dialog must leave the newer question in the model and bring it up. No
    // signal announced it, so the alerts have to read the model again after a dismissal.
    alerts.question()->reject();
    ASSERT_TRUE(model.discardQuestion());
    EXPECT_EQ(model.discardQuestion()->title, "Newer");
    ASSERT_NE(alerts.question(), nullptr);
    EXPECT_EQ(alerts.question()->text(), "Newer");
    model.setDiscardQuestion(std::nullopt);
    EXPECT_EQ(alerts.question(), nullptr);

    // The destructive button discards the question shown.
    ask("b.txt");
    // The question is gone as soon as the button is pressed, but the write reaches the service
    // later, hence the wait before the calls are read.
    alerts.discardButton()->click();
    EXPECT_EQ(model.discardQuestion(), std::nullopt);
    ASSERT_TRUE(test::runUntil([&] { return !writer->calls.isEmpty(); }));
    EXPECT_EQ(writer->calls[0].verb, "discard");
    EXPECT_EQ(writer->calls[0].paths, QStringList{"b.txt"});
}

TEST_F(ChangesViewsAlerts, ANewFailureTakesThePlaceOfTheOneShown) {
    ChangesModel& model = window.model();
    QStringList copied;
    ChangesAlerts alerts(&shown, model,
                         {.copyToPasteboard = [&](const QString& text) { copied.append(text); }});
    model.setFailure(failureOf("first words", std::nullopt));
    ASSERT_NE(alerts.sheet(), nullptr);
    // A QPointer turns null if the first sheet is deleted. A raw pointer could compare equal to
    // the new sheet if its memory were used again, and the check below would fail for no reason.
    QPointer<ChangesFailureSheet> first = alerts.sheet();
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    const ChangesFailure second = failureOf("second words", std::nullopt);
    model.setFailure(second);
    ASSERT_NE(alerts.sheet(), nullptr);
    EXPECT_NE(alerts.sheet(), first.data());
    EXPECT_EQ(alerts.sheet()->failure(), second);
    alerts.sheet()->copyButton()->click();
    EXPECT_EQ(copied, QStringList{"second words"});
    alerts.sheet()->okButton()->click();
    EXPECT_EQ(model.failure(), std::nullopt);
    EXPECT_EQ(alerts.sheet(), nullptr);
    // Escape dismisses too.
    model.setFailure(failureOf("", "Everything else was discarded."));
    alerts.sheet()->reject();
    EXPECT_EQ(model.failure(), std::nullopt);
}

TEST_F(ChangesViewsAlerts, AWindowClosedWithBothOpenLeavesNothingBehind) {
    ChangesModel& model = window.model();
    // Allocated on the heap so the test can delete it halfway, as closing a window does. The
    // alerts are held by their own pointer and outlive it, while the dialogs go with the window.
    auto* closing = new QWidget;
    closing->show();
    auto alerts = std::make_unique<ChangesAlerts>(closing, model, ChangesAlerts::Parts{});
    ask("a.txt");
    model.setFailure(failureOf("words", std::nullopt));
    ASSERT_TRUE(alerts->question() && alerts->sheet());
    delete closing;
    // Runs what the deletion left queued before asking, so the null answers below hold after the
    // deferred work too.
    test::settleLoop();
    EXPECT_EQ(alerts->question(), nullptr);
    EXPECT_EQ(alerts->sheet(), nullptr);
    // The model moves on; nothing freed is touched.
    model.setFailure(std::nullopt);
    model.setDiscardQuestion(std::nullopt);
    // The alerts are destroyed while their window is already gone, and the loop then runs once
    // more for anything they had queued.
    alerts.reset();
    test::settleLoop();
}

} // namespace
} // namespace corvane
