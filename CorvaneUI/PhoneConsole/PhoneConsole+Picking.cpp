// A typed row number acted on, a kept list made again, and resuming a stored session with the reply
// that says where it will show in the Code list.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/Machines/MachinesModel.h"

#include "CorvaneCore/Store/SessionStore.h"

namespace corvane {

using namespace PhoneConsoleDetail;

// A number means something just within the kept list. If that list has aged, the number isn't
// acted on: typing 3 on an old search gives the search again, and the person picks from the new
// numbers.
QCoro::Task<QString> PhoneConsole::pick(int number) {
    const ConsoleListing::Lookup found =
        ConsoleListing::lookup(number, m_lastListing ? &m_lastListing->listing : nullptr, m_clock->now());
    switch (found.kind()) {
    case ConsoleListing::Lookup::Kind::outOfRange:
        co_return ConsoleReplies::noSuchNumber(number, found.shown());
    case ConsoleListing::Lookup::Kind::stale: {
        if (!m_lastListing) {
            auto listing = listRecent();
            co_return ConsoleReplies::listingIsOld(co_await std::move(listing));
        }
        // redo takes its own copy of the list, since the methods it calls replace m_lastListing
        // while it is still at work.
        auto redoing = redo(*m_lastListing, std::nullopt);
        co_return ConsoleReplies::listingIsOld(co_await std::move(redoing));
    }
    case ConsoleListing::Lookup::Kind::item:
        break;
    }
    const ConsoleListing::Item item = *found.item();
    if (const SessionKey* key = item.sessionKey()) {
        auto resuming = resume(*key);
        co_return co_await std::move(resuming);
    }
    const ConsoleScope scope = *item.scope();
    // An item that isn't a session carries a scope. Its kind decides whether a session is started
    // there or the place's sessions are listed; taking the prompt removes it from the kept list.
    if (item.kind() == ConsoleListing::Item::Kind::startIn) {
        auto starting = start(scope, takeListingPrompt());
        co_return co_await std::move(starting);
    }
    // Without a kept list this is a blank iterator that must not be compared. The next line tests
    // m_lastListing first for that reason.
    const auto place = m_lastListing ? m_lastListing->places.constFind(scope) : QHash<ConsoleScope, ConsolePlace>::const_iterator();
    if (!m_lastListing || place == m_lastListing->places.cend()) co_return ConsoleReplies::projectGone.toString();
    auto listing = listSessions(*place);
    co_return co_await std::move(listing);
}

// Asks the question behind a kept list again, not its rows, so the numbers may differ afterwards.
// The prompt is passed on to the two kinds that start something, Places and StartPlaces, and the
// others ignore it. Recent has no test and is what remains at the end.
QCoro::Task<QString> PhoneConsole::redo(LastListing listing, std::optional<QString> prompt) {
    const auto& kind = listing.kind.value;
    if (const auto* search = std::get_if<LastListing::Kind::Search>(&kind)) {
        // nullopt makes search look again; handing over the old hits would bring back the same
        // aged list.
        auto searching = this->search(search->text, std::nullopt);
        co_return co_await std::move(searching);
    }
    if (const auto* places = std::get_if<LastListing::Kind::Places>(&kind)) {
        auto listingPlaces = placeListing(places->words, places->starting, std::move(prompt), std::nullopt);
        co_return co_await std::move(listingPlaces);
    }
    if (const auto* sessions = std::get_if<LastListing::Kind::Sessions>(&kind)) {
        auto listingSessions = listSessions(sessions->in);
        co_return co_await std::move(listingSessions);
    }
    if (const auto* found = std::get_if<LastListing::Kind::Found>(&kind)) {
        auto finding = findPlaces(found->text);
        co_return co_await std::move(finding);
    }
    if (std::holds_alternative<LastListing::Kind::StartPlaces>(kind)) {
        auto listingNew = newList(std::move(prompt));
        co_return co_await std::move(listingNew);
    }
    auto listingRecent = listRecent();
    co_return co_await std::move(listingRecent);
}

// The cheap checks come first: a live session launched under this key is answered without a store
// read. The stored summary then allows a second look for a running one, and after that the folder
// is checked, before anything is launched.
QCoro::Task<QString> PhoneConsole::resume(SessionKey key) {
    if (const auto launched = m_sessions ? m_sessions->sessionLaunchedAs(key) : std::nullopt; launched && launched->isLive) {
        auto answering = alreadyRunning(*launched);
        co_return co_await std::move(answering);
    }
    auto reading = storedSession(m_store, key, m_lifetime);
    const std::optional<SessionSummary> summary = co_await std::move(reading);
    if (!summary) co_return ConsoleReplies::sessionGone.toString();
    const QString title = ConsoleReplies::literal(summary->displayName());
    if (const auto running = m_sessions ? m_sessions->runningSession(*summary) : std::nullopt) {
        auto answering = alreadyRunning(*running);
        co_return co_await std::move(answering);
    }
    if (summary->availability() == SessionAvailability::folderMissing) co_return ConsoleReplies::folderGone(title);
    if (!m_sessions) co_return ConsoleReplies::resumeFailed(title, QStringLiteral("Corvane isn't ready yet."));

    // The state may have changed since the checks above, so the outcome can still be that the
    // session is already running, and it is handled again below.
    auto resuming = m_sessions->resumeIfClear(*summary);
    const ConsoleResumeOutcome outcome = co_await m_lifetime(std::move(resuming));
    if (const auto* running = std::get_if<ConsoleResumeOutcome::AlreadyRunning>(&outcome.value)) {
        const auto session = m_sessions->sessionLaunchedAs(running->session);
        if (!session) co_return ConsoleReplies::alreadyRunningUnnamed.toString();
        auto answering = alreadyRunning(*session);
        co_return co_await std::move(answering);
    }
    if (const auto* blocked = std::get_if<ConsoleResumeOutcome::Blocked>(&outcome.value))
        co_return ConsoleReplies::cannotResume(title, blocked->reason);
    if (std::holds_alternative<ConsoleResumeOutcome::RunningElsewhere>(outcome.value))
        co_return ConsoleReplies::runningOutsideCorvane(title);
    if (const auto* unanswered = std::get_if<ConsoleResumeOutcome::MachineDidNotAnswer>(&outcome.value))
        co_return ConsoleReplies::notAnswering(ConsoleReplies::literal(unanswered->prompt.machineName));
    if (const auto* failed = std::get_if<ConsoleResumeOutcome::Failed>(&outcome.value))
        co_return ConsoleReplies::resumeFailed(title, reason(failed->error));

    // The other outcomes have returned by now. std::get throws if the value isn't Launched, so a
    // new kind of outcome needs its own branch above this line.
    const SessionKey launched = std::get<ConsoleResumeOutcome::Launched>(outcome.value).session;
    const QString folder = folderName(*summary);
    note(QStringLiteral("Resumed ") + summary->displayName() + QStringLiteral(" (") + folder + QStringLiteral(")"));
    // The folder the session was really launched in comes first, then its stored working
    // directory, then its project's path. If none is known, the reply shows the folder's name.
    std::optional<QString> path = m_sessions->folderLaunchedAs(launched);
    if (!path) path = summary->workingDirectory();
    if (!path && summary->project()) path = summary->project()->path;
    QString shownPath = folder;
    if (path) {
        const std::optional<MachineID> machine = summary->machine();
        // A path on another machine goes through its own canonical form, and is shortened against
        // that machine's home, not this one's. When that home isn't known, an empty one is passed.
        const QString canonical = machine ? ProjectKey::canonicalOnAnotherMachine(*path) : ProjectKey::canonical(*path);
        QString home;
        if (!machine)
            home = m_home;
        else if (m_machines)
            home = m_machines->home(*machine).value_or(QString());
        shownPath = ConsoleReplies::displayPath(canonical, home);
    }
    // The folder is kept twice: in its literal form for the reply and as it stands for the log,
    // which should show the plain name.
    PhoneLaunch launch{.key = launched,
                       .folder = ConsoleReplies::literal(folder),
                       .folderForLog = folder,
                       .path = ConsoleReplies::literalPath(shownPath),
                       .project = std::nullopt,
                       .prompt = std::nullopt,
                       .resumed = summary};
    auto following = follow(std::move(launch), std::nullopt);
    co_return co_await std::move(following);
}

// A name in the list is the best answer and is tried first. Without one, the session is said to be
// missing from the Code list if it is Corvane's own, has no bridges and isn't rejoining. One that
// is rejoining gets the unnamed reply, as its bridge may yet come back.
QCoro::Task<QString> PhoneConsole::alreadyRunning(ConsoleRunningSession session) {
    auto naming = listedName(session);
    if (const auto name = co_await std::move(naming)) co_return ConsoleReplies::alreadyRunning(ConsoleReplies::literal(*name));
    if (session.isOwn && session.bridges.isEmpty() && !session.rejoining)
        co_return ConsoleReplies::alreadyRunningNotInCodeList.toString();
    co_return ConsoleReplies::alreadyRunningUnnamed.toString();
}

} // namespace corvane
