/*
 * Covers saving edited buffers, switching between Markdown source and preview, and where the
 * keyboard goes afterwards. A save that needs a decision returns false and leaves an alert holding
 * the answers given so far; the caller adds one answer and saves again until nothing is left to
 * ask. The preview tests exchange scroll positions as line numbers, counted from 1, which the
 * controller turns into text offsets for the source page. Focus is handled as a request that stays
 * set until editorFocusTaken clears it.
 */
#include "FilesFixture.h"

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Alert = WorkspaceFiles::Alert;

// A new cursor stands at the start of the document, so the text goes in front of what is there and
// leaves the buffer dirty.
void edit(EditorBuffer& buffer, const QString& text) {
    QTextCursor cursor(buffer.textStorage());
    cursor.insertText(text);
}

// Two questions apply to the same save, and they come one at a time: first the outside change,
// then the second link. Each save repeats the earlier answers, so no question is asked twice.
TEST(WorkspaceFilesSaving, AnOutsideChangeThenASecondLinkAskOneAfterTheOther) {
    FilesFixture fixture;
    const QString path = fixture.put("a.txt", "one\n");
    fixture.followHere();
    const auto tab = fixture.openHere("a.txt");
    auto buffer = tab.buffer();
    edit(*buffer, "mine ");
    writeFile(path, "theirs\n");
    // A hard link gives the same file a second name, which is why linkCount is 2 below.
    ASSERT_EQ(::link(path.toLocal8Bit().constData(), fixture.real("b.txt").toLocal8Bit().constData()), 0);

    EXPECT_FALSE(runTask(fixture.files->save()));
    const auto* overwrite = fixture.files->alert() ? fixture.files->alert()->as<Alert::Overwrite>() : nullptr;
    ASSERT_TRUE(overwrite);
    EXPECT_EQ(overwrite->answers, WorkspaceFiles::SaveAnswers{});

    // A copy, because the next save puts another alert in place of the one that overwrite points
    // into.
    auto answers = overwrite->answers;
    answers.overwriting = true;
    EXPECT_FALSE(runTask(fixture.files->save(buffer, answers, false)));
    const auto* split = fixture.files->alert() ? fixture.files->alert()->as<Alert::SplitHardLink>() : nullptr;
    ASSERT_TRUE(split);
    // The new question carries the earlier answer along, so a caller can build on it without
    // losing the consent to overwrite.
    EXPECT_TRUE(split->answers.overwriting);
    EXPECT_EQ(split->linkCount, 2);

    answers.splittingHardLink = true;
    EXPECT_TRUE(runTask(fixture.files->save(buffer, answers, false)));
    EXPECT_FALSE(buffer->isDirty());
}

TEST(WorkspaceFilesSaving, SaveAndCloseClosesTheTabOnlyOnceSaved) {
    FilesFixture fixture;
    fixture.put("a.txt", "one\n");
    fixture.followHere();
    const auto tab = fixture.openHere("a.txt");
    edit(*tab.buffer(), "more ");
    // On a dirty buffer this only asks. The tab stays until the save started below has succeeded.
    fixture.files->closeTab(tab.id);
    ASSERT_TRUE(fixture.files->alert() && fixture.files->alert()->as<Alert::CloseUnsaved>());
    runTask(fixture.files->closeEditorSaving(tab.buffer()));
    EXPECT_TRUE(fixture.files->tabs().isEmpty());
    // The shared store has let go of the buffer too, not just the list of tabs.
    EXPECT_TRUE(fixture.services.buffers().buffers().isEmpty());
}

