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
        return name + (state->needsSettings() ? QStringLiteral(" needs you in Settings \u203A Remote Computers")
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
    if (copying && copying->stopped) {
        QString why = *copying->stopped;
        if (!why.isEmpty()) why[0] = why[0].toUpper();
        return {MachineCopying::stoppedTitle(name), why + QStringLiteral(". ") + arrive};
    }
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
        return {name + (state->needsSettings() ? QStringLiteral(" needs you")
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

namespace corvane {

std::optional<MachineState> MachineWording::unanswered(const std::optional<MachineState>& state) {
    if (state && state->kind == MachineState::Kind::connected) return MachineState::connecting();
    return state;
}

QString MachineWording::whyNotSaved(const ProjectFileError& error, const QString& name) {
    using Kind = ProjectFileError::Kind;
    switch (error.kind()) {
    case Kind::machineNotConnected:
        return name + QStringLiteral(" is not connected");
    case Kind::machineUnreachable:
        return name + QStringLiteral(" is unreachable");
    case Kind::denied:
        return error.text() + QStringLiteral(" on ") + name;
    case Kind::readOnlyFileSystem:
        return QStringLiteral("files on ") + name + QStringLiteral(" open read-only: ") + error.text();
    case Kind::failed:
        return error.text();
    case Kind::notRegular:
        return QStringLiteral("it is not a regular file on ") + name;
    case Kind::protected_:
        return QStringLiteral("it would be inside an agent\u2019s own data on ") + name +
               QStringLiteral(", which Corvane never changes");
    case Kind::exists:
        return QStringLiteral("there is already a file of that name on ") + name;
    case Kind::corrupt:
        return QStringLiteral("what reached ") + name +
               QStringLiteral(" was not what was sent, so the file was left as it was");
    case Kind::tooManyChannels:
        return name + QStringLiteral(" has too many open terminals for a save to reach it");
    }
    return error.text();
}

QString MachineWording::cantBeAsked(const ProjectFileError& error, const QString& name,
                                    const std::optional<MachineState>& state) {
    switch (error.kind()) {
    case ProjectFileError::Kind::machineUnreachable:
        return name + QStringLiteral(" is unreachable");
    case ProjectFileError::Kind::tooManyChannels:
        return name + QStringLiteral(" has too many open terminals for a save to reach it; close one");
    default:
        return notConnectedClause(name, state);
    }
}

QString MachineWording::cantOpen(const ProjectFileError& error, const QString& name,
                                 const std::optional<MachineState>& state) {
    using Kind = ProjectFileError::Kind;
    switch (error.kind()) {
    case Kind::machineNotConnected:
        return notConnectedClause(name, unanswered(state));
    case Kind::machineUnreachable:
        return name + QStringLiteral(" didn't answer");
    case Kind::denied:
        return refusal(error.text()) + QStringLiteral(" on ") + name;
    case Kind::readOnlyFileSystem:
    case Kind::failed:
        return error.text();
    case Kind::notRegular:
        return QStringLiteral("it is not a regular file on ") + name;
    case Kind::protected_:
        return QStringLiteral("it would be inside an agent\u2019s own data on ") + name +
               QStringLiteral(", which Corvane never changes");
    case Kind::exists:
        return QStringLiteral("there is already a file of that name there");
    case Kind::corrupt:
        return QStringLiteral("what arrived was not what was sent");
    case Kind::tooManyChannels:
        return name + QStringLiteral(" has too many open terminals for its files to be read; close one");
    }
    return error.text();
}

QString MachineWording::cantCreate(const ProjectFileError& error, const QString& name,
                                   const std::optional<MachineState>& state) {
    using Kind = ProjectFileError::Kind;
    QString reason;
    switch (error.kind()) {
    case Kind::machineNotConnected:
        reason = notConnectedClause(name, state);
        break;
    case Kind::machineUnreachable:
        reason = name + QStringLiteral(" is unreachable");
        break;
    case Kind::denied:
        reason = lowered(error.text()) + QStringLiteral(" on ") + name;
        break;
    case Kind::protected_:
        reason = insideAgentData(name);
        break;
    case Kind::tooManyChannels:
        reason = name + QStringLiteral(" has too many open terminals; close one");
        break;
    default:
        reason = lowered(whyNotSaved(error, name));
        break;
    }
    return QStringLiteral("Can't create it: ") + reason + u'.';
}

QString MachineWording::whyNotChanged(const ProjectFileError& error, const QString& entry,
                                      const QString& name, const std::optional<MachineState>& state) {
    using Kind = ProjectFileError::Kind;
    switch (error.kind()) {
    case Kind::machineNotConnected:
        return notConnectedClause(name, state);
    case Kind::machineUnreachable:
        return name + QStringLiteral(" is unreachable");
    case Kind::denied:
        return lowered(error.text()) + QStringLiteral(" on ") + name;
    case Kind::protected_:
        return QStringLiteral("it is, or holds, data on ") + name +
               QStringLiteral(" that Corvane never changes — an agent’s own, the home folder, or "
                              "Corvane’s own folder");
    case Kind::exists:
        return QStringLiteral("there is already an item called “") + entry + QStringLiteral("” there");
    case Kind::tooManyChannels:
        return name + QStringLiteral(" has too many open terminals; close one");
    case Kind::readOnlyFileSystem:
    case Kind::failed:
    case Kind::notRegular:
    case Kind::corrupt:
        break;
    }
    return lowered(whyNotSaved(error, name));
}

std::optional<QString> MachineWording::createRefusedRecovery(const std::optional<ProjectFileError>& error) {
    if (error && error->kind() == ProjectFileError::Kind::exists)
        return QStringLiteral("Choose another name.");
    return std::nullopt;
}

QString MachineWording::alreadyExists(const QString& entry) {
    return QStringLiteral("There is already a file called ") + entry + QStringLiteral(" there.");
}

QString MachineWording::insideAgentData(const QString& name) {
    return QStringLiteral("it would be inside an agent’s own data on ") + name +
           QStringLiteral(", which Corvane never changes");
}

QString MachineWording::readOnlyFiles(ReadOnlyCause cause, const QString& name) {
    switch (cause) {
    case ReadOnlyCause::noDigestTool:
        return QStringLiteral("Read-only: ") + name + QStringLiteral(" has no sha256sum, shasum or openssl");
    case ReadOnlyCause::noBase64Decoder:
        return QStringLiteral("Read-only: ") + name + QStringLiteral("'s base64 can't decode");
    case ReadOnlyCause::noRuntimeFolder:
        break;
    }
    return QStringLiteral("Read-only: Corvane's folder on ") + name + QStringLiteral(" couldn't be made");
}

QString MachineWording::readOnlyThere(const QString& name) {
    return QStringLiteral("This file is read-only on ") + name + u'.';
}

QString MachineWording::saved(const QString& name, SaveLoss newlyLost) {
    const QString saved = QStringLiteral("Saved on ") + name;
    const bool group = newlyLost.contains(SaveLoss::group);
    const bool attributes = newlyLost.contains(SaveLoss::attributes);
    if (group && attributes) return saved + QStringLiteral("; its group and attributes couldn't be kept.");
    if (group) return saved + QStringLiteral("; its group couldn't be kept.");
    if (attributes) return saved + QStringLiteral("; its attributes couldn't be kept.");
    return saved;
}

QString MachineWording::refusal(const QString& message) {
    QString clause = message.trimmed();
    while (clause.endsWith(u'.'))
        clause.chop(1);
    if (clause.isEmpty()) return QStringLiteral("refused");
    if (!clause.at(0).isUpper() || (clause.size() > 1 && clause.at(1).isUpper())) return clause;
    return clause.at(0).toLower() + clause.mid(1);
}

QString MachineWording::lowered(const QString& text) {
    if (text.isEmpty() || (text.size() > 1 && text.at(1).isUpper())) return text;
    return text.at(0).toLower() + text.mid(1);
}

std::optional<QString> MachineWording::listingNotice(const std::optional<QString>& notice,
                                                     const QString& name, bool kept) {
    if (!notice) return std::nullopt;
    QString text = *notice;
    static const QString computer = QStringLiteral("The computer ");
    static const QString unlisted = QStringLiteral("Its files can't be listed");
    if (text.startsWith(computer))
        text = name + u' ' + text.mid(computer.size());
    else if (text.startsWith(unlisted))
        text = QStringLiteral("Files on ") + name + QStringLiteral(" can't be listed") +
               text.mid(unlisted.size());
    if (kept) text += QStringLiteral(" These are the files as last listed.");
    return text;
}

QString MachineWording::namesCantBeShown(qint64 count, const QLocale& locale) {
    if (count == 1) return QStringLiteral("1 name can't be shown");
    return locale.toString(count) + QStringLiteral(" names can't be shown");
}

QString MachineWording::refreshedEvery(int seconds, qint64 entries, const QLocale& locale) {
    return QStringLiteral("Refreshed every ") + QString::number(seconds) +
           QStringLiteral(" s: this folder has ") + locale.toString(entries) + QStringLiteral(" entries.");
}

} // namespace corvane
