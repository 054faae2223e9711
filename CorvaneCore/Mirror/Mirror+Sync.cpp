#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Mirror/FetchGate.h"
#include "CorvaneCore/Mirror/FetchScript.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Mirror/RemoteFetchFeed.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/OutputPace.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace corvane {

namespace {

bool pathBreaksFraming(const QString& path) {
    return path.contains(u'\t') || path.contains(u'\n') || path.contains(u'\r');
}

// The bytes of the file from the offset, exactly `count` of them, or nothing.
std::optional<QByteArray> readExactly(const QString& path, qint64 offset, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return std::nullopt;
    QByteArray bytes = file.read(count);
    if (bytes.size() != count) return std::nullopt;
    return bytes;
}

QString chunkKey(qint64 offset, const QString& path) {
    return QString::number(offset) + u'\t' + path;
}

// The most compressed bytes framed on the mirror's thread rather than on a worker.
constexpr qsizetype inlineSlice = 65536;

double secondsOf(std::chrono::nanoseconds span) {
    return std::chrono::duration<double>(span).count();
}

// What a batch's fetch run answered, set by the task that awaits it.
struct FetchRun {
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    bool ended = false;
};

QCoro::Task<void> runFetch(std::shared_ptr<RemoteRunning> runner, RemoteScript script,
                           std::chrono::milliseconds deadline, qint64 outputLimit,
                           std::shared_ptr<OutputPace> pace, std::shared_ptr<RemoteFetchFeed> feed,
                           std::shared_ptr<FetchGate> gate, std::shared_ptr<FetchRun> run) {
    try {
        if (gate) {
            auto running = runner->runFeedingPaced(script, deadline, outputLimit, std::move(pace), gate,
                                                   FetchGate::noting(gate, feed));
            run->result = co_await std::move(running);
        } else {
            auto running = runner->runStreaming(script, deadline, outputLimit, std::move(pace), feed);
            run->result = co_await std::move(running);
        }
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->ended = true;
    feed->close();
}

// The input of a spare fetch channel: nothing until the fetch script is given, then the script and its end.
class SpareInput final : public CommandInputFeed {
public:
    explicit SpareInput(std::chrono::milliseconds stall)
        : m_stall(stall) {}

    // Any thread; only the first text counts. An empty one ends the waiting shell unused.
    void give(QByteArray text) {
        {
            const std::lock_guard lock(m_lock);
            if (m_given) return;
            m_given = true;
            m_text = std::move(text);
        }
        m_changed.notify_all();
    }

    bool feed(const std::function<bool(QByteArrayView)>& write) override {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_given || m_stopped; });
        const QByteArray text = std::exchange(m_text, {});
        lock.unlock();
        return text.isEmpty() || write(text);
    }
    void stop() override {
        {
            const std::lock_guard lock(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
    }
    std::chrono::milliseconds stallLimit() const override { return m_stall; }

private:
    const std::chrono::milliseconds m_stall;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_given = false;
    bool m_stopped = false;
    QByteArray m_text;
};

// The output of a spare fetch channel: held until a batch takes the channel, then handed to the batch's feed in
// order. The start mark's line shows the shell there is waiting for its script.
class SpareOutput final : public CommandOutputSink {
public:
    explicit SpareOutput(const QString& startMark)
        : m_markLine(startMark.toUtf8() + '\n') {}

    void take(QByteArrayView bytes) override {
        const std::lock_guard lock(m_lock);
        if (m_feed) {
            m_feed->take(bytes);
            return;
        }
        // Only a login's noise comes before the mark; a shell that says more is not waiting for a script.
        if (m_held.size() < 65536) m_held += bytes;
        if (!m_marked) m_marked = m_held.contains(m_markLine);
    }
    // Any thread: nothing more comes.
    void close() {
        const std::lock_guard lock(m_lock);
        m_closed = true;
        if (m_feed) m_feed->close();
    }
    bool isWaiting() const {
        const std::lock_guard lock(m_lock);
        return m_marked && !m_closed;
    }
    // What came and what comes goes to `feed`.
    void bind(std::shared_ptr<RemoteFetchFeed> feed) {
        const std::lock_guard lock(m_lock);
        m_feed = std::move(feed);
        m_feed->take(std::exchange(m_held, {}));
        if (m_closed) m_feed->close();
    }

private:
    const QByteArray m_markLine;
    mutable std::mutex m_lock;
    QByteArray m_held;
    bool m_marked = false;
    bool m_closed = false;
    std::shared_ptr<RemoteFetchFeed> m_feed;
};

QCoro::Task<void> runSpare(std::shared_ptr<RemoteRunning> runner, RemoteScript script, std::chrono::milliseconds timeout,
                           qint64 outputLimit, std::shared_ptr<SpareInput> input, std::shared_ptr<SpareOutput> output,
                           std::shared_ptr<FetchRun> run) {
    try {
        auto running = runner->runFeeding(script, timeout, outputLimit, input, output);
        run->result = co_await std::move(running);
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->ended = true;
    output->close();
}

} // namespace

struct Mirror::SpareFetch {
    QString startMark;
    std::shared_ptr<SpareInput> input;
    std::shared_ptr<SpareOutput> output;
    std::shared_ptr<FetchRun> fetch;
    std::chrono::steady_clock::time_point opened;
};

void Mirror::keepSpareFetch() {
    const auto clock = std::chrono::steady_clock::now();
    // A channel waits only where the computer has room for more beside it: it is there for speed, and must keep
    // no file work or script waiting. Its own lease counts among the used ones once granted.
    const auto roomLeft = [&] {
        const auto budget = m_session ? m_session->remote->channelBudget() : nullptr;
        return budget ? budget->limit() - budget->used() - budget->waiting() : RemoteChannelBudget::defaultLimit;
    };
    if (m_spareFetch && !m_spareFetch->fetch->ended && clock - m_spareFetch->opened < m_tuning.spareFetchFor &&
        roomLeft() >= 3)
        return;
    dropSpareFetch();
    if (m_tuning.spareFetchFor <= std::chrono::milliseconds(0) || !m_session || m_syncHalted ||
        !m_session->report.runtimeFolder || m_session->report.stat == RemoteConnectReport::StatDialect::unknown ||
        roomLeft() < 4)
        return;
    const bool synced =
        m_table->read([](const MirrorState& state, const MirrorLayout&) { return state.isFirstSyncDone; });
    if (!synced) return;
    auto runner = m_session->remote->leasing(RemoteChannelKind::fetch);
    if (!runner->feedsInput()) return;
    auto spare = std::make_shared<SpareFetch>();
    spare->startMark = RemoteToken::make(QStringLiteral("CORVANE_FETCH_"));
    spare->input = std::make_shared<SpareInput>(m_tuning.minimumDeadline);
    spare->output = std::make_shared<SpareOutput>(spare->startMark);
    spare->fetch = std::make_shared<FetchRun>();
    spare->opened = clock;
    // The shell there prints the mark once it runs this; cat holds it until the fetch script and the end of the
    // input come, and the script then runs as on a channel of its own.
    RemoteScript script{spare->startMark, QStringLiteral("eval \"$(cat)\"")};
    script.readsInput = true;
    const auto timeout = m_tuning.spareFetchFor + m_tuning.minimumDeadline;
    const qint64 outputLimit = m_tuning.spareFetchUpTo + m_tuning.spareFetchUpTo / 8 + 1048576;
    startDetached(runSpare(std::move(runner), script, timeout, outputLimit, spare->input, spare->output, spare->fetch));
    m_spareFetch = std::move(spare);
}

void Mirror::dropSpareFetch() {
    if (!m_spareFetch) return;
    m_spareFetch->input->give({});
    m_spareFetch.reset();
}

bool Mirror::spareFetchFits(qint64 bytes, bool paced) const {
    // A spare channel's fetch is not gated: it takes only what the link carries within the gate's lead.
    const double carried =
        std::max(linkRate().value_or(0) * secondsOf(FetchGate::ahead), double(FetchGate::smallestWindow));
    return m_spareFetch && !paced && bytes <= m_tuning.spareFetchUpTo && double(bytes) <= carried &&
           !m_spareFetch->fetch->ended && m_spareFetch->output->isWaiting() &&
           std::chrono::steady_clock::now() - m_spareFetch->opened < m_tuning.spareFetchFor;
}

struct Mirror::BatchRun {
    QList<Planned> planned;
    QHash<QString, qsizetype> byKey;
    qint64 budget = 0;
    MirrorSession session;
    std::shared_ptr<OutputPace> pace;
    std::shared_ptr<RemoteFetchFeed> feed;
    std::shared_ptr<FetchRun> fetch;
    // When the fetch script was given to a spare channel, which was opened long before.
    std::optional<std::chrono::steady_clock::time_point> spareGiven;
    // Set once the batch has ended, when its run is told through `ending`.
    std::optional<BatchOutcome> outcome;
    ChannelSender<int> ending;
};

void Mirror::scheduleSync() {
    if (!m_session || m_syncHalted) return;
    if (m_syncTask) {
        m_syncAgain = true;
        return;
    }
    m_syncToken = QUuid::createUuid();
    m_syncTask = true;
    startDetached(runSync(m_syncToken, m_sessionGeneration));
}

void Mirror::stopSync() {
    m_syncTask = false;
    m_syncToken = QUuid::createUuid();
    m_syncAgain = false;
}

bool Mirror::syncIsCurrent(const QUuid& token, qint64 generation) const {
    return m_syncToken == token && m_sessionGeneration == generation && !m_syncHalted;
}

QCoro::Task<void> Mirror::runSync(QUuid token, qint64 generation) {
    const auto alive = m_lifetime.watch();
    // Told whenever a batch ends; kept open by the run's own sender, so that it does not finish between
    // batches.
    Channel<int> endings;
    const ChannelSender<int> keepsOpen = endings.sender();
    do {
        m_syncAgain = false;
        // The batches begun and not yet answered, oldest first. Their answers are taken in order, and each
        // decides whether more are planned, as one batch after the other would; a plan that finds nothing
        // beside the batches in flight waits for one of them. Once the run is no longer current, the batches
        // in flight are read to their ends.
        QList<std::shared_ptr<BatchRun>> flight;
        bool planning = true;
        bool waitsForOne = false;
        for (;;) {
            while (!flight.isEmpty() && flight.first()->outcome) {
                planning = *flight.takeFirst()->outcome == BatchOutcome::more;
                waitsForOne = false;
            }
            if (syncIsCurrent(token, generation) && planning && !waitsForOne &&
                (flight.isEmpty() || (flight.size() < batchesInFlight && batchesMayOverlap()))) {
                const Begun begun = beginBatch(generation, endings.sender());
                if (begun.run) {
                    flight.append(begun.run);
                } else if (begun.outcome == BatchOutcome::done) {
                    if (flight.isEmpty()) break;
                    waitsForOne = true;
                }
                continue;
            }
            if (flight.isEmpty()) break;
            co_await alive(endings.next());
        }
    } while (m_syncAgain && syncIsCurrent(token, generation));
    if (m_syncToken == token) {
        m_syncTask = false;
        scheduleCompaction(true);
    }
}

qint64 Mirror::batchBudget() const {
    if (m_retryBudget) return *m_retryBudget;
    const auto rate = measuredRate();
    if (!rate) return m_tuning.firstBatch;
    const double seconds = m_viewerAttached ? m_tuning.attachedBatchSeconds : m_tuning.batchSeconds;
    const auto budget = static_cast<qint64>(*rate * seconds);
    return std::clamp(budget, m_tuning.smallestBatch, m_tuning.largestBatch);
}

std::optional<double> Mirror::measuredRate() const {
    qint64 bytes = 0;
    double seconds = 0;
    for (qsizetype i = std::max<qsizetype>(0, m_rates.size() - 3); i < m_rates.size(); ++i) {
        bytes += m_rates[i].first;
        seconds += m_rates[i].second;
    }
    if (bytes <= 0 || seconds <= 0) return std::nullopt;
    return double(bytes) / seconds;
}

std::optional<double> Mirror::linkRate() const {
    qint64 bytes = 0;
    double seconds = 0;
    for (qsizetype i = std::max<qsizetype>(0, m_linkRates.size() - 3); i < m_linkRates.size(); ++i) {
        bytes += m_linkRates[i].first;
        seconds += m_linkRates[i].second;
    }
    if (bytes <= 0 || seconds <= 0) return std::nullopt;
    return double(bytes) / seconds;
}

std::optional<double> Mirror::linkShare(std::optional<Sample> adding) const {
    qint64 bytes = 0;
    double seconds = 0;
    for (qsizetype i = std::max<qsizetype>(0, m_linkRates.size() - 3); i < m_linkRates.size(); ++i) {
        bytes += m_linkRates[i].first;
        seconds += m_linkRates[i].second;
    }
    if (adding && adding->first >= 262144 && adding->second > 0) {
        bytes += adding->first;
        seconds += adding->second;
    }
    if (bytes <= 0 || seconds <= 0) return std::nullopt;
    return double(bytes) / seconds * m_tuning.attachedShareOfLink;
}

void Mirror::applyLocalNeeds() {
    const auto files = m_table->read([](const MirrorState& state, const MirrorLayout&) { return state.files; });
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // A file a batch still fetches is that batch's until it ends.
        if (m_fetching.contains(it.key())) continue;
        const Need need = Mirror::need(*it);
        if (it->incoming) {
            bool keeps = false;
            if (const auto* going = std::get_if<Need::ContinueIncoming>(&need.value))
                keeps = going->incoming.name == it->incoming->name;
            if (const auto* promoting = std::get_if<Need::Promote>(&need.value))
                keeps = promoting->incoming.name == it->incoming->name;
            if (!keeps) dropIncoming(it.key());
        }
        if (const auto* touch = std::get_if<Need::Touch>(&need.value))
            m_copies->touch(it.key(), touch->listedModified);
        else if (std::holds_alternative<Need::Promote>(need.value))
            m_copies->promote(it.key());
        else if (std::holds_alternative<Need::CreateEmpty>(need.value))
            m_copies->createEmpty(it.key());
    }
}

QList<Mirror::Planned> Mirror::plan(qint64 budget) {
    const MirrorState state = m_table->snapshot();
    const MirrorLayout layout(state.roots);
    const bool appendsWait = state.isFirstSyncDone && !m_lastTickWasFull && m_tuning.transcriptAppendsEvery >= 2 &&
                             m_lastTickNumber % m_tuning.transcriptAppendsEvery != 0;
    const int baseRank = state.isFirstSyncDone ? 0 : 2;
    const int rootRank = state.isFirstSyncDone ? 2 : 0;

    struct Candidate {
        QString path;
        MirrorState::Entry entry;
        MirrorState::Stat listed;
        Need need;
        int rank = 0;
    };
    QList<Candidate> candidates;
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        const QString& path = it.key();
        const MirrorState::Entry& entry = *it;
        if (entry.failures >= 3 || !entry.listed || pathBreaksFraming(path)) continue;
        if (state.isRetired(path) || state.isDenied(path)) continue;
        const Need need = Mirror::need(entry);
        const bool isAppend = std::holds_alternative<Need::Append>(need.value);
        if (!isAppend && !std::holds_alternative<Need::ContinueIncoming>(need.value) &&
            !std::holds_alternative<Need::StartIncoming>(need.value))
            continue;
        if (m_fetching.contains(path)) {
            m_syncLeftWork = true;
            continue;
        }
        if (const auto awaited = m_awaitingTick.constFind(path);
            awaited != m_awaitingTick.cend() && *awaited == *entry.listed) {
            m_syncLeftWork = true;
            continue;
        }
        const auto match = layout.match(path);
        if (appendsWait && isAppend && match && isTranscript(*match)) {
            m_syncLeftWork = true;
            continue;
        }
        int rank = baseRank;
        if (match) {
            if (match->pattern.folderComponents().isEmpty())
                rank = rootRank;
            else if (match->pattern.kind == MirrorKind::whole)
                rank = 1;
        }
        candidates.append({path, entry, *entry.listed, need, rank});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.listed.modified != b.listed.modified) return a.listed.modified > b.listed.modified;
        return a.path < b.path;
    });

    QList<Planned> planned;
    qint64 remaining = budget;
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (!planned.isEmpty() && remaining <= 0) break;
        const qint64 allowance = std::max<qint64>(remaining, 1);
        RemoteFetchRequest request;
        request.path = candidate.path;
        request.inode = candidate.listed.inode;
        std::optional<Planned::Target> target;
        std::optional<qint64> tailAt;
        if (const auto* append = std::get_if<Need::Append>(&candidate.need.value)) {
            const qint64 held = append->copyBytes;
            const std::optional<QByteArray>& kept = candidate.entry.copy->remoteTail;
            // Without a kept tail the copy ends with the file's last bytes: as many as it holds, up to 64. They
            // are read once the fetch is under way (`readCopyTails`): only the judge of the answer needs them.
            const qint64 local = candidate.entry.copy->localLength.value_or(candidate.entry.copy->bytes);
            const qint64 tailSize = kept ? kept->size() : std::clamp<qint64>(local, 0, RemoteFetchRequest::overlapLength);
            const qint64 overlap = held > 63 ? std::min<qint64>(tailSize, 64) : std::min<qint64>(tailSize, held);
            request.offset = held - overlap;
            request.length = std::min(overlap + allowance, candidate.listed.size - (held - overlap));
            if (kept || overlap == 0)
                request.overlap = kept ? kept->right(overlap) : QByteArray();
            else
                tailAt = local;
            target = Planned::CopyTarget{held, candidate.listed.inode};
        } else if (const auto* going = std::get_if<Need::ContinueIncoming>(&candidate.need.value)) {
            const qint64 held = going->incoming.bytes;
            const qint64 count = std::min<qint64>(64, held);
            const auto read = readExactly(m_table->incomingPath(going->incoming.name), held - count, count);
            if (!read) {
                dropIncoming(candidate.path);
                continue;
            }
            const qint64 overlap = held > 63 ? std::min<qint64>(read->size(), 64) : std::min<qint64>(read->size(), held);
            request.offset = held - overlap;
            request.length = std::min(overlap + allowance, candidate.listed.size - (held - overlap));
            request.overlap = read->right(overlap);
            target = Planned::IncomingTarget{going->incoming.name, held};
        } else {
            const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".part");
            request.offset = 0;
            request.length = std::min(allowance, candidate.listed.size);
            target = Planned::NewIncomingTarget{name, candidate.listed.modified};
        }
        // The bytes read again to check the copy's end do not count against the budget.
        const qint64 reread = request.overlap ? request.overlap->size()
                              : tailAt          ? std::get<Planned::CopyTarget>(*target).bytes - request.offset
                                                : 0;
        remaining -= request.length - reread;
        planned.append({request, *target, candidate.listed, tailAt});
    }
    return planned;
}

