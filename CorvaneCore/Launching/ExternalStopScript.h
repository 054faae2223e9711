#pragma once

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace corvane {

// The shell text that proves, on another computer, that a pid still names the process that was seen,
// and then hangs it up (or only looks whether it is still there).
namespace ExternalStopScript {

// The start in clock ticks since boot, field 22 of /proc/<pid>/stat.
struct StartTicks {
    quint64 ticks = 0;
    bool operator==(const StartTicks&) const = default;
};
// The start as `ps -o lstart=` prints it in UTC and the C locale (see `startText`).
struct StartText {
    QString text;
    bool operator==(const StartText&) const = default;
};
using Proof = std::variant<StartTicks, StartText>;

// What the script printed; `unreadable` for anything else (the script prints "unknown" when the
// process table cannot tell).
enum class Answer { sent, still, gone, another, refused, unreadable };
QString toRaw(Answer answer);

// "Tue Dec 15 09:05:07 2026": the date in UTC as the proof compares it.
QString startText(Date date);

// Hangs the process up when `signal` is set, else answers "still" for the proven process. Its start
// mark is a fresh "CORVANE_" token.
RemoteScript script(qint32 pid, const Proof& proof, const QString& procRoot, bool signal);

// The printed word, trimmed; anything that is not exactly one of the words is `unreadable`.
Answer answer(const QByteArray& output);

} // namespace ExternalStopScript

} // namespace corvane
