#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Sessions/AttentionReason.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Sessions/SessionState.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// How the whole program speaks about sessions: state labels, symbols and colours, how a process ended,
// badges, preview and tooltip. Pure functions of their inputs.
namespace SessionWording {

// None for a historical state, which says nothing.
std::optional<QString> label(const SessionState& state);
QString indicatorSymbol(const SessionState& state);
NamedColor indicatorColor(const SessionState& state);

QString label(const AttentionReason& attention);
QString indicatorSymbol(const AttentionReason& attention);
NamedColor indicatorColor(const AttentionReason& attention);

// The attention reason decides alone; a running agent reads "Working".
QString label(const ReportedActivity& activity);
// The hollow "ellipsis.circle" whenever `isRead`.
QString indicatorSymbol(const ReportedActivity& activity, bool isRead);
NamedColor indicatorColor(const ReportedActivity& activity);

// The state's label, with " (likely)" unless the reading is confirmed.
std::optional<QString> qualifiedLabel(const SessionStatus& status);

// Whose signal numbers an exit status holds: this computer's, a Mac's, or a system this program does
// not know (whose numbers it cannot name).
enum class SignalTable { thisComputer, mac, unknownSystem };
QString endedSentence(const ExitStatus& status, SignalTable table = SignalTable::thisComputer);
// "SIGKILL"; "signal 10" for a number the table does not name.
QString nameOfSignal(qint32 signal, SignalTable table = SignalTable::thisComputer);
// What the window says when a tmux server ended under the sessions it held: how it ended where that is known,
// how many agents' sessions ended with it and how many of those had begun a conversation, which can be resumed.
// `computer` names the other computer it ran on.
QString serverEndedSentence(const std::optional<ExitStatus>& how, int sessions, int resumable,
                            const std::optional<QString>& computer = std::nullopt);

// "Pinned", "Archived", the origin and the availability, each when it applies.
QStringList badges(const SessionSummary& session);
// The last prompt, else the first, trimmed; a blank last prompt gives none.
std::optional<QString> previewText(const SessionSummary& session);
// Why the session cannot be resumed, or where it ran, with its earlier titles.
QString rowHelp(const SessionSummary& session);
// Why a session cannot be resumed as it is, else `whereItRuns`.
QString availabilityHelp(const SessionSummary& session, const QString& whereItRuns);
QString withEarlierTitles(const SessionSummary& session, const QString& text);

} // namespace SessionWording

} // namespace corvane
