/*
 * Collects a week of usage, merges two weeks and stores them as JSON. record() adds an event to
 * the sets, counters, versions and hosting; merged() applies the same rules to whole weeks, with
 * saturating sums and the higher hosting. Days are kept as zero-padded text, which daysOpen()
 * relies on when it compares them as strings. The raw names of features and hostings serve the
 * JSON in both directions, and the hosting names are also sent in the usage report.
 */
#include "CorvaneModel/Usage/UsageWeek.h"

#include "CorvaneModel/Usage/UsageReport.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// Counters saturate instead of overflowing; a stored week is outside input.
qint64 plus(qint64 a, qint64 b) {
    qint64 sum = 0;
    // The builtin returns true on overflow. That needs two operands of the same sign, so the sign
    // of `b` tells which limit was passed: the maximum plus 1 stays the maximum.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

void storeVersion(UsageWeek& week, ProviderID provider, const std::optional<QString>& version) {
    // A missing or unreadable version leaves the stored one in place; a readable one replaces it,
    // so the latest wins. Providers other than codex share the claudeCode field.
    if (!version) return;
    const auto minor = UsageReport::minorVersion(*version);
    if (!minor) return;
    (provider == ProviderID::codex ? week.codex : week.claudeCode) = *minor;
}

std::optional<UsageWeek::Hosting> higher(std::optional<UsageWeek::Hosting> a,
                                         std::optional<UsageWeek::Hosting> b) {
    if (!a) return b;
    if (!b) return a;
    // An absent value loses to a present one, and two present ones are ranked by their order in
    // the enum. Reordering Hosting would change what is kept.
    return std::max(*a, *b);
}

} // namespace

void UsageWeek::record(const Event& event, Date at, const Calendar& calendar) {
    // Each event marks its day, whatever its type. The days form a set, so many events on one day
    // count once.
    days.insert(day(at, calendar));
    // The branch is chosen at compile time by the event's type. There is no final else, so a type
    // without a branch compiles and only marks its day.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Event::Started> || std::is_same_v<E, Event::Resumed>) {
                // The reference binds to the member itself, so the sum below lands in `started` or
                // `resumed` and not in a copy.
                qint64& counter = std::is_same_v<E, Event::Started> ? started : resumed;
                counter = plus(counter, 1);
                storeVersion(*this, e.provider, e.version);
                if (e.remote) used.insert(Feature::remote);
            } else if constexpr (std::is_same_v<E, Event::Ran>) {
                // Unlike a start or a resume, this keeps the version without counting a session.
                storeVersion(*this, e.provider, e.version);
            } else if constexpr (std::is_same_v<E, Event::Used>) {
                used.insert(e.feature);
            } else if constexpr (std::is_same_v<E, Event::Hosted>) {
                // Keeps the highest hosting of the week rather than the last one.
                tmux = higher(tmux, e.hosting);
            } else if constexpr (std::is_same_v<E, Event::EndedWithoutQuitting>) {
                unclean = plus(unclean, 1);
            }
        },
        event.value);
}

UsageWeek UsageWeek::merged(const UsageWeek& other) const {
    UsageWeek week = *this;
    week.start = std::min(start, other.start);
    week.days.unite(other.days);
    week.used.unite(other.used);
    week.started = plus(started, other.started);
    week.resumed = plus(resumed, other.resumed);
    week.unclean = plus(unclean, other.unclean);
    // Versions of `other` win when present, so `other` acts as the later week and swapping the two
    // can change the result. With "2.0" here and "2.1" there the merged week has "2.1".
    if (other.claudeCode) week.claudeCode = other.claudeCode;
    if (other.codex) week.codex = other.codex;
    week.tmux = higher(tmux, other.tmux);
    return week;
}

int UsageWeek::daysOpen(Date endingAt, const Calendar& calendar) const {
    // Six days back plus the end day itself make seven: for an end on 10 June the window opens on
    // 4 June.
    const auto from = calendar.addingDays(endingAt, -6);
    // Without a window start the stored days are counted regardless of date, under the same limit.
    if (!from) return static_cast<int>(std::min<qsizetype>(days.size(), 7));
    const QString low = day(*from, calendar);
    const QString high = day(endingAt, calendar);
    // Day texts sort in time order as plain text.
    const auto count =
        std::count_if(days.begin(), days.end(), [&](const QString& d) { return low <= d && d <= high; });
    // Days read from JSON are arbitrary strings, so more than seven can sort into the window; the
    // limit keeps the result within 0 to 7.
    return static_cast<int>(std::min<qsizetype>(count, 7));
}

std::optional<QString> UsageWeek::version(ProviderID provider) const {
    return provider == ProviderID::codex ? codex : claudeCode;
}

QString UsageWeek::day(Date date, const Calendar& calendar) {
    const Calendar::DayComponents c = calendar.components(date);
    // The padding makes text order match time order: "2024-09-30" sorts before "2024-10-01", while
    // an unpadded "2024-9-30" would sort after it.
    return QString::asprintf("%04d-%02d-%02d", c.year, c.month, c.day);
}

QString UsageWeek::month(Date date, const Calendar& calendar) {
    const Calendar::DayComponents c = calendar.components(date);
    // This is the seven-character form that UsageReport checks for the month of installation.
    return QString::asprintf("%04d-%02d", c.year, c.month);
}

