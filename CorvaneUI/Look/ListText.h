#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace corvane {

// The locale's joining of a list ("a, b and c").
QString joinedList(const QStringList& items, const QLocale& locale = QLocale());

// Which programs are running, each in curly quotes: "“vim” is running", "“a”, “b” and “c” are running", and
// "Something is running" when none is named.
QString runningSentence(const QStringList& programs);

} // namespace corvane