void Mirror::giveUp(const QString& path) {
    m_table->change(false, [&](MirrorState& state) {
        if (auto it = state.files.find(path); it != state.files.end()) {
            it->failures = 3;
            it->awaitedByFirstSync = false;
        }
    });
}

bool Mirror::batchesMayOverlap() const {
    // Only where one batch already takes the largest budget does the link outrun what a batch keeps busy,
    // and the computers' reading, compressing and writing decide the pace; on a slower link batches sharing
    // it would only hold back the first one's files. A viewer's share of the link, and a batch that ran out
    // of time, keep them one after the other as well.
    if (m_viewerAttached || m_retryBudget) return false;
    const auto rate = measuredRate();
    return rate && *rate * m_tuning.batchSeconds >= double(m_tuning.largestBatch);
}

Mirror::Begun Mirror::beginBatch(qint64 generation, ChannelSender<int> ending) {
    if (!m_session || generation != m_sessionGeneration) return {};
    const MirrorSession session = *m_session;
    applyLocalNeeds();
    const qint64 budget = batchBudget();
    m_syncLeftWork = false;
    const QList<Planned> planned = plan(budget);
    finishChange();
    if (planned.isEmpty()) return {};
    m_syncLeftWork = true;
    if (!session.report.runtimeFolder) {
        qCCritical(Log::remote, "mirror %s: no runtime folder there to stage a fetch in; nothing is copied",
                   qUtf8Printable(logId()));
        m_syncHalted = true;
        noteStopped(QStringLiteral("the computer has no private folder to stage the copy in"));
        return {};
    }
    QList<RemoteFetchRequest> requests;
    qint64 asked = 0;
    for (const auto& fetch : planned) {
        requests.append(fetch.request);
        asked += fetch.request.length;
    }
    // Where the link carries the bytes uncompressed sooner than "gzip -1" would start, they go uncompressed.
    const std::optional<double> link = linkRate();
    const FetchScript::Coding coding =
        link && double(asked) <= *link * std::chrono::duration<double>(m_tuning.plainFetchWithin).count()
            ? FetchScript::Coding::plainWhenSmall
            : FetchScript::Coding::gzip;
    const qint64 total = asked;
    // The batch pace: unpaced while it measures a link not yet measured, else the viewer's share.
    qint64 linkBytes = 0;
    for (const auto& sample : std::as_const(m_linkRates)) linkBytes += sample.first;
    const bool unmeasured = linkBytes < m_tuning.linkProbeBytes;
    const bool paced = !unmeasured && m_viewerAttached;
    std::chrono::milliseconds deadline = m_tuning.minimumDeadline;
    if (const auto rate = measuredRate()) {
        const double share = std::clamp(m_tuning.attachedShareOfLink, 0.05, 1.0);
        const auto limit = std::chrono::milliseconds(qint64(3.0 * double(total) / (*rate * share) * 1000.0));
        deadline = std::max(deadline, limit);
    }
    // A spare channel takes a small batch that the link carries at once or that is not held to the viewer's
    // share; the script is made under the mark its shell has printed already.
    const bool spared = deadline <= m_tuning.minimumDeadline &&
                        spareFetchFits(total, paced && coding != FetchScript::Coding::plainWhenSmall);
    // Any other fetch is gated where its channel takes input as it runs: it keeps about a second of the link
    // ahead of what arrived, so that the checks and ticks sharing the connection never wait behind more.
    const std::shared_ptr<RemoteRunning> fetching =
        spared ? nullptr : session.remote->leasing(RemoteChannelKind::fetch);
    const std::optional<qint64> gate =
        fetching && fetching->feedsInput() ? std::optional(FetchGate::firstLimit(linkRate())) : std::nullopt;
    std::optional<FetchScript> script;
    try {
        script.emplace(requests, *session.report.runtimeFolder, session.report.stat,
                       spared ? m_spareFetch->startMark : RemoteToken::make(QStringLiteral("CORVANE_FETCH_")),
                       coding, gate);
    } catch (const FetchScript::Refusal& refusal) {
        if (refusal.kind() == FetchScript::Refusal::Kind::unknownStat) {
            qCCritical(Log::remote, "mirror %s: the fetch could not be written: %s", qUtf8Printable(logId()),
                       qUtf8Printable(Log::privateText(refusal.description())));
            m_syncHalted = true;
            noteStopped(refusal.description());
            return {};
        }
        qCCritical(Log::remote, "mirror %s: a file there cannot be fetched: %s", qUtf8Printable(logId()),
                   qUtf8Printable(Log::privateText(refusal.description())));
        const QString path = refusal.requestPath();
        const bool exists = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
            return state.files.contains(path);
        });
        giveUp(path);
        return {exists ? BatchOutcome::more : BatchOutcome::done, nullptr};
    }

    auto run = std::make_shared<BatchRun>();
    run->planned = planned;
    run->budget = budget;
    run->session = session;
    run->pace = std::make_shared<OutputPace>(paced ? linkShare() : std::nullopt, 0);
    // Batches that fetch at once share the link: none of them measures it.
    for (BatchPace& other : m_batchPaces) other.overlapped = true;
    m_batchPaces.append({run->pace, unmeasured, !m_batchPaces.isEmpty()});
    if (unmeasured) startDetached(probeLink(run->pace));

    const qint64 outputLimit = total + total / 8 + 1048576;
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const QString key = chunkKey(planned[i].request.offset, planned[i].request.path);
        if (!run->byKey.contains(key)) run->byKey.insert(key, i);
        m_fetching.insert(planned[i].request.path);
    }
    ++m_batchesRunning;
    ++m_fetchRuns;
    // The chunks are framed on a worker and applied here while the output still comes, a slice at a time:
    // each slice's chunks are applied before the next is inflated.
    run->feed = std::make_shared<RemoteFetchFeed>(script->script.startMark);
    run->ending = std::move(ending);
    if (spared) {
        const std::shared_ptr<SpareFetch> spare = std::exchange(m_spareFetch, nullptr);
        run->fetch = spare->fetch;
        run->spareGiven = std::chrono::steady_clock::now();
        spare->output->bind(run->feed);
        spare->input->give(script->script.body.toUtf8() + '\n');
    } else {
        run->fetch = std::make_shared<FetchRun>();
        const auto gating = gate ? std::make_shared<FetchGate>(*gate, deadline) : nullptr;
        startDetached(runFetch(fetching, script->script, deadline, outputLimit, run->pace, run->feed, gating,
                               run->fetch));
    }
    readCopyTails(*run);
    startDetached(readBatch(run, generation));
    return {BatchOutcome::more, run};
}

