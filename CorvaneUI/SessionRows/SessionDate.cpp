/*
 * Words a session's date in two ways: as a calendar date or time, and as an age. The date
 * functions compare starts of days in the given calendar and pass a skeleton to one shared helper,
 * which keeps its ICU formats per thread. The age functions differ only in the style they pass to
 * a common routine, whose formatters are kept for all threads behind a mutex. ICU failures end in
 * an empty text for dates and in "now" for ages.
 */
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QMutex>

#include <cmath>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// Both string types hold UTF-16, so the units are copied as they are. The length is passed because
// the buffer need not end in a null.
QString qtText(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The C locale has no forms of its own; it writes as English does.
icu::Locale icuLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toUtf8().constData());
}

// A null pattern asks for the short time. Otherwise the pattern is a skeleton: it names the
// fields, and the locale decides their order and punctuation.
std::unique_ptr<icu::DateFormat> made(const char* pattern, const QLocale& locale) {
    if (!pattern)
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(pattern), icuLocale(locale), status));
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

// A skeleton's format (the short time when none), in the calendar's zone. Making one reads the locale's
// data, which cost more than all the rest of filling a row in the lists and the switcher, so formats are
// kept; per thread, as a format is not safe to share while it formats.
QString formatted(const char* pattern, Date date, const Calendar& calendar, const QLocale& locale) {
    thread_local QHash<QString, std::shared_ptr<icu::DateFormat>> kept;
    const QByteArray zone = calendar.timeZone().id();
    // The zone belongs in the key because a kept format holds on to the zone it was given.
    const QString key = QLatin1StringView(pattern ? pattern : "time") + u'|' + locale.name() + u'|' +
                        QString::fromLatin1(zone);
    auto found = kept.constFind(key);
    if (found == kept.constEnd()) {
        std::shared_ptr<icu::DateFormat> format = made(pattern, locale);
        // The format takes ownership of the new zone.
        if (format)
            format->adoptTimeZone(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
        // A null from a failed creation is kept too, so that key is not tried again and gives an
        // empty text.
        found = kept.insert(key, std::move(format));
    }
    if (!*found) return QString();
    icu::UnicodeString out;
    (*found)->format(UDate(date.secondsSince1970() * 1000.0), out);
    return qtText(out);
}

} // namespace

QString SessionDate::string(Date date, Date now, const Calendar& calendar, const QLocale& locale) {
    // Days are compared, not hours passed: 23:50 seen at 00:10 is already "Yesterday".
    const Date day = calendar.startOfDay(date);
    const Date today = calendar.startOfDay(now);
    // A date in the future also lands here and shows its time.
    if (day >= today) return formatted(nullptr, date, calendar, locale);
    if (const std::optional<Date> yesterday = calendar.addingDays(today, -1); yesterday && day >= *yesterday)
        return QStringLiteral("Yesterday");
    // Six days back, not seven, so today's own weekday name never stands for a date a week ago.
    if (const std::optional<Date> weekAgo = calendar.addingDays(today, -6); weekAgo && day >= *weekAgo)
        return formatted("EEE", date, calendar, locale);
    // The year is compared, not the distance: 20 December seen on 2 January is written with its
    // year.
    if (calendar.components(date).year == calendar.components(now).year)
        return formatted("dMMM", date, calendar, locale);
    return formatted("dMMMy", date, calendar, locale);
}

QString SessionDate::shortString(Date date, Date now, const Calendar& calendar, const QLocale& locale) {
    const Date today = calendar.startOfDay(now);
    // Within the week, or when its start can't be computed, both forms are the same.
    if (const std::optional<Date> weekAgo = calendar.addingDays(today, -6);
        !weekAgo || calendar.startOfDay(date) >= *weekAgo)
        return string(date, now, calendar, locale);
    if (calendar.components(date).year == calendar.components(now).year)
        return formatted("dM", date, calendar, locale);
    return formatted("dMyy", date, calendar, locale);
}

namespace {

// One formatter per locale and style, made on first use and kept for the life of the program.
icu::RelativeDateTimeFormatter* relativeFormatter(const QLocale& locale,
                                                  UDateRelativeDateTimeFormatterStyle style) {
    static QMutex lock;
    static QHash<QString, std::shared_ptr<icu::RelativeDateTimeFormatter>> formatters;
    // The lock covers the lookup and the insertion. The returned pointer stays valid afterwards
    // because entries are never removed and a growing hash moves only the shared pointers.
    const QMutexLocker locker(&lock);
    const QString name = locale.name() + u'/' + QString::number(int(style));
    auto found = formatters.constFind(name);
    if (found == formatters.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_shared<icu::RelativeDateTimeFormatter>(
            icuLocale(locale), nullptr, style, UDISPCTX_CAPITALIZATION_NONE, status);
        // The failure is kept as a null entry, which the caller turns into "now".
        if (U_FAILURE(status)) formatter.reset();
        found = formatters.insert(name, formatter);
    }
    return found->get();
}

QString relativeText(Date date, Date now, const QLocale& locale, UDateRelativeDateTimeFormatterStyle style) {
    const double elapsed = now.secondsSince(date);
    if (elapsed < 60) return QStringLiteral("now");
    icu::RelativeDateTimeFormatter* formatter = relativeFormatter(locale, style);
    if (!formatter) return QStringLiteral("now");
    struct Step {
        double seconds;
        UDateRelativeUnit unit;
    };
    // The largest unit of which at least one whole has passed.
    static const Step steps[] = {{365 * 86400.0, UDAT_RELATIVE_YEARS}, {30 * 86400.0, UDAT_RELATIVE_MONTHS},
                                 {7 * 86400.0, UDAT_RELATIVE_WEEKS},   {86400.0, UDAT_RELATIVE_DAYS},
                                 {3600.0, UDAT_RELATIVE_HOURS},        {60.0, UDAT_RELATIVE_MINUTES}};
    // The steps run from large to small, so the first that fits wins. 5400 seconds skips days, and
    // 5400 / 3600 = 1.5 is floored to 1 hour; 360 days are 12 months, not a year.
    for (const Step& step : steps) {
        if (elapsed < step.seconds) continue;
        icu::UnicodeString out;
        UErrorCode status = U_ZERO_ERROR;
        formatter->format(std::floor(elapsed / step.seconds), UDAT_DIRECTION_LAST, step.unit, out, status);
        if (U_SUCCESS(status)) return qtText(out);
        // A failed format does not fall back to a smaller unit.
        break;
    }
    return QStringLiteral("now");
}

} // namespace

QString RelativeTime::text(Date date, Date now) {
    return text(date, now, QLocale());
}

QString RelativeTime::text(Date date, Date now, const QLocale& locale) {
    return relativeText(date, now, locale, UDAT_STYLE_SHORT);
}

QString RelativeTime::shortText(Date date, Date now, const QLocale& locale) {
    return relativeText(date, now, locale, UDAT_STYLE_NARROW);
}

} // namespace corvane
