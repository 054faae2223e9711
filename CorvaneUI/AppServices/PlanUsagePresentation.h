#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/PlanUsage.h"
#include "CorvaneModel/Providers/SessionReport.h"

#include <QByteArrayView>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace corvane {

// Words for the plan usage and the times around it, how comfortable a limit looks, and its emoji. Pure
// functions: they may run on any thread. Figures that are not finite numbers come out as "–".
namespace PlanUsagePresentation {

// How a limit feels, calm to alarmed, then used up and started again.
enum class Mood { letsGo, allChill, keepingAnEye, worried, panic, dead, refilled };

struct RunwayCut {
    Mood mood;
    double cut;
};
// The share of the time left in a window that the budget left must reach for each mood, first that holds.
inline constexpr std::array<RunwayCut, 5> runwayCuts{{{Mood::letsGo, 1.0},
                                                      {Mood::allChill, 0.8},
                                                      {Mood::keepingAnEye, 0.6},
                                                      {Mood::worried, 0.4},
                                                      {Mood::panic, 0.0}}};
// The case name, as emoji keys use it ("keepingAnEye").
QString moodName(Mood mood);

// The sign of a figure nothing can be said of.
inline constexpr QChar noFigure{0x2013};

QString title(const PlanUsage::Window& window, ProviderID provider);
// "<1%" strictly between 0 and 1, else the whole number not above it and "%".
QString percent(double usedPercent);
// How long ago `of` was at `now`, in whole units rounded down: "just now" under a minute (a date in the
// future too), then "<n> min ago", "<n> h ago" and "<n> d ago".
QString age(Date of, Date now);
// The seconds from `now` until `age(of, …)` says something else.
double untilAgeChanges(Date of, Date now);
// A length of time in days and hours, hours and minutes, or "under a minute".
QString span(double seconds);
// "1-day", "2-hour", "90-minute".
QString duration(qint64 minutes);
// "at 3:05 PM", "tomorrow at …", "yesterday at …", else the weekday, day and month (and year when it is
// not this one) and the time, in the calendar's zone and the locale's forms.
QString moment(Date date, Date now, const Calendar& calendar, const QLocale& locale);
// The locale's full date and short time.
QString fullDate(Date date, const Calendar& calendar, const QLocale& locale);

// The limits worth showing: every session and week, other windows from 1% used.
QList<PlanUsage::Limit> shownLimits(const PlanUsage& usage);
// The readings that still say something at `at`: not those whose every shown limit has reset.
QList<PlanUsage> current(const QList<PlanUsage>& readings, Date at);

// The details of a limit as one line each: the used share with its reset on one line, or "Reset …" and
// "no reading since"; "updated …" when the limit was read more than 20 minutes earlier.
QStringList detailParts(const PlanUsage::Limit& limit, Date now, const Calendar& calendar,
                        const QLocale& locale);
// The same with the used share and its reset on lines of their own.
QStringList stackedDetailParts(const PlanUsage::Limit& limit, Date now, const Calendar& calendar,
                               const QLocale& locale);
// `detailParts` joined by " · ".
QString detailLine(const PlanUsage::Limit& limit, Date now, const Calendar& calendar, const QLocale& locale);
// `detailParts` joined by ". ", for assistive technology.
QString limitValue(const PlanUsage::Limit& limit, Date now, const Calendar& calendar, const QLocale& locale);
// The tooltip of a limit: the share used, the reset, the pace, and when it was read.
QString limitHelp(const PlanUsage::Limit& limit, ProviderID provider, Date now, const Calendar& calendar,
                  const QLocale& locale);
// The tooltip of a reading: whose plan, when read, and how.
QString sourceHelp(const PlanUsage& usage, Date now, const Calendar& calendar, const QLocale& locale);

// The budget left against the time left in the window; `was` holds for 2.5 points past its band's ends.
Mood mood(const PlanUsage::Limit& limit, Date now, std::optional<Mood> was);
// One emoji of the mood's list, picked by a hash of provider, window, mood and seed.
QString emoji(const PlanUsage::Window& window, ProviderID provider, Mood mood, quint64 seed);
// Drawn once per run, on first use.
quint64 launchSeed();

// US dollars in the locale's forms: two fraction digits, none from 100 on, "<" and one cent below it.
QString cost(double dollars, const QLocale& locale);
// 999, then thousands ("12k"), then millions ("1.5M", "12M").
QString tokens(qint64 count);
// The status bar's text and help for a session's report; none when it has nothing to say (a dollar cost
// shows only when the account is known to have no plan).
std::optional<std::pair<QString, QString>> sessionCost(const SessionReport& report, std::optional<bool> hasPlan,
                                                       const QLocale& locale);

namespace detail {
// 64-bit FNV-1a whose starting value is the offset basis exclusive-or `seed`.
quint64 fnv1a(QByteArrayView bytes, quint64 seed);
// SplitMix64's output function.
quint64 mix(quint64 z);
} // namespace detail

} // namespace PlanUsagePresentation

} // namespace corvane
