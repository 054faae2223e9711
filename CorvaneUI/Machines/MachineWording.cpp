#include "CorvaneUI/Machines/MachineWording.h"

namespace corvane {

QString MachineWording::abbreviated(const QString& path, const std::optional<QString>& home) {
    if (!home || home->isEmpty() || *home == u'/') return path;
    QString top = *home;
    if (top.size() > 1 && top.endsWith(u'/')) top.chop(1);
    if (path == top) return QStringLiteral("~");
    if (path.startsWith(top + u'/')) return u'~' + path.mid(top.size());
    return path;
}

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
        break;
    }
    return name + QStringLiteral(" is not connected");
}

} // namespace corvane