QCoro::Task<void> Mirror::readBatch(std::shared_ptr<BatchRun> run, qint64 generation) {
    // However the reading ends, the run is told: a reader that ends with the mirror leaves no outcome, and the
    // run, woken, finds the mirror gone too.
    struct Telling {
        std::shared_ptr<BatchRun> run;
        ~Telling() { run->ending.send(0); }
    };
    const Telling telling{run};
    auto reading = readFetch(run, generation);
    run->outcome = co_await std::move(reading);
}

void Mirror::readCopyTails(BatchRun& run) {
    for (Planned& fetch : run.planned) {
        if (!fetch.tailAt) continue;
        const QString& path = fetch.request.path;
        const qint64 overlap = std::get<Planned::CopyTarget>(fetch.target).bytes - fetch.request.offset;
        const auto tail = MirrorFiles::tail(m_table->copyPath(path), *fetch.tailAt, RemoteFetchRequest::overlapLength);
        if (tail && tail->size() >= overlap) {
            fetch.request.overlap = tail->right(overlap);
            continue;
        }
        // A copy whose end cannot be read is fetched whole by a later batch; what this one brings is not used.
        m_table->change(false, [&](MirrorState& changing) {
            if (auto found = changing.files.find(path); found != changing.files.end()) found->copy.reset();
        });
        fetch.abandoned = true;
    }
}

