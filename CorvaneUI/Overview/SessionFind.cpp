// Find in a conversation: reading it, scanning it away from the main thread, and stepping through
// the matches with the current one kept in place as the query changes.
#include "CorvaneUI/Overview/SessionFind.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneModel/Files/MirrorError.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QKeyEvent>
#include <QThreadPool>

#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// How often the scan looks for cancellation, in matches.
constexpr qsizetype cancellationStride = 256;
// Below this many turns a scan is not worth splitting.
constexpr qsizetype turnsWorthParts = 2000;

// Both queries fold to something and one begins with the other: the person typed on or took back.
bool continues(const QString& anchored, const QString& searched) {
    const QString a = SearchText::fold(anchored);
    const QString b = SearchText::fold(searched);
    // "cor" and "corv" continue each other in either order; "cat" and "dog" do not. Empty folds
    // are ruled out first because every string starts with the empty one.
    return !a.isEmpty() && !b.isEmpty() && (a.startsWith(b) || b.startsWith(a));
}

// Lets a task run with nobody awaiting it. The task is moved into the inner coroutine's parameter,
// so it lives in that coroutine's frame until it has finished, although the outer task is dropped
// at once.
void spawn(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> { co_await std::move(running); }(std::move(task));
}

} // namespace

size_t qHash(const SessionFind::Match& match, size_t seed) noexcept {
    return qHashMulti(seed, match.turn, match.range);
}

SessionFind::SessionFind(Read read, QObject* parent)
    : QObject(parent)
    , m_read(std::move(read)) {}

SessionFind::SessionFind(TranscriptReader* reader, QObject* parent)
    : SessionFind(
          [held = QPointer<TranscriptReader>(reader)]() -> Read {
              // A null reader gives an empty `Read`, which `reading` reports as failed. A reader
              // destroyed later makes the call throw `CancellationError` instead, and that read
              // then lands nothing.
              if (!held) return {};
              return [held](SessionKey key) -> QCoro::Task<ConversationTurns> {
                  if (!held) throw CancellationError();
                  auto reading = held->turns(std::move(key), std::nullopt);
                  co_return co_await std::move(reading);
              };
          }(),
          parent) {}

SessionFind::~SessionFind() {
    stopTasks();
}

// --- Questions ---

std::optional<qsizetype> SessionFind::currentNumber() const {
    if (!m_current) return std::nullopt;
    // Matches are kept oldest first but numbered from the newest: of 5 matches, index 4 is number
    // 1 and index 0 is number 5.
    return m_matches.size() - *m_current;
}

std::optional<SessionFind::Match> SessionFind::currentMatch() const {
    if (!m_current || *m_current < 0 || *m_current >= m_matches.size()) return std::nullopt;
    return m_matches[*m_current];
}

std::optional<SessionFind::TurnHighlights> SessionFind::highlights(qint64 turn) const {
    const auto found = m_matchesByTurn.constFind(turn);
    if (found == m_matchesByTurn.cend()) return std::nullopt;
    TurnHighlights highlights{.ranges = *found};
    if (const auto match = currentMatch(); match && match->turn == turn) highlights.current = match->range;
    return highlights;
}

// --- What the window and the bar do ---

