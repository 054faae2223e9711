#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// An interactive ssh sign-in that the interface runs in a terminal.
struct SignInCommand {
    // The program to run (ssh).
    QString executable;
    QStringList arguments;
    QMap<QString, QString> environment;
    // Whether the computer's control connection is up, so that the interface can tell when the sign-in
    // succeeded; callable from any thread while the sign-in runs.
    std::function<QCoro::Task<bool>()> masterIsUp;
};

} // namespace corvane
