// One buffer in the editor views of two real windows, each with its own theme and pages, as the X server
// shows them.
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorPalette.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/Files/EditorPages.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/screen/Person.h"
#include "support/screen/Screenshots.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include "support/LocalBuffer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::runUntil;


// A window of its own pages with the editor view showing the buffer in a tab.
struct ThemedEditor {
    // The view has no layout to size it, so it gets the window's rectangle once, after the resize.
    // A later resize of the window would not carry the view along.
    ThemedEditor(const std::shared_ptr<EditorBuffer>& buffer, const TerminalTheme& theme, int width) {
        window.setAttribute(Qt::WA_DontShowOnScreen, false);
        EditorView::Inputs inputs;
        inputs.buffer = buffer;
        inputs.theme = theme;
        inputs.tab = QUuid::createUuid();
        inputs.pages = &pages;
        view = new EditorView(inputs, &window);
        window.resize(width, 240);
        view->setGeometry(window.rect());
        window.show();
    }
    // The view goes first, while the pages it was given a pointer to still exist. The last call
    // carries out pending deleteLater requests at once, so none is left for after the members are
    // gone.
    ~ThemedEditor() {
        delete view;
        pages.dropAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    EditorTextView& text() const { return *view->textView(); }
    // The text area's pixels, without ruler and scroll bar, the caret hidden.
    QImage textArea() {
        // The width stays 0 after the call, so a blinking caret can't make two grabs of the same
        // text differ.
        text().setCursorWidth(0);
        const QImage grab = test::grabWindow(&window);
        const QWidget* area = text().viewport();
        return grab.copy(QRect(area->mapTo(&window, QPoint(0, 0)), area->size()));
    }

    // Declared ahead of the window, so it is destroyed after it.
    EditorPages pages;
    QWidget window;
    EditorView* view = nullptr;
};

// The middle line is 60 words of 5 letters with single spaces, 359 characters, too long for the
// narrow window. The short lines around it leave free background.
QByteArray wrappingText() {
    QByteArray words;
    for (int i = 0; i < 60; ++i)
        words += "word" + QByteArray::number(i % 7) + " ";
    return "short\n" + words.trimmed() + "\nend\n";
}

TEST(EditorViewScreen, TwoWindowsShowOneBufferUncutEachInItsThemeAndShareItsHistory) {
    test::Person person;
    ASSERT_TRUE(person.isReady());
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    test::writeFile(path, wrappingText());
    const std::shared_ptr<EditorBuffer> buffer = test::localBuffer(path, 11);
    ThemedEditor light(buffer, TerminalTheme::corvaneLight(), 300);
    ThemedEditor dark(buffer, TerminalTheme::corvaneDark(), 900);
    // The light window is 300 wide, so a shift of 350 keeps the two apart and the click below
    // can't land on the dark one.
    dark.window.move(light.window.x() + 350, light.window.y());
    const EditorPalette lightPalette(TerminalTheme::corvaneLight());
    const EditorPalette darkPalette(TerminalTheme::corvaneDark());

    const int narrow = light.text().viewport()->width();
    // The buffer has one layout width for both views, and it has to settle on the narrow view's.
    ASSERT_TRUE(runUntil([&] { return buffer->layoutWidth() == narrow; }));
    QImage lightArea;
    QRect lightBox;
    // Grabs again until the text is drawn and ends short of the right edge, which shows that no
    // line is cut. The last grab is kept outside the lambda for the checks below.
    EXPECT_TRUE(runUntil([&] {
        lightArea = light.textArea();
        lightBox = test::drawnBox(lightArea, toQColor(lightPalette.background), 60);
        return !lightBox.isEmpty() && lightBox.right() < lightArea.width() - 3;
    })) << test::keepImages("EditorViewNarrow", {{"light", lightArea}}).toStdString();
    QImage darkArea;
    QRect darkBox;
    // The wide view could fit longer lines, but its text must end within the narrow width, as both
    // show one layout.
    EXPECT_TRUE(runUntil([&] {
        darkArea = dark.textArea();
        darkBox = test::drawnBox(darkArea, toQColor(darkPalette.background), 60);
        return !darkBox.isEmpty() && darkBox.right() <= narrow;
    })) << test::keepImages("EditorViewWide", {{"dark", darkArea}}).toStdString();
    // Each in its own background, the empty rest of the wide one too.
    EXPECT_TRUE(test::sameColor(test::colorAt(lightArea, {lightArea.width() - 2, lightArea.height() - 2}),
                                toQColor(lightPalette.background)));
    EXPECT_TRUE(test::sameColor(test::colorAt(darkArea, {darkArea.width() - 2, darkArea.height() - 2}),
                                toQColor(darkPalette.background)));

    // Taken before the typing, so a difference in the dark window can only come from the edit made
    // in the light one.
    const QImage before = dark.textArea();
    person.focus(&light.window);
    person.click(&light.text());
    person.type("hello");
    ASSERT_TRUE(runUntil([&] { return buffer->text().contains("hello"); }));
    QImage after;
    // The dark view repaints in its own time, so it is grabbed until some share of it has changed.
    EXPECT_TRUE(runUntil([&] {
        after = dark.textArea();
        return test::changedShare(before, after) > 0;
    })) << test::keepImages("EditorViewTyped", {{"before", before}, {"after", after}}).toStdString();

    // Undo from the other window's editor takes back the same edit.
    const auto target = EditorView::undoTarget(&dark.text());
    ASSERT_TRUE(target && target->stack && target->editable);
    // Typing may have left more than one step. The buffer was freshly loaded, so undoing until
    // nothing is left leads back to the file's text, which is why it must no longer count as
    // dirty.
    while (target->stack->canUndo())
        target->stack->undo();
    EXPECT_FALSE(buffer->text().contains("hello"));
    EXPECT_FALSE(buffer->isDirty());
}

} // namespace
} // namespace corvane
