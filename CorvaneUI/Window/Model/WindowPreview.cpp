#include "CorvaneUI/Window/Model/WindowPreview.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

namespace {

// A whole conversation is thousands of small blocks. Freed on the main thread as the next preview starts,
// they cost the main thread a stall, and the next reading's first allocations on the worker that made them
// the time to gather them up again: they go on a worker once the next turns are shown. Their data is shared
// only through atomic counts, and the worker holds the last reference.
void releaseTurnsOnWorker(QList<ConversationTurn> turns) {
    if (!turns.isEmpty()) releaseOnWorker(std::move(turns));
}

// Another computer's adapter is registered from its last connection's record once the machines service has
// started, or when the computer connects: until then its transcripts read as empty. Ends once the
// instance is registered, or with false when the reading was cancelled or the registry went.
QCoro::Task<bool> adapterRegistered(std::shared_ptr<ProviderRegistry> registry, ProviderInstance instance,
                                    CancellationToken cancelled) {
    Channel<ProviderRegistry::Change> changes = registry->changes();
    if (registry->provider(instance)) co_return true;
    // Cancelling drops the subscription, which ends the wait for the next change.
    auto* channel = &changes;
    CancellationRegistration leaving = cancelled.onCancel([channel] { *channel = Channel<ProviderRegistry::Change>(); });
    while (!cancelled.isCancelled()) {
        auto next = changes.next();
        const std::optional<ProviderRegistry::Change> change = co_await std::move(next);
        if (!change || cancelled.isCancelled()) co_return false;
        if (const auto* added = std::get_if<ProviderRegistry::Added>(&*change); added && added->entry.instance == instance)
            co_return true;
    }
    co_return false;
}

} // namespace

WindowPreview::WindowPreview(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock)
    , m_transcripts(m_services.transcripts)
    , m_machines(m_services.machines) {
    Tabs& tabs = m_services.tabs;
    connect(&tabs, &TabsView::previewAsked, this, &WindowPreview::loadPreview);
    connect(&tabs, &TabsView::previewCleared, this, &WindowPreview::clearPreview);
    connect(&tabs, &TabsView::frontArrived, this, &WindowPreview::overviewFollowsFront);
}

WindowPreview::~WindowPreview() = default;

bool WindowPreview::hasTerminal(const SessionSummary& summary) const {
    const SessionRunner* runner = m_services.runner.data();
    return runner && runner->hasTerminal(runner->runningKey(summary).value_or(summary.key()));
}

void WindowPreview::loadPreview(const SessionSummary& summary) {
    if (m_previewMark.value() && m_previewMark.value()->session != summary.key())
        m_previewMark = std::nullopt;
    if (m_previewTask) m_previewTask->cancel();
    m_previewTask.reset();
    m_previewWholeAt.reset();

    const bool previews = m_transcripts != nullptr && !hasTerminal(summary);

    retirePreview();
    m_queuedPrompts = QList<QueuedPrompt>();
    m_previewedSession = summary.key();
    m_isLoadingPreview = previews;
    m_previewAwaitingCopy = std::nullopt;
    if (!previews) {
        releaseRetiredPreview();
        return;
    }

    m_previewTask = std::make_shared<CancellationSource>();
    readPreview(QPointer<WindowPreview>(this), QPointer<TranscriptReader>(m_transcripts), summary.key(),
                m_previewTask->token());
}

void WindowPreview::retirePreview() {
    QList<ConversationTurn> shown = m_preview.value();
    m_preview = QList<ConversationTurn>();
    if (shown.isEmpty()) return;
    // Previews replaced before any turns came: the older turns need not wait.
    releaseRetiredPreview();
    m_retiredPreview = std::move(shown);
}

void WindowPreview::releaseRetiredPreview() {
    releaseTurnsOnWorker(std::exchange(m_retiredPreview, {}));
}

void WindowPreview::markPreview(const std::optional<PreviewMark>& mark) {
    m_previewMark = mark;
}

