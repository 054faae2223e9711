/*
 * Turns plan usage readings into the texts, moods and emoji that present them. The present moment,
 * calendar and locale come in as arguments; what is kept between calls is a cache of date formats
 * per thread, a fixed emoji table and a seed drawn once per process. Texts are built in layers:
 * ICU helpers format dates and numbers, small functions word a single age, span, moment or
 * percentage, and the detail, help and cost functions join those into sentences. The date, span,
 * percent and cost functions answer a value that is not finite with the dash.
 */
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace corvane::PlanUsagePresentation {

namespace {

const QString dash = QString(noFigure);

// Both string types hold UTF-16, so the units are copied as they stand. The length is passed along
// because ICU's buffer need not end in a zero.
QString usageIcuText(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The C locale has no forms of its own; it writes as English does.
icu::Locale usageIcuLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toUtf8().constData());
}

// A whole number of any size, without grouping.
QString whole(double value) {
    // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as "-0".
    return QString::number(value + 0.0, 'f', 0);
}

// Halves away from zero.
double rounded(double value) {
    return std::round(value);
}

// Formats kept per thread (a format is not safe to share while it formats): making one reads the locale's
// data, and the card formats several moments on every redraw.
enum class DateStyle { time, dayThisYear, dayOtherYear, full };

QString formattedDate(DateStyle style, Date date, const Calendar& calendar, const QLocale& locale) {
    thread_local QHash<QString, std::shared_ptr<icu::DateFormat>> kept;
    const QByteArray zone = calendar.timeZone().id();
    // The time zone belongs in the key because it is set on the format itself: one style and
    // locale in two zones needs two entries.
    const QString key =
        QString::number(int(style)) + u'|' + locale.name() + u'|' + QString::fromLatin1(zone);
    auto found = kept.constFind(key);
    if (found == kept.constEnd()) {
        const icu::Locale icuLocale = usageIcuLocale(locale);
        std::shared_ptr<icu::DateFormat> format;
        UErrorCode status = U_ZERO_ERROR;
        const auto skeleton = [&](const char* pattern) {
            format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(pattern), icuLocale,
                                                                     status));
        };
        switch (style) {
        case DateStyle::time:
            // In a skeleton, j stands for the hour in the form the locale prefers, so the same
            // moment reads "3:05 PM" in one locale and "15:05" in another.
            skeleton("jmm");
            break;
        case DateStyle::dayThisYear:
            // A skeleton names only the fields wanted; the locale decides their order and
            // punctuation.
            skeleton("EEEdMMM");
            break;
        case DateStyle::dayOtherYear:
            skeleton("EEEdMMMy");
            break;
        case DateStyle::full:
            format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull,
                                                                 icu::DateFormat::kShort, icuLocale));
            break;
        }
        if (U_FAILURE(status)) format.reset();
        if (format)
            format->adoptTimeZone(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
        // A format that could not be made is stored as null, so later calls give the dash at once
        // and do not try again.
        found = kept.insert(key, std::move(format));
    }
    if (!*found || !std::isfinite(date.secondsSinceReference())) return dash;
    // ICU counts dates in milliseconds since 1970, hence the factor of 1000 below.
    icu::UnicodeString out;
    (*found)->format(UDate(date.secondsSince1970() * 1000.0), out);
    return usageIcuText(out);
}

// Compares calendar days, not distance: 23:59 and 00:01 are two minutes apart and still on
// different days.
bool sameDay(Date a, Date b, const Calendar& calendar) {
    return calendar.startOfDay(a) == calendar.startOfDay(b);
}

QString integer(qint64 value, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber out =
        icu::number::NumberFormatter::withLocale(usageIcuLocale(locale))
            .precision(icu::number::Precision::integer())
            .formatInt(value, status);
    const icu::UnicodeString text = out.toString(status);
    // On an ICU error the number still appears, in plain digits without grouping.
    if (U_FAILURE(status)) return QString::number(value);
    return usageIcuText(text);
}

