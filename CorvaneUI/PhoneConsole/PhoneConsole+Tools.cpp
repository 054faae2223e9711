// The console model's tool calls: a turn's own listing kept apart from the person's until the turn ends,
// the proposals that "yes" carries out, the ends of turns, and finding places by a word or two.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/NewSessionJoining.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include "CorvaneCore/Store/FolderSearch.h"
#include "CorvaneModel/Foundation/SearchText.h"

namespace corvane {

using namespace PhoneConsoleDetail;

namespace {

constexpr double ownWordsAge = 600;
constexpr int foundFolderLimit = 20;

// Whether `words` stands in `within` as one unbroken run.
bool holdsRun(const QStringList& within, const QStringList& words) {
    for (qsizetype start = 0; start + words.size() <= within.size(); ++start) {
        bool all = true;
        for (qsizetype i = 0; i < words.size() && all; ++i)
            all = within[start + i] == words[i];
        if (all) return true;
    }
    return false;
}

bool isFreshTurnListing(const PhoneConsole::LastListing& held, const std::optional<PhoneConsole::LastListing>& kept) {
    if (!kept) return held.order != 0;
    return kept->order < held.order;
}

} // namespace

QCoro::Task<QString> PhoneConsole::respondToTool(QString name, QString arguments) {
    m_lastHeardAt = monotonicNow();
    if (m_replies.isEmpty()) m_replies.append(Reply{ConsoleReply::Kind::toModel, std::nullopt});
    if (m_replies.first().kind == ConsoleReply::Kind::answer) co_return ConsoleReplies::noToolsNow.toString();

    m_isAnswering = true;
    const std::optional<LastListing> aside = m_lastListing;
    if (m_replies.first().listing) m_lastListing = m_replies.first().listing;
    const std::optional<QUuid> noted = m_lastListing ? std::optional(m_lastListing->id) : std::nullopt;

    QString text;
    auto parsed = ConsoleTool::parse(name, arguments);
    if (const auto* refusal = std::get_if<ConsoleTool::Refusal>(&parsed)) {
        text = ConsoleReplies::toolRefused(refusal->description());
    } else {
        auto answering = answer(std::get<ConsoleTool>(std::move(parsed)));
        text = co_await std::move(answering);
    }

    if (m_lastListing && (!noted || m_lastListing->id != *noted) && !m_lastListing->listing.items().isEmpty() &&
        !m_replies.isEmpty())
        m_replies.first().listing = m_lastListing;
    m_lastListing = aside;
    m_isAnswering = false;
    ++m_commandsSinceClear;
    co_return text;
}

QCoro::Task<QString> PhoneConsole::answer(ConsoleTool tool) {
    if (const auto* list = std::get_if<ConsoleTool::ListSessions>(&tool.call)) {
        if (!list->place) {
            auto listing = listRecent();
            co_return co_await std::move(listing);
        }
        auto listing = listMatching(*list->place, std::nullopt);
        co_return co_await std::move(listing);
    }
    if (const auto* searched = std::get_if<ConsoleTool::SearchSessions>(&tool.call)) {
        auto searching = search(searched->words, std::nullopt);
        co_return co_await std::move(searching);
    }
    if (const auto* find = std::get_if<ConsoleTool::FindPlaces>(&tool.call)) {
        auto finding = findPlaces(find->words);
        co_return co_await std::move(finding);
    }
    if (const auto* proposed = std::get_if<ConsoleTool::Propose>(&tool.call)) {
        auto proposing = propose(proposed->number, proposed->prompt);
        co_return co_await std::move(proposing);
    }
    const auto& folder = std::get<ConsoleTool::ProposeNewFolder>(tool.call);
    auto proposing = proposeNewFolder(folder.name, folder.prompt);
    co_return co_await std::move(proposing);
}

QCoro::Task<std::optional<QString>> PhoneConsole::heldBack() {
    if (!m_waiting) co_return std::nullopt;
    auto reviewing = review(*m_waiting, false);
    if (co_await std::move(reviewing)) co_return ConsoleReplies::heldBackForQuestion.toString();
    co_return std::nullopt;
}

QCoro::Task<QString> PhoneConsole::propose(int number, std::optional<QString> prompt) {
    auto holding = heldBack();
    if (const auto held = co_await std::move(holding)) co_return *held;
    if (!m_lastListing) co_return ConsoleReplies::noListToPick.toString();
    const ConsoleListing::Lookup found = ConsoleListing::lookup(number, &m_lastListing->listing, m_clock->now());
    if (found.kind() == ConsoleListing::Lookup::Kind::outOfRange)
        co_return ConsoleReplies::noSuchNumber(number, found.shown());
    if (found.kind() == ConsoleListing::Lookup::Kind::stale) co_return ConsoleReplies::listToPickIsOld.toString();
    const ConsoleListing::Item item = *found.item();

    if (const SessionKey* key = item.sessionKey()) {
        if (prompt) co_return ConsoleReplies::promptOnlyForNew.toString();
        if (const auto launched = m_sessions ? m_sessions->sessionLaunchedAs(*key) : std::nullopt;
            launched && launched->isLive) {
            auto answering = alreadyRunning(*launched);
            co_return ConsoleReplies::proposeRunning(co_await std::move(answering));
        }
        auto reading = storedSession(m_store, *key, m_lifetime);
        const std::optional<SessionSummary> summary = co_await std::move(reading);
        if (!summary) co_return ConsoleReplies::sessionGone.toString();
        if (const auto running = m_sessions ? m_sessions->runningSession(*summary) : std::nullopt) {
            auto answering = alreadyRunning(*running);
            co_return ConsoleReplies::proposeRunning(co_await std::move(answering));
        }
        const QString line = ConsoleReplies::proposeResume(ConsoleReplies::literal(summary->displayName()),
                                                           ConsoleReplies::literal(folderName(*summary)));
        co_return hold(Proposal::Action{Proposal::Action::Resume{*key}}, line);
    }

    if (prompt && !isTheirs(*prompt)) co_return ConsoleReplies::promptNotTheirs.toString();
    const ConsoleScope scope = *item.scope();
    std::optional<ProjectKey> folder;
    std::optional<UserProject> project;
    if (const UserProjectID* id = scope.projectID()) {
        project = m_userProjects ? m_userProjects->project(*id) : std::nullopt;
        if (!project || project->isArchived()) co_return ConsoleReplies::projectGone.toString();
        const QPointer<PhoneConsole> self(this);
        const auto start = NewSessionJoining::startFolder(*project, [self](const std::optional<MachineID>& machine) {
            return !machine || (self && self->m_machines && self->m_machines->shows(machine));
        });
        if (!start) co_return ConsoleReplies::projectHasNoFolders(ConsoleReplies::literal(project->name));
        folder = *start;
    } else {
        folder = *scope.folderKey();
    }
    const QString place = ConsoleReplies::place(ConsoleReplies::literal(folderPlace(*folder).label()),
                                                project ? std::optional(ConsoleReplies::literal(project->name))
                                                        : std::nullopt);
    const QString line = ConsoleReplies::proposeStart(place, displayPath(*folder), prompt);
    co_return hold(Proposal::Action{Proposal::Action::Start{
                       *folder, project ? std::optional(project->id) : std::nullopt, prompt}},
                   line);
}

QCoro::Task<QString> PhoneConsole::proposeNewFolder(QString name, std::optional<QString> prompt) {
    auto holding = heldBack();
    if (const auto held = co_await std::move(holding)) co_return *held;
    if (prompt && !isTheirs(*prompt)) co_return ConsoleReplies::promptNotTheirs.toString();
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && (name[start] == QLatin1Char(' ') || name[start] == QLatin1Char('\t'))) ++start;
    while (end > start && (name[end - 1] == QLatin1Char(' ') || name[end - 1] == QLatin1Char('\t'))) --end;
    const QString trimmed = name.mid(start, end - start);
    if (const auto refusal = ConsoleFolderName::refusal(trimmed)) co_return refusal->reply();
    const QString line = ConsoleReplies::proposeNewFolder(ConsoleReplies::literal(trimmed),
                                                          ConsoleReplies::literalPath(parentFolderShown()), prompt);
    co_return hold(Proposal::Action{Proposal::Action::NewFolder{trimmed, prompt}}, line);
}

