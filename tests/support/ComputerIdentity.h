#pragma once

// The identity of the test's computer behind a private sshd (LocalSshd.h).

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "LocalSshd.h"

#include <QString>
#include <QStringList>

namespace corvane::test {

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