QString dollars(double value, int fractionDigits, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber out =
        icu::number::NumberFormatter::withLocale(usageIcuLocale(locale))
            .unit(icu::CurrencyUnit(u"USD", status))
            .precision(icu::number::Precision::fixedFraction(fractionDigits))
            .formatDouble(value, status);
    const icu::UnicodeString text = out.toString(status);
    // ICU calls pass an earlier error on in status, so this one check covers the currency, the
    // formatting and the conversion to text.
    if (U_FAILURE(status)) return QStringLiteral("$") + QString::number(value, 'f', fractionDigits);
    return usageIcuText(text);
}

} // namespace

// These names are part of the key that emoji() hashes, so renaming one changes which emoji its
// mood gets.
QString moodName(Mood mood) {
    switch (mood) {
    case Mood::letsGo:
        return QStringLiteral("letsGo");
    case Mood::allChill:
        return QStringLiteral("allChill");
    case Mood::keepingAnEye:
        return QStringLiteral("keepingAnEye");
    case Mood::worried:
        return QStringLiteral("worried");
    case Mood::panic:
        return QStringLiteral("panic");
    case Mood::dead:
        return QStringLiteral("dead");
    case Mood::refilled:
        return QStringLiteral("refilled");
    }
    return {};
}

// Uses the largest unit that divides the minutes exactly: 10080 gives "7-day", 300 gives "5-hour"
// and 90 stays "90-minute". The order matters, since whole days are whole hours too.
QString duration(qint64 minutes) {
    if (minutes % 1440 == 0) return QString::number(minutes / 1440) + QStringLiteral("-day");
    if (minutes % 60 == 0) return QString::number(minutes / 60) + QStringLiteral("-hour");
    return QString::number(minutes) + QStringLiteral("-minute");
}

QString title(const PlanUsage::Window& window, ProviderID provider) {
    using Kind = PlanUsage::Window::Kind;
    switch (window.kind()) {
    case Kind::session:
        return provider == ProviderID::codex ? QStringLiteral("5-hour limit") : QStringLiteral("Current session");
    case Kind::weekly:
        return provider == ProviderID::codex ? QStringLiteral("Weekly limit")
                                             : QStringLiteral("Current week (all models)");
    case Kind::weeklyModel:
        return QStringLiteral("Current week (") + window.model() + u')';
    case Kind::other:
        // A known length goes before the name: 300 minutes read "5-hour limit" whatever the window
        // is called.
        if (const std::optional<qint64> minutes = window.minutes())
            return duration(*minutes) + QStringLiteral(" limit");
        // An empty name returns here, because at(0) below needs at least one character.
        if (window.name().isEmpty()) return window.name();
        {
            // The first character, a surrogate pair included.
            const QString& name = window.name();
            const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
            return name.left(first).toUpper() + name.mid(first);
        }
    }
    return {};
}

// Rounds down, so 99.7 reads "99%" and "100%" appears only once the limit is reached. A share
// above 0 but below 1 reads "<1%", to tell it from no use at all.
QString percent(double usedPercent) {
    if (!std::isfinite(usedPercent)) return dash;
    if (usedPercent > 0 && usedPercent < 1) return QStringLiteral("<1%");
    return whole(std::floor(usedPercent)) + u'%';
}

QString age(Date of, Date now) {
    const double seconds = std::floor(now.secondsSince(of));
    // Written as a negation so that a difference that is not a number also ends here, along with
    // moments in the future.
    if (!(seconds >= 60)) return QStringLiteral("just now");
    // The cap keeps the conversion to an integer within range, for an infinite difference too.
    // From here whole units are cut off: 7300 s is "2 h ago".
    const auto wholeSeconds = static_cast<qint64>(std::min(seconds, 9.0e15));
    if (wholeSeconds < 3600) return QStringLiteral("%1 min ago").arg(wholeSeconds / 60);
    if (wholeSeconds < 86400) return QStringLiteral("%1 h ago").arg(wholeSeconds / 3600);
    return QStringLiteral("%1 d ago").arg(wholeSeconds / 86400);
}

// Gives the seconds until the text from age() changes, so its steps must match the ones there. At
// 150 s the text is "2 min ago", and 60 - 30 = 30 s remain until it says 3.
double untilAgeChanges(Date of, Date now) {
    const double seconds = now.secondsSince(of);
    if (!std::isfinite(seconds)) return 60;
    // This also covers a moment in the future: 10 s ahead gives 70, as the text stays "just now"
    // until 60 s after that moment.
    if (seconds < 60) return 60 - seconds;
    const double unit = seconds < 3600 ? 60 : seconds < 86400 ? 3600 : 86400;
    return unit - std::fmod(seconds, unit);
}

