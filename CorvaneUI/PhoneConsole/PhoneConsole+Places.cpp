// Where a session from the phone can start: the places gathered from the index and the person's projects,
// the folders of the current tier, words matched to a place, the numbered lists of places, and new
// folders made on this computer.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Console/ConsoleText.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneModel/Lists/WorkingDays.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace corvane {

using namespace PhoneConsoleDetail;

namespace {

// The key a folder of the index is offered under.
ProjectKey placeKey(const std::optional<MachineID>& machine, const QString& path) {
    // A folder with a machine has its path made canonical by the rule for other machines; one
    // without goes through the rule for this computer. Both places() loops build their keys here,
    // so a folder met in either loop gets the same key.
    return ProjectKey::withCanonicalPath(machine, machine ? ProjectKey::canonicalOnAnotherMachine(path)
                                                          : ProjectKey::canonical(path));
}

// Strips spaces and tabs alone, at both ends, so a line break or other white space stays, unlike
// with QString::trimmed(). "\t my app " becomes "my app", with its inner space kept. Text that is
// all blanks brings start up to end and gives an empty string.
QString trimmedBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

} // namespace

// Gathers projects and folders from one read of the stored sessions. The tier work is done only on
// request, so with false currentFolders stays empty and must not be read as "no current folders".
// It also fills m_knownFolders, from which folderName() takes its names.
QCoro::Task<PhoneConsole::Places> PhoneConsole::places(bool withCurrentTier) {
    SessionFilter filter;
    filter.sort = SessionFilter::Sort::lastActivity;
    // The listing and the prompt activity are read together.
    auto listing = storedSessions(m_store, filter, m_lifetime);
    // Emplaced before the listing is awaited: a QCoro task starts running when it is created, so
    // both reads are under way by the first co_await.
    std::optional<QCoro::Task<TierTest>> testing;
    if (withCurrentTier) testing.emplace(currentTier());
    QList<SessionSummary> sessions = co_await std::move(listing);
    // Stays empty unless the tier was asked for, so it may be called only under withCurrentTier.
    TierTest isCurrent;
    if (testing) isCurrent = co_await std::move(*testing);
    // This computer's folders always pass. Another machine's pass only while the machines model
    // exists and shows that machine.
    const auto shown = [this](const std::optional<MachineID>& machine) {
        return !machine || (m_machines && m_machines->shows(machine));
    };

    Places gathered;
    for (const FolderHit& hit : FolderSearch::folders(sessions)) {
        if (!shown(hit.project.machine)) continue;
        const ProjectKey key = placeKey(hit.project.machine, hit.project.path);
        // Has to come before folderPlace(), which looks the name up here through folderName().
        // Without the entry the place would be called by the last part of its path instead of the
        // project's display name.
        m_knownFolders.insert(key, hit.project);
        gathered.folders.append(folderPlace(key));
        // Appended in step with folders, so the hit at an index belongs to the folder at the same
        // index.
        gathered.hits.append(hit);
    }
    if (withCurrentTier) {
        // A folder already taken needs no tier test, and each folder's key is made once.
        QSet<ProjectKey> taken;
        // Caches the key made for each machine and path, as many sessions share one folder.
        QHash<QString, ProjectKey> keys;
        for (const SessionSummary& summary : sessions) {
            const std::optional<ProjectRef>& project = summary.project();
            if (!project || project->isMissing || summary.availability() == SessionAvailability::folderMissing)
                continue;
            if (!shown(project->machine)) continue;
            // The line break keeps machine and path apart: machine "ab" with path "c" can't be
            // confused with "a" and "bc". A folder on this computer begins with the break itself.
            const QString folder =
                (project->machine ? project->machine->rawValue() : QString()) + QLatin1Char('\n') + project->path;
            auto known = keys.constFind(folder);
            if (known == keys.cend()) known = keys.insert(folder, placeKey(project->machine, project->path));
            // The cheap set lookup comes first, so the tier test stops running for a folder once
            // one of its sessions has passed. A session that fails leaves the folder untaken, and
            // a later session can still bring it in.
            if (taken.contains(*known) || !isCurrent(summary)) continue;
            taken.insert(*known);
            // Folders are added in the order of the listing, which was asked for by last activity,
            // so each stands where its first current session stood.
            gathered.currentFolders.append(folderPlace(*known));
        }
    }
    QList<UserProject> projects = m_userProjects ? m_userProjects->active() : QList<UserProject>{};
    const QCollator collator = placeCollator();
    // Stable, so projects whose names compare equal keep the order the model gave them.
    std::stable_sort(projects.begin(), projects.end(), [&collator](const UserProject& a, const UserProject& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    for (const UserProject& project : std::as_const(projects))
        gathered.projects.append(ConsolePlace{ConsoleScope::project(project.id), project.name, std::nullopt});
    // Thousands of rows and the activity read beside them: each is a free, which a worker can do.
    releaseOnWorker(std::pair(std::move(sessions), std::move(isCurrent)));
    co_return gathered;
}

// Returns a test rather than a list, so that the activity is read once and then applied to row
// after row. With no settings, or with earlier sessions not folded away, every session counts as
// current and no activity is read.
QCoro::Task<PhoneConsole::TierTest> PhoneConsole::currentTier() {
    if (!m_settings || !m_settings->foldsEarlierSessions())
        co_return TierTest([](const SessionSummary&) { return true; });
    auto asking = storedActivity(m_store, m_lifetime);
    // Shared ownership, because the returned test outlives this coroutine's frame and may be
    // copied.
    const auto activity = std::make_shared<const ListActivity>(co_await std::move(asking));
    // The boundaries are days' starts: a row is judged by its moments alone, with no day worked out per row.
    const ListTierRule::Boundaries boundaries =
        ListTierRule::boundaries(WorkingDays(activity->promptTimes, m_calendar));
    // The test may be called after the console is gone. It then treats the session as not live and
    // judges it by the stored moments.
    const QPointer<PhoneConsole> self(this);
    co_return TierTest([self, activity, boundaries](const SessionSummary& summary) {
        const bool isLive = self && self->m_sessions &&
                            (self->m_sessions->runningSession(summary) || self->m_sessions->isRunningElsewhere(summary));
        const auto thread = activity->threads.constFind(summary.activityThread());
        // A thread with no recorded activity is passed on as nullopt, not as an empty record.
        const std::optional<ThreadActivity> threadActivity =
            thread == activity->threads.cend() ? std::nullopt : std::optional(*thread);
        return ListTierRule::tier(summary, threadActivity, boundaries, isLive) == ListTier::current;
    });
}

// Starts at once when the words fit exactly one place; otherwise it answers with a numbered list
// to pick from. Projects go into the match ahead of folders. Places the caller has already
// gathered save a second read of the index.
QCoro::Task<QString> PhoneConsole::newMatching(QString words, std::optional<QString> prompt, std::optional<Places> among) {
    if (!among) {
        auto gathering = places(false);
        among = co_await std::move(gathering);
    }
    const ConsolePlaceMatch match = ConsolePlaceMatch::match(words, among->projects + among->folders);
    if (const auto* one = match.as<ConsolePlaceMatch::One>()) {
        auto starting = start(one->place.scope, std::move(prompt));
        co_return co_await std::move(starting);
    }
    // The same places are handed on, so placeListing() repeats the match on the same input and
    // can't come to a different result. The prompt is still whole here, as the branch that moves
    // it out has returned.
    auto listing = placeListing(words, true, std::move(prompt), std::move(among));
    co_return co_await std::move(listing);
}

// The counterpart of newMatching() for looking rather than starting: a single match lists that
// place's sessions, and anything else goes to placeListing() with starting false and no prompt.
QCoro::Task<QString> PhoneConsole::listMatching(QString words, std::optional<Places> among) {
    if (!among) {
        auto gathering = places(false);
        among = co_await std::move(gathering);
    }
    const ConsolePlaceMatch match = ConsolePlaceMatch::match(words, among->projects + among->folders);
    if (const auto* one = match.as<ConsolePlaceMatch::One>()) {
        auto listing = listSessions(one->place);
        co_return co_await std::move(listing);
    }
    auto listing = placeListing(words, false, std::nullopt, std::move(among));
    co_return co_await std::move(listing);
}

// Turns the matches into the console's last listing, the one later numbers refer to. Called
// directly, it shows a single match as a list of one instead of acting on it. The value of
// starting decides whether a pick starts a session or shows the place.
QCoro::Task<QString> PhoneConsole::placeListing(QString words, bool starting, std::optional<QString> prompt,
                                                std::optional<Places> among) {
    if (!among) {
        auto gathering = places(false);
        among = co_await std::move(gathering);
    }
    const ConsolePlaceMatch match = ConsolePlaceMatch::match(words, among->projects + among->folders);
    QList<ConsolePlace> found;
    bool isNear = false;
    if (const auto* one = match.as<ConsolePlaceMatch::One>()) {
        found = {one->place};
    } else if (const auto* several = match.as<ConsolePlaceMatch::Several>()) {
        found = several->places;
    } else if (const auto* near = match.as<ConsolePlaceMatch::Near>()) {
        found = near->places;
        isNear = true;
    } else {
        // Returns before m_lastListing is touched, so numbers still refer to the list sent before.
        const ConsoleReplies::Footer footer =
            starting ? ConsoleReplies::Footer::startPlaces(ConsoleReplies::literalPath(parentFolderShown()), false)
                     : ConsoleReplies::Footer::listPlaces();
        co_return ConsoleReplies::nothingCalled(ConsoleReplies::literal(words), footer);
    }

    QList<ConsoleListing::Item> items;
    QHash<ConsoleScope, ConsolePlace> byScope;
    for (const ConsolePlace& place : std::as_const(found)) {
        items.append(starting ? ConsoleListing::Item::startIn(place.scope) : ConsoleListing::Item::show(place.scope));
        byScope.insert(place.scope, place);
    }
    // The sections list must be as long as the items. Here it holds one empty entry per item, so
    // three places give three rows without a section.
    const LastListing made{.listing = ConsoleListing(items, m_clock->now()),
                           .sections = QList<std::optional<ConsoleSection>>(items.size()),
                           .kind = {LastListing::Kind::Places{words, isNear, starting}},
                           .places = byScope,
                           .prompt = starting ? prompt : std::nullopt,
                           .order = nextOrder()};
    // Stored before the rendering is awaited, while the page is drawn from the local copy. A
    // listing that replaces this one in the meantime can't change the page being written.
    m_lastListing = made;
    auto rendering = render(made, made.listing.firstPage());
    co_return co_await std::move(rendering);
}

// Lists the places to start in: projects first, then current folders on this computer, then those
// on connected machines. The prompt is kept with the listing until a number is picked.
QCoro::Task<QString> PhoneConsole::newList(std::optional<QString> prompt) {
    auto gathering = places(true);
    const Places gathered = co_await std::move(gathering);
    QList<ConsoleListing::Item> items;
    QList<std::optional<ConsoleSection>> sections;
    QHash<ConsoleScope, ConsolePlace> byScope;
    // Adds to all three together, which keeps the sections lined up with the items by index.
    const auto add = [&](const ConsolePlace& place, ConsoleSection section) {
        items.append(ConsoleListing::Item::startIn(place.scope));
        sections.append(section);
        byScope.insert(place.scope, place);
    };
    for (const ConsolePlace& place : gathered.projects)
        add(place, ConsoleSection::projects);
    // folderPlace() sets a machine name for every key that has a machine, so a place without one
    // is on this computer.
    for (const ConsolePlace& place : gathered.currentFolders)
        if (!place.machine) add(place, ConsoleSection::recentFolders);
    for (const ConsolePlace& place : gathered.currentFolders) {
        const ProjectKey* key = place.scope.folderKey();
        const auto machine = key ? key->machine() : std::nullopt;
        // Stricter than places(), which takes any machine that is shown: a start needs the machine
        // connected now.
        if (machine && m_machines && m_machines->isConnected(*machine)) add(place, ConsoleSection::recentFolders);
    }
    const LastListing made{.listing = ConsoleListing(items, m_clock->now()),
                           .sections = sections,
                           .kind = {LastListing::Kind::StartPlaces{}},
                           .places = byScope,
                           .prompt = std::move(prompt),
                           .order = nextOrder()};
    m_lastListing = made;
    auto rendering = render(made, made.listing.firstPage());
    co_return co_await std::move(rendering);
}

// Acts on a number from the last listing. An out-of-range or stale number starts nothing.
QCoro::Task<QString> PhoneConsole::newNumber(int number, std::optional<QString> prompt) {
    const ConsoleListing::Lookup found =
        ConsoleListing::lookup(number, m_lastListing ? &m_lastListing->listing : nullptr, m_clock->now());
    if (found.kind() == ConsoleListing::Lookup::Kind::outOfRange)
        co_return ConsoleReplies::noSuchNumber(number, found.shown());
    // The number isn't carried over to the fresh list, where it could stand for another place. The
    // person gets the list again and picks anew, and the typed prompt goes along with it.
    if (found.kind() == ConsoleListing::Lookup::Kind::stale) {
        QString again;
        if (!m_lastListing) {
            auto listing = newList(std::move(prompt));
            again = co_await std::move(listing);
        } else {
            auto redoing = redo(*m_lastListing, std::move(prompt));
            again = co_await std::move(redoing);
        }
        co_return ConsoleReplies::listingIsOld(again);
    }
    const ConsoleListing::Item item = *found.item();
    // Refused before takeListingPrompt() runs, so a mistaken pick leaves the kept prompt in place
    // for the next one.
    if (item.sessionKey()) co_return ConsoleReplies::notAPlace(number);
    // The kept prompt goes with this pick either way: a typed one takes its place.
    const std::optional<QString> kept = takeListingPrompt();
    auto starting = start(*item.scope(), prompt ? prompt : kept);
    co_return co_await std::move(starting);
}

QCoro::Task<QString> PhoneConsole::newFolder(QString name, std::optional<QString> prompt) {
    // Judged trimmed, as it will be made: " .cache" would otherwise pass as a name that does not start with ".".
    const QString trimmed = trimmedBlanks(name);
    // Checked before the disk is touched, so a refused name leaves nothing behind.
    if (const auto refusal = ConsoleFolderName::refusal(trimmed)) co_return refusal->reply();
    const QString parent = m_settings ? m_settings->newFoldersParent() : AppSettings::defaultNewFoldersParent(m_home);
    const QString folder = QDir(parent).filePath(trimmed);
    const QString quotedName = ConsoleReplies::literal(trimmed);
    const QString quotedParent = ConsoleReplies::literalPath(parentFolderShown());

    // Whether the parent's volume answers at all: a network volume that hangs would hold the making forever.
    if (m_localFolders) {
        auto probing = m_localFolders->read<bool>([parent] {
            // The result of lstat is ignored on purpose: a missing parent is an answer too. The
            // closure always returns true, so a false outcome can come only from the read itself.
            struct stat status {};
            ::lstat(QFile::encodeName(parent).constData(), &status);
            return true;
        });
        if (!co_await m_lifetime(std::move(probing))) co_return ConsoleReplies::folderDidNotAnswer(quotedParent);
    }
    if (!m_localFiles) co_return ConsoleReplies::folderNotMade(quotedName, quotedParent, u"Corvane isn't ready yet.");
    // Each handler below leaves its reply here, and the start further down is reached only while
    // this is empty.
    std::optional<QString> refused;
    try {
        auto making = m_localFiles->createFolder(folder);
        co_await m_lifetime(std::move(making));
    } catch (const CancellationError&) {
        // Passed on, so that a cancelled request ends here instead of being reported as a folder
        // that couldn't be made.
        throw;
    } catch (const ProjectFileError& error) {
        switch (error.kind()) {
        case ProjectFileError::Kind::protected_:
            refused = ConsoleReplies::folderNotMade(quotedName, quotedParent,
                                                    u"It would be inside an agent's own data, which Corvane never changes");
            break;
        case ProjectFileError::Kind::exists:
            refused = ConsoleReplies::folderExists(quotedName, quotedParent);
            break;
        case ProjectFileError::Kind::denied:
        case ProjectFileError::Kind::failed:
            // The error's own text is preferred. When it is blank, the case falls through to
            // what(), so the reply doesn't end up without a reason.
            if (!error.text().trimmed().isEmpty()) {
                refused = ConsoleReplies::folderNotMade(quotedName, quotedParent, error.text());
                break;
            }
            [[fallthrough]];
        default:
            refused = ConsoleReplies::folderNotMade(quotedName, quotedParent, QString::fromUtf8(error.what()));
        }
    } catch (const std::exception& error) {
        refused = ConsoleReplies::folderNotMade(quotedName, quotedParent, QString::fromUtf8(error.what()));
    }
    if (refused) co_return *refused;

    note(QStringLiteral("Made ") + trimmed + QStringLiteral(" in ") + parentFolderShown());
    // The folder stays even if the session fails to start, which is why the reply joins the news
    // of the folder with whatever start() answers.
    auto starting = start(ProjectKey(std::nullopt, folder), std::nullopt, std::move(prompt));
    const QString started = co_await std::move(starting);
    co_return ConsoleReplies::joined(ConsoleReplies::madeFolder(quotedName, quotedParent), started);
}

} // namespace corvane
