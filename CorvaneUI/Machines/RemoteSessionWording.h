#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QString>

#include <optional>

namespace corvane {

// How the program words a session, a terminal or a stop on another computer, and what it draws over a
// terminal it cannot reach.
namespace RemoteSessionWording {

// What is drawn over a terminal.
struct Overlay {
    enum class Action { tryNow, connect };
    QString title;
    std::optional<QString> detail;
    std::optional<Action> action;
    bool isWaiting = false;
    bool operator==(const Overlay&) const = default;
};

// The card for a computer in the given state; with `keptTab` a card without detail says the session comes back.
Overlay overlay(const QString& name, const std::optional<MachineState>& state, bool keptTab);
Overlay notAnswered(const QString& name);
Overlay waitingForAnswer(const QString& name);
Overlay unreadServer(const QString& name, const std::optional<QString>& shortfall);
Overlay unreadThisMac(const std::optional<QString>& shortfall);
// The computer's folder holds a ' or \ in its path.
Overlay unusableRuntimeFolder(const QString& name);

QString cannotCloseTerminals(const QString& clause, qsizetype count);
QString keptTabStays(const QString& name, bool unread);
QString stopHelp(const std::optional<QString>& name);
QString stopTitle(const QString& session, const std::optional<QString>& name);
// The connection to the computer dropped while its session ran; "its computer" without a name.
QString connectionDropped(const std::optional<QString>& name);
// The agent program was not found on the computer.
QString notFound(ProviderID provider, const QString& name);
// How the session view's close key is written on this system.
QString closeKeyText();

} // namespace RemoteSessionWording

} // namespace corvane