// Words a length with at most two units, cutting off the rest: 93000 s is "1 d 1 h", 3660 s is "1
// h 1 min" and 3600 s is "1 h".
QString span(double seconds) {
    if (!std::isfinite(seconds)) return dash;
    const double a = std::trunc(seconds);
    // Negative lengths count as zero and so read "under a minute".
    const double s = a >= 1 ? a : 0;
    const double h = std::floor(std::fmod(s, 86400) / 3600);
    const double m = std::floor(std::fmod(s, 3600) / 60);
    // True when the minutes left over after whole hours are zero, in which case "0 min" is not
    // written.
    const bool underMinute = std::fmod(s, 3600) < 60;
    if (a >= 86400) {
        const QString days = whole(std::floor(s / 86400)) + QStringLiteral(" d");
        // From a day upwards the minutes are dropped, and the hours too when there is less than
        // one.
        return std::fmod(s, 86400) >= 3600 ? days + u' ' + whole(h) + QStringLiteral(" h") : days;
    }
    if (h >= 1)
        return underMinute ? whole(h) + QStringLiteral(" h")
                           : whole(h) + QStringLiteral(" h ") + whole(m) + QStringLiteral(" min");
    return underMinute ? QStringLiteral("under a minute") : whole(m) + QStringLiteral(" min");
}

QString moment(Date date, Date now, const Calendar& calendar, const QLocale& locale) {
    const QString time = formattedDate(DateStyle::time, date, calendar, locale);
    if (!std::isfinite(date.secondsSinceReference())) return dash;
    if (sameDay(date, now, calendar)) return QStringLiteral("at ") + time;
    // Tomorrow is found by the calendar and not by adding 86400 s, since a day on which the clocks
    // change is not 24 hours long. If the calendar gives no date, the text falls through to the
    // forms below.
    if (const std::optional<Date> tomorrow = calendar.addingDays(now, 1);
        tomorrow && sameDay(date, *tomorrow, calendar))
        return QStringLiteral("tomorrow at ") + time;
    if (const std::optional<Date> yesterday = calendar.addingDays(now, -1);
        yesterday && sameDay(date, *yesterday, calendar))
        return QStringLiteral("yesterday at ") + time;
    // The year is written only when it differs from the present one, both taken in the given
    // calendar.
    const bool thisYear = calendar.components(date).year == calendar.components(now).year;
    return formattedDate(thisYear ? DateStyle::dayThisYear : DateStyle::dayOtherYear, date, calendar, locale) +
           QStringLiteral(" at ") + time;
}

QString fullDate(Date date, const Calendar& calendar, const QLocale& locale) {
    return formattedDate(DateStyle::full, date, calendar, locale);
}

QList<PlanUsage::Limit> shownLimits(const PlanUsage& usage) {
    QList<PlanUsage::Limit> shown;
    // Only limits of the kind `other` can be left out, and only below 1 percent. The negated
    // comparison keeps a share that is not a number.
    for (const PlanUsage::Limit& limit : usage.limits())
        if (limit.window.kind() != PlanUsage::Window::Kind::other || !(limit.usedPercent < 1))
            shown.append(limit);
    return shown;
}

QList<PlanUsage> current(const QList<PlanUsage>& readings, Date at) {
    QList<PlanUsage> kept;
    for (const PlanUsage& usage : readings) {
        const QList<PlanUsage::Limit> shown = shownLimits(usage);
        // A reading is dropped once each of its shown limits has reset. all_of is true for an
        // empty list, so the first test is what keeps a reading that shows no limits.
        const bool ranOut = !shown.isEmpty() && std::all_of(shown.cbegin(), shown.cend(),
                                                            [at](const PlanUsage::Limit& limit) {
                                                                return limit.hasReset(at);
                                                            });
        if (!ranOut) kept.append(usage);
    }
    return kept;
}

