// The numbered lists of sessions the person asks for: what runs and what is recent, the next page, a
// search, one place's sessions, and any page of a kept list written out.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneModel/Lists/RemoteControlName.h"
#include "CorvaneModel/Lists/WorkingDays.h"

#include <vector>

namespace corvane {

using namespace PhoneConsoleDetail;

namespace {

// A place list or a recent list holds at most this many stored sessions.
constexpr qsizetype listedSessionLimit = 50;
// Caps the store read behind a recent list. It is well above the 50 rows shown because running and
// folded sessions are dropped after the read: if 340 of 400 go, 60 are left and the list is still
// full.
constexpr int recentLimit = 400;

// The base filter for the lists here; each caller narrows its own copy. It sets no limit, so a
// caller that wants one adds it, as recentListing does, while listSessions reads everything and
// cuts after folding.
SessionFilter claudeSessions() {
    SessionFilter filter;
    filter.providers = {ProviderID::claudeCode};
    filter.sort = SessionFilter::Sort::lastActivity;
    return filter;
}

} // namespace

// No store and a failing read both come back as an empty list, so callers can't tell them from a
// store with no sessions. The guard is held by reference across the wait, so it must outlive the
// task.
QCoro::Task<QList<SessionSummary>> PhoneConsoleDetail::storedSessions(SessionStore* store, SessionFilter filter,
                                                                      LifetimeGuard& lifetime) {
    if (!store) co_return QList<SessionSummary>{};
    try {
        auto listing = store->sessions(std::move(filter));
        co_return co_await lifetime(std::move(listing));
    } catch (const CancellationError&) {
        // Cancellation is passed on, not turned into an empty list: otherwise a caller being wound
        // up would carry on and build a listing from nothing.
        throw;
    } catch (const std::exception&) {
        co_return QList<SessionSummary>{};
    }
}

// Follows the same rules as storedSessions: a missing store or a failed read gives the empty
// activity, which is also what recentListing starts from when nothing folds.
QCoro::Task<ListActivity> PhoneConsoleDetail::storedActivity(SessionStore* store, LifetimeGuard& lifetime) {
    if (!store) co_return ListActivity::empty();
    try {
        auto asking = store->listActivity();
        co_return co_await lifetime(std::move(asking));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return ListActivity::empty();
    }
}

// Sorts the running sessions to match the open sessions list, then puts those not in it after,
// newest launch first. With A and B open in that order, and C launched at 10:00 and D at 10:05 not
// open, the result is A, B, D, C.
QList<ConsoleRunningSession> PhoneConsole::orderedRunning() const {
    QList<ConsoleRunningSession> running = m_sessions ? m_sessions->runningClaudeSessions() : QList<ConsoleRunningSession>{};
    QHash<SessionKey, qsizetype> positions;
    if (m_openSessions) {
        const QList<SessionSummary> open = m_openSessions->sessions();
        // A key that is open twice keeps its first position.
        for (qsizetype i = 0; i < open.size(); ++i)
            if (!positions.contains(open[i].key())) positions.insert(open[i].key(), i);
    }
    std::stable_sort(running.begin(), running.end(),
                     [&positions](const ConsoleRunningSession& a, const ConsoleRunningSession& b) {
                         const auto pa = positions.constFind(a.key);
                         const auto pb = positions.constFind(b.key);
                         const bool hasA = pa != positions.cend();
                         const bool hasB = pb != positions.cend();
                         // The three tests together give one consistent order, which the sort
                         // needs: two listed sessions compare by position, a listed one comes
                         // before an unlisted one, and launch time decides between two unlisted
                         // ones. Equal launch times keep the order they came in.
                         if (hasA && hasB) return *pa < *pb;
                         if (hasA != hasB) return hasA;
                         return a.launchedAt > b.launchedAt;
                     });
    return running;
}

// Builds the list without keeping it; listRecent puts it in m_lastListing. Running sessions come
// first, then pinned ones, then the rest by latest activity.
QCoro::Task<PhoneConsole::LastListing> PhoneConsole::recentListing() {
    const QList<ConsoleRunningSession> running = orderedRunning();
    SessionFilter filter = claudeSessions();
    filter.limit = recentLimit;
    const bool folds = m_settings && m_settings->foldsEarlierSessions();
    // Both reads start before either is awaited.
    auto listing = storedSessions(m_store, filter, m_lifetime);
    // Optional because the activity is read just for folding. With folding off no read is started,
    // and activity stays empty.
    std::optional<QCoro::Task<ListActivity>> asking;
    if (folds) asking.emplace(storedActivity(m_store, m_lifetime));
    QList<SessionSummary> stored = claudeOnly(co_await std::move(listing));
    // Sorting comes before the split into pinned and others, so both halves inherit the order and
    // need no sort of their own.
    byLatestActivity(stored);
    ListActivity activity = ListActivity::empty();
    if (asking) activity = co_await std::move(*asking);
    const WorkingDays days(activity.promptTimes, m_calendar);

    QList<SessionSummary> pinned;
    QList<SessionSummary> others;
    for (const SessionSummary& summary : std::as_const(stored)) {
        // A running session already has its row in the running section; without this skip it would
        // be numbered twice.
        if (m_sessions && m_sessions->runningSession(summary)) continue;
        if (folds) {
            const bool isLive = m_sessions && m_sessions->isRunningElsewhere(summary);
            const auto thread = activity.threads.constFind(summary.activityThread());
            const std::optional<ThreadActivity> threadActivity =
                thread == activity.threads.cend() ? std::nullopt : std::optional(*thread);
            // Pinned sessions take this test too, so whether a pinned one can be folded away is up
            // to the tier rule. A thread with no recorded activity is passed as nullopt.
            if (ListTierRule::tier(summary, threadActivity, days, isLive, m_calendar) == ListTier::earlier) continue;
        }
        (summary.isPinned() ? pinned : others).append(summary);
    }
    pinned.append(others);

    // The two lists are parallel: sections[i] is the heading for items[i], so each append to one
    // needs an append to the other.
    QList<ConsoleListing::Item> items;
    QList<std::optional<ConsoleSection>> sections;
    for (const ConsoleRunningSession& session : running) {
        items.append(ConsoleListing::Item::session(session.key));
        sections.append(ConsoleSection::running);
    }
    // The limit counts stored sessions and leaves the running ones out: 3 running and 70 stored
    // give 53 items, numbered 1 to 53.
    for (qsizetype i = 0; i < std::min(pinned.size(), listedSessionLimit); ++i) {
        items.append(ConsoleListing::Item::session(pinned[i].key()));
        sections.append(ConsoleSection::recent);
    }
    co_return LastListing{.listing = ConsoleListing(items, m_clock->now()),
                          .sections = sections,
                          .kind = {LastListing::Kind::Recent{}},
                          .order = nextOrder()};
}

QCoro::Task<QString> PhoneConsole::listRecent() {
    auto making = recentListing();
    LastListing made = co_await std::move(making);
    // Kept before the rows are written, so more and pick already work from this list while its
    // rows are still being read.
    m_lastListing = made;
    auto writing = rows(made.listing.firstPage(), made);
    const QList<ConsoleRow> first = co_await std::move(writing);
    co_return ConsoleReplies::list(first, 1, made.listing.hasMore());
}

// With no kept list this acts as listRecent. A list that is no longer fresh isn't paged on: it is
// made again from its start, and the reply says the old one had aged.
QCoro::Task<QString> PhoneConsole::more() {
    if (!m_lastListing) {
        auto listing = listRecent();
        co_return co_await std::move(listing);
    }
    // The work is done on a copy that is stored back once the page is rendered. If rendering
    // throws, or there is no next page, m_lastListing stays as it was.
    LastListing kept = *m_lastListing;
    if (!kept.listing.isFresh(m_clock->now())) {
        auto redoing = redo(kept, std::nullopt);
        co_return ConsoleReplies::listingIsOld(co_await std::move(redoing));
    }
    const auto range = kept.listing.nextPage();
    if (!range) co_return ConsoleReplies::nothingMore.toString();
    auto rendering = render(kept, *range);
    const QString reply = co_await std::move(rendering);
    // The record of the shown text grows by one page, on a new line. It is extended just when
    // there is one already, so a list without it stays without it.
    if (kept.shownIn) kept.shownIn = *kept.shownIn + QLatin1Char('\n') + reply;
    m_lastListing = kept;
    co_return reply;
}

// A caller that has already searched hands over its hits in found. An empty list there counts as a
// finished search with no hits; nullopt is what makes the search run here.
QCoro::Task<QString> PhoneConsole::search(QString text, std::optional<QList<SessionSummary>> found) {
    QList<SessionSummary> hits;
    if (found) {
        hits = *found;
    } else {
        auto finding = matches(text);
        hits = (co_await std::move(finding)).rows;
    }
    QList<ConsoleListing::Item> items;
    for (const SessionSummary& hit : std::as_const(hits))
        items.append(ConsoleListing::Item::session(hit.key()));
    // Hits have no headings, so sections holds one nullopt per item: 4 hits give 4 empty entries,
    // which keeps the indexes in step with the items.
    const LastListing made{.listing = ConsoleListing(items, m_clock->now()),
                           .sections = QList<std::optional<ConsoleSection>>(items.size()),
                           .kind = {LastListing::Kind::Search{text}},
                           .order = nextOrder()};
    m_lastListing = made;
    // The hits are the sessions as the store has them: their rows need no second read.
    QHash<SessionKey, SessionSummary> known;
    for (const SessionSummary& hit : std::as_const(hits)) known.insert(hit.key(), hit);
    auto rendering = render(made, made.listing.firstPage(), std::move(known));
    co_return co_await std::move(rendering);
}

// Lists one place, either a folder or a user project. The kept list is replaced near the end, so
// the early return for a project that has gone leaves the earlier list and its numbers in force.
QCoro::Task<QString> PhoneConsole::listSessions(ConsolePlace place) {
    QList<SessionSummary> sessions;
    // Folder lists fold older sessions; a user project brings its own setting further down.
    bool folds = true;
    if (const ProjectKey* folder = place.scope.folderKey()) {
        SessionFilter filter = claudeSessions();
        filter.project = *folder;
        auto listing = storedSessions(m_store, filter, m_lifetime);
        sessions = co_await std::move(listing);
    } else {
        const UserProjectID* id = place.scope.projectID();
        const auto project = (id && m_userProjects) ? m_userProjects->project(*id) : std::nullopt;
        if (!project) co_return ConsoleReplies::projectGone.toString();
        SessionFilter filter = claudeSessions();
        filter.userProjectMembers = true;
        auto listing = storedSessions(m_store, filter, m_lifetime);
        const QList<SessionSummary> members = co_await std::move(listing);
        for (const SessionSummary& summary : members) {
            // The filter asks for members of user projects without saying which, so this one's
            // members are picked out here.
            if (!summary.userProjects().contains(project->id)) continue;
            // A session on another machine is listed if the machines model shows that machine;
            // with no model it is left out. A session without a machine passes.
            if (summary.machine() && (!m_machines || !m_machines->shows(summary.machine()))) continue;
            sessions.append(summary);
        }
        folds = project->foldsOlderSessions;
    }
    sessions = claudeOnly(sessions);
    byLatestActivity(sessions);

    QList<SessionSummary> current = sessions;
    QList<SessionSummary> earlier;
    if (folds && !sessions.isEmpty()) {
        auto testing = currentTier();
        const TierTest isCurrent = co_await std::move(testing);
        current.clear();
        for (const SessionSummary& summary : std::as_const(sessions))
            (isCurrent(summary) ? current : earlier).append(summary);
        // When each session is an earlier one, they are shown as the main list without the earlier
        // heading. With 7 sessions all folded, the swap gives 7 current and 0 earlier in place of
        // a list that is nothing but its folded part.
        if (current.isEmpty()) std::swap(current, earlier);
    }

    QList<ConsoleListing::Item> items;
    QList<std::optional<ConsoleSection>> sections;
    for (const SessionSummary& summary : std::as_const(current)) {
        items.append(ConsoleListing::Item::session(summary.key()));
        sections.append(std::nullopt);
    }
    for (const SessionSummary& summary : std::as_const(earlier)) {
        items.append(ConsoleListing::Item::session(summary.key()));
        sections.append(ConsoleSection::earlier);
    }
    // The cut comes after both parts are joined, so earlier sessions give way first: 30 current
    // and 40 earlier leave 30 and 20. The sections are then cut to the same length to stay
    // parallel.
    items = items.first(std::min(items.size(), listedSessionLimit));
    sections = sections.first(items.size());
    const LastListing made{.listing = ConsoleListing(items, m_clock->now()),
                           .sections = sections,
                           .kind = {LastListing::Kind::Sessions{place}},
                           .order = nextOrder()};
    m_lastListing = made;
    auto rendering = render(made, made.listing.firstPage());
    co_return co_await std::move(rendering);
}

QCoro::Task<QList<ConsoleRow>> PhoneConsole::rows(ConsoleListing::Range range, LastListing listing) {
    auto writing = rows(range, std::move(listing), {});
    co_return co_await std::move(writing);
}

// Writes one page in three steps: the summaries are read, the row tasks are started, and the rows
// are collected in list order. The listing is taken by value, so the references into it below hold
// across the waits even if m_lastListing is replaced meanwhile.
QCoro::Task<QList<ConsoleRow>> PhoneConsole::rows(ConsoleListing::Range range, LastListing listing,
                                                  QHash<SessionKey, SessionSummary> known) {
    const QList<ConsoleListing::Item>& items = listing.listing.items();
    // A range may reach past the last item: with 24 items, a range of 20 to 30 stops at 24.
    const qsizetype end = std::min(range.end, items.size());
    const auto sectionAt = [&listing](qsizetype i) {
        return i < listing.sections.size() ? listing.sections[i] : std::nullopt;
    };
    // The page's stored sessions in one read, then every session row at once: they wait for the store
    // together, not in turn.
    QList<SessionKey> keys;
    for (qsizetype i = range.start; i < end; ++i)
        if (const SessionKey* key = items[i].sessionKey(); key && !known.contains(*key)) keys.append(*key);
    QHash<SessionKey, SessionSummary> stored = std::move(known);
    if (m_store && !keys.isEmpty()) {
        try {
            auto asking = m_store->sessionsByKey(keys);
            // Merges the read into what the caller already knew. Known keys weren't asked for, so
            // their summaries stay as handed in. If the read fails, the page is still written, and
            // rows without a summary are started with nullopt.
            stored.insert(co_await m_lifetime(std::move(asking)));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
        }
    }
    // Names made for the page are cut so that titles alike in a long head still read apart.
    QList<SessionSummary> listed;
    for (qsizetype i = range.start; i < end; ++i)
        if (const SessionKey* key = items[i].sessionKey())
            if (const auto found = stored.constFind(*key); found != stored.cend()) listed.append(*found);
    const QList<qsizetype> heads = RemoteControlName::sharedHeads(listed);
    QHash<SessionKey, qsizetype> sharedHead;
    // heads runs parallel to listed, not to the page. A session listed twice on the page keeps the
    // longer head, so heads of 0 and 12 give 12.
    for (qsizetype i = 0; i < listed.size(); ++i)
        sharedHead[listed[i].key()] = std::max(sharedHead.value(listed[i].key()), heads[i]);
    // One slot per row of the page, empty for a place, so that slot and row numbers agree. QCoro
    // tasks can be moved but not copied, hence a std::vector.
    std::vector<std::optional<QCoro::Task<ConsoleRow>>> reading;
    for (qsizetype i = range.start; i < end; ++i) {
        const SessionKey* key = items[i].sessionKey();
        if (!key) {
            reading.emplace_back();
            continue;
        }
        const auto found = stored.constFind(*key);
        reading.push_back(row(*key, sectionAt(i),
                              found == stored.cend() ? std::nullopt : std::optional(*found),
                              sharedHead.value(*key)));
    }
    QList<ConsoleRow> made;
    for (qsizetype i = range.start; i < end; ++i) {
        // Slots count from the page's start: on a page starting at 20, item 23 is in slot 3.
        // Awaiting in this order keeps the rows in list order, whichever task finishes first.
        if (auto& pending = reading[size_t(i - range.start)]) {
            made.append(co_await std::move(*pending));
            continue;
        }
        const std::optional<ConsoleSection> section = sectionAt(i);
        const ConsoleScope* scope = items[i].scope();
        const auto place = scope ? listing.places.constFind(*scope) : listing.places.cend();
        // An item without a scope was given cend above, so it ends here as well. Past this test
        // scope can't be null, which the lookup of its detail relies on.
        if (place == listing.places.cend()) {
            made.append(ConsoleRow{section, QStringLiteral("A place that isn't there any more"), std::nullopt});
            continue;
        }
        const auto detail = listing.details.constFind(*scope);
        made.append(ConsoleRow{section, ConsoleReplies::literal(place->label()),
                               detail == listing.details.cend() ? std::nullopt : std::optional(*detail)});
    }
    co_return made;
}

QCoro::Task<QString> PhoneConsole::render(LastListing listing, ConsoleListing::Range range) {
    auto rendering = render(std::move(listing), range, {});
    co_return co_await std::move(rendering);
}

// Writes the page, then picks the reply by the kind of list, each with its own heading or footer.
// A kind not tested for, such as Recent, falls through to the plain list at the end.
QCoro::Task<QString> PhoneConsole::render(LastListing listing, ConsoleListing::Range range,
                                          QHash<SessionKey, SessionSummary> known) {
    auto writing = rows(range, listing, std::move(known));
    const QList<ConsoleRow> made = co_await std::move(writing);
    // Ranges count from 0 and the numbers people type from 1: a page starting at index 10 is
    // numbered from 11.
    const int from = int(range.start) + 1;
    const bool hasMore = listing.listing.hasMore();
    const auto& kind = listing.kind.value;
    if (const auto* search = std::get_if<LastListing::Kind::Search>(&kind))
        co_return ConsoleReplies::search(ConsoleReplies::literal(search->text), made, from, hasMore);
    if (const auto* places = std::get_if<LastListing::Kind::Places>(&kind)) {
        const ConsoleReplies::Footer footer =
            places->starting ? ConsoleReplies::Footer::startPlaces(ConsoleReplies::literalPath(parentFolderShown()),
                                                                   listing.prompt.has_value())
                             : ConsoleReplies::Footer::listPlaces();
        co_return ConsoleReplies::places(ConsoleReplies::literal(places->words), places->isNear, made, from, hasMore,
                                         footer);
    }
    if (const auto* sessions = std::get_if<LastListing::Kind::Sessions>(&kind))
        co_return ConsoleReplies::listIn(ConsoleReplies::literal(sessions->in.label()), made, from, hasMore);
    if (const auto* found = std::get_if<LastListing::Kind::Found>(&kind))
        co_return ConsoleReplies::found(ConsoleReplies::literal(found->text), made, from, hasMore,
                                        ConsoleReplies::literalPath(parentFolderShown()));
    if (std::holds_alternative<LastListing::Kind::StartPlaces>(kind))
        co_return ConsoleReplies::newList(made, from, hasMore, ConsoleReplies::literalPath(parentFolderShown()),
                                          listing.prompt.has_value());
    co_return ConsoleReplies::list(made, from, hasMore);
}

QString PhoneConsole::parentFolderShown() const {
    QString path = m_settings ? m_settings->newFoldersParent() : AppSettings::defaultNewFoldersParent(m_home);
    // Drops a closing slash, so "/a/b/" shows as "/a/b". The size test keeps "/" itself from
    // becoming empty.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return ConsoleReplies::displayPath(path, m_home);
}

std::optional<QString> PhoneConsole::takeListingPrompt() {
    if (!m_lastListing || !m_lastListing->prompt) return std::nullopt;
    // The prompt can be taken once; a second pick from the same list starts without it. Exchange
    // is used because moving from an optional leaves it engaged, and render would still count a
    // prompt as waiting.
    std::optional<QString> prompt = std::exchange(m_lastListing->prompt, std::nullopt);
    return prompt;
}

} // namespace corvane
