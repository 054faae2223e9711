// Every question and alert that quotes text from outside the program shows it as typed: a program, session
// or error named like markup is never drawn as markup nor offers a link, on either line of the box.
#include "../Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/NewSession/ModalAlert.h"
#include "CorvaneUI/Root/LaunchFailureAlert.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Window/ExternalSessionDialog.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QLabel>
#include <QMessageBox>

using namespace corvane;
using namespace corvane::test;

namespace {

// Qt's automatic text detection would take this for rich text and draw a heading and a link, so a
// label left on its default format fails the checks below.
const QString markup = QStringLiteral("<h1>BIG</h1> <a href=\"https://example.com\">here</a>");

// Only the live record's name carries the markup. The key must be one that fromRaw accepts,
// because its result is dereferenced unchecked.
ExternalSessionPrompt externalPrompt() {
    LiveSessionRecord record{.pid = 12};
    record.name = markup;
    return {.session = SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:abc"))}),
            .principal = {.instance = {std::nullopt, ProviderID::claudeCode}, .session = record},
            .actions = {ExternalSessionPrompt::Action::Cancel{}},
            .now = Date(1000)};
}

} // namespace

TEST_F(WindowWithRunnerTest, QuestionsAndAlertsShowOutsideTextAsTyped) {
    auto model = restoredWithRunner();
    QWidget window;
    window.show();
    SessionSheets sheets(MenuParts::of(*model), &window, {});

    // Each case sets off one question and returns its box as a plain pointer, so something else
    // has to keep the box alive while it is examined.
    struct Case {
        const char* name;
        std::function<QMessageBox*()> ask;
    };
    // Owns the one box that no window or sheet holds. It is declared outside the lambda so that
    // the box outlives the call that makes it.
    std::unique_ptr<QMessageBox> alert;
    const QList<Case> cases{
        {"the shell-closing question",
         [&] {
             // The question is raised by setting a value on the model, and the sheets must have
             // built the box by the time the setter returns, since it is fetched straight away.
             model->windowShells().setClosingShells(
                 ShellClosing{.scope = ShellClosing::Shell{ExecutionID()}, .programs = {markup}});
             return qobject_cast<QMessageBox*>(sheets.shellClosingDialog());
         }},
        {"the stop question",
         [&] {
             model->actions().setStoppingSession(summary(SummaryRow{.key = "claude:a", .name = markup}));
             return sheets.stopQuestion();
         }},
        {"the launch-failure alert",
         [&] {
             world.runner->setLaunchFailure(CorvaneError::shellNotStarted(markup));
             // The alert is reached by object name among the window's children, so renaming it or
             // giving it another parent breaks this lookup.
             return window.findChild<QMessageBox*>(QStringLiteral("launchFailureAlert"));
         }},
        {"the external-session question",
         [&] { return ExternalSessionDialog::show(externalPrompt(), {}, &window); }},
        {"the program's modal question",
         [&] {
             // Title and message both get the markup, so both lines of the box are put to the
             // test.
             alert = ModalAlert::make(markup, markup, {QStringLiteral("OK")});
             return alert.get();
         }},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        QMessageBox* box = given.ask();
        ASSERT_NE(box, nullptr);
        bool quoted = false;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            // isVisibleTo asks whether the label would show if the box did, so the check also
            // works for a box that was never shown. Labels without text, such as one holding only
            // an icon, have nothing to check.
            if (label->text().isEmpty() || !label->isVisibleTo(box)) continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->text());
            quoted = quoted || label->text().contains(markup);
        }
        // Without this, a box that dropped the outside text altogether would pass the format
        // check.
        EXPECT_TRUE(quoted) << "the text is shown in one of its lines";
    }
}

TEST(PlainText, KeepsTextAsTypedInEachPlace) {
    QMessageBox box;
    // A second line set, emptied and set again stays plain in the label made anew.
    for (const QString& second : {markup, QString(), markup})
        PlainText::setTexts(box, QStringLiteral("Title"), second);
    // Qt's own object name for the second line's label. An emptied label may still be waiting for
    // deletion, so there can be more than one, and all of them are checked.
    const QList<QLabel*> seconds = box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(seconds.isEmpty());
    for (const QLabel* label : seconds) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }

    QLabel label;
    // Starting from rich text proves that setText sets the format itself and does not rely on the
    // label's default.
    label.setTextFormat(Qt::RichText);
    PlainText::setText(label, markup);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), markup);

    // In a menu a single & marks a shortcut letter and a tab starts the shortcut column, so the &
    // is doubled and the tab becomes a space.
    EXPECT_EQ(PlainText::menuText(QStringLiteral("R&D\tnotes")), QStringLiteral("R&&D notes"));
    // The tool tip is rich text on purpose: the typed tags are escaped inside it, and pre-wrap
    // keeps the line break that HTML would fold into a space.
    EXPECT_EQ(PlainText::toolTip(QStringLiteral("<b>a</b>\nb")),
              QStringLiteral("<qt><p style=\"white-space:pre-wrap\">&lt;b&gt;a&lt;/b&gt;\nb</p></qt>"));
}
