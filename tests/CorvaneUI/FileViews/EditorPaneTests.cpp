/*
 * Puts an editor pane over the fixture's files and checks what it shows for the tab in front, and
 * what it hands back to the files. Most tests change the files first, by opening, selecting,
 * toggling or comparing, then call updateNow so the pane catches up at once, and only then look at
 * its child views. News in the other direction, such as a preview's scroll report, a line request
 * being done or the keyboard being taken, may come later through the event loop, so those checks
 * wait in runUntil. A child view lasts only while its state is shown, so pointers to one have to
 * be fetched again after a switch.
 */
#include "../Files/FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorBanners.h"
#include "CorvaneUI/FileViews/EditorPage.h"
#include "CorvaneUI/FileViews/EditorPane.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/FileCardView.h"
#include "CorvaneUI/FileViews/GoToLineField.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "CorvaneUI/Files/DiffTab.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Shown = EditorPane::Shown;

// The pane over the fixture's files; the diff and compare places are counted stand-ins.
struct PaneFixture : FilesFixture {
    // The callbacks capture this and write into the members below, so a fixture has to stay where
    // it was built. They are filled in before the window is moved into the pane. As a member of
    // the derived class, the pane is destroyed before the base part that holds the files it was
    // given.
    PaneFixture() {
        EditorPane::Window window;
        window.diffView.make = [this](const EditorPane::DiffInputs& inputs, QWidget* parent) {
            diffsMade.append(inputs.diff.get());
            diffNames.append(inputs.machineName);
            auto* view = new QWidget(parent);
            view->setObjectName("diffStandIn");
            return view;
        };
        window.diffView.update = [this](QWidget*, const EditorPane::DiffInputs& inputs) {
            diffFocus.append(inputs.focuses);
        };
        // Keeps the sheet's dismiss function, so a test can close the sheet from inside as the
        // real view would.
        window.compareView = [this](const std::shared_ptr<EditorBuffer>& buffer,
                                    const std::optional<QString>&, std::function<void()> dismiss,
                                    QWidget* parent) {
            compared.append(buffer.get());
            dismissCompare = std::move(dismiss);
            return new QLabel("compare", parent);
        };
        window.announcer.announce = [this](const QString& text) { announced.append(text); };
        pane = std::make_unique<EditorPane>(*files, std::move(window), clock);
        // A definite size gives the scrolling and geometry tests a viewport smaller than their
        // long documents.
        pane->resize(700, 500);
    }
    // Brings the pane in line with the files before asking; shownNow alone could still answer for
    // the state before the last change.
    Shown shownAfterUpdate() {
        pane->updateNow();
        return pane->shownNow();
    }

    std::unique_ptr<EditorPane> pane;
    // Raw pointers, kept to compare identity and to count calls.
    QList<const DiffTab*> diffsMade;
    QList<std::optional<QString>> diffNames;
    // One entry for each update call, so its size also tells how often an existing diff view was
    // updated instead of made again.
    QList<bool> diffFocus;
    QList<const EditorBuffer*> compared;
    std::function<void()> dismissCompare;
    QStringList announced;
};

