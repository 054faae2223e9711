#pragma once

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// Which git project holds each folder of another computer. Requests are answered at once from memory
// (a folder it has not heard about stands for itself); every folder still to be asked goes into one
// script run in the background, and what changed reaches the latest caller's callback. An answer git
// will keep giving (a repository, not a repository, refused) is final until the git path changes;
// anything else is asked again at the folder's next request. Main thread only.
class RemoteProjectResolver final : public MachineProjectResolver {
public:
    // What the script said of one folder.
    struct Answer {
        enum class Kind { git, missing, unknown, noGit };
        Kind kind = Kind::unknown;
        // git's exit status and what it printed, error output included; for `git` only.
        qint32 status = 0;
        QByteArray output;

        static Answer git(qint32 status, QByteArray output) { return {Kind::git, status, std::move(output)}; }
        static Answer missing() { return {Kind::missing, 0, {}}; }
        static Answer unknown() { return {Kind::unknown, 0, {}}; }
        static Answer noGit() { return {Kind::noGit, 0, {}}; }

        bool operator==(const Answer&) const = default;
    };
    // Folder index in the script's order → answer.
    using Answers = QMap<int, Answer>;

    static constexpr std::chrono::seconds baseTimeout{30};
    static constexpr std::chrono::milliseconds timeoutPerFolder{50};
    static constexpr qint64 outputLimit = 16 << 20;

    explicit RemoteProjectResolver(MachineID machine);
    ~RemoteProjectResolver() override;

    // The maker the machines service is given.
    static MachineProjectResolverMaker maker();

    Projects projects(const QStringList& folders, Answered answered) override;
    QCoro::Task<void> connected(std::shared_ptr<RemoteRunning> remote, std::optional<QString> gitPath) override;
    void dropRunner() override;

    // Whether an ask is under way.
    bool isAsking() const { return m_isAsking; }

    // Only absolute keys without a line break or NUL are asked: one folder is one here-document line.
    static bool canBeAsked(const QString& key);
    // The script asking about `sortedKeys` (each askable) with the git program at `gitPath` (empty: none).
    static RemoteScript script(const QStringList& sortedKeys, const QString& gitPath);
    // The answers of a whole output of the script whose start mark is `mark`; none when its final "end" line is
    // missing or an answer of git's is not closed.
    static std::optional<Answers> answers(const QByteArray& output, const QString& mark);
    // The folder's project for an answer and whether it is final; none when the answer says nothing.
    static std::optional<std::pair<ProjectRef, bool>> resolve(const QString& key, const Answer& answer,
                                                              const MachineID& machine);
    // The folder standing for itself.
    static ProjectRef placeholder(const QString& key, const MachineID& machine);

private:
    struct Noted {
        std::shared_ptr<RemoteRunning> remote;
        std::optional<QString> gitPath;
        int epoch = 0;
    };

    void askWaiting();
    void finish(const QMap<QString, QString>& batch, const std::optional<Answers>& answers, const Noted& noted);
    static QCoro::Task<std::optional<Answers>> ask(QStringList sortedKeys, std::shared_ptr<RemoteRunning> remote,
                                                   std::optional<QString> gitPath);
    static QCoro::Task<void> askAndFinish(LifetimeGuard::Watch alive, RemoteProjectResolver* self,
                                          QMap<QString, QString> batch, Noted noted);

    MachineID m_machine;
    std::shared_ptr<RemoteRunning> m_remote;
    std::optional<QString> m_gitPath;
    // Final answers, never asked again; answers that may change.
    QMap<QString, ProjectRef> m_resolved;
    QMap<QString, ProjectRef> m_lastAnswer;
    // Key → folder, to ask in the next script; keys of the script under way.
    QMap<QString, QString> m_waiting;
    QSet<QString> m_asking;
    bool m_isAsking = false;
    int m_epoch = 0;
    Answered m_answered;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
