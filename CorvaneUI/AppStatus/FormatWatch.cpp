/*
 * Raises notices when an agent's register, transcripts or usage check give something that cannot
 * be understood, and keeps them in the defaults. Each kind of observation builds a candidate and
 * hands it to merge(), which holds one notice per id; a register problem must first last
 * surveysBeforeNotice surveys in a row. save() writes the raised notices and the dismissed keys,
 * then publish() shows the raised ones that are not dismissed. A change of an agent's installed
 * version or of this program's build can withdraw notices. A cancellable coroutine asks for
 * transcript health, less or more often depending on what is seen.
 */
#include "CorvaneUI/AppStatus/FormatWatch.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Visibility/WakeableSleep.h"

#include <QJsonArray>

#include <algorithm>

namespace corvane {

namespace {

// A text from an agent's files can be of any length; the banner and the defaults file keep a readable part.
QString cut(QString problem) {
    if (problem.size() <= FormatWatch::problemLimit) return problem;
    qsizetype end = FormatWatch::problemLimit;
    // Steps back one unit when the limit falls inside a surrogate pair, so no half character is
    // kept. With the ellipsis the result is then problemLimit units long, otherwise problemLimit +
    // 1.
    if (problem.at(end - 1).isHighSurrogate()) --end;
    problem.truncate(end);
    return problem + QChar(0x2026);
}

QString subject(ProviderID provider) {
    return provider == ProviderID::codex ? QStringLiteral("its thread locks")
                                         : QStringLiteral("its register of running sessions");
}

bool sortsBefore(const FormatNotice& left, const FormatNotice& right) {
    // The id breaks ties, so notices seen at the same moment keep one order and publish() can
    // compare whole lists.
    if (left.seenAt != right.seenAt) return left.seenAt < right.seenAt;
    return left.id() < right.id();
}

using Problem = FormatWatch::Problem;
using Used = std::vector<const FormatWatch::Execution*>;

// The rules, first that applies, over the used executions in their order.
std::optional<Problem> problemOf(ProviderID provider, const RegisterReading& reading, const Used& used,
                                 const QHash<ExecutionID, QSet<LiveConversation>>& own) {
    using Kind = LiveSessionSurvey::Coverage::Kind;
    const auto& coverage = reading.coverage;
    // Also true when nothing is used, so the partial rule and the final missing-entry rule cannot
    // apply then; the unknown-state rule still can.
    const bool allAttributed =
        std::all_of(used.cbegin(), used.cend(), [&own](const FormatWatch::Execution* execution) {
            const auto found = own.constFind(execution->id);
            return found != own.cend() && !found->isEmpty();
        });
    const auto versionOf = [&reading](const ExecutionID& id) -> std::optional<QString> {
        const auto found = reading.versions.constFind(id);
        return found == reading.versions.cend() ? std::nullopt : std::optional(*found);
    };
    const QString about = subject(provider);

    if (coverage.kind() == Kind::unavailable) {
        // Returns even without a problem, so the later rules do not run on an unavailable
        // register.
        if (used.empty()) return std::nullopt;
        return Problem{coverage.reason(), std::nullopt};
    }
    // Unreadable entries matter only while some used execution has no conversation in own. With 2
    // of 5 unreadable and each used execution attributed, this rule is passed over; with one
    // unattributed, the text says that 2 of the 5 could not be read.
    if (coverage.kind() == Kind::partial && !allAttributed) {
        const QString unreadable = QString::number(coverage.unreadable());
        const QString total = QString::number(coverage.total());
        if (provider == ProviderID::codex)
            return Problem{QStringLiteral("the open files of ") + unreadable + QStringLiteral(" of ") +
                               total + QStringLiteral(" Codex processes could not be read"),
                           std::nullopt};
        return Problem{unreadable + QStringLiteral(" of the ") + total + QStringLiteral(" entries in ") +
                           about + QStringLiteral(" could not be read"),
                       std::nullopt};
    }
    if (!reading.unrecognizedStatuses.isEmpty()) {
        // The status that sorts first; between executions that carry the same one, the lower id.
        auto first = reading.unrecognizedStatuses.cbegin();
        // The choice does not depend on iteration order: an unchanged reading gives the same text
        // and version, so merge() finds no difference and saves nothing.
        for (auto it = reading.unrecognizedStatuses.cbegin(); it != reading.unrecognizedStatuses.cend(); ++it)
            if (it.value() < first.value() ||
                (it.value() == first.value() && it.key().description() < first.key().description()))
                first = it;
        return Problem{about + QStringLiteral(" reports a state Corvane does not know, \u201c") +
                           first.value() + QStringLiteral("\u201d"),
                       versionOf(first.key())};
    }
    for (const FormatWatch::Execution* execution : used)
        if (reading.unidentified.contains(execution->id))
            return Problem{about + QStringLiteral(" no longer says which conversation a session is in"),
                           versionOf(execution->id)};
    if (provider == ProviderID::claudeCode)
        for (const FormatWatch::Execution* execution : used)
            if (reading.unstated.contains(execution->id))
                return Problem{about +
                                   QStringLiteral(" no longer says whether a session is working or waiting"),
                               versionOf(execution->id)};
    // What remains after this is a register that is neither unavailable nor partial, yet some used
    // execution has no conversation.
    if (allAttributed) return std::nullopt;
    if (provider == ProviderID::codex)
        return Problem{QStringLiteral("a Codex session Corvane started holds no thread lock"), std::nullopt};
    return Problem{about + QStringLiteral(" has no entry for a session Corvane started"), std::nullopt};
}

} // namespace

// The pause is given m_clock because the parameter is moved from; m_clock must be declared ahead
// of m_healthPause for that. load() runs before a usage counter can be set, which setCountUsage()
// makes up for.
FormatWatch::FormatWatch(UserDefaults& defaults, Date startedAt, std::optional<QString> build,
                         std::shared_ptr<WallClock> clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_startedAt(startedAt)
    , m_build(std::move(build))
    , m_healthPause(std::make_unique<WakeableSleep>(m_clock)) {
    load();
}

FormatWatch::~FormatWatch() {
    // Ends the loop's pause early; there is no source if watch() was not called.
    if (m_watcher) m_watcher->cancel();
}

void FormatWatch::load() {
    if (const std::optional<QJsonValue> stored = m_defaults.value(noticesKey)) {
        if (stored->isArray()) {
            int dropped = 0;
            for (const QJsonValue element : stored->toArray()) {
                // A bad element costs only itself: of three kept notices with one that does not
                // decode, two are loaded. The dropped one leaves the defaults at the next save().
                try {
                    const auto notice = fromJson<FormatNotice>(element);
                    m_raised.insert(notice.id(), notice);
                } catch (const DecodingError&) {
                    ++dropped;
                }
            }
            if (dropped > 0) qCInfo(Log::ui(), "dropped %d kept format notices that did not decode", dropped);
        } else {
            qCInfo(Log::ui(), "the kept format notices are not a list; none are loaded");
        }
    }
    if (const std::optional<QJsonValue> stored = m_defaults.value(dismissedKey); stored && stored->isArray())
        for (const QJsonValue element : stored->toArray())
            if (element.isString()) m_dismissed.insert(element.toString());

    // Notices raised under another build, or with none recorded, are withdrawn together with their
    // dismissals. When this build is unknown, nothing is compared and all loaded notices stay.
    if (m_build) {
        // The ids are gathered first, so that nothing is removed from m_raised while it is being
        // iterated.
        QList<QString> stale;
        for (auto it = m_raised.cbegin(); it != m_raised.cend(); ++it)
            if (it->corvaneBuild != m_build) stale.append(it.key());
        if (!stale.isEmpty()) {
            for (const QString& id : std::as_const(stale)) {
                // The key is made from the notice itself, so it must be computed before the notice
                // is removed.
                m_dismissed.remove(dismissalKey(m_raised.value(id)));
                m_raised.remove(id);
            }
            save();
            // save() has already published.
            return;
        }
    }
    publish();
}

void FormatWatch::setCountUsage(CountUsage count) {
    m_countUsage = std::move(count);
    // Notices restored by the constructor were published without a counter, so they are counted
    // here, once for the whole list.
    if (m_countUsage && !m_notices.value().isEmpty())
        m_countUsage(UsageWeek::Event::used(UsageWeek::Feature::notice));
}

QString FormatWatch::dismissalKey(const FormatNotice& notice) {
    return notice.id() + u'@' + notice.installedVersion.value_or(notice.version.value_or(QString()));
}

void FormatWatch::dismiss(const FormatNotice& notice) {
    // The notice stays in m_raised and is only hidden, so hasStoppedUsageCheck() still finds it.
    m_dismissed.insert(dismissalKey(notice));
    save();
}

void FormatWatch::save() {
    QJsonArray notices;
    for (const FormatNotice& notice : std::as_const(m_raised))
        notices.append(toJson(notice));
    m_defaults.setValue(noticesKey, notices);
    QStringList keys(m_dismissed.cbegin(), m_dismissed.cend());
    // Sorted so that the same set of keys is written as the same list each time.
    keys.sort();
    m_defaults.setValue(dismissedKey, QJsonArray::fromStringList(keys));
    publish();
}

void FormatWatch::publish() {
    QList<FormatNotice> shown;
    for (const FormatNotice& notice : std::as_const(m_raised))
        if (!m_dismissed.contains(dismissalKey(notice))) shown.append(notice);
    std::sort(shown.begin(), shown.end(), sortsBefore);
    const QList<FormatNotice> current = m_notices.value();
    if (shown == current) return;
    // Counted once per publication, however many notices are new. A list that only shrinks is not
    // counted, while a notice whose contents changed is, because it no longer equals the one
    // shown.
    const bool anyNew = std::any_of(shown.cbegin(), shown.cend(), [&current](const FormatNotice& notice) {
        return !current.contains(notice);
    });
    if (anyNew && m_countUsage) m_countUsage(UsageWeek::Event::used(UsageWeek::Feature::notice));
    m_notices = shown;
}

FormatNotice FormatWatch::candidate(const ProviderInstance& instance, FormatNotice::Source source,
                                    QString problem, std::optional<QString> version, Date at) const {
    return FormatNotice{.provider = instance.provider,
                        .machine = instance.machine,
                        .source = source,
                        .version = std::move(version),
                        .installedVersion = m_installed.contains(instance)
                                                ? std::optional(m_installed.value(instance))
                                                : std::nullopt,
                        .problem = std::move(problem),
                        .seenAt = at,
                        .corvaneBuild = m_build};
}

// Adds a notice or updates the one held under the same id. Both paths that change something save
// and publish; an equal problem and version end early, so repeated observations cost no write.
void FormatWatch::merge(FormatNotice candidate, bool usageCheck, bool versionGiven) {
    const QString id = candidate.id();
    const auto found = m_raised.constFind(id);
    if (found == m_raised.cend()) {
        m_raised.insert(id, std::move(candidate));
        save();
        return;
    }
    // Refers into m_raised, so it must not be read after the insert below overwrites that entry.
    const FormatNotice& held = *found;
    if (held.problem == candidate.problem && held.version == candidate.version) return;
    FormatNotice replacement = std::move(candidate);
    // Keeps the first sighting, so a reworded notice does not move in the shown order.
    replacement.seenAt = held.seenAt;
    // A version the usage check names is the one it ran; otherwise the notice keeps what it was raised with.
    if (!(usageCheck && versionGiven)) {
        if (held.installedVersion) {
            replacement.installedVersion = held.installedVersion;
        } else if (const auto installed = m_installed.constFind(replacement.instance());
                   installed != m_installed.cend()) {
            replacement.installedVersion = *installed;
        } else {
            replacement.installedVersion.reset();
        }
    }
    m_raised.insert(id, std::move(replacement));
    save();
}

// Records new installed versions and settles what they mean for raised notices. An instance
// missing from the argument keeps its last known version.
void FormatWatch::installedVersions(const QHash<ProviderInstance, QString>& versions, Date at) {
    if (versions == m_installed) return;
    QSet<ProviderInstance> changed;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        const auto held = m_installed.constFind(it.key());
        if (held != m_installed.cend() && *held == it.value()) continue;
        // Surveys counted under the old version do not count towards a notice for the new one.
        m_streaks.insert(it.key(), 0);
        // The transcript check reads this time and passes over transcripts modified before it.
        m_updatedAt.insert(it.key(), at);
        changed.insert(it.key());
    }
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        m_installed.insert(it.key(), it.value());

    bool any = false;
    for (auto it = m_raised.begin(); it != m_raised.end();) {
        if (!changed.contains(it->instance())) {
            ++it;
            continue;
        }
        const QString version = m_installed.value(it->instance());
        // The notice concerned another version, so it goes. One whose installed version already
        // equals the new one stays untouched, as when the usage check named that version first.
        if (it->installedVersion && *it->installedVersion != version) {
            it = m_raised.erase(it);
            any = true;
            continue;
        }
        if (!it->installedVersion) {
            const QString oldKey = dismissalKey(*it);
            it->installedVersion = version;
            if (m_dismissed.remove(oldKey)) m_dismissed.insert(dismissalKey(*it));
            any = true;
        }
        ++it;
    }
    if (any) save();
}

void FormatWatch::observe(const LiveSurvey& survey, const QList<Execution>& executions, Date at) {
    // Includes instances with a streak but no register in this survey, so their streaks can be
    // reset. The set is a copy because the loop writes to m_streaks.
    QSet<ProviderInstance> instances(m_streaks.keyBegin(), m_streaks.keyEnd());
    for (auto it = survey.registers.cbegin(); it != survey.registers.cend(); ++it)
        instances.insert(it.key());
    for (const ProviderInstance& instance : std::as_const(instances)) {
        const auto reading = survey.registers.constFind(instance);
        if (reading == survey.registers.cend()) {
            m_streaks.insert(instance, 0);
            continue;
        }
        Used used;
        used.reserve(executions.size());
        // The pointers lead into executions and are used only within this call. Executions still
        // starting up are left out, so a missing entry for them raises nothing.
        for (const Execution& execution : executions)
            if (execution.isPastStartup && execution.instance == instance) used.push_back(&execution);
        const std::optional<Problem> problem = problemOf(instance.provider, *reading, used, survey.own);
        if (!problem) {
            m_streaks.insert(instance, 0);
            continue;
        }
        // Only consecutive problems add up: problem, problem, none, problem gives 1, 2, 0, 1. Past
        // the threshold each further survey still calls merge(), so the notice follows a changed
        // text. A reset does not withdraw a raised notice.
        const int streak = m_streaks.value(instance) + 1;
        m_streaks.insert(instance, streak);
        if (streak >= surveysBeforeNotice)
            merge(candidate(instance, FormatNotice::Source::register_, cut(problem->text), problem->version,
                            at));
    }
}

void FormatWatch::observe(const QHash<ProviderInstance, ParseHealth>& health, Date at) {
    for (auto it = health.cbegin(); it != health.cend(); ++it) {
        const ProviderInstance& instance = it.key();
        // Starts from the later of the watch's start and the last recorded version change, so
        // older transcripts raise nothing.
        Date earliest = m_startedAt;
        if (const auto updated = m_updatedAt.constFind(instance);
            updated != m_updatedAt.cend() && *updated >= m_startedAt)
            earliest = *updated;
        const UnreadTranscript* latest = nullptr;
        int count = 0;
        for (const UnreadTranscript& transcript : it->notUnderstood) {
            if (transcript.modifiedAt < earliest) continue;
            ++count;
            if (!latest || transcript.modifiedAt > latest->modifiedAt) latest = &transcript;
        }
        // No recent unread transcript leaves an earlier notice standing.
        if (!latest) continue;
        // Cut before the count is added, so that the count always shows.
        QString problem = cut(latest->problem);
        // The latest transcript is already described, so three counted ones read as "and 2 more".
        // A growing count changes the text, and merge() then replaces the notice but keeps its
        // first sighting.
        if (count > 1) problem += QStringLiteral(" (and %1 more written since)").arg(count - 1);
        merge(candidate(instance, FormatNotice::Source::transcripts, problem, latest->version, at));
    }
}

void FormatWatch::observeUsageCheckProblem(const QString& problem, ProviderID provider,
                                           const std::optional<QString>& version, Date at) {
    FormatNotice made = candidate(ProviderInstance::local(provider), FormatNotice::Source::usageCheck,
                                  cut(problem), version, at);
    // The version the check names takes precedence over the recorded installed one; the last
    // argument tells merge() to keep it.
    if (version) made.installedVersion = version;
    merge(std::move(made), true, version.has_value());
}

bool FormatWatch::hasStoppedUsageCheck(ProviderID provider) const {
    // Looks at raised notices rather than shown ones, so a dismissal does not change the answer.
    return std::any_of(m_raised.cbegin(), m_raised.cend(), [provider](const FormatNotice& notice) {
        return notice.source == FormatNotice::Source::usageCheck && notice.provider == provider &&
               !notice.machine;
    });
}

// Applies the rules to a single reading, without streaks and without raising anything. Startup is
// not checked here, so the caller passes only executions that should count.
std::optional<FormatWatch::Problem>
FormatWatch::registerProblem(ProviderID provider, const RegisterReading& reading,
                             const QList<Execution>& used,
                             const QHash<ExecutionID, QSet<LiveConversation>>& own) {
    Used pointers;
    pointers.reserve(used.size());
    for (const Execution& execution : used)
        pointers.push_back(&execution);
    return problemOf(provider, reading, pointers, own);
}

void FormatWatch::follow(WindowVisibility& visibility) {
    // Following the same object again would add a second observer.
    if (m_visibility == &visibility) return;
    m_visibility = &visibility;
    visibility.observe(this, [this](const WindowVisibility::Change& change) {
        // Ends the current pause as soon as something is seen, so the next health check need not
        // wait out the longer interval.
        if (const auto* anything = std::get_if<WindowVisibility::Anything>(&change);
            anything && anything->seen)
            m_healthPause->wake();
    });
}

void FormatWatch::watch(Health health, std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery) {
    // The old loop is cancelled before its source is replaced, so it cannot go on beside the new
    // one.
    if (m_watcher) m_watcher->cancel();
    m_watcher = std::make_unique<CancellationSource>();
    // The lambda captures nothing and takes the task as a parameter, which lives in the
    // coroutine's own frame; a capture would be gone once this statement ends.
    [](QCoro::Task<void> loop) -> QCoro::Task<void> {
        co_await std::move(loop);
    }(runLoop(QPointer<FormatWatch>(this), std::move(health), every, unseenEvery, m_watcher->token()));
}

// Static, with a guarded pointer, because the watch can be destroyed while the coroutine is
// suspended.
QCoro::Task<void> FormatWatch::runLoop(QPointer<FormatWatch> watch, Health health,
                                       std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery,
                                       CancellationToken token) {
    try {
        for (;;) {
            if (!watch || token.isCancelled()) co_return;
            auto asking = health();
            const QHash<ProviderInstance, ParseHealth> found = co_await std::move(asking);
            // Checked again because the watch may have gone, or another loop taken over, while the
            // answer was awaited; the answer is then discarded.
            if (!watch || token.isCancelled()) co_return;
            watch->observe(found, watch->m_clock->now());
            // Without a visibility to follow, the shorter of the two roles applies: the pause is
            // the one for a seen window.
            const bool seen = !watch->m_visibility || watch->m_visibility->isAnythingSeen();
            auto sleeping = watch->m_healthPause->sleep(seen ? every : unseenEvery, token);
            co_await std::move(sleeping);
        }
    } catch (const CancellationError&) {
        // The watch went, or a new loop replaced this one.
    }
}

} // namespace corvane
