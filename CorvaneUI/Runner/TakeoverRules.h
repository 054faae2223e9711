#pragma once

#include "CorvaneUI/Runner/ExternalSessionPrompt.h"

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/ExternalSession.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane::takeover {

// Whether the process of an outside session can be recognised again before it is signalled. This
// computer compares start ticks itself. Another computer's register proves a start by what its system
// records: a macOS register ("darwin") by its start time alone, any other by its start ticks.
// `system`: that computer's system, when known.
bool canProveStart(const ExternalSession& session, const std::optional<QString>& system);

// The buttons of the question about a conversation running elsewhere, in order. `paneAddress`: where the
// principal's pane was found (asked only for a principal its agent holds); `resumesInCodex`: the principal's
// agent is installed and can resume while Codex's service holds the conversation.
QList<ExternalSessionPrompt::Action>
actions(const ExternalSession& principal, const QList<ExternalSession>& matches, Date now,
        const std::optional<QString>& paneAddress, bool resumesInCodex,
        const std::function<bool(const ExternalSession&)>& canProveStart);

// The proof of a stop that a survey's match still fits: the same place and process number, and the same
// start (equal ticks when both have them, else a start time within 2 s; no start time is no match).
bool isProvenProcess(const ExternalSession& match, const ExternalSessionPrompt::Action::Stoppable& proof);

} // namespace corvane::takeover
