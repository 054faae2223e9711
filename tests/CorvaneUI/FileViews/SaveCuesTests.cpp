/*
 * Checks the cues that tell of a file reloaded from disk and of a remote save, through the item
 * that shows them for one buffer at a time. A test opens a buffer, gives it to the item with
 * setBuffer(), then changes the disk or the buffer's save cue and reads the label, its tooltip and
 * the sentences spoken. CueWindow stands in for the window and collects those sentences. Time
 * comes from the fixture's clock, so a cue ends when a test advances that clock and then lets the
 * event loop run.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/SaveCues.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;
using SaveCue = EditorBuffer::SaveCue;

// The announcer holds a pointer to this object, so it must outlive the item; the tests declare it
// first for that reason.
struct CueWindow {
    // Answers "studio" for whatever machine is asked about, which is the name expected in the
    // spoken texts.
    CueMachineLookup machines() {
        return [](const MachineID&) { return std::optional(CueMachine{"studio", std::nullopt}); };
    }
    Announcer announcer() {
        return {[this](const QString& said) { spoken.append(said); }};
    }
    QStringList spoken;
};

TEST(SaveCues, TheReloadCueComesSpeaksAndGoes) {
    BufferFixture files;
    CueWindow window;
    // The name holds a tag and an entity on purpose. Speech, label and accessible name must show
    // it as it is, while the tooltip is rich text and must escape it, so "&amp;" becomes
    // "&amp;amp;" there.
    files.write("<i>a&amp;.txt", "one\n");
    auto buffer = files.open("<i>a&amp;.txt");
    OutsideReloadItem item(window.machines(), window.announcer());
    item.setBuffer(buffer.get());
    item.show();
    EXPECT_EQ(item.saveCue(), nullptr);
    OutsideReloadCue* cue = item.reloadCue();
    ASSERT_NE(cue, nullptr);
    EXPECT_TRUE(cue->isHidden());

    files.write("<i>a&amp;.txt", "two\n");
    // The change on disk is taken up by this check, which runs to its end before the cue is
    // examined.
    test::runTask(buffer->checkDisk());
    EXPECT_TRUE(cue->isVisible());
    EXPECT_EQ(window.spoken,
              QStringList{"<i>a&amp;.txt was updated from disk. Ctrl+Z brings back what was here."});
    EXPECT_EQ(cue->accessibleName(), "<i>a&amp;.txt updated from disk");
    EXPECT_TRUE(cue->toolTip().contains("Something outside Corvane changed “&lt;i&gt;a&amp;amp;.txt”"));

    const int full = cue->sizeHint().width();
    // The longest wording that fits is chosen: the full one at its own width, one without the name
    // at 20 pixels less, a single word at 80, and nothing at 20.
    const struct {
        int width;
        QString text;
    } widths[] = {
        {full, "<i>a&amp;.txt updated from disk · Ctrl+Z to undo"},
        {full - 20, "Updated from disk · Ctrl+Z to undo"},
        {80, "Updated"},
        {20, ""},
    };
    for (const auto& w : widths) {
        cue->resize(w.width, cue->height());
        EXPECT_EQ(cue->shownText(), w.text) << w.width;
    }

    // Four seconds pass on the fixture's clock without a real wait; the loop below then lets the
    // cue hide.
    files.clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(test::runUntil([&] { return cue->isHidden(); }));
    EXPECT_EQ(window.spoken.size(), 1);

    // A read-only file reloads without a cue.
    buffer->setProtectedReason(EditorBuffer::protectedHere());
    files.write("<i>a&amp;.txt", "three\n");
    test::runTask(buffer->checkDisk());
    // Protection stops edits, not the reload: the new text arrives although no cue shows and
    // nothing is spoken.
    EXPECT_EQ(buffer->text(), "three\n");
    EXPECT_TRUE(cue->isHidden());
    EXPECT_EQ(window.spoken.size(), 1);
}

TEST(SaveCues, TheSaveCueFollowsTheOutcome) {
    BufferFixture files;
    CueWindow window;
    files.remote->put("/srv/a.md", "one\n");
    auto buffer = files.openRemote("/srv/a.md");
    OutsideReloadItem item(window.machines(), window.announcer());
    item.setBuffer(buffer.get());
    item.show();
    SaveCueItem* cue = item.saveCue();
    ASSERT_NE(cue, nullptr);
    EXPECT_TRUE(cue->isHidden());

    buffer->show(SaveCue::of(SaveCue::Kind::checking));
    EXPECT_TRUE(cue->isVisible());
    EXPECT_EQ(cue->CueLabel::symbol(), "hourglass");
    EXPECT_EQ(window.spoken, QStringList{"studio didn't answer; checking whether the save landed"});
    // A check still under way has no outcome yet, so its cue stays well past the four seconds that
    // end the others.
    files.clock.advance(std::chrono::seconds(10));
    // Lets a hide that was due run now; without it the next line would pass even if the cue were
    // about to go.
    test::spinLoop();
    EXPECT_TRUE(cue->isVisible());

    buffer->show(SaveCue::saved({}));
    EXPECT_EQ(cue->CueLabel::symbol(), "checkmark.circle");
    EXPECT_EQ(window.spoken.last(), "Saved on studio");
    EXPECT_TRUE(cue->toolTip().contains("Saved on studio"));
    buffer->show(SaveCue::of(SaveCue::Kind::didNotLand));
    EXPECT_EQ(cue->CueLabel::symbol(), "exclamationmark.triangle");
    files.clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(test::runUntil([&] { return cue->isHidden(); }));
    // One sentence each for checking, saved and didNotLand; hiding adds none.
    EXPECT_EQ(window.spoken.size(), 3);
}

TEST(SaveCues, AnotherBufferShowsItsCueUnannouncedAndNoTabShowsNothing) {
    BufferFixture files;
    CueWindow window;
    files.remote->put("/srv/a.md", "one\n");
    files.remote->put("/srv/b.md", "one\n");
    auto first = files.openRemote("/srv/a.md");
    auto second = files.openRemote("/srv/b.md");
    // Set before the item sees this buffer, so the cue is shown on switching but is old news and
    // not spoken.
    second->show(SaveCue::of(SaveCue::Kind::checking));
    OutsideReloadItem item(window.machines(), window.announcer());
    item.show();
    item.setBuffer(first.get());
    // Becomes null when the view is deleted. It is read with no event loop in between, so
    // setBuffer() has to delete the old view at once.
    QPointer<SaveCueItem> old = item.saveCue();
    item.setBuffer(second.get());
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(item.saveCue(), nullptr);
    EXPECT_TRUE(item.saveCue()->isVisible());
    EXPECT_TRUE(window.spoken.isEmpty());

    item.setBuffer(nullptr);
    EXPECT_EQ(item.saveCue(), nullptr);
    EXPECT_EQ(item.reloadCue(), nullptr);
    // A file of this computer never gets a save cue view.
    files.write("c.txt", "x");
    auto local = files.open("c.txt");
    item.setBuffer(local.get());
    EXPECT_EQ(item.saveCue(), nullptr);
    EXPECT_NE(item.reloadCue(), nullptr);
}

} // namespace
} // namespace corvane
