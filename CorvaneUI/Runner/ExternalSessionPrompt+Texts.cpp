/*
 * Words the question from the prompt's own fields: its title, its paragraphs and the reason no
 * stop is offered. message() opens with locationSentence(), which takes the idle time from
 * duration(). Idle time and urgency are measured against the `now` stored in the prompt rather
 * than the clock, so a prompt keeps its wording for as long as it is shown.
 */
#include "CorvaneUI/Runner/ExternalSessionPrompt.h"

#include "CorvaneCore/Platform/TmuxNavigator.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Brings its own leading space and is empty without a computer name, so callers append it
// untested.
QString machineSuffix(const std::optional<QString>& machineName) {
    return machineName ? QStringLiteral(" on ") + *machineName : QString();
}

bool heldByCodex(const ExternalSession& principal) {
    return principal.holder == ExternalSession::Holder::codexService;
}

} // namespace

QString ExternalSessionPrompt::duration(double seconds) {
    // Rounded toward zero; a time in the future counts as under a minute.
    const auto minutes = static_cast<qint64>(std::trunc(seconds / 60));
    // The lower bound also catches negative times: -300 s gives -5 minutes and reads "1 min".
    if (minutes < 60) return QString::number(std::max<qint64>(minutes, 1)) + QStringLiteral(" min");
    // The limit is 48 hours, so the smallest count of days is 2 and the plural fits: 172799 s is
    // 2879 minutes and gives "47 h", 172800 s gives "2 days".
    if (minutes < 2880) return QString::number(minutes / 60) + QStringLiteral(" h");
    return QString::number(minutes / 1440) + QStringLiteral(" days");
}

QString ExternalSessionPrompt::title() const {
    QString base;
    // Tested before the holder, here and in message(), so a run on another part of the thread gets
    // that wording even when Codex's service holds it.
    if (principal.match == ExternalSession::Match::sameThread)
        base = QStringLiteral("Another part of this conversation is running");
    else if (heldByCodex(principal))
        base = QStringLiteral("This conversation is open in Codex");
    else
        base = QStringLiteral("This conversation is already running");
    return base + machineSuffix(machineName);
}

QString ExternalSessionPrompt::locationSentence() const {
    const LiveSessionRecord& record = principal.session;
    QString subject;
    if (record.name)
        subject = u'\u201C' + *record.name + u'\u201D';
    else if (heldByCodex(principal))
        subject = QStringLiteral("It");
    else
        subject = QStringLiteral("A ") + displayName(principal.provider()) + QStringLiteral(" session");

    // Returns before tmux and urgency are looked at: a run held by the service is described by
    // what keeps it open.
    if (heldByCodex(principal))
        return subject + QStringLiteral(" is open in Codex's background service") +
               machineSuffix(machineName) +
               QStringLiteral(
                   ": in a Codex window, in a turn still running, or for about a minute after those end.");

    // The surveyed address is only the fallback. The first Open Here action replaces it, so that
    // the sentence names the tmux session that button leads to.
    std::optional<QString> address = record.tmuxTarget;
    for (const Action& action : actions)
        if (const auto* here = action.as<Action::OpenHere>()) {
            address = here->tmuxTarget;
            break;
        }
    // An address that does not parse gives no target, and the sentence then leaves tmux out.
    const auto target = address ? TmuxNavigator::Target::fromAddress(*address) : std::nullopt;
    const QString place = machineSuffix(machineName) +
                          (target ? QStringLiteral(" in tmux (") + target->session + u')' : QString());

    switch (principal.urgency(now)) {
    case ExternalSession::Urgency::unknown:
        return subject + QStringLiteral(" is running") + place +
               QStringLiteral(". Corvane cannot tell whether it is mid-turn.");
    case ExternalSession::Urgency::waiting:
        return subject + QStringLiteral(" is waiting for someone") +
               (record.waitingFor ? QStringLiteral(" (") + *record.waitingFor + u')' : QString()) + place +
               u'.';
    case ExternalSession::Urgency::active:
        return subject +
               (record.status == LiveSessionRecord::Status::shell ? QStringLiteral(" has a shell open")
                                                                  : QStringLiteral(" is working right now")) +
               place + u'.';
    // Both leave the switch for the shared sentence below, the only one that tells an idle time.
    case ExternalSession::Urgency::dormant:
    case ExternalSession::Urgency::idle:
        break;
    }
    // Without a known quiet time the sentence ends after the place. With 300 s, a computer
    // "studio" and a tmux session "work" it ends " is open on studio in tmux (work), idle for 5
    // min."
    const std::optional<double> quiet = principal.quietFor(now);
    return subject + QStringLiteral(" is open") + place +
           (quiet ? QStringLiteral(", idle for ") + duration(*quiet) : QString()) + u'.';
}

QString ExternalSessionPrompt::message() const {
    QStringList paragraphs{locationSentence()};
    // The advice to use Resume Here is given only when that button is among the actions; otherwise
    // a Codex run gets the general refusal.
    const bool offersResumeAfterCodex =
        std::any_of(actions.cbegin(), actions.cend(),
                    [](const Action& action) { return action.is<Action::ResumeAfterCodex>(); });
    if (principal.match == ExternalSession::Match::sameThread)
        paragraphs.append(
            QStringLiteral("It is writing a different part of the conversation, so nothing would be "
                           "overwritten \u2014 but you would have two agents on the same thread."));
    else if (heldByCodex(principal) && offersResumeAfterCodex)
        paragraphs.append(
            QStringLiteral("Resume Here opens it here, where Codex waits until the service lets it go. "
                           "Close it in the other Codex, then press R."));
    else
        paragraphs.append(
            QStringLiteral("Corvane won't start a second agent on it \u2014 two in one conversation "
                           "would mix up its history."));
    if (others == 1)
        paragraphs.append(QStringLiteral("One other process also matched."));
    else if (others > 1)
        paragraphs.append(QString::number(others) + QStringLiteral(" other processes also matched."));
    // The shortfall stands between a colon and the full stop added here, so it has to be a phrase
    // without closing punctuation.
    if (shortfall) paragraphs.append(QStringLiteral("There may be more: ") + *shortfall + u'.');
    return paragraphs.join(QStringLiteral("\n\n"));
}

std::optional<QString> ExternalSessionPrompt::stopWithheldReason() const {
    if (principal.match != ExternalSession::Match::sameConversation) return std::nullopt;
    // Comes before the urgency test because the service's other sessions are a reason whether or
    // not a turn is running.
    if (heldByCodex(principal))
        return QStringLiteral("Stopping it isn't offered: the service runs your other Codex sessions too.");
    // Only an active run gets a reason from here on; a waiting, idle or unknown one gives none.
    if (principal.urgency(now) != ExternalSession::Urgency::active) return std::nullopt;
    if (principal.session.status == LiveSessionRecord::Status::shell)
        return QStringLiteral("It has a shell open, so stopping it isn't offered.");
    return QStringLiteral("It's mid-turn, so stopping it isn't offered.");
}

} // namespace corvane
