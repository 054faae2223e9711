#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace corvane {

class UserDefaults;

// The console log shown in the console settings: dated lines, newest first, at most 20, stored as a JSON
// array under "PhoneConsole.Log".
namespace PhoneConsoleLog {

inline constexpr const char* key = "PhoneConsole.Log";
inline constexpr qsizetype limit = 20;

struct Entry {
    QUuid id;
    Date at;
    QString text;
    bool operator==(const Entry&) const = default;
};

size_t qHash(const Entry& entry, size_t seed = 0) noexcept;

// A new entry first, then `log`, cut to the limit.
QList<Entry> adding(const QString& text, Date at, const QList<Entry>& log);
// Without defaults, nothing.
void write(const QList<Entry>& log, UserDefaults* defaults);
// Empty without defaults or a stored array; an element that is not an entry is passed over.
QList<Entry> read(const UserDefaults* defaults);

} // namespace PhoneConsoleLog

} // namespace corvane
