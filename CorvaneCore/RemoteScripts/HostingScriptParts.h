#pragma once

// Pieces the stop, probe and removal scripts share beside the launch scripts' tmux prefix and answer reader:
// the reading of a long answer, and the shell function that tells a process from a later one with its pid.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::HostingScriptParts {

// `body` as a script framed by a fresh start mark ("CORVANE_" and a token).
RemoteScript framed(QString body);

// An answer's lines, as `RemoteHostingScripts::answer` reads its records (non-empty, in order, when the last
// begins with "end"), without splitting them into fields: for answers read by the thousand lines.
std::optional<QList<QStringView>> endedLines(const QString& text);

// The record's fields from `from` on, joined again with tabs.
QString fieldsFrom(const QStringList& record, qsizetype from);

// A decimal 32-bit number with an optional sign, or nothing.
std::optional<qint32> int32(const QString& text);

// sh text defining vq_start PID: the process's start identity, field 22 of /proc/PID/stat, else the five
// words "ps -o lstart=" prints in UTC joined with "_"; nothing when neither answers. Lines, ending in a line feed.
QString startIdentityFunction();

// sh text defining vq_kg SIGNAL PID, which signals the process group PID. BusyBox's kill takes no "--" after
// "-s", dash's needs one before a negative pid: which one this is, is asked once. Lines, ending in a line feed.
QString groupSignalFunction();
// The same as one line: SIGNAL to the group of $1, else to the process $1.
QString groupElseProcessLine(const QString& signal);

// sh text defining vq_zp PID, true when the process is a zombie (state "Z" in /proc/PID/stat, else in
// "ps -o stat="), and vq_zg PGID, true when every member of the group is one. A zombie answers "kill -0" until
// its parent reaps it, yet it has ended. vq_zg reads the whole process table once and keeps it until vq_zk is
// emptied: a caller empties it before each round of questions. Lines, ending in a line feed.
QString zombieFunctions();

// The sh pattern of a pid-file value that names no process: empty, not all digits, or led by a zero.
inline constexpr char notAPid[] = "''|0*|*[!0-9]*";

} // namespace corvane::HostingScriptParts