std::optional<WindowPreview::PreviewMark> WindowPreview::PreviewMark::of(const SearchHit& hit) {
    if (hit.match != SearchHit::Match::queryText || !hit.snippet) return std::nullopt;
    QString excerpt = *hit.snippet;
    const QChar ellipsis(0x2026);
    // The snippet's cut ends are not the prompt's, nor is white space at them.
    qsizetype from = excerpt.startsWith(ellipsis) ? 1 : 0;
    qsizetype to = excerpt.size() - (excerpt.endsWith(ellipsis) && excerpt.size() > from ? 1 : 0);
    while (from < to && excerpt[from].isSpace())
        ++from;
    while (to > from && excerpt[to - 1].isSpace())
        --to;
    excerpt = excerpt.mid(from, to - from);
    if (excerpt.isEmpty()) return std::nullopt;
    QList<TextRange> highlights = hit.highlights;
    for (TextRange& range : highlights) {
        range.start -= from;
        range.end -= from;
    }
    QList<TextRange> kept;
    for (const TextRange& range : std::as_const(highlights))
        if (range.start >= 0 && range.start < range.end && range.end <= excerpt.size()) kept.append(range);
    return PreviewMark{.session = hit.summary.key(), .excerpt = excerpt, .highlights = kept};
}

std::optional<WindowPreview::PreviewMark::InTurn>
WindowPreview::PreviewMark::find(const QList<ConversationTurn>& newestFirst) const {
    // The words the search matched, marked where they stand in the prompt: as words, where the prompt
    // holds them as words.
    QStringList words;
    for (const TextRange& range : highlights) {
        const QString word = excerpt.mid(range.start, range.length());
        if (!word.trimmed().isEmpty() && !words.contains(word)) words.append(word);
    }
    const auto marked = [&](const ConversationTurn& turn) {
        return InTurn{.turn = turn.offsetFromEnd, .ranges = SearchText::termRanges(words, turn.text)};
    };
    // The prompt as quoted; else as quoted but for its white space (the index keeps the prompt's own,
    // the transcript may break its lines otherwise); else the prompt that holds every matched word.
    const QString simplified = excerpt.simplified();
    const auto holds = [&](const ConversationTurn& turn, int pass) {
        if (pass == 0) return turn.text.contains(excerpt);
        if (pass == 1) return turn.text.simplified().contains(simplified);
        return !words.isEmpty() && std::all_of(words.cbegin(), words.cend(), [&](const QString& word) {
            return SearchText::range(word, turn.text).has_value();
        });
    };
    for (const int pass : {0, 1, 2})
        for (const ConversationTurn& turn : newestFirst)
            if (turn.role == ConversationTurn::Role::user && holds(turn, pass)) return marked(turn);
    return std::nullopt;
}

void WindowPreview::clearPreview() {
    m_previewMark = std::nullopt;
    if (m_previewTask) m_previewTask->cancel();
    retirePreview();
    releaseRetiredPreview();
    m_previewedSession = std::nullopt;
    m_isLoadingPreview = false;
}

