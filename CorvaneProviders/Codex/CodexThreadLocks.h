#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/LiveSessionSurvey.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class CodexTurnCache;

// Which Codex threads run now: a running codex process (or a child it started) that holds a thread's
// lock file open in Codex's lock folder writes that thread, and its open rollout tells whether the
// thread works or waits for the person. Built for one survey and dropped after it.
struct CodexThreadLocks {
    static constexpr QLatin1StringView directoryName{"thread-writer-locks"};
    static const QString& noRegisterReason();
    static const QString& processesUnlistedReason();
    static const QString& notAnsweringReason();

    // The lock folder.
    QString directory;
    std::shared_ptr<ProcessInspecting> inspector;
    std::shared_ptr<FileSystemReading> fileSystem;
    std::shared_ptr<CodexTurnCache> turns;
    // True on this computer: folders compare after symbolic links are resolved. Otherwise textually.
    bool resolvesPaths = true;
    // Seconds added to a process's start before it is compared with the start of an open turn:
    // another computer reports starts up to a second early.
    double startMayReadEarlyBy = 0.0;

    // Never throws: every failure is folded into the coverage.
    LiveSessionSurvey survey(const QSet<QString>& processesNamed) const;

    // The first of the files that is the thread's rollout ("rollout-…-<thread>.jsonl").
    static std::optional<QString> rollout(const ProviderSessionID& thread, const QStringList& among);
    // The path with empty and "." pieces dropped and ".." taking the piece before it; nothing on disk
    // is consulted.
    static QString textualPath(const QString& path);

private:
    std::optional<ReportedActivity> activity(const QString& rollout,
                                             std::optional<Date> processStartedAt) const;
    std::optional<qint32> nearestRoot(qint32 pid, const QSet<qint32>& roots) const;
    QString normalisedFolder(const QString& folder) const;
};

} // namespace corvane
