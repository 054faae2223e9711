#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class SessionSummary;

// Names of sessions offered for remote control: a title, the separator, then the place (project or
// folder, and another computer). Every count and cut is in characters as the person sees them
// (extended grapheme clusters), never in bytes.
namespace RemoteControlName {

// The most characters a made name has.
inline constexpr int limit = 60;
// A space, the middle dot U+00B7, a space.
inline const QString separator = QStringLiteral(" \u00b7 ");

// The name from a title, a folder or project name and another computer's name; none when nothing
// is left after cleaning.
std::optional<QString> make(const std::optional<QString>& title, const std::optional<QString>& folder,
                            const std::optional<QString>& machine);
// The name of a stored session, on the given computer.
std::optional<QString> make(const SessionSummary& summary, const std::optional<QString>& machine);
// The same for a name listed beside others: its title is cut as `cutApart` cuts it.
std::optional<QString> make(const SessionSummary& summary, const std::optional<QString>& machine,
                            qsizetype sharedHead);
std::optional<QString> make(const std::optional<QString>& title, const std::optional<QString>& folder,
                            const std::optional<QString>& machine, qsizetype sharedHead);
// For sessions listed together: how many characters of the head of each one's title (cleaned, as a made
// name has it) the most alike other title shares. Titles alike in whole share nothing: no cut tells
// them apart.
QList<qsizetype> sharedHeads(const QList<SessionSummary>& sessions);
// The console session's name: "Corvane", the separator and the computer's name.
QString console(const QString& macName);
// The title inside a name that the agent reports, with the place (and a code the agent may have
// appended) taken off; none when no place matches or nothing of substance is left.
std::optional<QString> title(const QString& name, const QStringList& places);

// Whitespace and control characters are dropped; each run of them inside the text becomes one space.
QString cleaned(const QString& text);
// At least one character that is no control, format, space or punctuation.
bool hasSubstance(const QString& text);
// Cut to at most `n` characters, at a late space when there is one, ending in "…".
QString cut(const QString& text, int n);
// `cut`, unless that keeps no more than the first `sharedHead` characters, which another name shares: then
// the word where the text parts from it stays, after what fits of the head and an ellipsis.
QString cutApart(const QString& text, int n, qsizetype sharedHead);

} // namespace RemoteControlName

} // namespace corvane
