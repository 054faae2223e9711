/*
 * Builds the sentences and overlay cards for sessions on other computers from a name, a state and
 * optional details. The functions keep no state and return finished text, so a caller has to ask
 * again when the connection changes. Two helpers are shared by the cards: one promises the
 * session's return, the other appends a reported shortfall.
 */
#include "CorvaneUI/Machines/RemoteSessionWording.h"

#include "CorvaneUI/Machines/MachineWording.h"

#include <QKeySequence>

namespace corvane {

namespace {

// Begins with "If" because whether the session still runs cannot be known while the computer is
// silent.
QString comesBackOnceAnswers(const QString& name) {
    return QStringLiteral("If this session is still running there, it comes back here once ") + name +
           QStringLiteral(" answers.");
}

// The detail, then the shortfall on its own line when it says anything.
QString withShortfall(QString detail, const std::optional<QString>& shortfall) {
    if (shortfall) {
        // Trimming first means a shortfall of spaces or line breaks adds no empty line: "  \n"
        // leaves the detail as it was, while " timed out " adds "timed out" below it.
        const QString said = shortfall->trimmed();
        if (!said.isEmpty()) detail += u'\n' + said;
    }
    return detail;
}

} // namespace

// Starts from the not connected card and replaces it whole when the state has a card of its own,
// so the connect action does not carry over: unreachable offers tryNow, while needsYou and
// connecting offer no action. No state, off and connected keep the first card.
RemoteSessionWording::Overlay RemoteSessionWording::overlay(const QString& name,
                                                            const std::optional<MachineState>& state,
                                                            bool keptTab) {
    Overlay card{.title = name + QStringLiteral(" is not connected"), .action = Overlay::Action::connect};
    if (state) switch (state->kind) {
        case MachineState::Kind::needsYou:
            card = state->needsSettings()
                       ? Overlay{.title = name + QStringLiteral(" needs you in Settings \u203A Remote Computers")}
                       : Overlay{.title = name + QStringLiteral(" needs you to sign in"),
                                 .detail = QStringLiteral("Sign In\u2026 is in Settings \u203A Remote Computers.")};
            break;
        case MachineState::Kind::unreachable:
            card = {.title = name + QStringLiteral(" is unreachable \u00B7 Reconnecting\u2026"),
                    .action = Overlay::Action::tryNow,
                    .isWaiting = true};
            break;
        case MachineState::Kind::connecting:
            card = {.title = QStringLiteral("Connecting to ") + name + QStringLiteral("\u2026"), .isWaiting = true};
            break;
        case MachineState::Kind::off:
        case MachineState::Kind::connected:
            break;
        }
    // Runs last and only fills a gap. The sign-in card keeps its direction to Settings even for a
    // kept tab, while the needs-Settings, unreachable and connecting cards get the promise.
    if (keptTab && !card.detail) card.detail = comesBackOnceAnswers(name);
    return card;
}

// Differs from waitingForAnswer in not being marked as waiting; the detail is the same.
RemoteSessionWording::Overlay RemoteSessionWording::notAnswered(const QString& name) {
    return {.title = name + QStringLiteral(" hasn't answered since it connected"),
            .detail = comesBackOnceAnswers(name)};
}

RemoteSessionWording::Overlay RemoteSessionWording::waitingForAnswer(const QString& name) {
    return {.title = QStringLiteral("Waiting for ") + name + QStringLiteral(" to answer\u2026"),
            .detail = comesBackOnceAnswers(name),
            .isWaiting = true};
}

// Here the computer does answer but its sessions can't be read, so the promise depends on reading
// them and not on an answer.
RemoteSessionWording::Overlay RemoteSessionWording::unreadServer(const QString& name,
                                                                 const std::optional<QString>& shortfall) {
    return {.title = QStringLiteral("Corvane's sessions on ") + name + QStringLiteral(" couldn't be read"),
            .detail = withShortfall(
                QStringLiteral("If this session is still running there, it comes back here once they can be read."),
                shortfall)};
}

// Marked as waiting, unlike unreadServer, to match the sentence that Corvane keeps trying.
RemoteSessionWording::Overlay RemoteSessionWording::unreadThisMac(const std::optional<QString>& shortfall) {
    return {.title = QStringLiteral("Corvane's sessions on this computer couldn't be read"),
            .detail = withShortfall(QStringLiteral("If this session is still running, it comes back here once they "
                                                   "can be read. Corvane keeps trying."),
                                    shortfall),
            .isWaiting = true};
}

// Makes no promise that the session comes back, because its state can't be told from here.
RemoteSessionWording::Overlay RemoteSessionWording::unusableRuntimeFolder(const QString& name) {
    return {.title = QStringLiteral("Sessions on ") + name + QStringLiteral(" can be listed but not opened live"),
            .detail = QStringLiteral("Corvane's folder there has a ' or \\ in its path, so whether this session is "
                                     "still running there can't be told from here.")};
}

// The clause must be the start of a sentence without its full stop, since the text goes on with a
// comma. A count of 1 gives the singular and any other count, 0 included, the plural.
QString RemoteSessionWording::cannotCloseTerminals(const QString& clause, qsizetype count) {
    return clause + (count == 1 ? QStringLiteral(", so the terminal beside this session can't be closed now.")
                                : QStringLiteral(", so the terminals beside this session can't be closed now."));
}

// The two reasons end differently: unread sessions wait for a successful read, otherwise the
// computer itself has to answer.
QString RemoteSessionWording::keptTabStays(const QString& name, bool unread) {
    if (unread)
        return QStringLiteral("Whether this session is running on ") + name +
               QStringLiteral(" is unknown until Corvane's sessions there can be read, so it stays listed.");
    return QStringLiteral("Whether this session is running on ") + name + QStringLiteral(" is unknown until ") +
           name + QStringLiteral(" answers, so it stays listed.");
}

// Without a name the " on ..." part is left out. The close key is asked for at each call, so the
// text agrees with closeKeyText.
QString RemoteSessionWording::stopHelp(const std::optional<QString>& name) {
    return QStringLiteral("Stop the agent's process") + (name ? QStringLiteral(" on ") + *name : QString()) +
           QStringLiteral(", not just its reply. The conversation is kept, and ") + closeKeyText() +
           QStringLiteral(" only puts the view away.");
}

// "Fix build" with "studio" gives "Stop Fix build on studio?", and without a name "Stop Fix
// build?".
QString RemoteSessionWording::stopTitle(const QString& session, const std::optional<QString>& name) {
    return QStringLiteral("Stop ") + session + (name ? QStringLiteral(" on ") + *name : QString()) + u'?';
}

QString RemoteSessionWording::connectionDropped(const std::optional<QString>& name) {
    // The fallback has to read well in both places it is used: "The connection to its computer
    // dropped" and "until its computer notices".
    const QString computer = name.value_or(QStringLiteral("its computer"));
    return QStringLiteral("The connection to ") + computer +
           QStringLiteral(" dropped. The agent may go on running there until ") + computer +
           QStringLiteral(" notices, which can take a while.");
}

QString RemoteSessionWording::closeKeyText() {
    // NativeText writes the keys the platform's way: on macOS Qt::CTRL is the Command key and
    // symbols are used, elsewhere it reads like Ctrl+Shift+W. The keys must match the shortcut
    // that closes the view.
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W).toString(QKeySequence::NativeText);
}

QString RemoteSessionWording::notFound(ProviderID provider, const QString& name) {
    return MachineWording::agentNotFound(provider, name);
}

} // namespace corvane
