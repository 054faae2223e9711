// Filing the folders of indexed sessions under their projects, on this computer and on others.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QPointer>
#include <QSet>

namespace corvane {

namespace {

constexpr int resolutionsAtOnce = 8;

// The resolutions of one request, at most `resolutionsAtOnce` in flight.
struct LocalResolutionGroup {
    std::shared_ptr<ProjectResolver> resolver;
    Indexer::Projects result;
    int running = 0;
    WaiterList finished;
};

QCoro::Task<> resolveInGroup(std::shared_ptr<LocalResolutionGroup> group, QString folder,
                             ProjectResolver::Look looked) {
    auto asking = group->resolver->project(folder, std::move(looked));
    ProjectRef project = co_await std::move(asking);
    group->result.insert(pathKey(folder), std::move(project));
    --group->running;
    group->finished.wakeAll();
}

} // namespace

QCoro::Task<Indexer::Projects> Indexer::resolve(QStringList folders,
                                                std::shared_ptr<ProjectResolver> resolver) {
    auto group = std::make_shared<LocalResolutionGroup>();
    group->resolver = std::move(resolver);
    // A backlog's batches name the same folders pass after pass; those without a kept answer (a missing
    // folder has none) are looked at together rather than each on a trip of its own.
    auto looking = group->resolver->look(folders);
    const QHash<QString, ProjectResolver::Look> looks = co_await std::move(looking);
    qsizetype next = 0;
    while (next < folders.size() || group->running > 0) {
        while (group->running < resolutionsAtOnce && next < folders.size()) {
            ++group->running;
            const QString& folder = folders[next++];
            resolveInGroup(group, folder, looks.value(pathKey(folder)));
        }
        if (group->running > 0) {
            auto waiting = group->finished.wait();
            co_await waiting;
        }
    }
    co_return group->result;
}

QCoro::Task<Indexer::Projects> Indexer::projects(QStringList folders, std::optional<MachineID> machine) {
    if (!machine) {
        const auto alive = m_lifetime.watch();
        auto resolving = resolve(std::move(folders), m_projects);
        co_return co_await alive(std::move(resolving));
    }
    Projects found;
    if (m_machineProjects) {
        if (const auto resolver = m_machineProjects->resolver(*machine)) {
            found = resolver->projects(folders, lateAnswers(*machine));
        }
    }
    // A folder the computer's resolver did not answer stands by as its own project.
    for (const QString& folder : std::as_const(folders)) {
        const QString key = pathKey(folder);
        if (!found.contains(key)) found.insert(key, ProjectRef{.path = folder, .machine = machine});
    }
    co_return found;
}

MachineProjectResolving::Answered Indexer::lateAnswers(const MachineID& machine) {
    return [indexer = QPointer<Indexer>(this), machine](Projects answers) {
        if (indexer) indexer->foldersResolved(std::move(answers), machine);
    };
}

void Indexer::foldersResolved(Projects answers, const MachineID& machine) {
    if (answers.isEmpty()) return;
    Projects& waiting = m_resolvedFolders[machine];
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        waiting.insert(it.key(), it.value());
    if (m_resolvedPass) return;
    m_resolvedPass.emplace();
    askForProjectsPass(m_resolvedPass->token());
}

QCoro::Task<> Indexer::askForProjectsPass(CancellationToken token) {
    const auto alive = m_lifetime.watch();
    // Begins as a task would: after what the caller is doing, so that answers arriving meanwhile join.
    NextTurn nextTurn;
    co_await nextTurn;
    if (alive.isGone() || token.isCancelled()) co_return;
    // Cleared before the refresh, so that answers arriving during it schedule a new one; the source
    // stays alive here, so that clearing does not cancel this very refresh.
    const std::optional<CancellationSource> own = std::exchange(m_resolvedPass, std::nullopt);
    try {
        auto refreshing = refresh(RefreshReason::projectsResolved(), token);
        co_await alive(std::move(refreshing));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<> Indexer::applyResolvedFolders(QList<ProviderRegistry::Entry> entries) {
    if (m_resolvedFolders.isEmpty()) co_return;
    const auto alive = m_lifetime.watch();
    const QHash<MachineID, Projects> taken = std::exchange(m_resolvedFolders, {});
    QSet<MachineID> machines;
    for (const ProviderRegistry::Entry& entry : std::as_const(entries))
        if (entry.machine()) machines.insert(*entry.machine());
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // Answers of a computer with no registered instance are forgotten.
        if (!machines.contains(it.key())) continue;
        try {
            auto writing = m_store->applyProjects(it.value(), it.key());
            co_await alive(std::move(writing));
        } catch (...) {
            if (alive.isGone()) throw;
            // Put back for the next pass; an answer that arrived meanwhile wins.
            Projects& waiting = m_resolvedFolders[it.key()];
            for (auto answer = it.value().cbegin(); answer != it.value().cend(); ++answer)
                if (!waiting.contains(answer.key())) waiting.insert(answer.key(), answer.value());
            qCCritical(Log::indexer, "a machine's folders could not be written: %s",
                       qUtf8Printable(Log::privateText(indexing::errorText(std::current_exception()))));
        }
    }
}

} // namespace corvane
