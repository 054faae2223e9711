// Starting a session from the phone: the checks before the start, the start and its memberships, and
// following the launch until its reply can be given.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/NewSessionJoining.h"

#include "CorvaneCore/ProjectFiles/Automounts.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/SessionStore.h"

#include <QFileInfo>

namespace corvane {

using namespace PhoneConsoleDetail;

QCoro::Task<QString> PhoneConsole::start(ConsoleScope scope, std::optional<QString> prompt) {
    if (const ProjectKey* folder = scope.folderKey()) {
        auto starting = start(*folder, std::nullopt, std::move(prompt));
        co_return co_await std::move(starting);
    }
    const UserProjectID* id = scope.projectID();
    const auto project = (id && m_userProjects) ? m_userProjects->project(*id) : std::nullopt;
    if (!project || project->isArchived()) co_return ConsoleReplies::projectGone.toString();
    const QPointer<PhoneConsole> self(this);
    const auto folder = NewSessionJoining::startFolder(*project, [self](const std::optional<MachineID>& machine) {
        if (!machine) return true;
        return self && self->m_machines && self->m_machines->shows(machine);
    });
    if (!folder) co_return ConsoleReplies::projectHasNoFolders(ConsoleReplies::literal(project->name));
    auto starting = start(*folder, project, std::move(prompt));
    co_return co_await std::move(starting);
}

QCoro::Task<QString> PhoneConsole::start(ProjectKey folder, std::optional<UserProject> from,
                                         std::optional<QString> prompt) {
    const QString label = folderPlace(folder).label();
    const QString name = ConsoleReplies::literal(label);
    const std::optional<MachineID> machine = folder.machine();
    if (machine) {
        if (!m_machines || !m_machines->shows(machine)) co_return ConsoleReplies::folderMissing(name);
        if (!m_machines->isConnected(*machine))
            co_return ConsoleReplies::machineNotConnected(ConsoleReplies::literal(machineName(*machine)));
    }

    auto looking = look(folder);
    const FolderLook found = co_await m_lifetime(std::move(looking));
    if (found.kind == FolderLook::Kind::notAnswering)
        co_return machine ? ConsoleReplies::notAnswering(ConsoleReplies::literal(machineName(*machine)))
                          : ConsoleReplies::folderDidNotAnswer(name);
    if (found.kind == FolderLook::Kind::missing) co_return ConsoleReplies::folderMissing(name);

    QList<UserProjectID> joining;
    if (m_userProjects) {
        const std::optional<UserProjectID> fromID = from ? std::optional(from->id) : std::nullopt;
        for (const auto& choice :
             NewSessionJoining(*m_userProjects).choices(fromID, folder, found.commonGitDirectory))
            joining.append(choice.project.id);
    }

    if (!m_sessions) co_return ConsoleReplies::startFailed(name, QStringLiteral("Corvane isn't ready yet."));
    auto starting = m_sessions->startReporting(folder.path(), ProviderInstance{machine, ProviderID::claudeCode}, joining);
    const ConsoleStartOutcome outcome = co_await m_lifetime(std::move(starting));
    if (const auto* failed = std::get_if<ConsoleStartOutcome::Failed>(&outcome.value))
        co_return ConsoleReplies::startFailed(name, reason(failed->error));
    const SessionKey key = std::get<ConsoleStartOutcome::Launched>(outcome.value).session;

    if (m_store && !joining.isEmpty()) {
        auto recording = NewSessionJoining::join(key, joining, {}, m_clock->now(), *m_store);
        co_await m_lifetime(std::move(recording));
    }
    note(from ? QStringLiteral("Started a session in ") + from->name + QStringLiteral(", in ") + label
              : QStringLiteral("Started a session in ") + label);

    PhoneLaunch launch{.key = key,
                       .folder = name,
                       .folderForLog = label,
                       .path = ConsoleReplies::literalPath(displayPath(folder)),
                       .project = from ? std::optional(ConsoleReplies::literal(from->name)) : std::nullopt,
                       .prompt = std::move(prompt),
                       .resumed = std::nullopt};
    auto following = follow(std::move(launch), std::nullopt);
    co_return co_await std::move(following);
}

QCoro::Task<PhoneConsole::FolderLook> PhoneConsole::look(ProjectKey folder) {
    const auto knownAt = m_knownFolders.constFind(folder);
    const std::optional<ProjectRef> known =
        knownAt == m_knownFolders.cend() ? std::nullopt : std::optional(*knownAt);
    if (const auto machine = folder.machine()) {
        if (!m_machines || !m_remoteFolder) co_return FolderLook::notAnswering();
        auto asking = m_remoteFolder(folder.path(), *machine);
        const RemoteFolderAnswer answer = co_await m_lifetime(std::move(asking));
        if (answer.kind == RemoteFolderAnswer::Kind::exists)
            co_return FolderLook::there(NewSessionJoining::commonGitDirectory(folder, known));
        if (answer.kind == RemoteFolderAnswer::Kind::missing) co_return FolderLook::missing();
        co_return FolderLook::notAnswering();
    }
    if (!m_localFolders) co_return FolderLook::notAnswering();
    auto reading = m_localFolders->read<FolderLook>([folder, known]() {
        // An automount point is never touched: looking would mount it, or hang on a server that is away.
        const auto resolved = Automounts::resolved(folder.path());
        if (!resolved || Automounts::isAutomounted(*resolved)) return FolderLook::missing();
        if (!QFileInfo(*resolved).isDir()) return FolderLook::missing();
        return FolderLook::there(NewSessionJoining::commonGitDirectory(folder, known));
    });
    const std::optional<FolderLook> looked = co_await m_lifetime(std::move(reading));
    co_return looked.value_or(FolderLook::notAnswering());
}

QCoro::Task<QString> PhoneConsole::follow(PhoneLaunch launch, std::optional<QString> lead) {
    const MonotonicInstant deadline = m_answerStartedAt.value_or(monotonicNow()) + replyWindow;
    const std::chrono::seconds quiet = launch.key.machine() ? remoteQuiet : localQuiet;
    std::optional<MonotonicInstant> since;
    std::optional<ConsoleRunningSession> lastSeen;
    bool screenSeen = false;
    int tick = 0;
    std::optional<QString> reply;

    while (!reply) {
        const auto session = m_sessions ? m_sessions->sessionLaunchedAs(launch.key) : std::nullopt;
        if (session) lastSeen = session;
        if (session && !session->isLive) {
            if (!launch.resumed) {
                note(QStringLiteral("The session in ") + launch.folderForLog + QStringLiteral(" ended as soon as it started"));
                reply = ConsoleReplies::endedAtStart(launch.folder);
            } else {
                reply = ConsoleReplies::resumeFailed(
                    ConsoleReplies::literal(launch.resumed->displayName()),
                    QStringLiteral("It ended as soon as it started. Its tab at the computer says why."));
            }
            break;
        }
        if (session && session->hasBridge()) {
            if (!launch.resumed) {
                auto answering = upReply(launch, deadline);
                reply = co_await m_lifetime(std::move(answering));
            } else {
                auto answering = resumedReply(*session, *launch.resumed);
                reply = co_await m_lifetime(std::move(answering));
            }
            break;
        }
        if (!session || !session->isRegistered) {
            auto reading = m_sessions->screen(launch.key);
            const std::optional<QString> text = co_await m_lifetime(std::move(reading));
            if (!text) {
                since.reset();
            } else if (text->trimmed().isEmpty()) {
                // A blank pane is a program still drawing, not a screen waiting for the person.
                since.reset();
                screenSeen = true;
            } else if (const auto menu = StartupQuestionScreen::read(*text).menu) {
                if (hold(launch, WaitingLaunch::Screen{*menu}, true)) {
                    reply = ConsoleReplies::question(questionIn(*menu, launch.path));
                    break;
                }
                screenSeen = true;
            } else {
                if (!since) since = monotonicNow();
                if (monotonicNow() - *since >= quiet && hold(launch, WaitingLaunch::Screen{*text}, true)) {
                    reply = ConsoleReplies::waitingAtTheMac(launch.path, *text);
                    break;
                }
                screenSeen = true;
            }
        } else {
            since.reset();
        }

        if (monotonicNow() < deadline) {
            auto pausing = m_clock->sleep(replyStep, m_lifetime.token());
            co_await m_lifetime(std::move(pausing));
            if (++tick % 4 == 0) {
                auto refreshing = m_sessions->refreshSurvey();
                co_await m_lifetime(std::move(refreshing));
            }
            continue;
        }

        followLater(launch);
        if (launch.resumed) {
            auto answering = resuming(lastSeen, *launch.resumed);
            reply = co_await m_lifetime(std::move(answering));
        } else {
            const bool unregistered = !session || !session->isRegistered;
            reply = ConsoleReplies::starting(ConsoleReplies::place(launch.folder, launch.project),
                                             launch.prompt.has_value(), !screenSeen && unregistered);
        }
    }
    co_return lead ? ConsoleReplies::joined(*lead, *reply) : *reply;
}

QCoro::Task<QString> PhoneConsole::upReply(PhoneLaunch launch, MonotonicInstant until) {
    const QString place = ConsoleReplies::place(launch.folder, launch.project);
    if (!launch.prompt) co_return ConsoleReplies::started(place, std::nullopt);
    for (int tick = 0;;) {
        const auto session = m_sessions->sessionLaunchedAs(launch.key);
        if (session && session->hasBridge() && isReadyForInput(*session)) {
            auto typing = typeFirstPrompt(launch);
            const bool typed = co_await m_lifetime(std::move(typing));
            co_return ConsoleReplies::started(place, typed ? ConsoleReplies::PromptFate::sent
                                                           : ConsoleReplies::PromptFate::failed);
        }
        if (monotonicNow() >= until) break;
        auto pausing = m_clock->sleep(replyStep, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
        if (++tick % 4 == 0) {
            auto refreshing = m_sessions->refreshSurvey();
            co_await m_lifetime(std::move(refreshing));
        }
    }
    followLater(launch);
    co_return ConsoleReplies::started(place, ConsoleReplies::PromptFate::waiting);
}

QCoro::Task<bool> PhoneConsole::typeFirstPrompt(PhoneLaunch launch) {
    if (!launch.prompt) co_return false;
    auto typing = m_sessions->submit(*launch.prompt, launch.key);
    const bool typed = co_await m_lifetime(std::move(typing));
    note((typed ? QStringLiteral("Typed the first prompt into the session in ")
                : QStringLiteral("Couldn't type the first prompt into the session in ")) +
         launch.folderForLog);
    co_return typed;
}

} // namespace corvane
