#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"
#include "CorvaneModel/Files/SaveLoss.h"
#include "CorvaneUI/Machines/MachineCopying.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace corvane {

// How the program words things about a computer.
namespace MachineWording {

// The path with the computer's home folder written "~": the home itself is "~", a path below it "~/" and the
// rest. No home, an empty one or "/" leaves the path as it is; a trailing "/" on the home is ignored.
QString abbreviated(const QString& path, const std::optional<QString>& home);

// The computer's name followed by what keeps it from being used now: " needs you in Settings ›
// Remote Computers", " needs you to sign in", " is unreachable", " is still connecting", else (also
// without a state) " is not connected".
QString notConnectedClause(const QString& name, const std::optional<MachineState>& state);

// The state to speak of after a computer failed to answer: one that counts as connected is still connecting.
std::optional<MachineState> unanswered(const std::optional<MachineState>& state);

// Why a save on the computer failed.
QString whyNotSaved(const ProjectFileError& error, const QString& name);
// Why the computer could not be asked at all.
QString cantBeAsked(const ProjectFileError& error, const QString& name,
                    const std::optional<MachineState>& state);
// Why a file on the computer cannot be opened.
QString cantOpen(const ProjectFileError& error, const QString& name,
                 const std::optional<MachineState>& state);
// Why a new file or folder cannot be made there: "Can't create it: " and the reason.
QString cantCreate(const ProjectFileError& error, const QString& name,
                   const std::optional<MachineState>& state);
// Why a rename, move or removal was refused, as a clause; `entry` names the item in the way.
QString whyNotChanged(const ProjectFileError& error, const QString& entry, const QString& name,
                      const std::optional<MachineState>& state);
// "Choose another name." for a taken name; none otherwise.
std::optional<QString> createRefusedRecovery(const std::optional<ProjectFileError>& error);
// "There is already a file called " and the entry's name and " there."
QString alreadyExists(const QString& entry);
QString insideAgentData(const QString& name);
// Why every file of the computer opens read-only.
QString readOnlyFiles(ReadOnlyCause cause, const QString& name);
// "This file is read-only on " and the name.
QString readOnlyThere(const QString& name);
// "Saved on " and the name, with what the save newly lost.
QString saved(const QString& name, SaveLoss newlyLost);
// A refusal message made into a clause.
QString refusal(const QString& message);
// A sentence made to fit inside another: its first letter lower-cased unless it starts an abbreviation.
QString lowered(const QString& text);
// A listing's notice made to name the computer; with `kept`, that the files shown are those listed before.
std::optional<QString> listingNotice(const std::optional<QString>& notice, const QString& name, bool kept);
// "1 name can't be shown", else the grouped count and " names can't be shown".
QString namesCantBeShown(qint64 count, const QLocale& locale = QLocale());
// The refresh cadence of a folder too large to be followed by its watch.
QString refreshedEvery(int seconds, qint64 entries, const QLocale& locale = QLocale());

// The title and description of a computer's empty session list.
struct EmptyList {
    QString title;
    QString description;
    bool operator==(const EmptyList&) const = default;
};
// While a copy runs, its progress; once the first copy is done, that its sessions are being read; else what
// its connection state keeps from happening.
EmptyList emptyList(const QString& name, const std::optional<MachineState>& state,
                    const std::optional<MachineCopying>& copying, bool firstSyncDone);

} // namespace MachineWording

} // namespace corvane
