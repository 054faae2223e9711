/*
 * Gives a worktree record its identity and its teardown: a slot holds at most one cancellation
 * source, and both ways of ending hand the two pumps to GitWatchPump::release, which puts off the
 * destruction of a pump that is just handing an event on.
 */
#include "CorvaneCore/Git/GitWorktree.h"

#include "CorvaneCore/Git/GitWatchPump.h"
#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

CancellationToken GitTaskSlot::arm() {
    m_source.emplace();
    return m_source->token();
}

void GitTaskSlot::cancel() {
    if (m_source) m_source->cancel();
    m_source.reset();
}

GitWorktree::GitWorktree(GitWorktreeLocation location)
    : id(QUuid::createUuid())
    , location(std::move(location)) {}

GitWorktree::~GitWorktree() {
    // After cancelEverything both pumps are null, and release returns at once for null.
    GitWatchPump::release(std::move(watchPump));
    GitWatchPump::release(std::move(writesPump));
}

QString GitWorktree::key() const {
    return pathKey(location.root);
}

void GitWorktree::cancelEverything() {
    watchTask.cancel();
    GitWatchPump::release(std::move(watchPump));
    watchPump.reset();
    stopTask.cancel();
    headTimer.cancel();
    headRetryTimer.cancel();
    changesTimer.cancel();
    checkingTimer.cancel();
    holdTask.cancel();
    volumeTask.cancel();
    linkedTask.cancel();
    topLevelTask.cancel();
    pulseTask.cancel();
    writesTask.cancel();
    GitWatchPump::release(std::move(writesPump));
    writesPump.reset();
    watchToken.reset();
}

} // namespace corvane