QString PhoneConsole::hold(Proposal::Action action, QString line) {
    const bool replacing = m_proposal && !m_proposal->shown;
    m_proposal = Proposal{std::move(action), m_clock->now(), line, false};
    return ConsoleReplies::held(line, replacing);
}

bool PhoneConsole::isTheirs(const QString& text) const {
    const QStringList words = SearchText::words(text);
    if (words.size() < 2) return false;
    const Date now = m_clock->now();
    for (const RecentPrompt& prompt : m_recentPrompts) {
        if (now.secondsSince(prompt.at) > ownWordsAge) continue;
        if (holdsRun(SearchText::words(prompt.text), words)) return true;
    }
    return false;
}

bool PhoneConsole::shows(const QString& text, const QString& line) {
    const QString collapsedLine = ConsoleCommand::collapsed(line);
    if (collapsedLine.isEmpty()) return false;
    return ConsoleCommand::collapsed(text).contains(collapsedLine, Qt::CaseSensitive);
}

void PhoneConsole::turnEnded(const QString& saying) {
    m_lastHeardAt = monotonicNow();
    if (!m_replies.isEmpty()) {
        const Reply first = m_replies.takeFirst();
        if (first.listing && isFreshTurnListing(*first.listing, m_lastListing)) {
            LastListing adopted = *first.listing;
            adopted.shownIn = saying;
            m_lastListing = adopted;
        }
    }
    if (m_proposal) m_proposal->shown = shows(saying, m_proposal->line);
}

