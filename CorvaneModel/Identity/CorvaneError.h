#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace corvane {

// The one error that the application shows to the person. Each case carries what its texts need;
// the texts are built from the case and its payloads alone.
//
// File payloads (`url`) are absolute paths of the item the operation was about.
class CorvaneError : public std::exception {
public:
    enum class Kind {
        providerNotInstalled,
        providerUnusable,
        providerDataUnreadable,
        transcriptDeleted,
        projectFolderMissing,
        gitUnavailable,
        resumeUnsupported,
        launchFailed,
        databaseUnavailable,
        editNotSaved,
        externalSessionSurvived,
        restartDidNotStop,
        restartAmbiguous,
        providerUpdating,
        updateRefused,
        updateFailed,
        fileNotOpened,
        fileNotSaved,
        fileNotCreated,
        folderNotCreated,
        fileNotRenamed,
        fileNotMoved,
        fileNotCopied,
        fileNotRemoved,
        shellNotStarted,
        nameTaken,
        invalidName,
    };

    // The agent's program was not found.
    static CorvaneError providerNotInstalled(ProviderID provider);
    // The agent's program exists but cannot be run.
    static CorvaneError providerUnusable(ProviderID provider, QString reason);
    // Reading the agent's session data failed; `path` is the file when known.
    static CorvaneError providerDataUnreadable(ProviderID provider, std::optional<QString> path,
                                               QString underlying);
    static CorvaneError transcriptDeleted(SessionKey session);
    static CorvaneError projectFolderMissing(QString url);
    static CorvaneError gitUnavailable(QString url, QString underlying);
    // `version` is the installed version when known.
    static CorvaneError resumeUnsupported(ProviderID provider, std::optional<QString> version);
    static CorvaneError launchFailed(ProviderID provider, QString underlying);
    static CorvaneError databaseUnavailable(QString underlying);
    // Writing a change the person made to stored data failed.
    static CorvaneError editNotSaved(QString underlying);
    // An agent running outside was asked to stop before a resume and still runs; `machine` names the
    // other computer, absent for this one.
    static CorvaneError externalSessionSurvived(qint32 pid, std::optional<QString> machine);
    static CorvaneError restartDidNotStop(ProviderID provider);
    static CorvaneError restartAmbiguous(ProviderID provider);
    static CorvaneError providerUpdating(ProviderID provider);
    // `reason` is the full advice shown to the person.
    static CorvaneError updateRefused(ProviderID provider, QString reason);
    static CorvaneError updateFailed(ProviderID provider, QString underlying);
    static CorvaneError fileNotOpened(QString url, QString underlying);
    static CorvaneError fileNotSaved(QString url, QString underlying);
    static CorvaneError fileNotCreated(QString url, QString underlying);
    static CorvaneError folderNotCreated(QString url, QString underlying);
    static CorvaneError fileNotRenamed(QString url, QString underlying);
    static CorvaneError fileNotMoved(QString url, QString underlying);
    static CorvaneError fileNotCopied(QString url, QString underlying);
    // `trashing`: the item was to go to the Trash rather than be deleted outright.
    static CorvaneError fileNotRemoved(QString url, bool trashing, QString underlying);
    static CorvaneError shellNotStarted(QString underlying);
    // `name` is the new project's name as normalised.
    static CorvaneError nameTaken(QString name);
    static CorvaneError invalidName();

    Kind kind() const { return m_kind; }

    // One sentence for the person; never empty.
    QString userMessage() const;
    // What the person can do, for the cases that have advice.
    std::optional<QString> recoverySuggestion() const;
    // The technical detail, for the cases that carry one.
    std::optional<QString> underlyingDescription() const;
    // Always the user message.
    std::optional<QString> errorDescription() const { return userMessage(); }

    // Payloads; each is present exactly for the cases that carry it.
    std::optional<ProviderID> provider() const { return m_payload.provider; }
    const std::optional<SessionKey>& session() const { return m_payload.session; }
    // The file or folder of the file cases, gitUnavailable and projectFolderMissing; the optional path
    // of providerDataUnreadable.
    const std::optional<QString>& url() const { return m_payload.url; }
    const std::optional<QString>& reason() const { return m_payload.reason; }
    const std::optional<QString>& underlying() const { return m_payload.underlying; }
    const std::optional<QString>& version() const { return m_payload.version; }
    std::optional<qint32> pid() const { return m_payload.pid; }
    const std::optional<QString>& machine() const { return m_payload.machine; }
    std::optional<bool> trashing() const { return m_payload.trashing; }
    const std::optional<QString>& name() const { return m_payload.name; }

    // The user message in UTF-8.
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const CorvaneError& other) const {
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    struct Payload {
        std::optional<ProviderID> provider;
        std::optional<SessionKey> session;
        std::optional<QString> url;
        std::optional<QString> reason;
        std::optional<QString> underlying;
        std::optional<QString> version;
        std::optional<qint32> pid;
        std::optional<QString> machine;
        std::optional<bool> trashing;
        std::optional<QString> name;
        bool operator==(const Payload&) const = default;
    };

    CorvaneError(Kind kind, Payload payload);

    // The file or folder name of `url`, without its folder path.
    QString fileName() const;

    Kind m_kind;
    Payload m_payload;
    std::string m_what;
};

size_t qHash(const CorvaneError& error, size_t seed = 0) noexcept;

} // namespace corvane