namespace {

// Builds the parts that the one-line and the stacked forms share. Stacked, the use and the reset
// are two parts; otherwise they are one, as in "40% used, resets at 3:05 PM".
QStringList details(const PlanUsage::Limit& limit, Date now, const Calendar& calendar, const QLocale& locale,
                    bool stacked) {
    QStringList parts;
    std::optional<QString> when;
    if (limit.resetsAt) when = moment(*limit.resetsAt, now, calendar, locale);
    // This branch reads `when`, so hasReset() may be true only for a limit that has a reset time.
    if (limit.hasReset(now)) {
        parts << QStringLiteral("Reset ") + *when << QStringLiteral("no reading since");
    } else {
        const QString used = percent(limit.usedPercent) + QStringLiteral(" used");
        if (!when)
            parts << used;
        else if (stacked)
            parts << used << QStringLiteral("Resets ") + *when;
        else
            parts << used + QStringLiteral(", resets ") + *when;
    }
    // After more than 1200 s, which is twenty minutes, the reading's age is added: 1500 s gives
    // "updated 25 min ago".
    if (limit.observedAt && now.secondsSince(*limit.observedAt) > 1200)
        parts << QStringLiteral("updated ") + age(*limit.observedAt, now);
    return parts;
}

} // namespace

QStringList detailParts(const PlanUsage::Limit& limit, Date now, const Calendar& calendar,
                        const QLocale& locale) {
    return details(limit, now, calendar, locale, false);
}

QStringList stackedDetailParts(const PlanUsage::Limit& limit, Date now, const Calendar& calendar,
                               const QLocale& locale) {
    return details(limit, now, calendar, locale, true);
}

QString detailLine(const PlanUsage::Limit& limit, Date now, const Calendar& calendar, const QLocale& locale) {
    return detailParts(limit, now, calendar, locale).join(QStringLiteral(" \u00B7 "));
}

// Uses the same parts as detailLine(), joined as sentences; no full stop is put after the last.
QString limitValue(const PlanUsage::Limit& limit, Date now, const Calendar& calendar, const QLocale& locale) {
    return detailParts(limit, now, calendar, locale).join(QStringLiteral(". "));
}

// Collects sentences without their final stops, which the join at the end adds. What is left out
// depends on the data: no reset time means no pace, and no window length means neither progress
// nor forecast.
QString limitHelp(const PlanUsage::Limit& limit, ProviderID provider, Date now, const Calendar& calendar,
                  const QLocale& locale) {
    QStringList parts;
    const double used = limit.usedPercent;
    const std::optional<double> length = limit.window.length();
    if (limit.hasReset(now)) {
        parts << percent(used) + QStringLiteral(" was used before this window started again")
              << QStringLiteral("It reset ") + moment(*limit.resetsAt, now, calendar, locale) +
                     QStringLiteral(", after this reading; the next reading will say how much is used now");
    } else {
        parts << percent(used) + QStringLiteral(" used");
        if (const std::optional<Date> reset = limit.resetsAt) {
            const double left = reset->secondsSince(now);
            parts << QStringLiteral("Resets ") + fullDate(*reset, calendar, locale) + QStringLiteral(", in ") +
                         span(left);
            if (length) {
                // The window's start is its reset minus its length: a 5-hour window that resets in
                // 2 h began 3 h ago.
                if (const std::optional<double> fraction = limit.elapsedFraction(now))
                    parts << span(now.secondsSince(reset->addingSeconds(-*length))) +
                                 QStringLiteral(" into this ") + duration(qint64(*length / 60)) +
                                 QStringLiteral(" window (") + whole(rounded(*fraction * 100)) +
                                 QStringLiteral("%)");
                // With 100 percent or more used nothing is left to forecast; a share that is not a
                // number fails this test as well.
                if (used < 100) {
                    // Takes the same floor as percent(), so that from 1 percent up the shown
                    // figures add up to 100: 70.6 reads as 70% used and 30% left.
                    const double budget = 100 - std::floor(used);
                    // An even pace spends the whole allowance in exactly one window length. With
                    // 70 percent used of 5 hours, the rest lasts 0.3 * 18000 = 5400 s; with 7200 s
                    // to go that is "30 min short of the reset".
                    const double lasts = (100 - used) / 100 * *length;
                    const double gap = left - lasts;
                    parts << QStringLiteral("At an even pace, the ") + whole(budget) +
                                 QStringLiteral("% left would last ") + span(lasts) + QStringLiteral(", ") +
                                 (gap > 0 ? span(gap) + QStringLiteral(" short of the reset")
                                          : QStringLiteral("past the reset"));
                }
            }
        }
    }
    if (const std::optional<Date> read = limit.observedAt) {
        const QString name = displayName(provider);
        parts << QStringLiteral("Read ") + moment(*read, now, calendar, locale) + QStringLiteral(" (") +
                     age(*read, now) + QStringLiteral("), when ") + name +
                     QStringLiteral(" last asked its server for usage: the responses ") + name +
                     QStringLiteral("'s sessions relay do not carry this limit");
    }
    return parts.join(QStringLiteral(". ")) + u'.';
}