// One pane goes through the states in turn, because each step also checks that the view of the
// step before is gone.
TEST(EditorPane, WhatEachTabShows) {
    PaneFixture fixture;
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::nothing);
    EXPECT_TRUE(fixture.pane->header()->isHidden());

    fixture.put("notes.txt", "one\ntwo\n");
    fixture.put("read.md", "# Title\n\ntext\n");
    fixture.put("image.bin", QByteArray(64, '\0'));
    fixture.followHere();
    // This copy of the tab keeps its id and buffer, which the end of the test needs to find the
    // way back to it.
    const auto notes = fixture.openHere("notes.txt");
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::text);
    EXPECT_FALSE(fixture.pane->header()->isHidden());
    ASSERT_TRUE(fixture.pane->editorView()->page());
    EXPECT_EQ(fixture.pane->editorView()->page()->shownBuffer(), notes.buffer().get());
    EXPECT_TRUE(fixture.pane->banners());

    // The preview flag counts for Markdown alone.
    auto plain = notes;
    plain.showsPreview = true;
    // Asks the static rule about a changed copy, so the tab held by the files keeps its own flag.
    EXPECT_EQ(EditorPane::shown(plain), Shown::text);

    fixture.openHere("read.md");
    fixture.files->togglePreview();
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::preview);
    EXPECT_TRUE(fixture.pane->preview());
    // The source's page is given up while the preview stands in its place, and the preview in turn
    // once the source is back.
    EXPECT_FALSE(fixture.pane->editorView()->page());
    fixture.files->togglePreview();
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::text);
    EXPECT_FALSE(fixture.pane->preview());

    fixture.openHere("image.bin");
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::card);
    ASSERT_TRUE(fixture.pane->card());
    EXPECT_FALSE(fixture.pane->banners());

    // Nothing was put under this name, so the tab opens with an error for its content. The label
    // is compared with that error's own message, not with fixed wording.
    fixture.openHere("missing.txt");
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::failed);
    const auto* message = fixture.pane->other()->findChild<QLabel*>("editorFailureMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), fixture.files->editor()->content.error()->userMessage());

    fixture.files->openDiff(GitDiffTarget{FileLocation{std::nullopt, fixture.base}, "notes.txt"}, false);
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::diff);
    // Comparing whole lists checks the count as well as the identity: one update made one view,
    // for the diff tab in front.
    EXPECT_EQ(fixture.diffsMade, QList<const DiffTab*>{fixture.files->editor()->diff().get()});
    // A diff on this computer carries no machine name.
    EXPECT_EQ(fixture.diffNames, QList<std::optional<QString>>{std::nullopt});
    // A later change reaches the same diff view.
    fixture.files->focusEditor();
    fixture.pane->updateNow();
    EXPECT_EQ(fixture.diffsMade.size(), 1);
    // A single entry shows that the first display went through make alone, and that only the
    // second pass, after focusEditor, reached update.
    EXPECT_EQ(fixture.diffFocus, QList<bool>{true});

    // Back to the text tab: its page comes back.
    fixture.files->selectTab(notes.id, false);
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::text);
    EXPECT_EQ(fixture.pane->editorView()->page()->shownBuffer(), notes.buffer().get());
    // This slot held the failure message earlier; with text in front it has to be empty.
    EXPECT_TRUE(fixture.pane->other() == nullptr);
}

TEST(EditorPane, ADiffOnAComputerWithoutABadgeNamesItsComputer) {
    PaneFixture fixture;
    fixture.followThere("/srv");
    fixture.files->openDiff(GitDiffTarget{FileLocation{fixture.machine(), "/srv"}, "a.txt"}, false);
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::diff);
    EXPECT_EQ(fixture.diffNames, QList<std::optional<QString>>{QStringLiteral("its computer")});
}

TEST(EditorPane, ALoadingTabShowsTheIndicator) {
    PaneFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    // Reads are held before the file is opened; otherwise the content could arrive before the pane
    // is looked at and the loading state would be missed.
    fixture.remote->holdReads(true);
    fixture.followThere("/srv");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::loading);
    EXPECT_EQ(fixture.pane->other()->objectName(), "editorLoading");
    fixture.remote->holdReads(false);
    // Waits for the released read to reach the tab, since letting reads go does not itself finish
    // the load.
    fixture.settled(fixture.files->editor()->id);
    EXPECT_EQ(fixture.shownAfterUpdate(), Shown::text);
}

TEST(EditorPane, ALineRequestForAnotherTabIsNotPassedOn) {
    const QUuid a = QUuid::createUuid();
    const WorkspaceFiles::LineRequest request{TextLocation(2), a, 4};
    // A request passes unchanged when it names the tab asked about and becomes nothing for any
    // other id.
    EXPECT_EQ(EditorPane::lineRequestFor(request, a), request);
    EXPECT_EQ(EditorPane::lineRequestFor(request, QUuid::createUuid()), std::nullopt);

    PaneFixture fixture;
    fixture.put("a.txt", "1\n2\n3\n");
    fixture.put("b.txt", "1\n2\n3\n");
    fixture.followHere();
    const auto first = fixture.openHere("a.txt");
    const auto second = fixture.openHere("b.txt");
    fixture.pane->updateNow();
    // A request still naming A while B is in front (the files drop such requests as the front moves,
    // the pane does not rely on it).
    fixture.files->bindableLineRequest().setValue(WorkspaceFiles::LineRequest{TextLocation(3), first.id, 7});
    fixture.pane->updateNow();
    EXPECT_EQ(fixture.pane->editorView()->lineSerial(), 0);
    // A request that was not passed on also stays pending, since only showing it counts as done.
    EXPECT_TRUE(fixture.files->lineRequest());
    fixture.files->bindableLineRequest().setValue(WorkspaceFiles::LineRequest{TextLocation(2), second.id, 8});
    fixture.pane->updateNow();
    EXPECT_EQ(fixture.pane->editorView()->lineSerial(), 8);
    // Shown, it is done.
    EXPECT_TRUE(runUntil([&] { return !fixture.files->lineRequest(); }));
}

