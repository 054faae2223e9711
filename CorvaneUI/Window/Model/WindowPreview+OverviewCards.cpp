/*
 * Builds the overview's cards and supplies the reader of excerpts with what to read. startOverview
 * records the row order and gives the reader callbacks that ask this window for its sources, its
 * open sessions and its visibility; stopOverview ends both. In between, overviewCards puts the
 * rows in the kept order and joins each with its process state, excerpt and colours. The runner
 * and the reader may both be absent, and the cards are then built from the rest.
 */
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QFontDatabase>

#include <algorithm>

namespace corvane {

OverviewCard::State WindowPreview::overviewState(const SessionSummary& summary) const {
    using State = OverviewCard::State;
    const LiveFacts live = RunnerAnswers::liveState(m_services.runner.data(), summary);
    // Tested first, so that a state nobody can tell is not shown as not running.
    if (live.isRunningStateUnknown) return State{State::Plain::unknown};
    if (live.isRunning) {
        if (live.activity)
            return State{State::Reported{.activity = *live.activity, .hasUnreadTurn = live.hasUnreadTurn}};
        return State{State::Plain::running};
    }
    // A process that ended can still have an entry in the runner, and its exit is then shown. The
    // entry is looked up by the held key, which need not be the summary's own.
    if (const SessionRunner* runner = m_services.runner.data())
        if (const std::optional<SessionKey> held = runner->heldKey(summary))
            if (const std::optional<SessionRunner::Running> entry = runner->running(*held);
                entry && !entry->isLive())
                return State{State::Ended{.exit = entry->execution.exit}};
    return State{State::Plain::notRunning};
}

SessionOverviewModel::Source WindowPreview::overviewSource(const SessionSummary& summary) const {
    SessionOverviewModel::Source source{.transcript = summary.key(),
                                        .lastActivity = summary.lastActivityAt()};
    const SessionRunner* runner = m_services.runner.data();
    if (!runner) return source;
    const std::optional<SessionKey> held = runner->heldKey(summary);
    if (!held) return source;
    const std::optional<SessionRunner::Running> entry = runner->running(*held);
    if (!entry) return source;
    QSet<SessionKey> written;
    for (const LiveConversation& conversation : entry->writing)
        if (const std::optional<SessionKey> key = conversation.sessionKey()) written.insert(*key);
    // The excerpt follows the process when it writes exactly one conversation other than the
    // row's: row A with a process writing only B reads B. Writing none, or both B and C, leaves it
    // at A, as no single one stands out. The set counts a conversation written twice once.
    if (written.size() == 1 && *written.cbegin() != summary.key()) source.transcript = *written.cbegin();
    // Activity comes from a live process only, while the transcript chosen above also holds for an
    // ended one.
    if (entry->isLive()) {
        source.activity = entry->activity;
        source.isLive = true;
    }
    return source;
}

SessionOverviewModel::Sources WindowPreview::overviewSources() const {
    SessionOverviewModel::Sources sources;
    // Keyed by the row, not by the transcript read, since overviewCards looks excerpts up by the
    // row's key.
    for (const SessionSummary& row : m_services.openSessions.sessions())
        sources.insert(row.key(), overviewSource(row));
    return sources;
}

void WindowPreview::startOverview() {
    const OpenSessions& openSessions = m_services.openSessions;
    QList<SessionKey> keys;
    for (const SessionSummary& row : openSessions.sessions())
        keys.append(row.key());
    m_overviewOrder = keys;
    // Kept beside the order so that overviewKeeps can tell whether activity ordering was switched
    // on afterwards.
    m_overviewFollowingTurns = openSessions.followingTurns();
    if (!m_overview) return;
    // The callbacks may be called after the window is gone; they then answer with no sources, not
    // open and not visible.
    const QPointer<WindowPreview> self(this);
    m_overview->start(
        this, [self] { return self ? self->overviewSources() : SessionOverviewModel::Sources(); },
        [self](const SessionKey& key) { return self && self->m_services.openSessions.contains(key); },
        [self] { return self && self->m_services.isWindowVisible(); });
}

void WindowPreview::stopOverview() {
    if (m_overview) m_overview->stop(this);
    if (m_overviewOrder.value()) m_overviewOrder = std::nullopt;
}

std::optional<QList<SessionKey>> WindowPreview::overviewKeeps() const {
    const OpenSessions& openSessions = m_services.openSessions;
    const std::optional<QList<SessionKey>> recorded = m_overviewOrder.value();
    // Without activity ordering nothing is kept, and cardOrder returns the rows as they come.
    if (!openSessions.ordersByActivity() || !recorded) return std::nullopt;
    // Activity ordering was switched on since the order was recorded: the order before it.
    if (openSessions.followingTurns() != m_overviewFollowingTurns) return openSessions.orderBeforeFollowing();
    return recorded;
}

QList<SessionSummary> WindowPreview::cardOrder(const QList<SessionSummary>& rows,
                                               const std::optional<QList<SessionKey>>& keeping) {
    if (!keeping) return rows;
    QHash<SessionKey, qsizetype> position;
    // A key that occurs twice keeps its first position.
    for (qsizetype i = 0; i < keeping->size(); ++i)
        if (!position.contains(keeping->at(i))) position.insert(keeping->at(i), i);
    QList<SessionSummary> ordered;
    qsizetype head = 0;
    // Takes only the unbroken run of pinned, unarchived rows at the top; a pinned row further down
    // is placed like the others.
    while (head < rows.size() && rows[head].isPinned() && !rows[head].isArchived())
        ordered.append(rows[head++]);
    QList<SessionSummary> kept;
    // With rows P (pinned), A, N, B and a kept order of B, A, the head is P, N joins it as new,
    // and A and B are sorted by position, giving P, N, B, A.
    for (qsizetype i = head; i < rows.size(); ++i) {
        if (position.contains(rows[i].key()))
            kept.append(rows[i]);
        else
            ordered.append(rows[i]);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const SessionSummary& a, const SessionSummary& b) {
        return position.value(a.key()) < position.value(b.key());
    });
    ordered.append(kept);
    return ordered;
}

