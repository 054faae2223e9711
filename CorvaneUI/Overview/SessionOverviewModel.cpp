// The overview's excerpts and the one reading loop that keeps them current.
#include "CorvaneUI/Overview/SessionOverviewModel.h"

#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneUI/Visibility/WakeableSleep.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The same file, unchanged: its inode, size and modification date.
bool sameFile(const std::optional<FileMetadata>& kept, const FileMetadata& now) {
    // With no metadata kept from the last read there is nothing to compare, so the answer is false
    // and the transcript is read.
    return kept && kept->inode == now.inode && kept->size == now.size && kept->modifiedAt == now.modifiedAt;
}

// A session that has reported no activity counts as working, so its file is still looked at while
// it is live.
bool reportsWork(const std::optional<ReportedActivity>& activity) {
    return !activity || activity->state.kind() == SessionState::Kind::running;
}

} // namespace

// The sleep is built from `m_clock` because `clock` has been moved from by then. This relies on
// `m_clock` being declared before `m_pause`.
SessionOverviewModel::SessionOverviewModel(ReadTurns read, Look look, std::chrono::milliseconds interval,
                                           std::shared_ptr<WallClock> clock, QObject* parent)
    : QObject(parent)
    , m_readTurns(std::move(read))
    , m_look(std::move(look))
    , m_interval(interval)
    , m_clock(std::move(clock))
    , m_pause(std::make_unique<WakeableSleep>(m_clock)) {}

SessionOverviewModel::SessionOverviewModel(TranscriptReader* reader, std::shared_ptr<WallClock> clock,
                                           QObject* parent)
    : SessionOverviewModel(
          [held = QPointer<TranscriptReader>(reader)]() -> ReadTurns {
              if (!held) return {};
              return [held](SessionKey key, qint64 limit) -> QCoro::Task<ConversationTurns> {
                  // This error is passed on through `read` and `refresh` and ends the loop in
                  // `runLoop`, instead of counting as a failed read.
                  if (!held) throw CancellationError();
                  // `held` belongs to the function object, not to the coroutine's frame, so it is
                  // used only before the suspension.
                  auto reading = held->turns(std::move(key), limit);
                  co_return co_await std::move(reading);
              };
          }(),
          [held = QPointer<TranscriptReader>(reader)]() -> Look {
              if (!held) return {};
              return [held](SessionKey key) -> QCoro::Task<std::optional<FileMetadata>> {
                  if (!held) throw CancellationError();
                  auto looking = held->metadata(std::move(key));
                  co_return co_await std::move(looking);
              };
          }(),
          standardInterval, std::move(clock), parent) {}

// Defined here because the header only declares `WakeableSleep`, and destroying its `unique_ptr`
// needs the full type.
SessionOverviewModel::~SessionOverviewModel() = default;

// --- Viewers and the loop ---

void SessionOverviewModel::start(ViewerID viewer, SourcesFunction sources, IsListed isListed,
                                 IsActive isActive) {
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(),
                                    [viewer](const Viewer& known) { return known.id == viewer; });
    if (found != m_viewers.end())
        ++found->count;
    else
        m_viewers.push_back(Viewer{.id = viewer,
                                   .count = 1,
                                   .sources = std::move(sources),
                                   .isListed = std::move(isListed),
                                   .isActive = std::move(isActive)});
    if (m_loop) {
        // A newly shown overview is read without waiting out the pause.
        m_pause->wake();
        return;
    }
    // Set before the loop is launched: the task runs at once up to its first suspension, and a
    // `start` called from a viewer's function in that stretch must find a loop already there.
    m_loop = std::make_unique<CancellationSource>();
    // The lambda captures nothing and takes the task as a parameter, so the coroutine's own frame
    // holds the task until the loop ends.
    [](QCoro::Task<void> loop) -> QCoro::Task<void> {
        co_await std::move(loop);
    }(runLoop(QPointer<SessionOverviewModel>(this), m_loop->token()));
}

void SessionOverviewModel::stop(ViewerID viewer) {
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(),
                                    [viewer](const Viewer& known) { return known.id == viewer; });
    if (found == m_viewers.end()) return;
    if (found->count < 2)
        m_viewers.erase(found);
    else
        --found->count;
    // The running loop notices its cancelled token when it next checks it. Clearing `m_loop` lets
    // a later `start` launch a new loop with its own token.
    if (m_viewers.empty() && m_loop) {
        m_loop->cancel();
        m_loop.reset();
    }
}

