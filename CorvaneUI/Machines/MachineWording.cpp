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

MachineWording::EmptyList MachineWording::emptyList(const QString& name,
                                                    const std::optional<MachineState>& state,
                                                    const std::optional<MachineCopying>& copying,
                                                    bool firstSyncDone) {
    const QString arrive =
        QStringLiteral("Its sessions appear here once they have been copied to this computer.");
    if (copying) {
        const QString arriving = QStringLiteral("They appear here as they arrive.");
        const QString counted = copying->progress();
        return {MachineCopying::title(name),
                counted.isEmpty() ? arriving : counted + QStringLiteral(" copied. ") + arriving};
    }
    if (firstSyncDone)
        return {QStringLiteral("Reading ") + name + QStringLiteral("'s sessions\u2026"),
                QStringLiteral("Sessions copied from ") + name +
                    QStringLiteral(" appear here as they are read.")};
    switch (state ? state->kind : MachineState::Kind::off) {
    case MachineState::Kind::needsYou:
        return {name + (state->needsSettings ? QStringLiteral(" needs you")
                                             : QStringLiteral(" needs you to sign in")),
                QStringLiteral("Settings \u203A Remote Computers says what it needs. ") + arrive};
    case MachineState::Kind::unreachable:
        return {name + QStringLiteral(" is unreachable"), arrive};
    case MachineState::Kind::connecting:
        return {QStringLiteral("Connecting to ") + name + QStringLiteral("\u2026"), arrive};
    case MachineState::Kind::off:
    case MachineState::Kind::connected:
        break;
    }
    return {name + QStringLiteral(" is not connected"),
            QStringLiteral("Connect it in Settings \u203A Remote Computers. ") + arrive};
}

} // namespace corvane