QString toRaw(UsageWeek::Feature feature) {
    switch (feature) {
    case UsageWeek::Feature::remote:
        return QStringLiteral("remote");
    case UsageWeek::Feature::editor:
        return QStringLiteral("editor");
    case UsageWeek::Feature::shells:
        return QStringLiteral("shells");
    case UsageWeek::Feature::overview:
        return QStringLiteral("overview");
    case UsageWeek::Feature::files:
        return QStringLiteral("files");
    case UsageWeek::Feature::notice:
        return QStringLiteral("notice");
    }
    // The switch has no default, so a compiler can warn about an enumerator left out; this line
    // covers a value outside the enum.
    return {};
}

template <>
std::optional<UsageWeek::Feature> fromRaw<UsageWeek::Feature>(const QString& raw) {
    // Goes through allFeatures, as toJson() does for a week, so a feature missing from that list
    // can be neither read nor written.
    for (UsageWeek::Feature feature : UsageWeek::allFeatures)
        if (toRaw(feature) == raw) return feature;
    return std::nullopt;
}

QString toRaw(UsageWeek::Hosting hosting) {
    switch (hosting) {
    case UsageWeek::Hosting::bundled:
        return QStringLiteral("bundled");
    case UsageWeek::Hosting::path:
        return QStringLiteral("path");
    case UsageWeek::Hosting::none:
        return QStringLiteral("none");
    }
    return {};
}

template <>
std::optional<UsageWeek::Hosting> fromRaw<UsageWeek::Hosting>(const QString& raw) {
    // The hostings are listed by hand here, so a new one has to be added for its raw name to be
    // read back.
    for (auto hosting : {UsageWeek::Hosting::bundled, UsageWeek::Hosting::path, UsageWeek::Hosting::none})
        if (toRaw(hosting) == raw) return hosting;
    return std::nullopt;
}

QString displayName(UsageWeek::Hosting hosting) {
    switch (hosting) {
    case UsageWeek::Hosting::bundled:
        return QStringLiteral("Bundled");
    case UsageWeek::Hosting::path:
        return QStringLiteral("From PATH");
    case UsageWeek::Hosting::none:
        return QStringLiteral("None");
    }
    return {};
}

QJsonValue toJson(UsageWeek::Feature feature) {
    return toRaw(feature);
}

template <>
UsageWeek::Feature fromJson<UsageWeek::Feature>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto feature = fromRaw<UsageWeek::Feature>(raw)) return *feature;
    // An unknown name is an error and is not skipped, so renaming a feature makes weeks stored
    // under the old name fail to decode.
    throw DecodingError::corrupted(QStringLiteral("unknown usage feature \"%1\"").arg(raw));
}

QJsonValue toJson(UsageWeek::Hosting hosting) {
    return toRaw(hosting);
}

template <>
UsageWeek::Hosting fromJson<UsageWeek::Hosting>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto hosting = fromRaw<UsageWeek::Hosting>(raw)) return *hosting;
    throw DecodingError::corrupted(QStringLiteral("unknown tmux hosting \"%1\"").arg(raw));
}

QJsonValue toJson(const UsageWeek& week) {
    QStringList days(week.days.begin(), week.days.end());
    // A set has no fixed order. Sorting the days, and taking the features in the order of
    // allFeatures, gives equal weeks the same arrays.
    days.sort();
    QJsonArray used;
    for (UsageWeek::Feature feature : UsageWeek::allFeatures)
        if (week.used.contains(feature)) used.append(toJson(feature));
    QJsonObject o{
        {QLatin1StringView("start"), toJson(week.start)},
        {QLatin1StringView("days"), QJsonArray::fromStringList(days)},
        {QLatin1StringView("started"), week.started},
        {QLatin1StringView("resumed"), week.resumed},
        {QLatin1StringView("used"), used},
        {QLatin1StringView("unclean"), week.unclean},
    };
    const auto text = [](const QString& s) { return QJsonValue(s); };
    coding::putOptional(o, QLatin1StringView("claudeCode"), week.claudeCode, text);
    coding::putOptional(o, QLatin1StringView("codex"), week.codex, text);
    coding::putOptional(o, QLatin1StringView("tmux"), week.tmux,
                        [](UsageWeek::Hosting h) { return toJson(h); });
    return o;
}

template <>
UsageWeek fromJson<UsageWeek>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a usage week object");
    // The start is needed to construct the week, so it is read before everything else.
    UsageWeek week(coding::date(o, QLatin1StringView("start")));
    // Inserting into a set drops repeated days.
    for (const QJsonValue& day : coding::array(coding::require(o, QLatin1StringView("days"))))
        week.days.insert(coding::toString(day));
    week.started = coding::integer(o, QLatin1StringView("started"));
    week.resumed = coding::integer(o, QLatin1StringView("resumed"));
    // Versions are taken as stored, without minorVersion(); a misshapen one is left out by
    // isWellFormed() when a report is made.
    week.claudeCode = coding::optionalString(o, QLatin1StringView("claudeCode"));
    week.codex = coding::optionalString(o, QLatin1StringView("codex"));
    for (UsageWeek::Feature feature :
         coding::list<UsageWeek::Feature>(coding::require(o, QLatin1StringView("used"))))
        week.used.insert(feature);
    week.tmux = coding::optional<UsageWeek::Hosting>(o, QLatin1StringView("tmux"));
    week.unclean = coding::integer(o, QLatin1StringView("unclean"));
    return week;
}

} // namespace corvane
