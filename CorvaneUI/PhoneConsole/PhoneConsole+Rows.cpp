// One session as a row of a console listing, the names replies give sessions, places and computers, and
// the words of a resumed session's reply.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

#include "CorvaneCore/Store/RemoteControlNameStore.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Lists/RemoteControlName.h"

#include <QFileInfo>

namespace corvane {

namespace {

// Stands in for a machine's name when there is no machines model or the model has no name for it.
const QString anotherComputer = QStringLiteral("another computer");

// Takes the end of a path, ignoring closing slashes: "/src/app//" gives "app". A path with no
// slash is returned whole.
QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// The session's own place name: its project's, else its folder's last component.
std::optional<QString> ownPlaceName(const std::optional<SessionSummary>& summary) {
    if (!summary) return std::nullopt;
    if (summary->project()) return summary->project()->displayName();
    if (summary->workingDirectory()) return lastComponent(*summary->workingDirectory());
    return std::nullopt;
}

} // namespace

// A missing store, a failed read and an unknown session all come back as nullopt, so callers need
// only one fallback. Cancellation is the exception: it is caught first and rethrown, so that it
// isn't mistaken for a session that can't be found.
QCoro::Task<std::optional<SessionSummary>> PhoneConsoleDetail::storedSession(SessionStore* store, SessionKey key,
                                                                             LifetimeGuard& lifetime) {
    if (!store) co_return std::nullopt;
    try {
        auto reading = store->session(std::move(key));
        co_return co_await lifetime(std::move(reading));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Gives nullopt for a session on this computer, which lets callers leave the machine out
// altogether.
std::optional<QString> PhoneConsole::machineName(const SessionSummary& summary) const {
    const auto machine = summary.machine();
    if (!machine) return std::nullopt;
    return machineName(*machine);
}

QString PhoneConsole::machineName(const MachineID& machine) const {
    if (!m_machines) return anotherComputer;
    return m_machines->name(machine).value_or(anotherComputer);
}

// Names the folder for a sentence, with the machine added if there is one: "app on Studio", but
// just "app" on this computer. With neither project nor folder known, the words "its folder" still
// read well in a reply.
QString PhoneConsole::folderName(const SessionSummary& summary) const {
    QString name;
    if (summary.project())
        name = summary.project()->displayName();
    else if (summary.workingDirectory())
        name = lastComponent(*summary.workingDirectory());
    else
        name = QStringLiteral("its folder");
    if (const auto machine = machineName(summary)) name += QStringLiteral(" on ") + *machine;
    return name;
}

QCoro::Task<std::optional<QString>> PhoneConsole::keptName(QString entry, std::optional<MachineID> machine) {
    // Keeping names is an extra ability of some stores. One without it, or no store at all, gives
    // null here and simply has no kept name.
    auto* names = dynamic_cast<RemoteControlNameStore*>(m_store);
    if (!names) co_return std::nullopt;
    try {
        auto asking = names->remoteControlName(std::move(entry), std::move(machine));
        co_return co_await m_lifetime(std::move(asking));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The stored name comes before the one the session carries. An empty result means neither is
// known, and the caller picks its own fallback.
QCoro::Task<std::optional<QString>> PhoneConsole::listedName(ConsoleRunningSession session) {
    if (const auto entry = session.entry()) {
        auto asking = keptName(*entry, session.key.machine());
        if (auto kept = co_await std::move(asking)) co_return kept;
    }
    co_return session.remoteControlName;
}

// Works without asking the store, in order of preference: the session's remote control name, its
// display name when there is no summary, the name made from the summary, and last the summary's
// display name.
QString PhoneConsole::phoneName(const ConsoleRunningSession& session,
                                const std::optional<SessionSummary>& summary) const {
    if (session.remoteControlName) return *session.remoteControlName;
    if (!summary) return session.displayName;
    return RemoteControlName::make(*summary, machineName(*summary)).value_or(summary->displayName());
}

QCoro::Task<ConsoleRow> PhoneConsole::row(SessionKey key, std::optional<ConsoleSection> section) {
    // The key is copied here and moved only in the second call, as both need it.
    auto reading = PhoneConsoleDetail::storedSession(m_store, key, m_lifetime);
    std::optional<SessionSummary> summary = co_await std::move(reading);
    auto writing = row(std::move(key), section, std::move(summary));
    co_return co_await std::move(writing);
}

QCoro::Task<ConsoleRow> PhoneConsole::row(SessionKey key, std::optional<ConsoleSection> section,
                                          std::optional<SessionSummary> summary, qsizetype sharedHead) {

    QStringList projects;
    // A project id the model no longer knows is skipped, so the row shows only projects that still
    // exist.
    if (summary && m_userProjects)
        for (const UserProjectID& id : summary->userProjects())
            if (const auto project = m_userProjects->project(id)) projects.append(project->name);
    const QStringList shownProjects = shown(projects, summary);

    std::optional<ConsoleRunningSession> running;
    if (summary && m_sessions) running = m_sessions->runningSession(*summary);
    // Finds a session started from here that has no stored summary yet, or whose summary leads to
    // no running one.
    if (!running && m_sessions) running = m_sessions->sessionLaunchedAs(key);

    // A session that is found but no longer live falls through and is described from its summary
    // like any other.
    if (running && running->isLive) {
        auto naming = listedName(*running);
        const QString name = (co_await std::move(naming)).value_or(phoneName(*running, summary));
        const QString detail = running->activity ? SessionWording::label(*running->activity) : QStringLiteral("Running");
        co_return ConsoleRow::session(ConsoleReplies::literal(name), shownProjects, detail, false, section);
    }
    // Still a row, not an omission, so the rows of a listing stay matched to its numbers.
    if (!summary) co_return ConsoleRow{section, QStringLiteral("A session that isn't listed any more"), std::nullopt};

    QString detail;
    if (m_sessions && m_sessions->isRunningElsewhere(*summary)) {
        detail = QStringLiteral("Running externally");
    } else {
        const Date now = m_clock->now();
        // An activity 59 s ago reads "now", one 60 s ago goes to the relative wording. A moment
        // slightly ahead of the clock gives a negative difference and reads "now" as well.
        detail = now.secondsSince(summary->lastActivityAt()) < 60 ? QStringLiteral("now")
                                                                   : RelativeTime::text(summary->lastActivityAt(), now);
    }
    std::optional<QString> name;
    // Kept names are looked up by conversation, so only a Claude Code session with a conversation
    // ID is asked about. Others go straight to the made name.
    if (summary->provider() == ProviderID::claudeCode && summary->conversationID()) {
        auto asking = keptName(*summary->conversationID(), summary->machine());
        name = co_await std::move(asking);
    }
    if (!name) name = RemoteControlName::make(*summary, machineName(*summary), sharedHead);
    co_return ConsoleRow::session(ConsoleReplies::literal(name.value_or(summary->displayName())), shownProjects,
                                  detail, summary->availability() == SessionAvailability::folderMissing, section);
}

// The machine is left empty only for a key on this computer, because machineName() has a fallback
// for the rest. newList() relies on this to tell local folders from remote ones.
ConsolePlace PhoneConsole::folderPlace(const ProjectKey& key) const {
    std::optional<QString> machine;
    if (key.machine()) machine = machineName(*key.machine());
    return ConsolePlace{ConsoleScope::folder(key), folderName(key), machine};
}

// Knows project names only for folders that places() has put into m_knownFolders. Any other folder
// is called by the end of its path.
QString PhoneConsole::folderName(const ProjectKey& key) const {
    const auto known = m_knownFolders.constFind(key);
    if (known != m_knownFolders.cend()) return known->displayName();
    return lastComponent(key.path());
}

QString PhoneConsole::displayPath(const ProjectKey& key) const {
    // The home has to be that of the machine the folder is on. This computer's home is never used
    // to shorten another machine's path.
    QString home;
    if (!key.machine())
        home = m_home;
    else if (m_machines)
        home = m_machines->home(*key.machine()).value_or(QString());
    return ConsoleReplies::displayPath(key.path(), home);
}

// Words the reply by what is known of the session's name: the name itself if there is one, else
// whether it came up as a new entry or under the name it had.
QCoro::Task<QString> PhoneConsole::resumedReply(ConsoleRunningSession session, SessionSummary summary) {
    const QString title = ConsoleReplies::literal(summary.displayName());
    const QString folder = ConsoleReplies::literal(folderName(summary));
    auto naming = listedName(session);
    if (const auto name = co_await std::move(naming))
        co_return ConsoleReplies::resumed(title, folder, ConsoleReplies::literal(*name));
    // Exactly one bridge and no conversation being rejoined is what counts as a new entry.
    if (session.bridges.size() == 1 && !session.rejoining) co_return ConsoleReplies::resumedInNewEntry(title, folder);
    co_return ConsoleReplies::resumedUnderItsName(title, folder);
}

// Words the reply while the resume is still under way, so the session may not exist yet.
QCoro::Task<QString> PhoneConsole::resuming(std::optional<ConsoleRunningSession> session, SessionSummary summary) {
    std::optional<QString> conversation;
    // Once there is a session, its rejoining value alone decides, even when empty. The summary's
    // conversation is used only before that, so a session that rejoins nothing isn't announced
    // under an old name.
    if (session)
        conversation = session->rejoining;
    else if (summary.provider() == ProviderID::claudeCode)
        conversation = summary.conversationID();
    if (conversation) {
        auto asking = keptName(*conversation, summary.machine());
        // A conversation without a kept name still gets a reply saying it resumes under its name,
        // just without quoting one.
        if (const auto kept = co_await std::move(asking)) co_return ConsoleReplies::resuming(ConsoleReplies::literal(*kept));
        co_return ConsoleReplies::resumingUnderItsName.toString();
    }
    if (session && session->remoteControlName)
        co_return ConsoleReplies::resuming(ConsoleReplies::literal(*session->remoteControlName));
    co_return ConsoleReplies::resumingInNewEntry.toString();
}

// Drops a project that has the same name as the session's own place, which would say the same
// thing twice in a row. With no place name known, every project stays.
QStringList PhoneConsole::shown(const QStringList& projects, const std::optional<SessionSummary>& summary) {
    const std::optional<QString> own = ownPlaceName(summary);
    QStringList kept;
    for (const QString& name : projects)
        if (!own || !UserProject::sameName(name, *own)) kept.append(ConsoleReplies::literal(name));
    return kept;
}

// Prefers the underlying description, tidied to stand as a sentence, and falls back to the user
// message when that is absent or blank.
QString PhoneConsole::reason(const CorvaneError& error) {
    if (const auto underlying = error.underlyingDescription()) {
        QString trimmed = underlying->trimmed();
        if (!trimmed.isEmpty()) {
            // The first character as the person sees it, upper-cased.
            const qsizetype first = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
            // A character outside the basic plane takes two code units, and splitting the pair
            // would spoil it. "permission denied" becomes "Permission denied". The upper-case form
            // may be longer than the original, which replace() allows for.
            trimmed.replace(0, first, trimmed.left(first).toUpper());
            return trimmed;
        }
    }
    return error.userMessage();
}

} // namespace corvane
