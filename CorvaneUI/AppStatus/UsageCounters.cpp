/*
 * Counts usage events into the current week and hands that week to update checks, keeping the
 * defaults in step so a later run can go on from it. Events enter through record(), which does
 * nothing while sharing is off. When reportForCheck() makes a report with details, the counts move
 * in flight and a fresh week begins; checkLoaded() then drops them, while checkEnded() merges them
 * back. The flight is stored too, so a run that stops in between leaves it for the next
 * constructor to merge.
 */
#include "CorvaneUI/AppStatus/UsageCounters.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Foundation/Coding.h"

#include <QFile>
#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

UsageCounters::UsageCounters(UserDefaults& defaults, bool enabled, Calendar calendar,
                             std::shared_ptr<WallClock> clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_enabled(enabled)
    , m_calendar(std::move(calendar))
    , m_clock(std::move(clock)) {
    if (!m_enabled) return;
    m_sharing = m_defaults.boolValue(shareKey);
    m_questionAnswered = m_defaults.boolValue(answeredKey);
    // The stored flag means "already counted", the inverse of m_firstCheck. It is written even
    // when false: the updater's last-check key may appear before a check has loaded, and without
    // the flag the next start would take that key as proof that the first check is over.
    const std::optional<QJsonValue> counted = m_defaults.value(firstCheckKey);
    if (counted && counted->isBool()) {
        m_firstCheck = !counted->toBool();
    } else {
        m_firstCheck = !m_defaults.contains(lastCheckKey);
        m_defaults.setValue(firstCheckKey, !m_firstCheck);
    }
    if (const std::optional<QJsonValue> month = m_defaults.value(installMonthKey); month && month->isString())
        m_installMonth = month->toString();
    if (m_sharing) m_week = storedWeek(weekKey).value_or(UsageWeek(now()));
    // A check the last run did not see to its end: its counts go with the next one.
    if (const std::optional<UsageWeek> interrupted = storedWeek(inFlightKey); interrupted && m_week)
        m_week = interrupted->merged(*m_week);
    // Nothing is in flight yet, so this removes the in-flight key. Left in place, the week merged
    // above would be merged again at the next start.
    save();
}

UsageCounters::~UsageCounters() {
    // A queued savePending() is not delivered to a destroyed object, so counts still waiting are
    // written here.
    savePending();
}

std::optional<UsageWeek> UsageCounters::storedWeek(const QString& key) const {
    const std::optional<QJsonValue> stored = m_defaults.value(key);
    if (!stored || !stored->isObject()) return std::nullopt;
    // A stored week that no longer decodes counts as absent, so counting starts over instead of
    // the constructor failing.
    try {
        return fromJson<UsageWeek>(*stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UsageCounters::save() {
    if (!m_enabled) return;
    // This write covers whatever was pending, so a savePending() still in the queue finds nothing
    // to do.
    m_savePending = false;
    const auto put = [this](const QString& key, const std::optional<UsageWeek>& week) {
        if (week)
            m_defaults.setValue(key, toJson(*week));
        else
            m_defaults.remove(key);
    };
    put(weekKey, m_week);
    put(inFlightKey, m_inFlight);
}

void UsageCounters::setWeek(std::optional<UsageWeek> week) {
    if (week == m_week) return;
    m_week = std::move(week);
    Q_EMIT changed();
}

void UsageCounters::setFirstCheck(bool first) {
    if (first == m_firstCheck) return;
    m_firstCheck = first;
    Q_EMIT changed();
}

// A week begun in the middle of a run still shows that the program was opened and, once launched()
// has told it, how it is hosted.
UsageWeek UsageCounters::newWeek(Date at) const {
    UsageWeek week(at);
    week.record(UsageWeek::Event::opened(), at, m_calendar);
    if (m_hosting) week.record(UsageWeek::Event::hosted(*m_hosting), at, m_calendar);
    return week;
}

// An old week is replaced only when checks are not automatic; with automatic checks it is kept for
// a check to carry. A week that starts more than a day ahead, as after the clock was set back, is
// replaced either way: a start two days ahead gives 172800 > 86400, while one an hour ahead is
// kept.
bool UsageCounters::needsNewWeek(const UsageWeek& week, Date now, bool automatic) const {
    if (!automatic && now.secondsSince(week.start) >= UsageReport::week) return true;
    return week.start.secondsSince(now) > 86400;
}

void UsageCounters::record(const UsageWeek::Event& event) {
    if (!m_enabled || !m_sharing || !m_week) return;
    const Date at = now();
    if (!m_inFlight && needsNewWeek(*m_week, at, checksAutomatically())) m_week = newWeek(at);
    // Counted in place: events come often, and nearly every one changes the week.
    m_week->record(event, at, m_calendar);
    Q_EMIT changed();
    // Stored once the events of this turn are counted.
    if (!std::exchange(m_savePending, true))
        QMetaObject::invokeMethod(this, &UsageCounters::savePending, Qt::QueuedConnection);
}

void UsageCounters::savePending() {
    if (m_savePending) save();
}

void UsageCounters::launched(UsageWeek::Hosting hosting) {
    if (!m_enabled) return;
    // Set before the first record(), so a week begun there already includes the hosting.
    m_hosting = hosting;
    // Read before it is set again: still true means the last run never reached quitting(). The
    // flag is kept even while sharing is off.
    const bool wasRunning = m_defaults.boolValue(runningKey);
    m_defaults.setValue(runningKey, true);
    record(UsageWeek::Event::opened());
    record(UsageWeek::Event::hosted(hosting));
    if (wasRunning) record(UsageWeek::Event::endedWithoutQuitting());
}

void UsageCounters::quitting() {
    if (!m_enabled) return;
    savePending();
    m_defaults.setValue(runningKey, false);
    // The program ends next: the last values must be in the file before it does.
    m_defaults.flush();
}

std::optional<Date> UsageCounters::birthTime(const QString& path) {
    struct statx facts {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &facts) != 0)
        return std::nullopt;
    // The call succeeds even on a file system that keeps no birth time; only the returned mask
    // tells whether the field was filled.
    if (!(facts.stx_mask & STATX_BTIME)) return std::nullopt;
    // Whole seconds plus nanoseconds as a fraction: 1700000000 s and 500000000 ns give
    // 1700000000.5.
    return Date::fromUnix(double(facts.stx_btime.tv_sec) + facts.stx_btime.tv_nsec / 1e9);
}

void UsageCounters::noteInstallation(const QString& databasePath) {
    if (!m_enabled || m_installMonth) return;
    const QPointer<UsageCounters> self(this);
    auto reading = runOnWorker([databasePath] { return birthTime(databasePath); });
    // Both values are passed as parameters because a coroutine keeps its parameters in its frame,
    // while captures would end with the lambda. The pointer is tested after the wait, as the
    // counters may be gone by then.
    startDetached([](QPointer<UsageCounters> self, auto reading) -> QCoro::Task<void> {
        const std::optional<Date> born = co_await std::move(reading);
        if (self) self->setInstallMonth(born.value_or(self->now()));
    }(self, std::move(reading)));
}

void UsageCounters::setInstallMonth(Date date) {
    // Tested again here because two reads may be under way at once; the first to finish sets the
    // month and it stays.
    if (!m_enabled || m_installMonth) return;
    m_installMonth = UsageWeek::month(date, m_calendar);
    m_defaults.setValue(installMonthKey, *m_installMonth);
}

// Works on a copy, so preview() can ask without changing anything; reportForCheck() stores the
// result itself.
std::optional<UsageWeek> UsageCounters::weekAtCheck(Date at, bool automatic) const {
    if (!m_week) return std::nullopt;
    UsageWeek week = *m_week;
    if (!m_inFlight && needsNewWeek(week, at, automatic)) week = newWeek(at);
    week.record(UsageWeek::Event::opened(), at, m_calendar);
    return week;
}

// What a check would take: the counts already in flight together with those made since, or
// whichever of the two exists.
std::optional<UsageWeek> UsageCounters::carriedWeek() const {
    if (!m_inFlight) return m_week;
    if (!m_week) return m_inFlight;
    return m_inFlight->merged(*m_week);
}

// Without a week or an install month, an empty week starting now and the current month stand in.
// The callback is tested first because calling an empty std::function throws.
UsageReport::Inputs UsageCounters::inputs(bool automatic, const UsageSystem& system, Date at) const {
    return UsageReport::Inputs{.osMajor = system.osMajor,
                               .architecture = system.architecture,
                               .firstCheck = m_firstCheck,
                               .sharing = m_enabled && m_sharing,
                               .checksAutomatically = automatic,
                               .week = carriedWeek().value_or(UsageWeek(at)),
                               .installed = m_installMonth.value_or(UsageWeek::month(at, m_calendar)),
                               .phone = phoneConsoleOn && phoneConsoleOn(),
                               .now = at,
                               .calendar = m_calendar};
}

// Only the display texts change; each parameter keeps its key and value.
UsageReport UsageCounters::localized(UsageReport report, const UsageSystem& system) {
    for (UsageReport::Parameter& parameter : report.everyCheck) {
        if (parameter.key == u"os") parameter.displayKey = system.osName;
        if (parameter.key == u"arch")
            parameter.displayValue =
                parameter.value == u"arm64" ? QStringLiteral("64-bit ARM") : QStringLiteral("64-bit x86");
    }
    return report;
}

UsageReport UsageCounters::reportForCheck(bool automatic, const UsageSystem& system) {
    const Date at = now();
    if (m_enabled && m_sharing) setWeek(weekAtCheck(at, automatic));
    UsageReport report = UsageReport::make(inputs(automatic, system, at), UsageReport::Purpose::check);
    // A report without details leaves the week where it is, still counting. With details, an
    // earlier flight not yet settled is merged into the new one, so a second check does not lose
    // it.
    if (report.details) {
        if (std::optional<UsageWeek> carried = carriedWeek()) {
            m_inFlight = std::move(carried);
            setWeek(newWeek(at));
        }
    }
    // Written at once rather than queued, so the flight is in the defaults before the caller gets
    // the report.
    save();
    return localized(std::move(report), system);
}

// Here the first check counts as done, not when its report is made, so a check that fails leaves
// the next one still marked as first. The week begun at the report goes on counting.
void UsageCounters::checkLoaded() {
    if (!m_enabled) return;
    if (m_firstCheck) {
        setFirstCheck(false);
        m_defaults.setValue(firstCheckKey, true);
    }
    m_inFlight.reset();
    save();
}

// Does nothing after checkLoaded(), which has already emptied the flight. If sharing was turned
// off during the check, the returned counts are dropped instead of merged.
void UsageCounters::checkEnded() {
    if (!m_enabled || !m_inFlight) return;
    UsageWeek taken = *std::exchange(m_inFlight, std::nullopt);
    if (m_sharing && m_week) setWeek(taken.merged(*m_week));
    save();
}

UsageReport UsageCounters::preview(bool automatic, const UsageSystem& system) const {
    const Date at = now();
    UsageReport::Inputs in = inputs(automatic, system, at);
    // inputs() took the week as it stands; this puts in the week as a check made now would see it,
    // without storing it or moving it in flight.
    if (m_enabled && m_sharing)
        if (const std::optional<UsageWeek> week = weekAtCheck(at, automatic))
            in.week = m_inFlight ? m_inFlight->merged(*week) : *week;
    return localized(UsageReport::make(in, UsageReport::Purpose::preview), system);
}

void UsageCounters::setSharing(bool on) {
    // The answer is kept even where it repeats what an absent key reads as.
    m_defaults.setValue(shareKey, on);
    if (on == m_sharing) return;
    m_sharing = on;
    m_defaults.setValue(shareKey, on);
    // Turning sharing on starts from a fresh week, and turning it off drops the current one. A
    // week in flight is left for checkLoaded() or checkEnded() to settle.
    if (on)
        m_week = newWeek(now());
    else
        m_week.reset();
    save();
    Q_EMIT changed();
}

void UsageCounters::markAnswered() {
    if (m_questionAnswered) return;
    m_questionAnswered = true;
    m_defaults.setValue(answeredKey, true);
    Q_EMIT changed();
}

// A choice made in the settings counts as an answer too, so the question is not asked afterwards.
void UsageCounters::setSharingFromSettings(bool on) {
    if (!m_enabled) return;
    setSharing(on);
    markAnswered();
}

void UsageCounters::answerQuestion(bool share) {
    if (!m_enabled) return;
    setSharing(share);
    markAnswered();
}

} // namespace corvane
