// The adapter's identity and storage: where Claude Code keeps its files and which of them matter.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneModel/Foundation/Unimplemented.h"
#include "CorvaneProviders/Reading/ClaudeTranscriptSlimming.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

namespace corvane {

// Each provider built this way starts with a PlanUsageFiles of its own. To let two separately
// built providers share one, pass the same pointer to the constructor below.
ClaudeCodeProvider::ClaudeCodeProvider(ProviderContext context)
    : ClaudeCodeProvider(std::move(context), std::make_shared<PlanUsageFiles>()) {}

ClaudeCodeProvider::ClaudeCodeProvider(ProviderContext context, std::shared_ptr<PlanUsageFiles> usageFiles)
    : m_context(std::move(context))
    , m_usageFiles(std::move(usageFiles)) {}

QString ClaudeCodeProvider::root() const {
    return m_context.storageRoot(rootVariable, defaultRootPath);
}

// The key is built from the session alone, so a transcript found under another path keeps its key:
// session "abc" always gives "claude:transcript:abc". The prefix keeps these keys apart from
// historySourceKey.
QuerySource ClaudeCodePrivate::transcriptSource(const ProviderSessionID& session, const QString& transcript) {
    return QuerySource{QStringLiteral("claude:transcript:") + session.rawValue, ProviderID::claudeCode,
                       QuerySource::Kind::transcript, transcript};
}

ProviderID ClaudeCodeProvider::id() const {
    return ProviderID::claudeCode;
}

QStringList ClaudeCodeProvider::storageRoots() const {
    // With CLAUDE_CONFIG_DIR unset, the profile file of profileURL() lies in the home folder,
    // beside this root and not inside it.
    return {root()};
}

QList<StoragePattern> ClaudeCodeProvider::storageLayout() const {
    using Kind = StoragePattern::Kind;
    // The prompt history and the transcripts are the append-only files, and both are read onward
    // from an IngestCursor. The first pattern's "." stands for the root folder itself.
    return {StoragePattern(QStringLiteral("."), 1, QStringLiteral("history.jsonl"), Kind::appendOnly),
            StoragePattern(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"), Kind::appendOnly),
            StoragePattern(QStringLiteral("sessions"), 1, QStringLiteral("*.json"), Kind::small),
            StoragePattern(QStringLiteral("paste-cache"), 1, QStringLiteral("*.txt"), Kind::whole)};
}

std::shared_ptr<const StorageSlimming> ClaudeCodeProvider::storageSlimming() const {
    // Every call makes a new object, so two results must not be compared by pointer.
    return std::make_shared<const ClaudeTranscriptSlimming>();
}

QStringList ClaudeCodeProvider::quietFolders() const {
    // "sessions" is also in storageLayout(): being quiet does not take a folder's files out of the
    // layout.
    return {QStringLiteral("file-history"), QStringLiteral("sessions"), QStringLiteral("backups"),
            QStringLiteral("plugins")};
}

std::optional<SessionReport> ClaudeCodeProvider::sessionReport(const ProviderSessionID&,
                                                               const QString&) const {
    return std::nullopt;
}

QCoro::Task<IdentityEvidence> ClaudeCodeProvider::identify(Execution) const {
    unimplemented(QStringLiteral("hooks"), "identify(_:)");
}

QCoro::AsyncGenerator<StateSignal> ClaudeCodeProvider::stateSignals(Execution) const {
    unimplemented(QStringLiteral("hooks"), "stateSignals(for:)");
}

std::optional<StateSignal> ClaudeCodeProvider::stateSignalFromHookPayload(const QByteArray&) const {
    unimplemented(QStringLiteral("hooks"), "stateSignal(fromHookPayload:)");
}

} // namespace corvane