void Mirror::endBatch(const BatchRun& run) {
    m_batchPaces.removeIf([&](const BatchPace& held) { return held.pace == run.pace; });
    for (const Planned& fetch : run.planned) m_fetching.remove(fetch.request.path);
    --m_batchesRunning;
}

QCoro::Task<Mirror::BatchOutcome> Mirror::readFetch(std::shared_ptr<BatchRun> run, qint64 generation) {
    const auto alive = m_lifetime.watch();
    // Whatever ends the batch, it reads no more of its fetch and lets its paths and its pace go.
    struct Ending {
        Mirror* mirror;
        std::shared_ptr<BatchRun> run;
        LifetimeGuard::Watch alive;
        ~Ending() {
            run->feed->abandon();
            if (!alive.isGone()) mirror->endBatch(*run);
        }
    };
    const Ending ending{this, run, alive};
    const auto& feed = run->feed;
    const auto& fetch = run->fetch;
    qint64 bytes = 0;
    qint64 applied = 0;
    while (!feed->isDone()) {
        auto arriving = feed->arrival();
        co_await alive(std::move(arriving));
        if (generation != m_sessionGeneration) co_return BatchOutcome::done;
        // A failed run's answer is not read on.
        if (fetch->failure) break;
        // A few kilobytes, as a tick's appends bring, are framed here at once: the trip to a worker and back
        // would take longer.
        QList<RemoteFetchChunk> chunks;
        if (feed->waiting() <= inlineSlice) {
            chunks = feed->next();
        } else {
            auto slicing = runOnWorker([feed] { return feed->next(); });
            chunks = co_await alive(std::move(slicing));
            if (generation != m_sessionGeneration) co_return BatchOutcome::done;
        }
        // The slice's appends to copies are written together, the other verdicts one by one.
        QList<MirrorCopies::Append> appends;
        for (const RemoteFetchChunk& chunk : chunks) {
            bytes += chunk.data.size();
            const auto found = run->byKey.constFind(chunkKey(chunk.offset, chunk.path));
            if (found == run->byKey.cend() || run->planned[*found].abandoned) continue;
            const Planned& planned = run->planned[*found];
            if (const auto* copy = std::get_if<Planned::CopyTarget>(&planned.target)) {
                if (const RemoteFetchVerdict verdict = planned.request.judge(chunk);
                    const auto* keep = std::get_if<RemoteFetchVerdict::Keep>(&verdict.value)) {
                    appends.append({planned.request.path, keep->bytes, keep->offset, copy->bytes, copy->inode});
                    continue;
                }
            }
            if (apply(chunk, planned)) ++applied;
        }
        applied += m_copies->appendToCopies(appends);
    }
    // A stream that broke off leaves the run to end.
    while (!fetch->ended) {
        auto ending = feed->arrival();
        co_await alive(std::move(ending));
    }
    if (fetch->failure) {
        // What was applied before the run failed was judged chunk by chunk: it stays, and is published.
        if (applied > 0) {
            m_copies->copiesChanged = true;
            finishChange();
        }
        if (generation != m_sessionGeneration) co_return BatchOutcome::done;
        auto deciding = failed(fetch->failure, run->budget, run->session);
        co_return co_await alive(std::move(deciding));
    }
    if (generation != m_sessionGeneration) co_return BatchOutcome::done;
    m_retryBudget.reset();
    noteStopped(std::nullopt);
    const RemoteRunResult& result = *fetch->result;
    const qsizetype outputBytes = result.output.size();
    if (const auto& problem = feed->failure())
        qCInfo(Log::remote, "mirror %s: a fetch ended early: %s", qUtf8Printable(logId()), qUtf8Printable(*problem));
    // A spare channel's run began long before its script was given.
    const std::optional<std::chrono::nanoseconds> given =
        run->spareGiven ? std::optional(std::chrono::steady_clock::now() - *run->spareGiven) : std::nullopt;
    noteBatch(bytes, secondsOf(given.value_or(result.elapsed)));
    const bool alone = std::any_of(m_batchPaces.cbegin(), m_batchPaces.cend(), [&](const BatchPace& held) {
        return held.pace == run->pace && !held.overlapped;
    });
    if (alone) {
        const auto& pace = run->pace;
        if (pace->hasPaced()) {
            if (const auto head = pace->unpacedHead()) noteLink(head->bytes, head->seconds);
        } else {
            noteLink(outputBytes, secondsOf(given ? *given : result.outputSpan.value_or(result.elapsed)));
        }
    }
    m_copies->copiesChanged = m_copies->copiesChanged || applied > 0;
    finishChange();
    co_return applied == 0 ? BatchOutcome::done : BatchOutcome::more;
}