void SessionFind::show(const SessionKey& key, const QList<ConversationTurn>& seed) {
    // Counts on every call, also for the session already shown, so asking again brings the
    // keyboard back to the field.
    ++m_focusRequest;
    m_typedSinceOpening = false;
    m_openedAt.start();
    // Until the field has the keyboard, key presses anywhere in the application are caught for the
    // query. The flag keeps the filter from being installed twice, and the filter needs a
    // QApplication to ask for the focused widget.
    if (!m_catchesTyping && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_catchesTyping = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
    Q_EMIT focusRequestChanged();
    if (m_session == key) {
        // Nothing has changed since the last read, so the turns, matches and current match stand
        // as they are.
        if (m_changes == m_changesRead && m_reading == Reading::read) return;
        run(true);
        return;
    }
    stopTasks();
    setSession(key);
    clearMatches();
    m_changes = 0;
    m_changesRead = 0;
    if (!seed.isEmpty()) {
        place(seed);
        // Set before `run`, which starts a read for any other state. With both change counters at
        // 0, the seed is searched without reading the conversation.
        setReading(Reading::read);
        run(false);
    } else {
        place({});
        setReading(Reading::reading);
        run(true);
    }
}

void SessionFind::showOlder() {
    if (m_matches.isEmpty()) return;
    const qsizetype last = m_matches.size() - 1;
    // Older means a lower index, wrapping from the oldest to the newest: with 3 matches the steps
    // go 2, 1, 0, 2. Without a current match it starts at the newest.
    select(!m_current || *m_current <= 0 ? last : *m_current - 1);
}

void SessionFind::showNewer() {
    if (m_matches.isEmpty()) return;
    const qsizetype last = m_matches.size() - 1;
    select(!m_current || *m_current >= last ? 0 : *m_current + 1);
}

void SessionFind::keyboardTaken() {
    if (!m_catchesTyping) return;
    m_catchesTyping = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

bool SessionFind::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_catchesTyping || !m_session) return false;
    // A key press goes to the focused widget first and then to its parents; it is taken once.
    if (watched != QApplication::focusWidget()) return false;
    // A field that has not answered the request in time ends the catching, so keys are not
    // swallowed for good. This key already goes on to its widget.
    if (m_focusAnswered != m_focusRequest && m_openedAt.elapsed() > unansweredCatchMilliseconds) {
        keyboardTaken();
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool erase = key->key() == Qt::Key_Backspace;
    const QString text = key->text();
    // Backspace carries a control character as its text, so it is let through by key. Return, Tab
    // and Escape fail the printable test and reach the focused widget.
    if (!erase && (text.isEmpty() || !text.at(0).isPrint())) return false;
    // The first key after opening replaces the earlier query and later ones extend it: with "old"
    // left from before, typing n and e gives "n" and then "ne". A first Backspace clears the
    // query.
    QString query = m_typedSinceOpening ? m_query : QString();
    if (erase)
        query.chop(1);
    else
        query += text;
    m_typedSinceOpening = true;
    setQuery(query);
    return true;
}

// The query is kept, so the next conversation shown is searched for it straight away.
void SessionFind::hide() {
    keyboardTaken();
    if (!m_session) return;
    stopTasks();
    setSession(std::nullopt);
    place({});
    clearMatches();
}

void SessionFind::conversationChanged(const SessionKey& key) {
    // Only counted here. The next `run` sees that the counters differ and reads again.
    if (m_session == key) ++m_changes;
}

// The conversation goes on under another key. Turns, matches and anchor stay in place until the
// new read lands, and the raised counter keeps a read due should this one be stopped.
void SessionFind::follow(const SessionKey& from, const SessionKey& to) {
    if (m_session != from || from == to) return;
    stopTasks();
    setSession(to);
    ++m_changes;
    run(true);
}

void SessionFind::setQuery(const QString& query) {
    // The field writes its edits here and listens to `queryChanged`; stopping on an equal query
    // ends that circle.
    if (query == m_query) return;
    m_query = query;
    Q_EMIT queryChanged();
    run(false);
}

// --- Reading and searching ---

void SessionFind::run(bool forceRead) {
    if (!m_session) return;
    // Only the search is replaced. A read under way goes on, even when a read is forced, so typing
    // during a long read does not restart it; the newest search waits for it.
    if (m_search) {
        m_search->cancel->cancel();
        m_search.reset();
    }
    if (!m_reader && (forceRead || m_changes != m_changesRead || m_reading != Reading::read))
        startRead(*m_session);
    auto cancel = std::make_shared<CancellationSource>();
    // Asked again after `startRead`, because a read that never had to suspend has landed by now
    // and cleared `m_reader`.
    const std::optional<QFuture<void>> read = m_reader ? std::optional(m_reader->done) : std::nullopt;
    m_search = Task{.cancel = cancel, .done = {}};
    spawn(searching(QPointer<SessionFind>(this), read, *m_session, m_query, cancel->token()));
}

void SessionFind::startRead(const SessionKey& key) {
    auto cancel = std::make_shared<CancellationSource>();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Stored before the coroutine is spawned: it starts running at once, and if it lands without
    // suspending, its reset of `m_reader` must not be overwritten afterwards.
    m_reader = Task{.cancel = cancel, .done = done->future()};
    spawn(reading(QPointer<SessionFind>(this), m_read, key, m_changes, cancel->token(), done));
}

// Everything is taken by value since the frame outlives the call. That holds for `read` above all:
// the closure's captures must live as long as the coroutine it returned.
QCoro::Task<void> SessionFind::reading(QPointer<SessionFind> self, Read read, SessionKey key, quint64 changes,
                                       CancellationToken token, std::shared_ptr<QPromise<void>> done) {
    // Whatever happens, a search waiting for this read goes on.
    const std::shared_ptr<void> finish(nullptr, [done](void*) { done->finish(); });
    // The deleter of `finish` runs even for a null pointer, and only as the coroutine ends. By
    // then `land` has placed the turns, so the waiting search finds them.
    QList<ConversationTurn> turns;
    Reading outcome = Reading::failed;
    if (read) {
        try {
            auto asking = read(key);
            turns = (co_await std::move(asking)).turns;
            outcome = Reading::read;
        } catch (const CancellationError&) {
            co_return;
        } catch (const MirrorError& error) {
            outcome = error.kind() == MirrorError::Kind::pending ? Reading::notCopied : Reading::failed;
        } catch (const std::exception&) {
            outcome = Reading::failed;
        }
    }
    // While this was suspended the object may have been destroyed, the read cancelled or another
    // conversation shown.
    if (token.isCancelled() || !self || self->m_session != key) co_return;
    // `changes` is the count from when the read began, so a change that came in meanwhile still
    // calls for another read.
    self->land(outcome == Reading::read ? std::move(turns) : QList<ConversationTurn>(), outcome, changes);
}

QCoro::Task<void> SessionFind::searching(QPointer<SessionFind> self, std::optional<QFuture<void>> read,
                                         SessionKey key, QString query, CancellationToken token) {
    if (read) co_await *read;
    if (token.isCancelled() || !self || self->m_session != key) co_return;
    // Copied on the object's own thread, after the wait; the worker touches these copies and never
    // the object.
    const QList<ConversationTurn> turns = self->m_turns;
    const quint64 generation = self->m_generation;
    auto scanning =
        runOnWorker([query, turns, token] { return scanInParts(query, turns, matchLimit, token); });
    const Scan found = co_await std::move(scanning);
    if (token.isCancelled() || !self || self->m_session != key) co_return;
    // Other turns have been placed since the scan began, so its offsets may not fit them.
    if (self->m_generation != generation) co_return;
    self->apply(found, query);
}

// Goes from the newest match to the oldest, so the limit drops the oldest, then reverses into the
// stored order. With a limit of 3 and matches A to D, oldest first, it keeps D, C, B and returns
// B, C, D as truncated; exactly 3 matches are not truncated. A cancelled scan returns what it has,
// which `searching` throws away.
SessionFind::Scan SessionFind::scan(const QString& query, const QList<ConversationTurn>& turns,
                                    qsizetype limit, const CancellationToken& token) {
    Scan result;
    if (query.isEmpty()) return result;
    for (const ConversationTurn& turn : turns) {
        if (token.isCancelled()) break;
        for (const TextRange& range : SearchText::rangesFromEnd(query, turn.text)) {
            if (result.matches.size() >= limit) {
                result.isTruncated = true;
                std::reverse(result.matches.begin(), result.matches.end());
                return result;
            }
            result.matches.append(Match{.turn = turn.offsetFromEnd, .range = range});
            if (result.matches.size() % cancellationStride == 0 && token.isCancelled()) {
                std::reverse(result.matches.begin(), result.matches.end());
                return result;
            }
        }
    }
    std::reverse(result.matches.begin(), result.matches.end());
    return result;
}

SessionFind::Scan SessionFind::scanInParts(const QString& query, const QList<ConversationTurn>& turns,
                                           qsizetype limit, const CancellationToken& token) {
    const qsizetype threads = std::min<qsizetype>(QThreadPool::globalInstance()->maxThreadCount(), 4);
    if (query.isEmpty() || turns.size() < turnsWorthParts || threads < 2) return scan(query, turns, limit, token);
    // More parts than threads, so that a thread held up elsewhere leaves its share to the others.
    const qsizetype partCount = std::min<qsizetype>(turns.size() / (turnsWorthParts / 4), 4 * threads);
    struct Parts {
        QString query;
        QList<ConversationTurn> turns;
        qsizetype limit = 0;
        CancellationToken token;
        qsizetype count = 0;
        // Each part's matches in scanning order (newest first), at most one past the limit, and how many
        // it has found so far.
        std::vector<QList<Match>> found;
        std::unique_ptr<std::atomic<qsizetype>[]> counted;
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        qsizetype done = 0;
        // The newer parts already hold more than the limit: this part's matches would all be dropped.
        bool passed(qsizetype part) const {
            qsizetype before = 0;
            // The counters only grow, so a stale value can be too low but not too high: at worst a
            // part is scanned for nothing.
            for (qsizetype newer = 0; newer < part; ++newer)
                before += counted[newer].load(std::memory_order_relaxed);
            return before > limit;
        }
        void take() {
            // The atomic step gives each part to one thread, so no lock is needed on that part's
            // list.
            for (qsizetype part = next++; part < count; part = next++) {
                QList<Match>& matches = found[size_t(part)];
                // Each part ends where the next begins: 2003 turns in 4 parts split at 500, 1001
                // and 1502.
                const qsizetype from = turns.size() * part / count;
                const qsizetype to = turns.size() * (part + 1) / count;
                // Read through a const pointer because non-const access to the shared list could
                // detach it while other threads read it.
                const ConversationTurn* all = std::as_const(turns).constData();
                for (qsizetype i = from; i < to && matches.size() <= limit; ++i) {
                    if ((i - from) % 64 == 0 && (token.isCancelled() || passed(part))) break;
                    for (const TextRange& range : SearchText::rangesFromEnd(query, all[i].text)) {
                        matches.append(Match{.turn = all[i].offsetFromEnd, .range = range});
                        if (matches.size() > limit) break;
                    }
                    counted[part].store(matches.size(), std::memory_order_relaxed);
                }
                // Reached for cancelled and skipped parts too, or the caller would wait forever.
                // The lock also makes this part's matches visible to the caller once it sees the
                // count.
                const std::lock_guard lock(mutex);
                if (++done == count) finished.notify_all();
            }
        }
    };
    // Shared ownership, because a helper may get its thread only after the caller has returned; it
    // then finds no part left and ends.
    auto parts = std::make_shared<Parts>();
    parts->query = query;
    parts->turns = turns;
    parts->limit = limit;
    parts->token = token;
    parts->count = partCount;
    parts->found.resize(size_t(partCount));
    parts->counted = std::make_unique<std::atomic<qsizetype>[]>(size_t(partCount));
    for (qsizetype helper = 1; helper < threads; ++helper)
        QThreadPool::globalInstance()->start([parts] { parts->take(); });
    // The caller works through the parts as well, so they all get taken even if the pool has no
    // thread free. The wait below is only for parts a running helper has already begun.
    parts->take();
    {
        std::unique_lock lock(parts->mutex);
        parts->finished.wait(lock, [&] { return parts->done == parts->count; });
    }
    Scan result;
    for (const QList<Match>& matches : parts->found) {
        const qsizetype room = limit - result.matches.size();
        // Parts are joined newest first, so what exceeds the limit is the oldest. With a limit of
        // 3 and two parts of 2, the second gives its first match only.
        if (matches.size() > room) {
            result.matches.append(matches.first(room));
            result.isTruncated = true;
            break;
        }
        result.matches.append(matches);
    }
    std::reverse(result.matches.begin(), result.matches.end());
    return result;
}

void SessionFind::land(QList<ConversationTurn> turns, Reading outcome, quint64 changes) {
    m_reader.reset();
    // Also set when the read failed, so the same change does not cause a read at every keystroke.
    m_changesRead = changes;
    if (outcome != Reading::read && !m_turns.isEmpty()) {
        // A failed re-read leaves what is shown as it was.
        setReading(Reading::read);
        return;
    }
    setReading(outcome);
    place(std::move(turns));
    // The old matches belong to the old turns and go, but the anchor is carried over so that
    // `apply` can return to the same place.
    const std::optional<Anchor> anchor = m_anchor;
    clearMatches();
    m_anchor = anchor;
}

void SessionFind::place(QList<ConversationTurn> turns) {
    if (turns != m_turns) {
        m_turns = std::move(turns);
        Q_EMIT turnsChanged();
    }
    m_texts.clear();
    for (const ConversationTurn& turn : std::as_const(m_turns))
        if (!m_texts.contains(turn.offsetFromEnd)) m_texts.insert(turn.offsetFromEnd, turn.text);
    // Raised even when the turns are equal, so a scan started before this is dropped.
    ++m_generation;
}

void SessionFind::clearMatches() {
    if (!m_matches.isEmpty()) {
        m_matches.clear();
        Q_EMIT matchesChanged();
    }
    if (!m_matchesByTurn.isEmpty()) {
        m_matchesByTurn.clear();
        Q_EMIT matchesByTurnChanged();
    }
    if (m_answered) {
        m_answered.reset();
        Q_EMIT answeredChanged();
    }
    setCurrent(std::nullopt);
    m_anchor.reset();
    if (m_isTruncated) {
        m_isTruncated = false;
        Q_EMIT isTruncatedChanged();
    }
}

void SessionFind::apply(const Scan& scan, const QString& query) {
    // Worked out before `select` below replaces the anchor.
    const bool anchorHolds = m_anchor && continues(m_anchor->query, query);
    if (scan.matches != m_matches) {
        m_matches = scan.matches;
        Q_EMIT matchesChanged();
    }
    if (scan.isTruncated != m_isTruncated) {
        m_isTruncated = scan.isTruncated;
        Q_EMIT isTruncatedChanged();
    }
    QHash<qint64, QList<TextRange>> byTurn;
    for (const Match& match : scan.matches)
        byTurn[match.turn].append(match.range);
    if (byTurn != m_matchesByTurn) {
        m_matchesByTurn = std::move(byTurn);
        Q_EMIT matchesByTurnChanged();
    }
    if (m_answered != query) {
        // Set before `select`, which stores it as the anchor's query.
        m_answered = query;
        Q_EMIT answeredChanged();
    }
    if (m_matches.isEmpty()) {
        // The anchor stays: after a typo with no matches, going back to the earlier query returns
        // to the same match.
        setCurrent(std::nullopt);
        return;
    }
    if (anchorHolds) {
        // Newest to oldest, so the first hit is the nearest match at or before the anchor. Within
        // one turn, with matches at 12, 40 and 75 and the anchor at 40, the one at 40 is chosen.
        // If none qualifies, the newest match is taken.
        for (qsizetype i = m_matches.size() - 1; i >= 0; --i) {
            const std::optional<Position> at = position(m_matches[i]);
            if (at && *at <= m_anchor->position) {
                select(i);
                return;
            }
        }
    }
    select(m_matches.size() - 1);
}

// `index` must be within `m_matches`. The scroll request is raised even if the index stays the
// same, so stepping with a single match scrolls back to it.
void SessionFind::select(qsizetype index) {
    setCurrent(index);
    if (const std::optional<Position> at = position(m_matches[index]))
        m_anchor = Anchor{.position = *at, .query = m_answered.value_or(m_query)};
    ++m_scrollRequest;
    Q_EMIT scrollRequestChanged();
}

std::optional<SessionFind::Position> SessionFind::position(const Match& match) const {
    if (!m_texts.contains(match.turn)) return std::nullopt;
    // Counted from the oldest turn, so it survives turns added at the end: of 10 turns, offset 2
    // is turn 7, and after two more the same turn has offset 4 and is still 7.
    return Position{.turn = m_turns.size() - 1 - match.turn, .offset = match.range.start};
}

void SessionFind::stopTasks() {
    // Cancelling only raises a flag that the coroutines check when they resume. Emptying the slots
    // lets `run` start a new read without waiting for the old one.
    if (m_reader) m_reader->cancel->cancel();
    if (m_search) m_search->cancel->cancel();
    m_reader.reset();
    m_search.reset();
}

void SessionFind::setSession(std::optional<SessionKey> session) {
    if (session == m_session) return;
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void SessionFind::setReading(Reading reading) {
    if (reading == m_reading) return;
    m_reading = reading;
    Q_EMIT readingChanged();
}

void SessionFind::setCurrent(std::optional<qsizetype> current) {
    // The same index emits nothing even if the matches around it changed; `matchesChanged` tells
    // of that.
    if (current == m_current) return;
    m_current = current;
    Q_EMIT currentChanged();
}

} // namespace corvane