void PhoneConsole::endedUnheard() {
    for (qsizetype i = m_replies.size() - 1; i >= 0; --i) {
        if (!m_replies[i].listing) continue;
        if (isFreshTurnListing(*m_replies[i].listing, m_lastListing)) {
            LastListing adopted = *m_replies[i].listing;
            // Shown in no words: the next number is checked against nothing and refused.
            adopted.shownIn = QString();
            m_lastListing = adopted;
        }
        break;
    }
    m_replies.clear();
    if (m_proposal) m_proposal->shown = false;
}

QCoro::Task<QString> PhoneConsole::carryOut(Proposal proposal) {
    const auto& action = proposal.action.value;
    if (const auto* resuming = std::get_if<Proposal::Action::Resume>(&action)) {
        auto answering = resume(resuming->session);
        co_return co_await std::move(answering);
    }
    if (const auto* starting = std::get_if<Proposal::Action::Start>(&action)) {
        std::optional<UserProject> project;
        if (starting->project) {
            project = m_userProjects ? m_userProjects->project(*starting->project) : std::nullopt;
            if (!project || project->isArchived()) co_return ConsoleReplies::projectGone.toString();
        }
        auto answering = start(starting->folder, project, starting->prompt);
        co_return co_await std::move(answering);
    }
    const auto& folder = std::get<Proposal::Action::NewFolder>(action);
    auto answering = newFolder(folder.name, folder.prompt);
    co_return co_await std::move(answering);
}

