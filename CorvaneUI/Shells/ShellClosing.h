#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QStringList>
#include <QUuid>

#include <variant>

namespace corvane {

// The pending question before shells close, with its sentence about the programs busy in them.
struct ShellClosing {
    // One shell closes.
    struct Shell {
        ExecutionID execution;
        bool operator==(const Shell&) const = default;
    };
    // A session's tab closes together with every shell beside it.
    struct Session {
        SessionSummary session;
        bool operator==(const Session&) const = default;
    };
    using Scope = std::variant<Shell, Session>;

    QUuid id = QUuid::createUuid();
    Scope scope;
    // In the order found.
    QStringList programs;

    QString running() const { return running(programs); }

    // "Something is running"; "“vim” is running"; "“vim”, “make” and “npm” are running". No full stop.
    static QString running(const QStringList& programs);

    bool operator==(const ShellClosing&) const = default;
};

} // namespace corvane
