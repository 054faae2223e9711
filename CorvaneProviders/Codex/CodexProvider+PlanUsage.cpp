// Plan usage (the newest rate-limit reading among the newest rollouts) and a session's token report,
// both from the last matching line of a rollout.

#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Codex/CodexTokenCount.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

#include <algorithm>

namespace corvane {

namespace CodexPrivate {
namespace {

// The most rollouts one plan reading looks into, whichever way usageCandidates() finds them.
constexpr qsizetype usageCandidateCount = 8;
// In seconds: how long the result of a full walk is reused.
constexpr double usageWalkAge = 60;
constexpr quint64 usageFirstWindow = 256 * 1024;
constexpr quint64 usageCeiling = 8 * 1024 * 1024;
// Either text can also occur in a line of another kind, such as a quoted message, so the callbacks
// decode a line and check its kind before accepting it.
constexpr QByteArrayView planMarker{"\"token_count\""};
constexpr QByteArrayView reportMarker{"\"total_token_usage\""};

// Turns a decoding failure into none, so a damaged or half-written line is passed over and does
// not end the search.
std::optional<CodexTokenCount> tokenCountLine(QByteArrayView line) {
    try {
        return CodexTokenCount::decode(line);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// The line's own time is preferred because the file may have changed after it was written. A
// missing or unusable time, such as the bare date "2025-03-01", gives the file's modification
// time.
Date readingTime(const CodexTokenCount& record, Date modifiedAt) {
    const std::optional<Date> time = record.timestamp ? CodexDates::date(*record.timestamp) : std::nullopt;
    return time.value_or(modifiedAt);
}

// A window without a percentage or a length cannot be shown as a limit and is dropped; one without
// a reset time is kept.
std::optional<PlanUsage::Limit> usageLimit(const std::optional<CodexTokenCount::Window>& window) {
    if (!window || !window->usedPercent || !window->windowMinutes) return std::nullopt;
    PlanUsage::Limit limit{PlanUsage::Window::fromMinutes(*window->windowMinutes), *window->usedPercent,
                           std::nullopt, std::nullopt};
    if (window->resetsAt) limit.resetsAt = Date::fromUnix(*window->resetsAt);
    return limit;
}

QString usageFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Equal times are ordered by path, the greater first, so the cut to eight candidates does not
// depend on the order in which a folder was listed.
bool newerRolloutFirst(const RolloutFile& a, const RolloutFile& b) {
    if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
    return a.path > b.path;
}

} // namespace
} // namespace CodexPrivate

// "pro_lite" becomes "Pro Lite". An empty text, or one with a digit, space or hyphen, gives none,
// so the reading carries no plan name.
std::optional<QString> CodexPrivate::planName(const QString& planType) {
    if (planType.isEmpty()) return std::nullopt;
    for (const QChar character : planType) {
        if (!character.isLetter() && character != u'_') return std::nullopt;
    }
    QStringList words = QString(planType).replace(u'_', u' ').split(u' ');
    for (QString& word : words) {
        // Capitalised: the first letter upper-case, the rest lower-case.
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

namespace CodexPrivate {
namespace {

// Answers false in doubt: an unreadable or absent header, a parent thread or an automated origin
// all rule the rollout out. lastPlanUsage() asks only when a token count carries no limits.
bool isPersonsOwn(const CodexProvider& provider, const QString& rollout) {
    std::optional<CodexSessionMeta> header;
    try {
        header = readSessionMeta(provider, rollout);
    } catch (const std::exception&) {
        return false;
    }
    if (!header) return false;
    if (header->payload && header->payload->parent_thread_id) return false;
    return sessionOrigin(header->payload ? header->payload->source : std::nullopt) !=
           SessionOrigin::automated;
}

// There are three outcomes: none, a reading with the limits found, or a reading with an empty
// list. The last one matters to newestPlanUsage(), where it can hide an older reading that had
// limits.
std::optional<PlanUsage> lastPlanUsage(const CodexProvider& provider, const QString& rollout, quint64 size,
                                       Date modifiedAt) {
    const std::optional<CodexTokenCount> record = TranscriptTail::lastLine<CodexTokenCount>(
        rollout, size, *provider.context().fileSystem, planMarker, usageFirstWindow, usageCeiling,
        [](QByteArrayView line) -> std::optional<CodexTokenCount> {
            std::optional<CodexTokenCount> candidate = tokenCountLine(line);
            if (!candidate || !candidate->isTokenCount()) return std::nullopt;
            // Lines of another limit than Codex's own are passed over.
            const auto& limits = candidate->payload->rateLimits;
            // A line without limits, or whose limits have no ID, is accepted, so it wins over
            // earlier lines of the same rollout.
            if (limits && limits->limitID && *limits->limitID != u"codex") return std::nullopt;
            return candidate;
        });
    if (!record) return std::nullopt;
    const Date observed = readingTime(*record, modifiedAt);
    if (const auto& limits = record->payload->rateLimits) {
        QList<PlanUsage::Limit> found;
        // Either window may be absent, so the list holds none, one or two limits.
        for (const auto& window : {limits->primary, limits->secondary}) {
            if (std::optional<PlanUsage::Limit> limit = usageLimit(window)) found.append(*limit);
        }
        const std::optional<QString> plan = limits->planType ? planName(*limits->planType) : std::nullopt;
        return PlanUsage(ProviderID::codex, plan, found, observed, PlanUsage::Source::response);
    }
    // Without this check, a subagent's or an automated run that reports no limits would blank the
    // limits known from the person's sessions.
    if (!isPersonsOwn(provider, rollout)) return std::nullopt;
    return PlanUsage(ProviderID::codex, std::nullopt, {}, observed, PlanUsage::Source::response);
}

// Walks all rollouts at most about once a minute. In between it looks again at the remembered ones
// and at the folder of the newest, where a session begun since the walk may have appeared.
QList<RolloutFile> usageCandidates(const CodexProvider& provider, Date now) {
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    CodexUsageScan& scan = *provider.usageScan();
    std::optional<Date> walkedAt;
    {
        // The lock covers only the copying, never the file work. Two calls at once may therefore
        // both walk, and the later one to finish sets what is remembered.
        std::lock_guard guard(scan.lock);
        walkedAt = scan.walkedAt;
    }
    // After a walk at 12:00:00, a call at 12:00:59 reuses it and one at 12:01:00 walks again. A
    // clock set back also causes a walk, as the age would otherwise be negative and pass as fresh.
    if (walkedAt && now >= *walkedAt && now.secondsSince(*walkedAt) < usageWalkAge) {
        QStringList newest;
        {
            std::lock_guard guard(scan.lock);
            newest = scan.newest;
        }
        QStringList candidates = newest;
        // When the last walk found nothing there is no folder to look in, and the answer stays
        // empty until the next walk.
        if (!newest.isEmpty()) {
            try {
                for (const QString& entry : fileSystem.contentsOfDirectory(usageFolder(newest.first()))) {
                    if (!entry.endsWith(u'/') && entry.endsWith(QStringLiteral(".jsonl")) &&
                        !candidates.contains(entry))
                        candidates.append(entry);
                }
            } catch (const std::exception&) {
            }
        }
        QList<RolloutFile> files;
        for (const QString& url : std::as_const(candidates)) {
            try {
                // Times are read afresh because a remembered rollout may have grown since the
                // walk; one that is gone or cannot be looked at drops out.
                if (const std::optional<FileMetadata> metadata = fileSystem.metadata(url))
                    files.append(RolloutFile::at(url, metadata->modifiedAt, std::nullopt));
            } catch (const std::exception&) {
            }
        }
        std::sort(files.begin(), files.end(), newerRolloutFirst);
        return files.mid(0, usageCandidateCount);
    }

    const QList<RolloutFile> result = rolloutListing(provider).files.mid(0, usageCandidateCount);
    QStringList urls;
    for (const RolloutFile& file : result)
        urls.append(file.url);
    // Stored only once the listing has succeeded, so a walk that throws leaves the earlier result
    // in place.
    std::lock_guard guard(scan.lock);
    scan.walkedAt = now;
    scan.newest = urls;
    return result;
}

std::optional<PlanUsage> newestPlanUsage(const CodexProvider& provider, Date now) {
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    PlanUsageFiles& usageFiles = *provider.usageFiles();
    std::optional<PlanUsage> newest;
    QSet<QString> seen;
    for (const RolloutFile& candidate : usageCandidates(provider, now)) {
        // Candidates come newest first. With a reading from 12:10 in hand, one last changed at
        // 12:05 is not expected to hold a later line, nor are those after it.
        if (newest && candidate.modifiedAt < newest->observedAt()) break;
        std::optional<FileMetadata> metadata;
        try {
            metadata = fileSystem.metadata(candidate.url);
        } catch (const std::exception&) {
        }
        if (!metadata) continue;
        seen.insert(candidate.url);
        std::optional<PlanUsage> answer;
        if (const auto cached = usageFiles.reading(candidate.url, *metadata)) {
            answer = *cached;
        } else {
            answer = lastPlanUsage(provider, candidate.url, metadata->size, metadata->modifiedAt);
            // An answer of none is stored as well, together with the metadata it was read under.
            usageFiles.store(answer, candidate.url, *metadata);
        }
        // On equal times the earlier candidate, from the more recently changed rollout, is kept.
        if (answer && (!newest || answer->observedAt() > newest->observedAt())) newest = answer;
    }
    // Holds the candidates reached before the loop ended, so readings of rollouts that fell out of
    // use do not pile up.
    usageFiles.keepOnly(seen);
    // A newer reading without limits hides an older one that had them.
    if (newest && !newest->limits().isEmpty()) return newest;
    return std::nullopt;
}

} // namespace
} // namespace CodexPrivate

QCoro::Task<std::optional<PlanUsage>> CodexProvider::planUsage() const {
    // A copy of the adapter goes to the worker (the caches are shared): this one may go while it runs.
    auto work = [provider = *this, now = m_context.clock->now()] {
        return CodexPrivate::newestPlanUsage(provider, now);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

// The transcript alone decides the answer; the session ID is not used. Unlike planUsage(), this
// reads the file on the calling thread.
std::optional<SessionReport> CodexProvider::sessionReport(const ProviderSessionID&,
                                                          const QString& transcript) const {
    std::optional<FileMetadata> metadata;
    try {
        metadata = m_context.fileSystem->metadata(transcript);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!metadata) return std::nullopt;
    const std::optional<CodexTokenCount> record = TranscriptTail::lastLine<CodexTokenCount>(
        transcript, metadata->size, *m_context.fileSystem, CodexPrivate::reportMarker,
        CodexPrivate::usageFirstWindow, CodexPrivate::usageCeiling,
        [](QByteArrayView line) -> std::optional<CodexTokenCount> {
            std::optional<CodexTokenCount> candidate = CodexPrivate::tokenCountLine(line);
            // The members tested here are dereferenced below without another check, so the two
            // places must change together.
            if (!candidate || !candidate->isTokenCount() || !candidate->payload->info ||
                !candidate->payload->info->totalTokenUsage)
                return std::nullopt;
            return candidate;
        });
    if (!record) return std::nullopt;
    const CodexTokenCount::Info::Usage& usage = *record->payload->info->totalTokenUsage;
    SessionReport report;
    report.provider = ProviderID::codex;
    // A counter the line leaves out is reported as 0.
    report.tokens = TokenTotals{usage.inputTokens.value_or(0), usage.cachedInputTokens.value_or(0),
                                usage.outputTokens.value_or(0), usage.reasoningOutputTokens.value_or(0)};
    report.observedAt = CodexPrivate::readingTime(*record, metadata->modifiedAt);
    return report;
}

} // namespace corvane
