/*
 * Checks the dialogs that offer choices about a session with a live process, or about one whose
 * machine gave no answer. Button lists and message text are compared as plain values, without a
 * window. The later dialog tests show a real QMessageBox, send it a key or a click, run the event
 * loop and then read which answer callback ran. Those callbacks write to locals by reference, so
 * the locals have to outlive the box's use of them. The last test covers `presenceBinding`, which
 * presents an optional as a bool.
 */
#include "CorvaneUI/Window/ExternalSessionDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace corvane;

namespace external_dialog_tests {

using Action = ExternalSessionPrompt::Action;

// Every value but the actions and the status is fixed, `now` included, so two prompts built from
// the same arguments differ in nothing. The name holds markup on purpose, for the plain-text check
// below.
ExternalSessionPrompt promptWith(QList<Action> actions,
                                 std::optional<LiveSessionRecord::Status> status = std::nullopt) {
    LiveSessionRecord record{.pid = 12};
    record.name = QStringLiteral("<b>api</b>");
    record.status = status;
    return {.session = SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:abc"))}),
            .principal = {.instance = {std::nullopt, ProviderID::claudeCode}, .session = record},
            .actions = std::move(actions),
            .now = Date(1000)};
}

// The two differ in both process and start time, so a list that dropped, repeated or swapped one
// would not compare equal.
const Action::Stoppable one{.process = ProcessRef::local(12), .startedAt = Date(10)};
const Action::Stoppable two{.process = ProcessRef::local(13), .startedAt = Date(11)};

// Gives work queued by a key press or click a few turns of the event loop before the counters are
// read.
void flush() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST(ExternalSessionDialog, ButtonsFollowThePromptsOrderWithTheirTitlesAndRoles) {
    const ExternalSessionPrompt prompt =
        promptWith({Action::OpenHere{.tmuxTarget = "work:@1.%2", .process = ProcessRef::local(12)},
                    Action::OpenOnWeb{.url = QUrl("https://claude.ai/code/x")},
                    Action::StopAndResume{{one, two}}, Action::StartSecondAgent{}, Action::Cancel{}});
    using B = ExternalSessionDialog::Button;
    // Compares the whole list, so order, titles, roles and the last flag, set on Cancel alone, are
    // checked together. The stop title follows the number of processes: two give "Stop Them", and
    // the single one below gives "Stop It".
    EXPECT_EQ(ExternalSessionDialog::buttons(prompt),
              (QList<B>{{"Open Here", QMessageBox::ActionRole},
                        {"Open on claude.ai", QMessageBox::ActionRole},
                        {"Stop Them and Resume Here…", QMessageBox::DestructiveRole},
                        {"Start a Second Agent…", QMessageBox::ActionRole},
                        {"Cancel", QMessageBox::RejectRole, true}}));
    EXPECT_EQ(
        ExternalSessionDialog::buttons(promptWith({Action::StopAndResume{{one}}, Action::Cancel{}}))[0].title,
        QStringLiteral("Stop It and Resume Here…"));
    EXPECT_EQ(ExternalSessionDialog::buttons(
                  UnansweredMachinePrompt{.session = promptWith({}).session, .machineName = "studio"}),
              (QList<B>{{"Try Again", QMessageBox::ActionRole}, {"Cancel", QMessageBox::RejectRole, true}}));
}

TEST(ExternalSessionDialog, TheWithheldReasonFollowsAfterABlankLine) {
    const ExternalSessionPrompt plain = promptWith({Action::Cancel{}});
    // With no status there is nothing to explain, so the prompt's message comes back unchanged,
    // without a trailing blank line.
    EXPECT_EQ(ExternalSessionDialog::message(plain), plain.message());
    const ExternalSessionPrompt busy = promptWith({Action::Cancel{}}, LiveSessionRecord::Status::busy);
    EXPECT_EQ(ExternalSessionDialog::message(busy),
              busy.message() + QStringLiteral("\n\nIt's mid-turn, so stopping it isn't offered."));
}

TEST(ExternalSessionDialog, ReturnAndEscapePressCancelInBothDialogs) {
    QWidget window;
    window.show();
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        int dismissed = 0;
        int acted = 0;
        ExternalSessionDialog::Answers answers{
            .openHere = [&](auto&&...) { ++acted; },
            .stopAndResume = [&](auto&&...) { ++acted; },
            .dismiss = [&] { ++dismissed; },
        };
        // A QPointer turns null if the box is deleted when it closes, so the test never holds a
        // dangling pointer.
        QPointer<QMessageBox> box = ExternalSessionDialog::show(
            promptWith({Action::OpenHere{.tmuxTarget = "w:@1.%2", .process = ProcessRef::local(12)},
                        Action::StopAndResume{{one}}, Action::Cancel{}}),
            answers, &window);
        EXPECT_EQ(box->textFormat(), Qt::PlainText) << "names are never markup";
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent straight to the box, so the result doesn't depend on which widget the platform has
        // given focus.
        QApplication::sendEvent(box, &press);
        flush();
        EXPECT_EQ(dismissed, 1);
        // Return presses the default button, so a default placed on one of the actions would show
        // up here as 1.
        EXPECT_EQ(acted, 0);

        int retried = 0;
        int machineDismissed = 0;
        QPointer<QMessageBox> machineBox = ExternalSessionDialog::show(
            UnansweredMachinePrompt{.session = promptWith({}).session, .machineName = "studio"},
            {.tryAgain = [&](const UnansweredMachinePrompt&) { ++retried; },
             .dismiss = [&] { ++machineDismissed; }},
            &window);
        QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(machineBox, &again);
        flush();
        EXPECT_EQ(machineDismissed, 1);
        // Return must not retry either, although Try Again is the first button in the list.
        EXPECT_EQ(retried, 0);
    }
}

TEST(ExternalSessionDialog, AChoiceActsOnThePromptAsDrawn) {
    QWidget window;
    std::optional<QList<Action::Stoppable>> stopped;
    int dismissed = 0;
    const ExternalSessionPrompt prompt = promptWith({Action::StopAndResume{{one, two}}, Action::Cancel{}});
    QPointer<QMessageBox> box = ExternalSessionDialog::show(
        prompt,
        {.stopAndResume =
             [&](const ExternalSessionPrompt& asked, const QList<Action::Stoppable>& proofs) {
                 // The callback gets the prompt the box was drawn from, along with both processes
                 // in their original order.
                 EXPECT_EQ(asked, prompt);
                 stopped = proofs;
             },
         .dismiss = [&] { ++dismissed; }},
        &window);
    // If no button carries this text nothing is clicked, `stopped` stays empty and the ASSERT
    // below reports it.
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("Stop Them and Resume Here…")) button->click();
    flush();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, (QList<Action::Stoppable>{one, two}));
    EXPECT_EQ(dismissed, 0);
}

TEST(PresenceBinding, WritingTrueNeverMakesAValueFalseClearsIt) {
    std::optional<int> held;
    const auto binding =
        presenceBinding<int>([&] { return held; }, [&](std::optional<int> value) { held = value; });
    // True carries no int to store, so an empty optional stays empty.
    binding.setValue(true);
    EXPECT_FALSE(held);
    EXPECT_FALSE(binding.value());
    held = 3;
    EXPECT_TRUE(binding.value());
    // With 3 held, writing true must leave the 3 alone; only the false that follows clears it.
    binding.setValue(true);
    EXPECT_EQ(held, 3);
    binding.setValue(false);
    EXPECT_FALSE(held);
}

} // namespace external_dialog_tests
