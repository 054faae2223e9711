#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneUI/Look/ListText.h"

#include <QLocale>
#include <QString>

namespace corvane {

// The short text of a session's date: the time today, "Yesterday", the weekday within the last week,
// day and month this year, else day, month and year; in the calendar's time zone and the locale's forms.
namespace SessionDate {
QString string(Date date, Date now, const Calendar& calendar, const QLocale& locale);
// The same date in fewer characters where it can be: day and month in figures before this week.
QString shortString(Date date, Date now, const Calendar& calendar, const QLocale& locale);
} // namespace SessionDate

// The age of a date as the locale writes it in short units ("5 min. ago"); "now" under a minute and for a
// date in the future. One formatter serves the whole program.
namespace RelativeTime {
QString text(Date date, Date now);
// The same with the given locale's formatter (made once per locale).
QString text(Date date, Date now, const QLocale& locale);
// The age in the locale's narrowest units ("5m ago"), for a place too narrow for `text`.
QString shortText(Date date, Date now, const QLocale& locale = QLocale());
} // namespace RelativeTime

} // namespace corvane