TEST(WorkspaceFilesSaving, FailuresHereAndThere) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.followThere("/srv");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    const auto there = fixture.settled(fixture.files->editor()->id).buffer();
    ASSERT_TRUE(there);
    edit(*there, "x");
    // Scripts the remote side to refuse the save, so that the failure is reported as the other
    // computer's.
    fixture.remote->answerSaves(
        {FakeProjectFileSystem::SaveAnswer::Kind::fails, ProjectFileError::denied("no room")});
    EXPECT_FALSE(runTask(fixture.files->save()));
    const auto* remote =
        fixture.files->alert() ? fixture.files->alert()->as<Alert::FailedOnMachine>() : nullptr;
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->recovery, QStringLiteral("Your changes are still in the editor."));

    // Here the file became a folder.
    const QString path = fixture.put("b.txt", "b\n");
    fixture.followHere();
    const auto here = fixture.openHere("b.txt").buffer();
    edit(*here, "y");
    // A folder now stands at the file's path, so the text can't be written there.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    fixture.files->setAlert(std::nullopt);
    // Every question is answered yes in advance, so what remains is a plain failure and not
    // another request for a decision.
    EXPECT_FALSE(runTask(fixture.files->save(here, {true, true, true}, false)));
    ASSERT_TRUE(fixture.files->alert());
    EXPECT_TRUE(fixture.files->alert()->as<Alert::Failed>()) << fixture.files->alert()->id().toStdString();
}

TEST(WorkspaceFilesSaving, NothingToSaveCompareOrReopen) {
    FilesFixture fixture;
    fixture.put("image.bin", QByteArray(32, '\0'));
    const QString path = fixture.put("a.txt", "a\n");
    fixture.followHere();
    const auto text = fixture.openHere("a.txt");
    // Opened last, so this is the file save() acts on. It has no text to save, which gives false
    // without an alert.
    fixture.openHere("image.bin");
    EXPECT_FALSE(runTask(fixture.files->save()));
    EXPECT_FALSE(fixture.files->alert());

    // A deleted file is not compared.
    edit(*text.buffer(), "z");
    ASSERT_TRUE(QFile::remove(path));
    // Lets the buffer notice that its file is gone. That counts as a conflict, but with nothing on
    // disk there is no other side to compare.
    runTask(text.buffer()->checkDisk());
    ASSERT_TRUE(text.buffer()->conflict());
    fixture.files->compare(text.buffer());
    EXPECT_FALSE(fixture.files->comparing());

    // Another computer's unsaved buffer opens by its location.
    fixture.remote->put("/srv/u.txt", "u\n");
    // Opened through the buffer store under a fresh id, so the buffer exists without a tab until
    // openUnsaved gives it one.
    const auto opened = runTask(
        fixture.services.buffers().open(FileLocation{fixture.machine(), "/srv/u.txt"}, QUuid::createUuid()));
    const auto unsaved = std::get<std::shared_ptr<EditorBuffer>>(opened);
    fixture.followThere("/srv");
    fixture.files->openUnsaved(unsaved);
    ASSERT_TRUE(fixture.files->editor());
    EXPECT_EQ(fixture.files->editor()->location, (FileLocation{fixture.machine(), "/srv/u.txt"}));
}

// A page standing at a given offset, recording where it is put.
class StandingPage final : public EditorPages::Page {
public:
    StandingPage(const EditorBuffer* buffer, qint64 top)
        : m_buffer(buffer)
        , m_top(top) {}
    const EditorBuffer* buffer() const override { return m_buffer; }
    // Stays at the offset given at construction, even after putAt; only place() follows the move.
    qint64 topOffset() const override { return m_top; }
    EditorPlace place() const override { return put.value_or(EditorPlace{{m_top, 0}, m_top}); }
    void putAt(const EditorPlace& place) override { put = place; }
    void tearDown() override {}
    // Empty until putAt is called, which lets a test tell "not moved" from "moved to the same
    // spot".
    std::optional<EditorPlace> put;

private:
    // Not owned. The test holds the buffer in a shared_ptr while the page is in use.
    const EditorBuffer* m_buffer;
    qint64 m_top;
};

