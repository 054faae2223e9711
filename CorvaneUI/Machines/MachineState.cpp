/*
 * Words a connection state as a clause that starts with the computer's name and has no full stop,
 * so callers can go on with the sentence.
 */
#include "CorvaneUI/Machines/MachineState.h"

namespace corvane {

QString MachineWording::notConnectedClause(const QString& name, const std::optional<MachineState>& state) {
    if (!state) return name + QStringLiteral(" is not connected");
    switch (state->kind) {
    case MachineState::Kind::needsYou:
        return name + (state->needsSettings ? QStringLiteral(" needs you in Settings \u203A Remote Computers")
                                            : QStringLiteral(" needs you to sign in"));
    case MachineState::Kind::unreachable:
        return name + QStringLiteral(" is unreachable");
    case MachineState::Kind::connecting:
        return name + QStringLiteral(" is still connecting");
    case MachineState::Kind::off:
    case MachineState::Kind::connected:
        // Shares the last return with the missing state; connected has no clause of its own.
        break;
    }
    return name + QStringLiteral(" is not connected");
}

} // namespace corvane