void SessionOverviewModel::follow(WindowVisibility& visibility) {
    // Following the same object twice would register a second observer.
    if (m_visibility == &visibility) return;
    m_visibility = &visibility;
    visibility.observe(this, [this](const WindowVisibility::Change&) { m_pause->wake(); });
}

// Static and given a weak pointer, because the model may be destroyed during any suspension;
// `model` is tested again before it is used after one.
QCoro::Task<void> SessionOverviewModel::runLoop(QPointer<SessionOverviewModel> model,
                                                CancellationToken token) {
    try {
        for (;;) {
            if (!model || token.isCancelled()) co_return;
            const bool follows = model->m_visibility;
            std::optional<Viewer> chosen;
            if (!follows || model->m_visibility->isAnythingSeen()) {
                // A copy, since a viewer's `isActive` may call `start` or `stop` and change
                // `m_viewers` during the walk.
                const std::vector<Viewer> viewers = model->m_viewers;
                for (const Viewer& viewer : viewers)
                    if (viewer.isActive && viewer.isActive()) {
                        chosen = viewer;
                        break;
                    }
            }
            if (!model) co_return;
            std::chrono::nanoseconds pause = model->m_interval;
            if (chosen) {
                auto sweeping = model->refresh(chosen->sources, chosen->isListed, token);
                co_await std::move(sweeping);
                if (!model || token.isCancelled()) co_return;
            } else if (follows) {
                // Also reached when a window is seen but no viewer is active. A `wake` from
                // `start` or from a visibility change is what cuts this long pause short.
                pause = unseenPause;
            }
            auto sleeping = model->m_pause->sleep(pause, token);
            co_await std::move(sleeping);
        }
    } catch (const CancellationError&) {
        // The model or the transcript reader went.
    }
}

// --- A sweep ---

QCoro::Task<void> SessionOverviewModel::refresh(Sources sources) {
    // Both functions share this one copy, which lives as long as either of them does.
    const auto shown = std::make_shared<const Sources>(std::move(sources));
    auto sweeping = refresh([shown] { return *shown; },
                            [shown](const SessionKey& key) { return shown->contains(key); }, m_gone.token());
    co_await std::move(sweeping);
}

QCoro::Task<void> SessionOverviewModel::refresh(SourcesFunction sourcesOf, IsListed isListed,
                                                CancellationToken token) {
    const QPointer<SessionOverviewModel> self(this);
    // Without a function the sources are empty, so the sweep drops all contents and reads nothing.
    const Sources sources = sourcesOf ? sourcesOf() : Sources();

    bool removed = false;
    for (auto it = m_contents.begin(); it != m_contents.end();) {
        if (sources.contains(it.key())) {
            ++it;
            continue;
        }
        it = m_contents.erase(it);
        removed = true;
    }
    if (removed) Q_EMIT contentsChanged();
    // Forgetting these records means that a session listed again later is due at once.
    m_lastRead.removeIf([&](const auto& entry) { return !sources.contains(entry.key()); });
    m_failures.removeIf([&](const auto& entry) { return !sources.contains(entry.key()); });

    // One time serves the whole sweep, so the records written below carry the sweep's start, not
    // the moment their read ended.
    const Date now = m_clock->now();
    QList<SessionKey> keys = sources.keys();
    // Hash order is arbitrary; sorting gives successive sweeps the same reading order.
    std::sort(keys.begin(), keys.end(),
              [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });

    for (const SessionKey& key : std::as_const(keys)) {
        if (!self || token.isCancelled()) co_return;
        const Source source = *sources.constFind(key);
        const Due decision = due(key, source, now);
        if (decision == Due::notDue) continue;

        std::optional<FileMetadata> file;
        // The look comes before the read, also when the read is already decided. If the file grows
        // during the read, the kept metadata is the older one, and the next look sees a difference
        // and reads again.
        if (m_look) {
            try {
                auto looking = m_look(source.transcript);
                file = co_await std::move(looking);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                // A failed look counts as no metadata: the transcript is read.
            }
            if (!self || token.isCancelled()) co_return;
        }
        if (decision == Due::checkFile && file) {
            // Looked up only now, as another sweep may have changed the hash during the
            // suspension.
            const auto settled = m_lastRead.find(key);
            if (settled != m_lastRead.end() && sameFile(settled->file, *file)) {
                // Restarts the wait until the next look, though nothing was read.
                settled->at = now;
                continue;
            }
        }

        const auto shown = m_contents.constFind(key);
        auto reading =
            read(source, shown == m_contents.cend() ? std::nullopt : std::optional<Content>(*shown));
        const ReadResult result = co_await std::move(reading);
        if (!self || token.isCancelled()) co_return;
        // Asked afresh after the read, so that a session dropped meanwhile does not come back into
        // the contents.
        const bool stillShown = isListed ? isListed(key) : (sourcesOf && sourcesOf().contains(key));
        if (!self) co_return;
        if (!stillShown) continue;

        switch (result.outcome) {
        case Outcome::readDone:
            // `source` is the value from before the read; if the session changed during it, the
            // next sweep finds a different source and reads again.
            m_lastRead.insert(key, Settled{.source = source, .at = now, .file = file});
            m_failures.remove(key);
            break;
        case Outcome::readFailed: {
            const auto previous = m_failures.constFind(key);
            // Failures add up only while the source stays equal; a changed session starts again at
            // 1.
            const int count =
                previous != m_failures.cend() && previous->source == source ? previous->count + 1 : 1;
            m_failures.insert(key, Failure{.source = source, .count = count, .at = now});
            break;
        }
        // Nothing is recorded, so what made the session due still holds and the next sweep tries
        // again.
        case Outcome::copyPending:
            break;
        }
        // A failed read brings no content, and what was shown before stays.
        if (result.content) setContent(key, *result.content);
    }
}

