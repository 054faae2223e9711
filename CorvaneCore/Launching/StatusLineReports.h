#pragma once

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Providers/SessionReport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The cost, context and plan-limit figures of running agent sessions: from the status-line report
// that the helper relays into each launch folder, else from the sessions' transcripts. What was read
// is kept by file stamp, so a poll that finds nothing changed reads no file; per execution the last
// API time and cost give the plan evidence (limits, or pay per use).
//
// Lives on the main thread with the launcher; file reading and decoding run on worker threads.
class StatusLineReports {
public:
    // One running execution to report on.
    struct ReportRequest {
        ExecutionID execution;
        // No machine: this computer.
        ProviderInstance instance;
        // The sessions the execution is known to run, in the caller's order.
        QList<SessionKey> sessions;

        bool operator==(const ReportRequest&) const = default;
    };

    // Where the index says a session's transcript lies; none when it does not know. Fails.
    using TranscriptPath = std::function<QCoro::Task<std::optional<QString>>(SessionKey)>;

    static constexpr quint64 reportSizeLimit = 262144;
    static constexpr QLatin1StringView reportFileName{"statusline.json"};

    StatusLineReports(std::shared_ptr<ProviderRegistry> registry, std::shared_ptr<FileSystemReading> fileSystem,
                      QString launchSupportDirectory, TranscriptPath transcriptPath);

    // One report per execution for which one can be made. Never fails.
    QCoro::Task<QHash<ExecutionID, SessionReport>> reports(QList<ReportRequest> requests);

    // "statusline.json" in the execution's launch folder.
    QString reportFile(const ExecutionID& execution) const;

private:
    struct Kept {
        FileMetadata stamp;
        std::optional<SessionReport> report;
    };
    struct Watched {
        double apiDuration = 0;
        double cost = 0;
        std::optional<PlanEvidence> evidence;
    };

    std::optional<Kept> keptMatching(const QString& file, const FileMetadata& stamp) const;
    std::optional<PlanEvidence> evidence(const ExecutionID& execution, const SessionReport& report);

    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<FileSystemReading> m_fileSystem;
    QString m_launchSupportDirectory;
    TranscriptPath m_transcriptPath;
    QHash<QString, Kept> m_reportFiles;
    QHash<SessionKey, QString> m_transcriptPaths;
    QHash<ExecutionID, Watched> m_watched;
    LifetimeGuard m_lifetime;
};

size_t qHash(const StatusLineReports::ReportRequest& request, size_t seed = 0) noexcept;

} // namespace corvane