QCoro::Task<void> Mirror::probeLink(std::shared_ptr<OutputPace> pace) {
    const auto alive = m_lifetime.watch();
    auto clock = m_clock;
    auto sleeping = clock->sleep(m_tuning.linkProbe, m_lifetime.token());
    co_await std::move(sleeping);
    if (alive.isGone()) co_return;
    const auto held = std::find_if(m_batchPaces.begin(), m_batchPaces.end(),
                                   [&](const BatchPace& batch) { return batch.pace == pace; });
    if (held == m_batchPaces.end() || !held->probing) co_return;
    held->probing = false;
    std::optional<Sample> head;
    if (const auto unpaced = pace->unpacedHead()) head = Sample{unpaced->bytes, unpaced->seconds};
    // Batches that fetch at once split the viewer's share between them.
    const auto share = m_viewerAttached ? linkShare(head) : std::nullopt;
    pace->setRate(share ? std::optional<double>(*share / double(m_batchPaces.size())) : std::nullopt);
}

QCoro::Task<Mirror::BatchOutcome> Mirror::failed(std::exception_ptr error, qint64 budget, MirrorSession session) {
    const auto alive = m_lifetime.watch();
    std::optional<RemoteError::Kind> kind;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const RemoteError& remote) {
        kind = remote.kind();
        text = QString::fromUtf8(remote.what());
    } catch (const std::exception& other) {
        text = QString::fromUtf8(other.what());
    } catch (...) {
        text = QStringLiteral("an unknown error");
    }
    if (kind == RemoteError::Kind::unreachable || kind == RemoteError::Kind::timedOut) {
        bool answered = false;
        try {
            RemoteScript probe{RemoteToken::make(QStringLiteral("CORVANE_")), QStringLiteral("true")};
            auto probing = session.remote->run(probe, m_tuning.probeTimeout, 4096);
            co_await std::move(probing);
            answered = true;
        } catch (...) {
        }
        if (alive.isGone()) co_return BatchOutcome::done;
        if (answered && budget > m_tuning.smallestRetry) {
            m_retryBudget = std::max(budget / 2, m_tuning.smallestRetry);
            qCInfo(Log::remote, "mirror %s: a batch ran out of time; trying %lld bytes", qUtf8Printable(logId()),
                   static_cast<long long>(*m_retryBudget));
            co_return BatchOutcome::more;
        }
        qCInfo(Log::remote, "mirror %s: the machine did not answer; the sync waits for the next connect",
               qUtf8Printable(logId()));
        m_syncHalted = true;
        noteStopped(QStringLiteral("the computer stopped answering; copying goes on at the next connect"));
        co_return BatchOutcome::done;
    }
    if (kind == RemoteError::Kind::notConnected) {
        m_syncHalted = true;
        co_return BatchOutcome::done;
    }
    qCCritical(Log::remote, "mirror %s: a fetch failed: %s", qUtf8Printable(logId()),
               qUtf8Printable(Log::privateText(text)));
    noteStopped(QStringLiteral("a copy from the computer failed; it is tried again at its next change"));
    co_return BatchOutcome::done;
}