QCoro::Task<QString> PhoneConsole::findPlaces(QString words) {
    auto gathering = places(false);
    const Places gathered = co_await std::move(gathering);
    QHash<MachineID, QString> machineHomes;
    if (m_machines)
        for (const FolderHit& hit : gathered.hits)
            if (hit.project.machine && !machineHomes.contains(*hit.project.machine))
                if (const auto home = m_machines->home(*hit.project.machine))
                    machineHomes.insert(*hit.project.machine, *home);
    const QList<FolderSearch::Candidate> candidates = FolderSearch::prepare(gathered.hits, m_home, machineHomes);
    const QList<UserProject> active = m_userProjects ? m_userProjects->active() : QList<UserProject>{};

    const auto matching = [&](const QString& text) {
        std::pair<QList<UserProject>, QList<FolderHit>> found;
        const QStringList typed = SearchText::words(text);
        if (!typed.isEmpty()) {
            for (const UserProject& project : active) {
                const QStringList own = SearchText::words(project.name);
                const bool all = std::all_of(typed.begin(), typed.end(), [&own](const QString& word) {
                    return std::any_of(own.begin(), own.end(), [&word](const QString& w) { return w.startsWith(word); });
                });
                if (all) found.first.append(project);
            }
        }
        found.second = FolderSearch::match(text, candidates, foundFolderLimit);
        return found;
    };

    auto [projects, folders] = matching(words);
    QStringList longWords;
    for (const QString& word : SearchText::words(words))
        if (word.toUcs4().size() > 2) longWords.append(word);
    if (projects.isEmpty() && folders.isEmpty() && longWords.size() >= 2) {
        QSet<UserProjectID> projectIDs;
        QSet<ProjectKey> folderKeys;
        for (const QString& word : std::as_const(longWords)) {
            const auto [moreProjects, moreFolders] = matching(word);
            for (const UserProject& project : moreProjects)
                if (!projectIDs.contains(project.id)) {
                    projectIDs.insert(project.id);
                    projects.append(project);
                }
            for (const FolderHit& hit : moreFolders)
                if (!folderKeys.contains(hit.id())) {
                    folderKeys.insert(hit.id());
                    folders.append(hit);
                }
        }
    }
    const QCollator collator = placeCollator();
    std::stable_sort(projects.begin(), projects.end(), [&](const UserProject& a, const UserProject& b) {
        const bool sameA = UserProject::sameName(a.name, words);
        const bool sameB = UserProject::sameName(b.name, words);
        if (sameA != sameB) return sameA;
        return collator.compare(a.name, b.name) < 0;
    });

    QList<ConsoleListing::Item> items;
    QHash<ConsoleScope, ConsolePlace> byScope;
    QHash<ConsoleScope, QString> details;
    const QPointer<PhoneConsole> self(this);
    for (const UserProject& project : std::as_const(projects)) {
        const ConsoleScope scope = ConsoleScope::project(project.id);
        items.append(ConsoleListing::Item::startIn(scope));
        byScope.insert(scope, ConsolePlace{scope, project.name, std::nullopt});
        const auto start = NewSessionJoining::startFolder(project, [self](const std::optional<MachineID>& machine) {
            return !machine || (self && self->m_machines && self->m_machines->shows(machine));
        });
        details.insert(scope, start ? ConsoleReplies::foundProject(ConsoleReplies::literal(folderPlace(*start).label()),
                                                                   displayPath(*start))
                                    : ConsoleReplies::foundProjectWithoutFolders.toString());
    }
    const Date now = m_clock->now();
    for (const FolderHit& hit : std::as_const(folders)) {
        const ProjectKey key = hit.id();
        const ConsoleScope scope = ConsoleScope::folder(key);
        if (byScope.contains(scope)) continue;
        items.append(ConsoleListing::Item::startIn(scope));
        byScope.insert(scope, folderPlace(key));
        const QString lastUsed =
            now.secondsSince(hit.lastActivityAt) < 60 ? QStringLiteral("now") : RelativeTime::text(hit.lastActivityAt, now);
        details.insert(scope, ConsoleReplies::foundFolder(displayPath(key), lastUsed));
    }
    if (items.isEmpty())
        co_return ConsoleReplies::foundNothing(ConsoleReplies::literal(words),
                                               ConsoleReplies::literalPath(parentFolderShown()));
    const LastListing made{.listing = ConsoleListing(items, now),
                           .sections = QList<std::optional<ConsoleSection>>(items.size()),
                           .kind = {LastListing::Kind::Found{words}},
                           .places = byScope,
                           .details = details,
                           .order = nextOrder()};
    m_lastListing = made;
    auto rendering = render(made, made.listing.firstPage());
    co_return co_await std::move(rendering);
}

} // namespace corvane