// Reads the newest turns, then the whole conversation when they were not all of it. Writes only while the
// window still previews `key`; what the reader cannot read leaves the preview empty. Another computer's
// transcript that is not copied yet is read again: every 2 s while that computer is connected, else once
// it connects.
QCoro::Task<> WindowPreview::readPreview(QPointer<WindowPreview> self, QPointer<TranscriptReader> reader,
                                         SessionKey key, CancellationToken cancelled) {
    const auto stillPreviewing = [&] {
        return !cancelled.isCancelled() && self && self->m_previewedSession.value() == key;
    };
    WallClock& clock = self->m_clock;
    // A burst of front changes cancels this task before it reads anything.
    auto yielding = clock.sleep(std::chrono::nanoseconds(0), cancelled);
    const bool yielded = co_await std::move(yielding);
    if (!yielded || !stillPreviewing() || !reader) co_return;

    // The turns are shown first: the queue is read once they are, the readings being one at a time.
    std::optional<ConversationTurns> turns;
    for (;;) {
        bool copyPending = false;
        try {
            auto reading = reader->turns(key, previewFirstTurns, cancelled);
            turns = co_await std::move(reading);
        } catch (const MirrorError& error) {
            copyPending = error.kind() == MirrorError::Kind::pending;
        } catch (const std::exception& error) {
            if (!cancelled.isCancelled())
                qCInfo(Log::ui(), "a preview could not be read: %s",
                       qUtf8Printable(Log::privateText(error.what())));
        }
        const std::optional<MachineID> machine = key.machine();
        // Read before the computer's adapter was registered: the copy here is read once it is.
        const std::optional<ProviderInstance> instance = key.instance();
        const std::shared_ptr<ProviderRegistry> registry = reader ? reader->registry() : nullptr;
        if (!copyPending && machine && instance && registry && turns && turns->turns.isEmpty() &&
            !registry->provider(*instance) && !cancelled.isCancelled()) {
            if (!stillPreviewing()) co_return;
            self->releaseRetiredPreview();
            self->m_previewAwaitingCopy = *machine;
            self->m_isLoadingPreview = false;
            auto waiting = adapterRegistered(registry, *instance, cancelled);
            if (!co_await std::move(waiting) || !reader || !stillPreviewing()) co_return;
            continue;
        }
        if (!copyPending || !machine || cancelled.isCancelled()) break;

        if (!stillPreviewing()) co_return;
        self->releaseRetiredPreview();
        self->m_previewAwaitingCopy = *machine;
        self->m_isLoadingPreview = false;
        MachinesModel* machines = self->m_machines;
        // Without the computers nothing tells when the copy comes: the words stay.
        if (!machines) co_return;
        if (machines->isConnected(*machine)) {
            // The copy is under way.
            auto waiting = clock.sleep(copyRetryInterval, cancelled);
            const bool slept = co_await std::move(waiting);
            if (!slept) co_return;
        } else {
            try {
                auto waiting = machines->waitUntilConnected(*machine, cancelled);
                co_await std::move(waiting);
            } catch (const std::exception&) {
                co_return;
            }
            if (cancelled.isCancelled()) co_return;
        }
        if (!reader || !stillPreviewing()) co_return;
    }
    if (!stillPreviewing()) co_return;
    // The queue's read starts before the turns are handed on, which redraws the preview.
    std::optional<QCoro::Task<QList<QueuedPrompt>>> queuedReading;
    if (reader && !cancelled.isCancelled()) queuedReading.emplace(reader->queuedPrompts(key));
    self->m_previewAwaitingCopy = std::nullopt;
    self->m_preview = turns ? turns->turns : QList<ConversationTurn>();
    self->releaseRetiredPreview();
    QList<QueuedPrompt> queued;
    if (queuedReading) {
        try {
            auto reading = std::move(*queuedReading);
            queuedReading.reset();
            queued = co_await std::move(reading);
        } catch (const std::exception&) {
            // Queued prompts that cannot be read are not shown.
        }
    }
    if (!stillPreviewing()) co_return;

    const Date now = self->m_clock.now();
    QList<QueuedPrompt> waiting;
    for (const QueuedPrompt& prompt : std::as_const(queued))
        if (prompt.isWaiting(now)) waiting.append(prompt);
    self->m_queuedPrompts = waiting;
    if (!turns || turns->isComplete || !reader) {
        if (turns && turns->isComplete) self->m_previewWholeAt = now;
        self->m_isLoadingPreview = false;
        co_return;
    }

    std::optional<ConversationTurns> whole;
    try {
        auto reading = reader->turns(key, std::nullopt, cancelled);
        whole = co_await std::move(reading);
    } catch (const std::exception& error) {
        if (!cancelled.isCancelled())
            qCInfo(Log::ui(), "a whole conversation could not be read: %s",
                   qUtf8Printable(Log::privateText(error.what())));
    }
    if (!stillPreviewing()) co_return;
    if (whole) {
        self->m_preview = whole->turns;
        self->m_previewWholeAt = self->m_clock.now();
    }
    self->m_isLoadingPreview = false;
}

std::optional<WindowPreview::PreviewCopy> WindowPreview::previewCopy() const {
    if (!m_previewAwaitingCopy.value()) return std::nullopt;
    return copyWords(m_previewAwaitingCopy.value());
}

std::optional<WindowPreview::PreviewCopy>
WindowPreview::copyWords(const std::optional<MachineID>& machine) const {
    if (!machine) return std::nullopt;
    // The computer as its badge shows it: one the machines model does not know has no state.
    std::optional<QString> name = m_machines ? m_machines->name(*machine) : std::nullopt;
    const std::optional<MachineState> state = name ? m_machines->state(*machine) : std::nullopt;
    if (!name) name = MachineBadge::unknown(*machine).name;
    if (state && state->isConnected())
        return PreviewCopy{.text = QStringLiteral("Copying from ") + *name + QStringLiteral("\u2026"),
                           .isCopying = true};
    return PreviewCopy{.text = MachineWording::notCopiedYet(*name, state),
                       .isCopying = false};
}

std::optional<QList<ConversationTurn>> WindowPreview::findSeed(const SessionSummary& summary) const {
    const std::optional<Date> wholeAt = m_previewWholeAt;
    if (m_previewedSession.value() != summary.key() || !wholeAt || m_preview.value().isEmpty())
        return std::nullopt;
    const SessionSummary freshest = m_services.tabs.session(summary.key()).value_or(summary);
    if (freshest.lastActivityAt() > *wholeAt) return std::nullopt;
    return m_preview.value();
}

} // namespace corvane