TEST(EditorPane, APreviewsScrollReportIsKeptWhileItsTabIsHeld) {
    PaneFixture fixture;
    QString text;
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("Paragraph %1\n\n").arg(i);
    fixture.put("long.md", text.toUtf8());
    fixture.followHere();
    const auto tab = fixture.openHere("long.md");
    fixture.pane->show();
    fixture.files->togglePreview();
    fixture.pane->updateNow();
    MarkdownPreviewView* preview = fixture.pane->preview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(runUntil([&] { return preview->output().has_value(); }));
    // Reports begin once the first render has settled.
    ASSERT_TRUE(runUntil([&] {
        // The scroll is repeated on each pass, because one made before reports begin would leave
        // nothing kept and the wait would never end.
        preview->scrollToLocation(preview->output()->marks[50].location, true);
        return fixture.files->previewStart(tab.id) == preview->topLine();
    }));
    // Two empty optionals would also have compared equal in the wait; this makes sure that a real
    // line below the first was kept.
    EXPECT_GT(preview->topLine().value_or(0), 1);

    // The tab goes; a late report from its preview is not kept.
    fixture.files->closeTab(tab.id);
    // The preview still exists here: the pane lets go of it when it next updates, and neither an
    // update nor the event loop runs between the close and this scroll.
    preview->scrollToLocation(preview->output()->marks[80].location, true);
    EXPECT_EQ(fixture.files->previewStart(tab.id), std::nullopt);
    fixture.pane->updateNow();
    EXPECT_EQ(fixture.pane->shownNow(), Shown::nothing);
}

// The line at the top of the source's view, once it is laid out and shown.
int sourceTopLine(PaneFixture& fixture) {
    EditorTextView* text = fixture.pane->editorView()->textView();
    if (!text || !text->isVisible()) return 0;
    return text->firstShownBlock().blockNumber() + 1;
}

