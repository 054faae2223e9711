#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

namespace corvane {

// A computer whose transcripts are being copied to this one, and how far the copy has come.
struct MachineCopying {
    MachineID machine;
    QString name;
    int done = 0;
    // Zero while the copy does not know yet how many it has to copy.
    int total = 0;

    // "Copying studio's sessions…", then " 1,200 of 3,400" once the total is known; numbers as the locale
    // groups them.
    QString line() const;

    bool operator==(const MachineCopying&) const = default;
};

} // namespace corvane
