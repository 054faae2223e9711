/*
 * Checks what a submitted text makes the go-to-line field do: report a location, or refuse it with
 * a beep, a spoken hint and the text left in place. A FieldWindow takes the window's part and
 * counts the callbacks. Key and focus events are sent straight to the inner line edit, so their
 * effects can be read as soon as the send returns.
 */
#include "CorvaneUI/FileViews/GoToLineField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The window's side of the field, counted.
struct FieldWindow {
    // The callbacks hold this object's address, so it must outlive the field and stay where it is;
    // only its values may be replaced.
    GoToLineField::Window window() {
        return {
            .goTo = [this](const TextLocation& location) { went.append(location); },
            .cancel = [this] { ++cancels; },
            .hide = [this] { ++hides; },
            .beep = [this] { ++beeps; },
            .announcer = {[this](const QString& said) { spoken.append(said); }},
        };
    }
    QList<TextLocation> went;
    int cancels = 0;
    int hides = 0;
    int beeps = 0;
    QStringList spoken;
};

void submit(GoToLineField& field, const QString& text) {
    field.field()->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field.field(), &enter);
}

TEST(GoToLineField, AcceptsLocationsAndRefusesTheRest) {
    FieldWindow window;
    GoToLineField field(window.window());
    field.resize(600, 30);
    const struct {
        QString text;
        std::optional<TextLocation> location;
    } cases[] = {
        {"12", TextLocation(12)},
        {"  12 ", TextLocation(12)},
        {"+12", TextLocation(12)},
        {"12:5", TextLocation(12, 5)},
        {"12 : 5", TextLocation(12, 5)},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"12:", std::nullopt},
        {":5", std::nullopt},
        {"12:0", std::nullopt},
        {"12:5:1", std::nullopt},
        {"twelve", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        // Assignment clears the counts but keeps the object, so the callbacks held by the field
        // still write here.
        window = FieldWindow();
        field.field()->clear();
        submit(field, c.text);
        if (c.location) {
            EXPECT_EQ(window.went, (QList<TextLocation>{*c.location})) << c.text.toStdString();
            EXPECT_FALSE(field.rejected());
        } else {
            EXPECT_TRUE(window.went.isEmpty()) << c.text.toStdString();
            EXPECT_EQ(window.beeps, 1) << c.text.toStdString();
            EXPECT_EQ(window.spoken, QStringList{GoToLineField::hint()});
            EXPECT_TRUE(field.rejected());
            EXPECT_EQ(field.shownHint(), GoToLineField::hint());
            EXPECT_EQ(field.field()->text(), c.text);
        }
    }
}

TEST(GoToLineField, TheHintStaysUntilTheTextIsEditedAndShortensWhenNarrow) {
    FieldWindow window;
    GoToLineField field(window.window());
    field.resize(600, 30);
    field.show();
    submit(field, "x");
    EXPECT_TRUE(field.rejected());
    field.field()->backspace();
    EXPECT_FALSE(field.rejected());
    EXPECT_EQ(field.shownHint(), QString());
    submit(field, "y");
    // The counts run on from the refusal of "x": a second refusal beeps and speaks again.
    EXPECT_EQ(window.beeps, 2);
    EXPECT_EQ(window.spoken.size(), 2);

    field.resize(260, 30);
    EXPECT_EQ(field.shownHint(), GoToLineField::shortHint());
    EXPECT_EQ(field.findChild<QLabel*>("goToLineHint")->accessibleName(), GoToLineField::hint());
}

TEST(GoToLineField, EscapeCancelsAndLosingTheKeyboardHides) {
    // Declared before the pane, and so destroyed after it and the field inside it, whose callbacks
    // point here.
    FieldWindow window;
    QWidget pane;
    auto* layout = new QVBoxLayout(&pane);
    auto* field = new GoToLineField(window.window());
    auto* editor = new QPlainTextEdit;
    layout->addWidget(field);
    layout->addWidget(editor);
    pane.show();
    pane.activateWindow();
    field->takeKeyboard();
    field->field()->setText("12");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field->field(), &escape);
    EXPECT_EQ(window.cancels, 1);

    // Asked again while shown: the keyboard comes back and the text stays.
    field->takeKeyboard();
    EXPECT_EQ(field->field()->text(), "12");
    QFocusEvent away(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(field->field(), &away);
    EXPECT_EQ(window.hides, 1);
    // The reason decides: focus lost to another widget hides the field, while the whole window
    // losing activation does not, so the count stays at 1.
    QFocusEvent back(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field->field(), &back);
    EXPECT_EQ(window.hides, 1);
    EXPECT_TRUE(window.went.isEmpty());
}

} // namespace
} // namespace corvane
