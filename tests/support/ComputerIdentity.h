#pragma once

// The identity of the test's computer: as the program reads its own, and as a private sshd (LocalSshd.h) says it.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "LocalSshd.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

namespace corvane::test {

// This computer's identity for the test's account, read from the files the program reads its own from, in its
// order (/etc/machine-id, else dbus's); empty where neither has one, as the connect-time script then says none.
inline QString thisComputersIdentity() {
    const std::optional<QString> hardware = ThisMac::hardware(ThisMac::files());
    return hardware ? *hardware + QStringLiteral(":uid:") + QString::number(::getuid()) : QString();
}

// What the computer behind `sshd` says it is, read as a check of a new destination reads it: the look-only connect
// script fed to plain ssh's "exec /bin/sh -s", over the master unless told otherwise. Empty when it did not say.
inline QString identityThere(LocalSshd& sshd, const QString& installID = QStringLiteral("0123456789ab"),
                             bool overMaster = true) {
    const ConnectScript look =
        ConnectScript::make(installID, std::nullopt, false, ConnectScript::LookOnly{}, {}, QStringLiteral("/none"));
    QStringList arguments;
    if (overMaster) arguments << QStringLiteral("-o") << QStringLiteral("ControlPath=") + sshd.controlPath();
    arguments << QStringLiteral("--") << LocalSshd::host() << QStringLiteral("exec /bin/sh -s");
    const auto run = sshd.runSsh(arguments, look.script.data());
    if (!run) return {};
    const auto output = RemoteScript::output(run->output, look.script.startMark);
    if (!output) return {};
    const RemoteConnectReport report = look.report(look.script.startMark.toUtf8() + '\n' + *output);
    return report.identity ? report.identity->description() : QString();
}

} // namespace corvane::test