QList<OverviewCard> WindowPreview::overviewCards() const {
    QList<OverviewCard> cards;
    const SessionRunner* runner = m_services.runner.data();
    // Worked out once, before the loop, as it is the same for all cards.
    const std::optional<SessionSummary> returning = overviewReturnTarget();
    for (const SessionSummary& row : cardOrder(m_services.openSessions.sessions(), overviewKeeps())) {
        OverviewCard card{.session = row,
                          .state = overviewState(row),
                          .content = {},
                          .appearance = {},
                          .theme = RunnerAnswers::theme(m_services.runner.data(), row)};
        if (m_overview)
            if (const auto found = m_overview->contents().constFind(row.key());
                found != m_overview->contents().cend())
                card.content = *found;
        if (runner) {
            // A running session's look is asked for under its running key, which may differ from
            // the row's.
            card.appearance = runner->terminalAppearance(runner->runningKey(row).value_or(row.key()));
        } else {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(m_services.defaultFontSize);
            const auto colour = [](ThemeColor channel) {
                return QColor(channel.red, channel.green, channel.blue);
            };
            card.appearance = {.background = colour(card.theme.background()),
                               .foreground = colour(card.theme.foreground()),
                               .font = font};
        }
        card.machine = RunnerAnswers::machineBadge(m_machines, row.machine());
        card.isElsewhere = m_services.tabs.isHeldElsewhere(row.key());
        card.isReturn = returning && returning->key() == row.key();
        // The row's last query belongs to its own conversation, so it is left out when the excerpt
        // comes from another one.
        if (overviewSource(row).transcript == row.key()) card.indexPrompt = row.lastQuery();
        cards.append(std::move(card));
    }
    return cards;
}

} // namespace corvane
