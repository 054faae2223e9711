/*
 * Destroys an editor buffer while a highlight pass, two saves, a disk check and its cues are all
 * pending, then lets everything go on. The three tasks must end in CancellationError, and the fake
 * clock must hold no sleeper.
 */
#include "BufferFixture.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using test::BufferFixture;

TEST(EditorBufferLifetime, ABufferDestroyedWhileItsWorkWaitsIsNeverTouchedAgain) {
    BufferFixture files;
    // Shared, because the highlighter's closure may still use both after the buffer is gone.
    auto released = std::make_shared<QSemaphore>();
    auto parsing = std::make_shared<std::atomic<bool>>(false);
    files.highlighter = [released, parsing](const QString&) {
        *parsing = true;
        released->acquire();
        return QList<MarkdownSpan>();
    };
    const QString path = QStringLiteral("/srv/notes.md");
    files.remote->put(path, "# one");
    auto buffer = files.openRemote(path);
    ASSERT_TRUE(test::runUntil([&] { return parsing->load(); }));

    test::typeInto(*buffer, 0, "x");
    files.remote->holdSaves(true);
    files.remote->holdReads(true);
    auto saving = buffer->save();
    // Queues behind the first save, so waitingSaves() settles at 1, not 2.
    auto waiting = buffer->save();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingSaves() == 1; }));
    auto checking = buffer->checkDisk();
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 1; }));
    buffer->scheduleCheckHeard(std::nullopt);
    buffer->show(EditorBuffer::SaveCue::saved({}));
    buffer->showOutsideReloadCue();

    // The buffer goes before anything is released; the other way round the work could finish
    // normally and no cancellation would be seen.
    buffer.reset();
    files.remote->holdSaves(false);
    files.remote->holdReads(false);
    released->release();
    files.clock.advance(std::chrono::seconds(10));
    EXPECT_THROW(test::runTask(std::move(saving)), CancellationError);
    EXPECT_THROW(test::runTask(std::move(waiting)), CancellationError);
    EXPECT_THROW(test::runTask(std::move(checking)), CancellationError);
    test::spinLoop();
    EXPECT_EQ(files.clock.sleeperCount(), 0);
}

} // namespace
} // namespace corvane
