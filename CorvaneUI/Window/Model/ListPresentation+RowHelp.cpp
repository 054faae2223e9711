// What an open session's row and tab show of it, and the tooltips that name where it runs.
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

namespace {

// Trims trailing slashes but keeps a lone one, so "//" becomes "/".
QString pathText(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An absent part leaves no blank line; a part that is present but empty does.
QString joinedLines(const QList<std::optional<QString>>& parts) {
    QStringList lines;
    for (const std::optional<QString>& part : parts)
        if (part) lines.append(*part);
    return lines.join(u'\n');
}

} // namespace

OpenSessionState ListPresentation::openSessionState(const SessionSummary& summary, Date at,
                                                    OpenSessions::Rendering rendering) const {
    const SessionRunner* runner = m_runner.data();
    OpenSessionState state;
    state.isRunning = runner && runner->runningKey(summary).has_value();
    // A tab is in front only for its exact session. A sidebar row also counts when the front
    // session belongs to the same conversation or shares its writer.
    if (rendering == OpenSessions::Rendering::strip) {
        const std::optional<SessionSummary>& front = m_services.tabs.openSession();
        state.isInFront = front && front->key().rawValue() == summary.key().rawValue();
    } else {
        state.isInFront = frontStandsFor(summary);
    }
    // Activity and unread turns are asked only of a running session; otherwise both fields keep
    // their defaults.
    if (state.isRunning && runner) {
        state.activity = runner->activity(summary);
        state.hasUnreadTurn = runner->hasUnreadTurn(summary);
    }
    // Asked even when isRunning is false, since the runner may not know the state yet.
    if (runner)
        state.isUnknown = runner->isRunningStateUnknown(summary) || runner->isOwnStateUnknown(summary);
    state.fade = idleFade(summary, at);
    if (rendering == OpenSessions::Rendering::sidebar && state.isInFront)
        state.frontTheme = RunnerAnswers::theme(m_runner.data(), summary);
    state.isInSelection = m_services.tabs.tabSelection().contains(summary.key());
    state.isElsewhere = m_services.tabs.isHeldElsewhere(summary.key());
    state.machine = machineBadge(summary.machine());
    state.help =
        rendering == OpenSessions::Rendering::strip ? tabHelp(summary, at) : openRowHelp(summary, at);
    return state;
}

bool ListPresentation::frontStandsFor(const SessionSummary& summary) const {
    const std::optional<SessionSummary>& front = m_services.tabs.openSession();
    if (!front) return false;
    if (front->key() == summary.key()) return true;
    // Both sessions need a conversation before their threads are compared.
    if (front->conversationID() && summary.conversationID() &&
        front->activityThread() == summary.activityThread())
        return true;
    const SessionRunner* runner = m_runner.data();
    // Without a runner no shared writer can be found, and only the two checks above count.
    return runner && runner->index().sharesWriter(*front, summary);
}

// A session without a badge gets the common wording. With one, the text names the computer and
// folder, as in "name: /srv/app", or the display name when no folder is known. Earlier titles are
// added last, around the finished text.
QString ListPresentation::rowHelp(const SessionSummary& summary) const {
    const std::optional<MachineBadge> badge = machineBadge(summary.machine());
    if (!badge) return SessionWording::rowHelp(summary);
    QString text = SessionWording::availabilityHelp(
        summary, summary.workingDirectory() ? isolated(badge->name) + QStringLiteral(": ") +
                                                  isolated(pathText(*summary.workingDirectory()))
                                            : isolated(summary.displayName()));
    // Only a badge with something beyond the plain look adds its tooltip, on a line of its own.
    if (badge->look != MachineBadge::Look::plain) text += u'\n' + badge->tooltip;
    return SessionWording::withEarlierTitles(summary, text);
}

QString ListPresentation::openRowHelp(const SessionSummary& summary, Date at) const {
    return joinedLines({rowHelp(summary), idleNote(summary, at), connectionBoundNote(summary)});
}

QString ListPresentation::tabHelp(const SessionSummary& summary, Date at) const {
    // The name is always present, so a tab's help has at least this line; the two notes follow
    // when they apply.
    return joinedLines({summary.displayName(), idleNote(summary, at), connectionBoundNote(summary)});
}

// Speaks only of a session the runner holds over a direct remote connection. No runner, no held
// key, no running entry or another kind of host each give no note.
std::optional<QString> ListPresentation::connectionBoundNote(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return std::nullopt;
    const std::optional<SessionKey> held = runner->heldKey(summary);
    if (!held) return std::nullopt;
    const std::optional<SessionRunner::Running> entry = runner->running(*held);
    if (!entry || !entry->execution.host.is<ExecutionHost::RemoteDirect>()) return std::nullopt;
    const std::optional<MachineBadge> badge = machineBadge(entry->execution.host.machine());
    // Without a badge the sentence still reads whole: "the connection to another computer does."
    const QString name = badge ? badge->name : QStringLiteral("another computer");
    return QStringLiteral("Not kept running: this session ends when the connection to ") + name +
           QStringLiteral(" does.");
}

} // namespace corvane
