#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <optional>

namespace corvane {

// A computer whose transcripts are being copied to this one, and how far the copy has come.
struct MachineCopying {
    MachineID machine;
    QString name;
    int done = 0;
    // Zero while the copy does not know yet how many it has to copy.
    int total = 0;
    // Why the copy stopped, while it is stopped.
    std::optional<QString> stopped;

    // "Copying studio's sessions…" for the computer named.
    static QString title(const QString& name);
    // "1,200 of 3,400" once the total is known, numbers as the locale groups them; empty before.
    QString progress() const;
    // "Copying studio's sessions stopped: " and why, for a copy that stopped.
    static QString stoppedTitle(const QString& name);
    // The title, then the progress after a space once it is known; for a copy that stopped, the stopped title and why.
    QString line() const;

    bool operator==(const MachineCopying&) const = default;
};

} // namespace corvane