QString sourceHelp(const PlanUsage& usage, Date now, const Calendar& calendar, const QLocale& locale) {
    const QString name = displayName(usage.provider());
    const QString plan = usage.plan() ? name + QStringLiteral("'s ") + *usage.plan() + QStringLiteral(" plan")
                                      : name + QStringLiteral("'s plan");
    const QString when = moment(usage.observedAt(), now, calendar, locale) + QStringLiteral(" (") +
                         age(usage.observedAt(), now) + u')';
    if (usage.source() == PlanUsage::Source::usageCheck)
        return plan + QStringLiteral(", as ") + name + QStringLiteral(" last asked its server, ") + when +
               QStringLiteral(". Corvane has ") + name +
               QStringLiteral(" ask every 15 minutes, as /usage does; a turn does not.");
    // The wording after this branch serves whichever provider is left, so a further provider would
    // get it too unless it has a branch of its own.
    if (usage.provider() == ProviderID::claudeCode)
        return plan + QStringLiteral(", as of the last response a Claude Code session started in Corvane received, ") +
               when + u'.';
    return plan + QStringLiteral(", as of the last response any Codex session received, ") + when + u'.';
}

// Checks run from the most certain to the least: a window that has reset, then a spent one, and
// only then a judgement by pace. A limit at 100 percent whose reset has passed is therefore
// refilled and not dead.
Mood mood(const PlanUsage::Limit& limit, Date now, std::optional<Mood> was) {
    if (limit.hasReset(now)) return Mood::refilled;
    const double used = limit.usedPercent;
    // Nothing can be said of a share that is not a number: it reads as a window without a reading.
    if (std::isnan(used)) return Mood::refilled;
    if (used >= 100) return Mood::dead;
    const std::optional<double> fraction = limit.elapsedFraction(now);
    // Without a known place in the window there is no pace to judge by, so the share used decides
    // alone: 30 gives allChill, 80 gives worried.
    if (!fraction) {
        if (used < 25) return Mood::letsGo;
        if (used < 60) return Mood::allChill;
        if (used < 75) return Mood::keepingAnEye;
        if (used < 90) return Mood::worried;
        return Mood::panic;
    }
    const double left = 100 - used;
    // Both figures are percentages, of the allowance and of the window. With 60 used and half the
    // window gone, 40 is left for 50 of time, a ratio of 0.8, which the cuts are compared with.
    const double timeLeft = (1 - *fraction) * 100;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Each row's band begins at its own cut and ends where the row before it begins, so the rows
    // must run from the highest cut to the lowest. A cut of 0 has no lower end, and the first row
    // no upper one.
    const auto lower = [&](std::size_t i) { return runwayCuts[i].cut == 0 ? -infinity : timeLeft * runwayCuts[i].cut; };
    const auto upper = [&](std::size_t i) { return i == 0 ? infinity : timeLeft * runwayCuts[i - 1].cut; };
    // The last row is the answer when no band takes the value.
    std::size_t pick = runwayCuts.size() - 1;
    for (std::size_t i = 0; i < runwayCuts.size(); ++i)
        if (left >= lower(i) && left < upper(i)) {
            pick = i;
            break;
        }
    Mood result = runwayCuts[pick].mood;
    // The former mood stays while the value is within 2.5 points of its band, so that small
    // changes around a border do not flip it back and forth. A band from 40 to 60 holds its mood
    // from 37.5 to just under 62.5. A former mood without a row has no effect.
    if (was && *was != result)
        for (std::size_t i = 0; i < runwayCuts.size(); ++i)
            if (runwayCuts[i].mood == *was) {
                // An infinite end stays infinite.
                if (left >= lower(i) - 2.5 && left < upper(i) + 2.5) result = *was;
                break;
            }
    // Applied last, so that neither a window about to end nor the former mood can give a calm face
    // with less than 10 percent left. At 92 used, 8 is left and the mood is at least worried.
    if (left < 10 && (result == Mood::letsGo || result == Mood::allChill || result == Mood::keepingAnEye))
        result = Mood::worried;
    return result;
}