// The source and its preview hand one place back and forth, and a tab switched away from and back keeps
// it, shown either way.
TEST(EditorPane, TheSourceAndItsPreviewKeepOnePlace) {
    PaneFixture fixture;
    QString text;
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("Paragraph %1\n\n").arg(i);
    fixture.put("long.md", text.toUtf8());
    fixture.put("other.txt", "other\n");
    fixture.followHere();
    const auto tab = fixture.openHere("long.md");
    fixture.pane->show();
    fixture.pane->updateNow();
    EditorTextView* source = fixture.pane->editorView()->textView();
    ASSERT_TRUE(source);
    // A scroll bar clamps values to its range, so the test waits until the range is long enough
    // for the 44 and 60 set later.
    ASSERT_TRUE(runUntil([&] { return source->isVisible() && source->verticalScrollBar()->maximum() > 100; }));
    source->verticalScrollBar()->setValue(44);
    ASSERT_EQ(sourceTopLine(fixture), 45);

    // The update is what swaps the views, so pointers to the source or preview taken before a
    // toggle must not be used after it.
    const auto toggled = [&] {
        fixture.files->togglePreview();
        fixture.pane->updateNow();
    };
    // Returns null when there is no preview or it never settles, which each caller asserts against
    // before using the pointer.
    const auto previewSettled = [&]() -> MarkdownPreviewView* {
        MarkdownPreviewView* preview = fixture.pane->preview();
        if (!preview || !runUntil([&] { return preview->output().has_value() && preview->topLine(); }))
            return nullptr;
        return preview;
    };
    // Preview and back untouched: where the source was.
    toggled();
    MarkdownPreviewView* preview = previewSettled();
    ASSERT_TRUE(preview);
    // The place is taken up only after the render, hence the wait; the message prints the line
    // reached if it fails.
    EXPECT_TRUE(runUntil([&] { return preview->topLine() == 45; })) << preview->topLine().value_or(0);
    toggled();
    EXPECT_TRUE(runUntil([&] { return sourceTopLine(fixture) == 45; })) << sourceTopLine(fixture);

    // The preview scrolled: the source comes back at the preview's line.
    toggled();
    preview = previewSettled();
    ASSERT_TRUE(preview);
    std::optional<int> previewLine;
    ASSERT_TRUE(runUntil([&] {
        preview->scrollToLocation(preview->output()->marks[120].location, true);
        previewLine = preview->topLine();
        // Reports begin once the preview's first render has settled.
        return previewLine > 200 && fixture.files->previewStart(tab.id) == previewLine;
    }));
    toggled();
    EXPECT_TRUE(runUntil([&] { return sourceTopLine(fixture) == *previewLine; }))
        << sourceTopLine(fixture) << " " << *previewLine;

    // A, B, A: the source where it was, then the preview where it was.
    source = fixture.pane->editorView()->textView();
    ASSERT_TRUE(source);
    source->verticalScrollBar()->setValue(60);
    ASSERT_EQ(sourceTopLine(fixture), 61);
    fixture.openHere("other.txt");
    // Without this update the pane would see only the end of the switch, with the same tab in
    // front, and the restoring would go untested.
    fixture.pane->updateNow();
    fixture.files->selectTab(tab.id, false);
    fixture.pane->updateNow();
    EXPECT_TRUE(runUntil([&] { return sourceTopLine(fixture) == 61; })) << sourceTopLine(fixture);
    toggled();
    preview = previewSettled();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(runUntil([&] {
        preview->scrollToLocation(preview->output()->marks[40].location, true);
        previewLine = preview->topLine();
        // A line other than 61 tells the preview's place apart from the one the source had just
        // been left at.
        return previewLine > 50 && previewLine != 61 && fixture.files->previewStart(tab.id) == previewLine;
    }));
    fixture.openHere("other.txt");
    fixture.pane->updateNow();
    fixture.files->selectTab(tab.id, false);
    fixture.pane->updateNow();
    preview = previewSettled();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(runUntil([&] { return preview->topLine() == previewLine; }))
        << preview->topLine().value_or(0) << " " << *previewLine;
    toggled();
    EXPECT_TRUE(runUntil([&] { return sourceTopLine(fixture) == *previewLine; }))
        << sourceTopLine(fixture) << " " << *previewLine;
}

TEST(EditorPane, GoToLineFloatsOverTheHeaderForTextOnly) {
    PaneFixture fixture;
    fixture.put("a.txt", "1\n2\n3\n");
    fixture.put("image.bin", QByteArray(64, '\0'));
    fixture.followHere();
    fixture.openHere("a.txt");
    fixture.pane->show();
    fixture.files->showGoToLine();
    fixture.pane->updateNow();
    GoToLineField* field = fixture.pane->goToLine();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->field()->text().isEmpty());
    // Both geometries are in the pane's coordinates, so the field's centre can be tested against
    // the header directly.
    EXPECT_TRUE(fixture.pane->header()->geometry().contains(field->geometry().center()));
    field->field()->setText("x");
    field->go();
    // Text that is no line number leaves the field open and marked, and is announced once.
    EXPECT_TRUE(field->rejected());
    EXPECT_EQ(fixture.announced.size(), 1);

    fixture.files->cancelGoToLine();
    fixture.pane->updateNow();
    EXPECT_FALSE(fixture.pane->goToLine());
    // Made afresh each time it shows.
    fixture.files->showGoToLine();
    fixture.pane->updateNow();
    // The earlier pointer belonged to the field that was cancelled, so the new one is fetched from
    // the pane.
    ASSERT_TRUE(fixture.pane->goToLine());
    EXPECT_TRUE(fixture.pane->goToLine()->field()->text().isEmpty());
    EXPECT_FALSE(fixture.pane->goToLine()->rejected());
    fixture.pane->goToLine()->field()->setText("2");
    fixture.pane->goToLine()->go();
    // Read before the pane updates again, because once the line is shown the request is cleared.
    ASSERT_TRUE(fixture.files->lineRequest());
    EXPECT_EQ(fixture.files->lineRequest()->location, TextLocation(2));

    // Not over a card.
    fixture.files->showGoToLine();
    // The field is asked for while text is in front; the card that comes forward afterwards has to
    // suppress it.
    fixture.openHere("image.bin");
    fixture.pane->updateNow();
    EXPECT_FALSE(fixture.pane->goToLine());
}

