#include "CorvaneCore/Launching/StatusLineReports.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QSet>

namespace corvane {

namespace {

std::optional<FileMetadata> reportsMetadata(const FileSystemReading& fileSystem, const QString& path) {
    try {
        return fileSystem.metadata(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool reportsSameStamp(const FileMetadata& one, const FileMetadata& other) {
    return one.inode == other.inode && one.size == other.size && one.modifiedAt == other.modifiedAt;
}

} // namespace

StatusLineReports::StatusLineReports(std::shared_ptr<ProviderRegistry> registry,
                                     std::shared_ptr<FileSystemReading> fileSystem, QString launchSupportDirectory,
                                     TranscriptPath transcriptPath)
    : m_registry(std::move(registry))
    , m_fileSystem(std::move(fileSystem))
    , m_launchSupportDirectory(std::move(launchSupportDirectory))
    , m_transcriptPath(std::move(transcriptPath)) {}

QString StatusLineReports::reportFile(const ExecutionID& execution) const {
    return m_launchSupportDirectory + u'/' + execution.description() + u'/' + reportFileName;
}

std::optional<StatusLineReports::Kept> StatusLineReports::keptMatching(const QString& file,
                                                                      const FileMetadata& stamp) const {
    const auto kept = m_reportFiles.constFind(file);
    if (kept == m_reportFiles.cend() || !reportsSameStamp(kept->stamp, stamp)) return std::nullopt;
    return *kept;
}

QCoro::Task<QHash<ExecutionID, SessionReport>> StatusLineReports::reports(QList<ReportRequest> requests) {
    const auto alive = m_lifetime.watch();
    const auto fileSystem = m_fileSystem;
    const auto transcriptPath = m_transcriptPath;
    QHash<ExecutionID, SessionReport> result;
    QSet<QString> seenFiles;
    QSet<SessionKey> seenKeys;
    QSet<ExecutionID> named;

    for (const auto& request : std::as_const(requests)) {
        named.insert(request.execution);
        if (!request.instance.isLocal()) continue;
        const auto provider = m_registry->provider(request.instance);
        if (!provider) continue;

        const auto file = reportFile(request.execution);
        if (const auto stamp = reportsMetadata(*fileSystem, file)) {
            seenFiles.insert(file);
            std::optional<SessionReport> report;
            if (const auto kept = keptMatching(file, *stamp)) {
                report = kept->report;
            } else {
                const auto observedAt = stamp->modifiedAt;
                const bool small = stamp->size <= reportSizeLimit;
                auto decoding = runOnWorker([fileSystem, provider, file, observedAt, small] {
                    QByteArray data;
                    if (small) {
                        try {
                            data = fileSystem->read(file);
                        } catch (const std::exception&) {
                            data.clear(); // unreadable counts as empty
                        }
                    }
                    return provider->sessionReportFromStatusLine(data, observedAt);
                });
                report = co_await std::move(decoding);
                if (alive.isGone()) co_return result;
                m_reportFiles.insert(file, Kept{*stamp, report});
            }
            if (report) {
                report->planEvidence = evidence(request.execution, *report);
                result.insert(request.execution, *report);
                continue;
            }
        }

        std::optional<SessionReport> best;
        for (const auto& key : request.sessions) {
            const auto prefix = key.prefix();
            if (prefix != u"claude" && prefix != u"codex") continue;
            auto transcript = m_transcriptPaths.value(key);
            if (transcript.isEmpty()) {
                std::optional<QString> found;
                try {
                    auto asking = transcriptPath(key);
                    found = co_await std::move(asking);
                } catch (const std::exception& error) {
                    qCInfo(Log::process) << "no transcript for" << key.rawValue() << error.what();
                }
                if (alive.isGone()) co_return result;
                if (!found) continue;
                transcript = *found;
                m_transcriptPaths.insert(key, transcript);
            }
            seenKeys.insert(key);
            const auto stamp = reportsMetadata(*fileSystem, transcript);
            if (!stamp) continue;
            seenFiles.insert(transcript);
            std::optional<SessionReport> candidate;
            if (const auto kept = keptMatching(transcript, *stamp)) {
                candidate = kept->report;
            } else {
                const ProviderSessionID session(key.identifier());
                auto reading = runOnWorker([provider, session, transcript]() -> std::optional<SessionReport> {
                    try {
                        return provider->sessionReport(session, transcript);
                    } catch (const std::exception&) {
                        return std::nullopt;
                    }
                });
                candidate = co_await std::move(reading);
                if (alive.isGone()) co_return result;
                m_reportFiles.insert(transcript, Kept{*stamp, candidate});
            }
            if (candidate && candidate->observedAt.secondsSinceReference() >
                                 (best ? best->observedAt : Date::distantPast()).secondsSinceReference())
                best = candidate;
        }
        if (best) result.insert(request.execution, *best);
    }

    m_reportFiles.removeIf([&seenFiles](const auto& kept) { return !seenFiles.contains(kept.key()); });
    m_transcriptPaths.removeIf([&seenKeys](const auto& path) { return !seenKeys.contains(path.key()); });
    m_watched.removeIf([&named](const auto& watched) { return !named.contains(watched.key()); });
    co_return result;
}

std::optional<PlanEvidence> StatusLineReports::evidence(const ExecutionID& execution, const SessionReport& report) {
    const double apiDuration = report.apiDuration.value_or(0);
    const double cost = report.costUSD.value_or(0);
    const auto found = m_watched.find(execution);
    if (found == m_watched.end()) {
        m_watched.insert(execution, Watched{apiDuration, cost, std::nullopt}); // only a baseline
        return std::nullopt;
    }
    auto& watched = *found;
    if (!(apiDuration > watched.apiDuration)) return watched.evidence;
    if (!report.limits.isEmpty()) watched.evidence = PlanEvidence::limits(report.observedAt);
    else if (cost > watched.cost) watched.evidence = PlanEvidence::noPlan(report.observedAt);
    watched.apiDuration = apiDuration;
    watched.cost = cost;
    return watched.evidence;
}

size_t qHash(const StatusLineReports::ReportRequest& request, size_t seed) noexcept {
    seed = qHashMulti(seed, request.execution, request.instance);
    for (const auto& key : request.sessions) seed = qHashMulti(seed, key);
    return seed;
}

} // namespace corvane
