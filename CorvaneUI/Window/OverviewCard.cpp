/*
 * Answers what a card shows from the values it holds, without changing them. A state holds one
 * alternative at a time, reported activity, an end or a plain value, so each question tests for
 * its own alternative and gives false or nothing for the rest. The labels build on those
 * questions, and the prompt falls back from the read excerpt to the index.
 */
#include "CorvaneUI/Window/OverviewCard.h"

#include "CorvaneUI/SessionRows/SessionWording.h"

namespace corvane {

bool OverviewCard::State::isRunning() const {
    // A report counts as running whatever its activity is; an end does not.
    if (std::holds_alternative<Reported>(value)) return true;
    const auto* plain = std::get_if<Plain>(&value);
    return plain && *plain == Plain::running;
}

std::optional<ReportedActivity> OverviewCard::State::activity() const {
    if (const auto* reported = std::get_if<Reported>(&value)) return reported->activity;
    return std::nullopt;
}

bool OverviewCard::State::hasUnreadTurn() const {
    const auto* reported = std::get_if<Reported>(&value);
    return reported && reported->hasUnreadTurn;
}

bool OverviewCard::State::isUnexpectedExit() const {
    const auto* ended = std::get_if<Ended>(&value);
    // An end without an exit status is not unexpected, so it is labelled plainly as "Exited".
    return ended && ended->exit && ended->exit->isUnexpected();
}

QString OverviewCard::State::label() const {
    if (const auto* reported = std::get_if<Reported>(&value))
        return SessionWording::label(reported->activity);
    if (std::holds_alternative<Ended>(value))
        return isUnexpectedExit() ? QStringLiteral("Exited unexpectedly") : QStringLiteral("Exited");
    // std::get throws on another alternative, so the reported and ended cases must have returned
    // before this.
    switch (std::get<Plain>(value)) {
    case Plain::running:
        return QStringLiteral("Running");
    case Plain::unknown:
        return QStringLiteral("Unknown");
    case Plain::notRunning:
        return QStringLiteral("Not running");
    }
    return QString();
}

QString OverviewCard::State::spokenLabel() const {
    const auto* reported = std::get_if<Reported>(&value);
    if (reported && reported->hasUnreadTurn && reported->activity.isFinishedTurn())
        return label() + QStringLiteral(", unread");
    return label();
}

std::optional<QString> OverviewCard::prompt() const {
    if (const std::optional<OverviewExcerpt> read = excerpt(); read && read->prompt) return read->prompt;
    if (indexPrompt) {
        // An index prompt that comes down to an empty line counts as no prompt.
        const QString line = OverviewExcerpt::oneLine(*indexPrompt);
        if (!line.isEmpty()) return line;
    }
    return std::nullopt;
}

std::optional<OverviewExcerpt> OverviewCard::excerpt() const {
    if (!content) return std::nullopt;
    if (const auto* read = content->as<SessionOverviewModel::Content::Read>()) return read->excerpt;
    return std::nullopt;
}

// Written out by hand, so a field added to the card takes no part in comparisons until it is named
// here.
bool OverviewCard::operator==(const OverviewCard& other) const {
    return session == other.session && state == other.state && content == other.content &&
           appearance.background == other.appearance.background &&
           appearance.foreground == other.appearance.foreground && theme == other.theme &&
           machine == other.machine && isElsewhere == other.isElsewhere && isReturn == other.isReturn &&
           indexPrompt == other.indexPrompt;
}

} // namespace corvane
