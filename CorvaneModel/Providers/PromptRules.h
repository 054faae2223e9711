#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvane {

// Tells a prompt the person typed from the other texts an agent writes into its transcript under
// the person's name.
namespace PromptRules {

// The start of the agent's note that the person interrupted it (no closing bracket).
inline constexpr QStringView interruptionPrefix = u"[Request interrupted by user";

// Texts that begin the agent's own wrappers; the last two have no closing ">" because they carry
// attributes.
const QStringList& wrapperTags();

// True for a text that is not a prompt the person typed: blank after trimming, an interruption
// note, one of the wrappers, or a lone slash command.
bool isExcluded(QStringView text);

// True for a lone slash command such as "/clear": "/", a letter, then only letters, numbers, "_",
// "-" and ":". The text is not trimmed.
bool isBareSlashCommand(QStringView text);

} // namespace PromptRules

} // namespace corvane