TEST(WorkspaceFilesPreview, ThePreviewStartsAtTheSourcesTopAndTheSourceComesBackWhereItWasScrolled) {
    FilesFixture fixture;
    QByteArray text;
    for (int line = 1; line <= 150; ++line)
        text += "line " + QByteArray::number(line) + "\r\n";
    fixture.put("a.md", text);
    fixture.followHere();
    const auto tab = fixture.openHere("a.md");
    const auto buffer = tab.buffer();
    const auto starts = MarkdownPreview::lineStarts(buffer->text());
    auto page = std::make_shared<StandingPage>(buffer.get(), starts[39]);
    fixture.files->pages().keep(page, tab.id);
    auto& files = *fixture.files;

    ASSERT_TRUE(files.canPreview());
    files.togglePreview();
    EXPECT_TRUE(files.showsPreview());
    EXPECT_EQ(files.previewStart(tab.id), 40);
    files.togglePreview();
    EXPECT_FALSE(page->put) << "off without a report moves nothing";

    const struct {
        int reported;
        int line;
    } cases[] = {{120, 120}, {500, 151}, {0, 1}};
    for (const auto& each : cases) {
        files.togglePreview();
        files.previewScrolled(tab.id, each.reported);
        EXPECT_EQ(files.previewStart(tab.id), each.reported);
        files.togglePreview();
        // The value from the round before is overwritten, and each case expects a different line,
        // so a missed move would still show.
        ASSERT_TRUE(page->put);
        const qint64 start = starts[each.line - 1];
        EXPECT_EQ(page->put, (EditorPlace{{start, 0}, start})) << each.reported;
    }
}

TEST(WorkspaceFilesPreview, WhatCanToggle) {
    FilesFixture fixture;
    for (const char* name : {"/srv/a.md", "/srv/b.MD", "/srv/c.txt"})
        fixture.remote->put(name, "x\n");
    fixture.followThere("/srv");
    // Keeps the files from loading, so the name alone decides whether a preview is possible.
    // "b.MD" shows that the case of the ending doesn't matter.
    fixture.remote->holdReads(true);
    const struct {
        QString path;
        bool toggles;
    } cases[] = {{"/srv/a.md", true}, {"/srv/b.MD", true}, {"/srv/c.txt", false}};
    for (const auto& each : cases) {
        fixture.files->open(FileLocation{fixture.machine(), each.path}, std::nullopt, false);
        EXPECT_EQ(fixture.files->canPreview(), each.toggles) << each.path.toStdString();
        fixture.files->togglePreview();
        EXPECT_EQ(fixture.files->editor()->showsPreview, each.toggles) << each.path.toStdString();
    }
    fixture.remote->holdReads(false);
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

TEST(WorkspaceFilesPreview, TheKeyboardStaysWithTheEditorArea) {
    FilesFixture fixture;
    fixture.put("a.md", "# A\n");
    fixture.followHere();
    fixture.openHere("a.md");
    auto& files = *fixture.files;
    // Clears the request left by opening the file, so that the one checked below can only come
    // from the toggle.
    files.editorFocusTaken();

    QWidget window;
    auto* terminal = new QLineEdit(&window);
    auto* editor = new QPlainTextEdit(&window);
    // The role is how the watch tells the editor from other widgets in the window. The line edit
    // has none and plays the terminal.
    markKeyboardRole(editor, KeyboardRole::editor);
    files.keyboard().watch(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    editor->setFocus();
    // Focus changes arrive through the event loop, so they are waited for.
    ASSERT_TRUE(runUntil([&] { return files.editorHasKeyboard(); }));
    EXPECT_TRUE(files.editorHoldsKeyboard());

    files.togglePreview();
    EXPECT_TRUE(files.showsPreview());
    // The text widget gives way to the preview, so the area asks for the keyboard again instead of
    // losing it.
    EXPECT_TRUE(files.wantsEditorFocus());
    files.togglePreview();
    files.editorFocusTaken();

    // Go to Line gives the keyboard back to where it was.
    files.showGoToLine();
    terminal->setFocus();
    ASSERT_TRUE(runUntil([&] { return !files.editorHasKeyboard(); }));
    files.cancelGoToLine();
    EXPECT_TRUE(files.wantsEditorFocus());
    EXPECT_EQ(fixture.terminalFocus, 0);
}

} // namespace
} // namespace corvane::test
