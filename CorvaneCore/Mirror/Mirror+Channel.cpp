/*
 * Keeps a watch loop running on the remote computer and feeds its ticks to the mirror.
 * `startChannel` builds the script and detaches `runChannel`, which opens the channel and passes
 * it to `read`; an ending goes to `channelEnded`, whose delayed `reopenAfter` calls `startChannel`
 * again. `m_channelGeneration` rises at every start and stop, and a coroutine that wakes up with
 * an older number must leave the shared state alone. `keepPace` alters the tick of the running
 * loop, or replaces the channel when that does not work.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/WatchChannelScript.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroAsyncGenerator>

namespace corvane {

namespace {

// Holds the channel by value, so it stays alive until the close is through even when this runs
// detached.
QCoro::Task<void> closeChannel(std::shared_ptr<RemoteChannel> channel) {
    co_await channel->close();
}

} // namespace

void Mirror::setChannelInterval(std::optional<std::chrono::milliseconds> interval) {
    m_channelInterval = interval;
    m_projectFiles->setChannelTicksFast(interval && *interval <= m_pace.fast);
}

// The generation rises before anything can fail, so even a refused start outdates the coroutines
// of the channel before it.
void Mirror::startChannel() {
    if (!m_session) return;
    const qint64 generation = ++m_channelGeneration;
    const auto tick = m_pace.wanted();
    std::shared_ptr<WatchChannelScript> script;
    try {
        auto parameters = WatchChannel::parameters(*m_session, WatchChannel::Seconds(tick),
                                                   m_projectFiles->lists()->firstGeneration(), m_nextPaceGeneration);
        script = std::make_shared<WatchChannelScript>(parameters, false,
                                                      RemoteToken::make(QStringLiteral("CORVANE_WATCH_")));
    } catch (const WatchChannel::Refusal& refusal) {
        qCCritical(Log::remote, "mirror %s: cannot watch: %s", qUtf8Printable(logId()),
                   qUtf8Printable(refusal.description()));
        // A tool there that answers wrong is named as such, not as a computer that cannot be watched.
        const bool namesItsTool = std::holds_alternative<WatchChannel::Refusal::UnusableAwk>(refusal.reason());
        // A refusal returns before `runChannel` exists, so no ending is reported and no retry is
        // scheduled from here.
        noteStopped(namesItsTool ? refusal.description()
                                 : QStringLiteral("the computer cannot be watched: ") + refusal.description());
        return;
    } catch (const WatchChannelScript::Refusal& refusal) {
        qCCritical(Log::remote, "mirror %s: cannot watch: %s", qUtf8Printable(logId()),
                   qUtf8Printable(refusal.description()));
        noteStopped(QStringLiteral("the computer cannot be watched: ") + refusal.description());
        return;
    }
    // The script took this number as its first pace generation; a later pace script must carry a
    // higher one.
    ++m_nextPaceGeneration;
    setChannelInterval(tick);
    // These describe the loop of the channel before. Kept, they would let `keepPace` write to a
    // loop that is no longer the current one.
    m_channelLoop.reset();
    m_paceAsked.reset();
    m_watch.startChannel();
    m_cachedTables.reset();
    m_reportedMalformed = 0;
    // True from here until the channel ends or is stopped, which covers the opening, when
    // `m_channel` is still empty.
    m_channelTask = true;
    startDetached(runChannel(*m_session, std::move(script), generation));
}

// Takes its arguments by value because it outlives its caller. A failed opening and a failed read
// both go to `channelEnded`; a cancelled read does not, so it brings no reopening.
QCoro::Task<void> Mirror::runChannel(MirrorSession session, std::shared_ptr<WatchChannelScript> script,
                                     qint64 generation) {
    const auto alive = m_lifetime.watch();
    std::shared_ptr<RemoteChannel> channel;
    std::exception_ptr failure;
    try {
        auto opening = session.remote->open(script->script);
        channel = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // A channel opened for a mirror that went is dropped, which closes it.
    if (alive.isGone()) co_return;
    if (failure) {
        channelEnded(generation, RemoteError::logText(failure));
        co_return;
    }
    try {
        co_await read(channel, script, generation, alive);
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !alive.isGone()) channelEnded(generation, RemoteError::logText(failure));
}

QCoro::Task<void> Mirror::read(std::shared_ptr<RemoteChannel> channel, std::shared_ptr<WatchChannelScript> script,
                               qint64 generation, LifetimeGuard::Watch alive) {
    // The channel may have been stopped or restarted while this one was opening. It is then closed
    // without ever becoming `m_channel`.
    if (generation != m_channelGeneration) {
        co_await channel->close();
        co_return;
    }
    m_channel = channel;
    // The silence is counted from the opening, so a channel that never prints a byte is caught as
    // well.
    m_channelHeard = now();
    m_silentChannel.reset();
    // The loop prints a tick at its pace, so a channel that stays silent well past it has stalled there, though
    // the link may be sound; ended, it is opened again like any channel that ends.
    struct SilenceWatch {
        explicit SilenceWatch(const CancellationToken& lifetime)
            : source(lifetime) {}
        // Ends the watcher on every way out of `read`, exceptions included.
        ~SilenceWatch() { source.cancel(); }
        CancellationSource source;
    };
    const SilenceWatch silence(alive.token());
    startDetached(watchSilence(channel, generation, silence.source.token()));
    auto parser = WatchChannel::parser(*script);
    auto output = channel->output();
    for (auto it = co_await output.begin(); it != output.end(); co_await ++it) {
        // No ending is reported here: whoever raised the generation has already taken charge of
        // the channel state.
        if (alive.isGone() || generation != m_channelGeneration) co_return;
        m_channelHeard = now();
        const auto ticks = parser.feed(*it);
        for (const auto& tick : ticks) {
            receive(tick);
            // `receive` may itself stop or restart the channel; the remaining ticks of this batch
            // then belong to an outdated one.
            if (generation != m_channelGeneration) break;
        }
        // The parser's count is a running total, so only a rise is logged: totals of 2, 2 and 5
        // give two messages.
        if (parser.malformedLines() > m_reportedMalformed) {
            m_reportedMalformed = parser.malformedLines();
            qCCritical(Log::remote, "mirror %s: %lld lines of the watch channel did not read", qUtf8Printable(logId()),
                       static_cast<long long>(m_reportedMalformed));
        }
    }
    if (alive.isGone()) co_return;
    std::optional<QString> why;
    if (m_silentChannel == generation) why = QStringLiteral("it said nothing for too long");
    channelEnded(generation, why);
}

std::chrono::milliseconds Mirror::channelSilenceLimit() const {
    // A pace asked for and not yet reported may already be the loop's.
    std::chrono::milliseconds tick = m_channelInterval.value_or(m_pace.wanted());
    // The slower pace counts. With a tick of 2 s, 10 s asked for and a one-tick limit of 20 s, the
    // result is 3 * 10 + 20 = 50 s, not 26 s.
    if (m_paceAsked) tick = std::max(tick, m_paceAsked->first);
    // A few ticks and the time a whole tick's work may take, the limit of the one-tick read.
    return 3 * tick + m_tuning.onceTimeout;
}

QCoro::Task<void> Mirror::watchSilence(std::shared_ptr<RemoteChannel> channel, qint64 generation,
                                       CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto clock = m_clock;
    for (;;) {
        // The deadline is worked out anew each round from the last output. With a limit of 50 s
        // and output at second 30, the watcher wakes at 50, finds the deadline moved to 80 and
        // sleeps again.
        auto sleeping = clock->sleepUntil(m_channelHeard + channelSilenceLimit(), token);
        const bool slept = co_await std::move(sleeping);
        if (alive.isGone() || !slept || token.isCancelled()) co_return;
        if (generation != m_channelGeneration || m_channel != channel) co_return;
        const auto limit = channelSilenceLimit();
        // Output came, or the pace grew, while it slept.
        if (now() < m_channelHeard + limit) continue;
        // Set before the close, because `read` looks at it once the output has ended to tell
        // silence from an ordinary ending.
        m_silentChannel = generation;
        qCWarning(Log::remote, "mirror %s: the watch channel said nothing for %g s; it is closed and opened again",
                  qUtf8Printable(logId()), std::chrono::duration<double>(limit).count());
        // Its reader sees the output end and reports the ending.
        startDetached(closeChannel(std::move(channel)));
        co_return;
    }
}

// Ignores endings of an outdated generation or without a session, so a stopped channel does not
// bring itself back.
void Mirror::channelEnded(qint64 generation, std::optional<QString> error) {
    if (generation != m_channelGeneration || !m_session) return;
    m_channel.reset();
    m_channelTask = false;
    // The text is made for the log already: its private parts are marked.
    qCInfo(Log::remote, "mirror %s: watch channel ended: %s", qUtf8Printable(logId()),
           qUtf8Printable(error.value_or(QStringLiteral("closed"))));
    m_endings.fire();
    std::chrono::nanoseconds delay = std::chrono::seconds(5);
    if (!m_tuning.channelRetry.isEmpty())
        delay = m_tuning.channelRetry[std::min<qsizetype>(m_channelFailures, m_tuning.channelRetry.size() - 1)];
    ++m_channelFailures;
    // At most one reopening is pending; a newer ending replaces the older timer.
    if (m_reopen) m_reopen->cancel();
    m_reopen.emplace();
    startDetached(reopenAfter(delay, m_sessionGeneration, generation, m_reopen->token()));
}

QCoro::Task<void> Mirror::reopenAfter(std::chrono::nanoseconds delay, qint64 session, qint64 channel,
                                      CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto clock = m_clock;
    auto sleeping = clock->sleep(delay, token);
    const bool slept = co_await std::move(sleeping);
    if (alive.isGone() || !slept || token.isCancelled()) co_return;
    // The numbers were taken when the channel ended. If either has moved, or a channel is there
    // already, something else has decided since and this timer must not start a second one.
    if (m_sessionGeneration != session || m_channelGeneration != channel || m_channel || !m_session) co_return;
    m_reopen.reset();
    startChannel();
}

// Everything is cleared before the one suspension at the end. The generation goes first, so the
// old reader, seeing its output end during the close, neither reports it nor schedules a
// reopening.
QCoro::Task<void> Mirror::stopChannel() {
    ++m_channelGeneration;
    if (m_reopen) m_reopen->cancel();
    m_reopen.reset();
    m_channelTask = false;
    auto channel = std::move(m_channel);
    m_channel.reset();
    setChannelInterval(std::nullopt);
    m_channelLoop.reset();
    m_paceAsked.reset();
    if (channel) co_await closeChannel(std::move(channel));
}

void Mirror::startPaceTask() {
    startDetached(keepPace());
}

// Compares the pace wanted with the one the channel ticks at. Writing a new pace for the running
// loop is tried first, since it keeps the channel; reopening is the fallback. A successful write
// does not touch `m_channelInterval`, it is only noted in `m_paceAsked`.
QCoro::Task<void> Mirror::keepPace() {
    const auto alive = m_lifetime.watch();
    if (!m_session || !m_channelInterval) co_return;
    const auto wanted = m_pace.wanted();
    if (*m_channelInterval == wanted) co_return;
    // One write at a time: a call that comes while another waits for its answer leaves the matter
    // to that one.
    if (m_paceWriting) co_return;
    bool reopen = false;
    if (m_paceAsked && m_paceAsked->first == wanted) {
        // This pace was already asked for. Until its deadline the loop is given time, after it the
        // channel is replaced.
        if (now() < m_paceAsked->second) co_return;
        qCInfo(Log::remote, "mirror %s: the watch channel did not take its new pace; it is opened again",
               qUtf8Printable(logId()));
        reopen = true;
    } else if (!m_channel || !m_channelLoop || !m_session->report.runtimeFolder) {
        reopen = true;
    }
    if (!reopen) {
        m_paceWriting = true;
        // The number is used up even if the write fails, so no two attempts share one.
        const quint64 generation = m_nextPaceGeneration++;
        const qint64 channel = m_channelGeneration;
        const auto previous = *m_channelInterval;
        auto remote = m_session->remote;
        const auto script = WatchChannel::paceScript(*m_session->report.runtimeFolder, generation,
                                                     WatchChannel::Seconds(wanted), *m_channelLoop);
        std::optional<RemoteRunResult> answer;
        try {
            auto running = remote->run(script, m_tuning.onceTimeout, 4096);
            // An exception leaves `answer` empty, which counts like a reply that does not begin
            // with "written": the channel is reopened.
            answer = co_await std::move(running);
        } catch (...) {
        }
        if (alive.isGone()) co_return;
        // Cleared before the generation test, or a write outdated by a restart would block every
        // later change of pace.
        m_paceWriting = false;
        if (m_channelGeneration != channel || !m_session) co_return;
        if (answer && QString::fromUtf8(answer->output).startsWith(QStringLiteral("written"))) {
            // Three ticks of the slower pace plus the one-tick limit: going from 10 s to 2 s with
            // a limit of 20 s gives 50 s.
            m_paceAsked = std::make_pair(wanted, now() + 3 * std::max(wanted, previous) + m_tuning.onceTimeout);
            qCInfo(Log::remote, "mirror %s: the watch channel is asked to tick every %f s", qUtf8Printable(logId()),
                   std::chrono::duration<double>(wanted).count());
            co_return;
        }
        qCInfo(Log::remote, "mirror %s: the watch channel's pace could not be written there; it is opened again",
               qUtf8Printable(logId()));
    }
    // The wish may have changed during the write; reopening for a pace nobody wants any more would
    // be wasted.
    if (m_pace.wanted() != wanted) co_return;
    if (m_channelInterval == wanted) co_return;
    qCInfo(Log::remote, "mirror %s: the watch channel ticks every %f s now", qUtf8Printable(logId()),
           std::chrono::duration<double>(wanted).count());
    co_await alive(stopChannel());
    // Runs after the stop, so the old channel is closed first; the new script reads the wanted
    // pace afresh.
    startChannel();
}

} // namespace corvane
