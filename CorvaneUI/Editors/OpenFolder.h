#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QList>
#include <QString>

namespace corvane {

// One folder of the open sessions, with the sessions that work in it in the open list's order.
struct OpenFolder {
    struct Session {
        SessionKey key;
        QString name;
        bool operator==(const Session&) const = default;
    };

    // The folder as the first session with this folder gives it.
    FileLocation root;
    QString resolved;
    QString name;
    QList<Session> sessions;

    bool operator==(const OpenFolder&) const = default;
};

} // namespace corvane