bool Mirror::apply(const RemoteFetchChunk& chunk, const Planned& planned) {
    const RemoteFetchVerdict verdict = planned.request.judge(chunk);
    const QString& path = planned.request.path;
    if (std::holds_alternative<RemoteFetchVerdict::FetchWhole>(verdict.value)) {
        if (std::holds_alternative<Planned::CopyTarget>(planned.target)) {
            m_table->change(false, [&](MirrorState& state) {
                if (auto it = state.files.find(path); it != state.files.end()) it->needsWhole = true;
            });
            markDirty(SaveUrgency::soon);
        } else {
            dropIncoming(path);
        }
        qCInfo(Log::remote, "mirror %s: a file was replaced under its inode; fetching it whole",
               qUtf8Printable(logId()));
        return true;
    }
    if (const auto* discard = std::get_if<RemoteFetchVerdict::Discard>(&verdict.value)) {
        m_awaitingTick.insert(path, planned.listed);
        const bool givenUp = m_table->change(false, [&](MirrorState& state) {
            auto it = state.files.find(path);
            if (it == state.files.end() || !it->listed || *it->listed != planned.listed) return false;
            ++it->failures;
            if (it->failures < 3) return false;
            it->awaitedByFirstSync = false;
            return it->failures == 3;
        });
        if (givenUp)
            qCInfo(Log::remote, "mirror %s: a file there could not be fetched (%s); not asked for again until it changes",
                   qUtf8Printable(logId()), qUtf8Printable(toRaw(discard->reason)));
        return false;
    }
    const auto& keep = std::get<RemoteFetchVerdict::Keep>(verdict.value);
    if (const auto* copy = std::get_if<Planned::CopyTarget>(&planned.target))
        return m_copies->appendToCopy(path, keep.bytes, keep.offset, copy->bytes, copy->inode);
    if (const auto* incoming = std::get_if<Planned::IncomingTarget>(&planned.target))
        return m_copies->appendToIncoming(path, incoming->name, keep.bytes, keep.offset, incoming->bytes, std::nullopt);
    const auto& fresh = std::get<Planned::NewIncomingTarget>(planned.target);
    return m_copies->appendToIncoming(path, fresh.name, keep.bytes, keep.offset, 0,
                                      MirrorState::Incoming{fresh.name, planned.request.inode, 0, fresh.listedModified});
}

void Mirror::dropIncoming(const QString& path) {
    m_copies->dropIncoming(path);
}

} // namespace corvane