TEST(EditorPane, FocusAndEscapeGoBackToTheFiles) {
    PaneFixture fixture;
    fixture.put("a.txt", "one\n");
    fixture.followHere();
    fixture.openHere("a.txt");
    fixture.pane->show();
    fixture.pane->updateNow();
    fixture.files->focusEditor();
    // A standing request that stays set until the editor has really taken the keyboard. No
    // updateNow follows, so the pane has to pick it up by itself.
    EXPECT_TRUE(fixture.files->wantsEditorFocus());
    // The editor takes the keyboard and says so once.
    EXPECT_TRUE(runUntil([&] { return !fixture.files->wantsEditorFocus(); }));
    EditorTextView* text = fixture.pane->editorView()->textView();
    // Calling an empty std::function would throw, so the handler is checked before it is called
    // directly, without a key event.
    ASSERT_TRUE(text && text->onEscape);
    text->onEscape();
    EXPECT_EQ(fixture.terminalFocus, 1);
}

TEST(EditorPane, TheCompareSheetFollowsComparing) {
    PaneFixture fixture;
    fixture.put("a.txt", "one\n");
    fixture.followHere();
    const auto tab = fixture.openHere("a.txt");
    const std::shared_ptr<EditorBuffer> buffer = tab.buffer();
    // A new cursor stands at the start of the document, so the buffer now reads "mine one". The
    // edit comes before the change on disk: with unsaved text here and other text there, the check
    // leads to the changed banner.
    QTextCursor(buffer->textStorage()).insertText("mine ");
    fixture.put("a.txt", "theirs\n");
    runTask(buffer->checkDisk());
    fixture.pane->show();
    fixture.pane->updateNow();
    ASSERT_TRUE(fixture.pane->banners());
    EXPECT_EQ(fixture.pane->banners()->shown(), EditorBanners::Which::changed);

    // Compare… in the banner opens the sheet; its own dismiss closes it.
    fixture.pane->banners()->button(QStringLiteral("Compare…"))->click();
    EXPECT_EQ(fixture.files->comparing(), buffer);
    fixture.pane->updateNow();
    ASSERT_TRUE(fixture.pane->compareSheet());
    EXPECT_EQ(fixture.compared, QList<const EditorBuffer*>{buffer.get()});
    fixture.dismissCompare();
    // Dismissing only clears the files' state; the sheet itself goes at the pane's next update.
    EXPECT_EQ(fixture.files->comparing(), nullptr);
    fixture.pane->updateNow();
    EXPECT_FALSE(fixture.pane->compareSheet());

    // Closing the sheet by the window's means clears it too.
    fixture.files->compare(buffer);
    fixture.pane->updateNow();
    ASSERT_TRUE(fixture.pane->compareSheet());
    // QDialog's own rejection does not go through the dismiss function, so the pane has to carry
    // it back to the files.
    fixture.pane->compareSheet()->reject();
    EXPECT_EQ(fixture.files->comparing(), nullptr);
    fixture.pane->updateNow();
    EXPECT_FALSE(fixture.pane->compareSheet());
    // One view for each opening; the updates in between made no more.
    EXPECT_EQ(fixture.compared.size(), 2);
}

// Takes everything down with a field, a preview, a compare sheet and a focus request all open at
// once. There is no expectation at the end: the test passes if nothing touches what has gone.
TEST(EditorPane, GoesWithItsFieldPreviewAndSheetUnderWay) {
    auto fixture = std::make_unique<PaneFixture>();
    fixture->put("a.md", "# A\n\nsome text\n");
    fixture->followHere();
    const auto tab = fixture->openHere("a.md");
    QTextCursor(tab.buffer()->textStorage()).insertText("mine ");
    fixture->put("a.md", "theirs\n");
    runTask(tab.buffer()->checkDisk());
    fixture->pane->show();
    fixture->files->togglePreview();
    fixture->files->compare(tab.buffer());
    fixture->pane->updateNow();
    ASSERT_TRUE(fixture->pane->preview());
    fixture->files->showGoToLine();
    fixture->pane->updateNow();
    ASSERT_TRUE(fixture->pane->goToLine());
    fixture->files->focusEditor();
    // The pane goes first, while the files still live and the focus request is unserved. Running
    // the queued work then shows whether any of it still reaches for the pane; the second run does
    // the same for the files.
    fixture->pane.reset();
    letWorkRun();
    fixture.reset();
    letWorkRun();
}

} // namespace
} // namespace corvane::test