SessionOverviewModel::Due SessionOverviewModel::due(const SessionKey& key, const Source& source,
                                                    Date now) const {
    if (const auto failed = m_failures.constFind(key);
        failed != m_failures.cend() && failed->source == source) {
        const double interval = std::chrono::duration<double>(m_interval).count();
        // With an interval of 2 seconds the waits are 2, 4, 8, 16 and 32 seconds; the sixth
        // failure gives 64, which the test below cuts to 60.
        const double delay = interval * std::pow(2.0, failed->count - 1);
        const double since = now.secondsSince(failed->at);
        const double longest = std::chrono::duration<double>(longestBackOff).count();
        return since >= delay || (delay > longest && since >= longest) ? Due::readNow : Due::notDue;
    }
    if (const auto settled = m_lastRead.constFind(key); settled != m_lastRead.cend()) {
        // A changed source is read even if the file's metadata is the same.
        if (settled->source != source) return Due::readNow;
        const double lookEvery = std::chrono::duration<double>(fileLookInterval).count();
        // A session that is not live, or reports a state other than running, is read again only
        // when its source changes.
        if (source.isLive && reportsWork(source.activity) && now.secondsSince(settled->at) >= lookEvery)
            return Due::checkFile;
        return Due::notDue;
    }
    return Due::readNow;
}

QCoro::Task<SessionOverviewModel::ReadResult> SessionOverviewModel::read(Source source,
                                                                         std::optional<Content> keeping) {
    // Counts as done, so the session settles without content instead of backing off.
    if (!m_readTurns) co_return ReadResult{std::nullopt, Outcome::readDone};
    try {
        auto reading = m_readTurns(source.transcript, turnsRead);
        const ConversationTurns turns = co_await std::move(reading);
        co_return ReadResult{Content{Content::Read{OverviewExcerpt::of(turns)}}, Outcome::readDone};
    } catch (const CancellationError&) {
        // Must stand before the general handler, which would turn the cancellation into a failed
        // read.
        throw;
    } catch (const MirrorError& error) {
        const std::optional<MachineID> machine = source.transcript.machine();
        if (error.kind() == MirrorError::Kind::pending && machine) {
            // An excerpt already shown is kept rather than replaced by the notice that the copy is
            // missing.
            if (keeping && keeping->as<Content::Read>())
                co_return ReadResult{std::nullopt, Outcome::copyPending};
            co_return ReadResult{Content{Content::NotCopiedYet{*machine}}, Outcome::copyPending};
        }
    } catch (const std::exception&) {
    }
    // Reached by other errors, and by a pending copy whose key names no machine.
    co_return ReadResult{std::nullopt, Outcome::readFailed};
}

void SessionOverviewModel::setContent(const SessionKey& key, const Content& content) {
    const auto shown = m_contents.constFind(key);
    // Equal content raises no signal, so rereading an unchanged conversation does not disturb the
    // views.
    if (shown != m_contents.cend() && *shown == content) return;
    m_contents.insert(key, content);
    Q_EMIT contentsChanged();
}

} // namespace corvane