namespace detail {

// The 64-bit FNV-1a hash with the seed mixed into its starting value; a seed of 0 gives the plain
// hash. The multiplication is meant to wrap around.
quint64 fnv1a(QByteArrayView bytes, quint64 seed) {
    quint64 hash = 0xcbf29ce484222325ULL ^ seed;
    for (const char byte : bytes) {
        // The byte is made unsigned first: a negative char would otherwise spread its sign over
        // the upper 56 bits.
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The final mixing step of SplitMix64. It spreads each input bit over the whole word, as the
// remainder taken in emoji() would otherwise lean on weakly mixed bits. Different inputs keep
// different results.
quint64 mix(quint64 z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace detail

// The pick depends on nothing but provider, window, mood and seed, so redrawing with the same seed
// does not change it. Adding, removing or moving an entry in a list can change the picks for that
// mood.
QString emoji(const PlanUsage::Window& window, ProviderID provider, Mood mood, quint64 seed) {
    static const QHash<Mood, QStringList> candidates = {
        {Mood::letsGo,
         {QStringLiteral("\U0001F4AA"), QStringLiteral("\U0001F929"), QStringLiteral("\U0001F918"),
          QStringLiteral("\U0001F94A"), QStringLiteral("\U0001F3CB\uFE0F"), QStringLiteral("\U0001F680"),
          QStringLiteral("\U0001F3CE\uFE0F"), QStringLiteral("\u26A1\uFE0F"), QStringLiteral("\U0001F6EB"),
          QStringLiteral("\U0001F684")}},
        {Mood::allChill,
         {QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F6CB\uFE0F"), QStringLiteral("\u2615\uFE0F"),
          QStringLiteral("\U0001F60C"), QStringLiteral("\U0001F3A7"), QStringLiteral("\U0001F3C4"),
          QStringLiteral("\U0001F6FC"), QStringLiteral("\U0001F6B4"), QStringLiteral("\U0001F6F9"),
          QStringLiteral("\U0001F919")}},
        {Mood::keepingAnEye,
         {QStringLiteral("\U0001F914"), QStringLiteral("\U0001F9D0"), QStringLiteral("\U0001F440"),
          QStringLiteral("\U0001F610"), QStringLiteral("\U0001F50D"), QStringLiteral("\u23F1\uFE0F"),
          QStringLiteral("\U0001FAE2"), QStringLiteral("\U0001F3C3"), QStringLiteral("\u23E9"),
          QStringLiteral("\U0001F4C8")}},
        {Mood::worried,
         {QStringLiteral("\U0001F62C"), QStringLiteral("\U0001F61F"), QStringLiteral("\U0001F613"),
          QStringLiteral("\u23F3"), QStringLiteral("\U0001FAE3"), QStringLiteral("\U0001F630"),
          QStringLiteral("\U0001F625"), QStringLiteral("\U0001F640"), QStringLiteral("\U0001F975"),
          QStringLiteral("\U0001F627")}},
        {Mood::panic,
         {QStringLiteral("\U0001F623"), QStringLiteral("\U0001F631"), QStringLiteral("\U0001F198"),
          QStringLiteral("\U0001F6A8"), QStringLiteral("\U0001F9E8"), QStringLiteral("\U0001FAE8"),
          QStringLiteral("\U0001F635\u200D\U0001F4AB"), QStringLiteral("\U0001F62B")}},
        {Mood::dead,
         {QStringLiteral("\U0001F480"), QStringLiteral("\u2620\uFE0F"), QStringLiteral("\u26B0\uFE0F"),
          QStringLiteral("\U0001FAA6"), QStringLiteral("\U0001F6D1"), QStringLiteral("\U0001FAAB"),
          QStringLiteral("\U0001F635")}},
        {Mood::refilled,
         {QStringLiteral("\U0001F50B"), QStringLiteral("\u26FD\uFE0F"), QStringLiteral("\u267B\uFE0F"),
          QStringLiteral("\U0001F504"), QStringLiteral("\U0001F195")}},
    };
    // Each mood needs a list with at least one entry: a missing one would come back empty here,
    // and the remainder below would divide by zero.
    const QStringList& list = candidates[mood];
    const QByteArray key =
        (toRaw(provider) + u' ' + window.id() + u' ' + moodName(mood)).toUtf8();
    const quint64 z = detail::mix(detail::fnv1a(key, seed));
    // The remainder is taken unsigned and only then converted, so the index cannot be negative.
    return list.at(qsizetype(z % quint64(list.size())));
}

// Drawn at the first call and kept for the life of the process, so that picks made with it hold
// while the program runs and may differ at the next launch.
quint64 launchSeed() {
    static const quint64 seed = QRandomGenerator::system()->generate64();
    return seed;
}

QString cost(double amount, const QLocale& locale) {
    if (!std::isfinite(amount)) return dash;
    // An amount above zero never reads as "$0.00": 0.004 becomes "<$0.01", while exactly 0 is
    // written out.
    if (amount > 0 && amount < 0.01) return u'<' + dollars(0.01, 2, locale);
    // The cents go from 100 dollars up: 123.4 is "$123". The test looks at the amount before
    // rounding, so 99.999 is still "$100.00".
    return dollars(amount, amount >= 100 ? 0 : 2, locale);
}

QString tokens(qint64 count) {
    if (count <= 999) return QString::number(count);
    const double thousands = rounded(double(count) / 1000);
    // Tested after rounding, so "1000k" cannot appear: 999499 is "999k", while 999500 rounds to
    // 1000 and goes on to be "1.0M".
    if (thousands <= 999) return whole(thousands) + u'k';
    const double millions = double(count) / 1'000'000;
    // From 9.95 one decimal would round to "10.0M", so larger counts are written whole: 9.94
    // million is "9.9M" and 9.95 million is "10M".
    if (millions < 9.95) return QString::asprintf("%.1fM", millions);
    return whole(rounded(millions)) + u'M';
}

// Gives a short figure and its explanation, or nothing when there is nothing fit to show. A report
// without a cost falls back to its tokens.
std::optional<std::pair<QString, QString>> sessionCost(const SessionReport& report, std::optional<bool> hasPlan,
                                                       const QLocale& locale) {
    const QString name = displayName(report.provider);
    if (!report.costUSD) {
        if (!report.tokens) return std::nullopt;
        const TokenTotals& counted = *report.tokens;
        // The total is input plus output; the cached and reasoning counts appear only in the
        // explanation and are not added.
        return std::pair(tokens(counted.input + counted.output) + QStringLiteral(" tokens"),
                         QStringLiteral("This session's tokens, as ") + name + QStringLiteral(" counts them: ") +
                             integer(counted.input, locale) + QStringLiteral(" in (") +
                             integer(counted.cachedInput, locale) + QStringLiteral(" from cache), ") +
                             integer(counted.output, locale) + QStringLiteral(" out (") +
                             integer(counted.reasoning, locale) + QStringLiteral(" reasoning). ") + name +
                             QStringLiteral(" puts no price on them."));
    }
    // An empty optional differs from false as well, so the cost shows only when it is known that
    // there is no plan, and not while that is still open.
    if (hasPlan != false) return std::nullopt;
    QString help = QStringLiteral("What this session has cost at API prices, as Claude Code counts it. The "
                                  "Anthropic Console has the bill.");
    if (const std::optional<double> context = report.contextUsedPercent)
        help += u' ' + (std::isfinite(*context) ? whole(rounded(*context)) : dash) +
                QStringLiteral("% of the context window is in use.");
    return std::pair(cost(*report.costUSD, locale), help);
}

} // namespace corvane::PlanUsagePresentation
