/*
 * Works out which folder of this computer a new session could start in and opens the new-session
 * sheet on it. Suggestions come from the selected or open session, recent folders from the store's
 * session rows, reduced to distinct projects. A choice made in the switcher either opens the sheet
 * directly or goes through startInNewFolder(), which comes back to showNewSession() once the
 * folder exists. Failures on that way are put into words by whyNotMade().
 */
#include "CorvaneUI/Window/Model/NewSessions.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Lists/MachineScope.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

namespace {

// The person's words for an error inside a sentence.
QString wordingOf(const std::exception& error) {
    // The pointer form of dynamic_cast gives null on a mismatch, so each known kind is tried in
    // turn and what() is the last resort.
    if (const auto* fileError = dynamic_cast<const ProjectFileError*>(&error))
        return fileError->description();
    if (const auto* corvaneError = dynamic_cast<const CorvaneError*>(&error))
        return corvaneError->underlyingDescription().value_or(corvaneError->userMessage());
    return QString::fromUtf8(error.what());
}

} // namespace

std::optional<QString> NewSessions::suggestedProjectDirectory() const {
    std::optional<SessionSummary> source;
    // Only a single selected row counts. With three rows selected, or one whose session is not
    // found, the open session is used instead.
    if (const QSet<SessionKey> selected = m_services.tabs.listSelection(); selected.size() == 1)
        source = m_services.tabs.session(*selected.cbegin());
    if (!source) source = m_services.tabs.openSession();
    if (!source || source->machine()) return std::nullopt;
    const std::optional<ProjectRef>& project = source->project();
    // A session without a project offers its working directory, but one whose project is missing
    // offers nothing.
    if (!project) return source->workingDirectory();
    if (project->isMissing) return std::nullopt;
    return project->path;
}

QCoro::Task<QList<ProjectRef>> NewSessions::recentProjects(int limit, std::optional<MachineID> machine) {
    SessionFilter filter;
    filter.providers = QSet<ProviderID>(allProviderIDs.cbegin(), allProviderIDs.cend());
    filter.machine = machine ? MachineScope::forMachine(*machine) : MachineScope::thisMac();
    filter.sort = SessionFilter::Sort::lastActivity;
    // Many sessions can share a folder, so far more rows are read than projects wanted. If all 400
    // lie in three folders, the result has three entries whatever the limit.
    filter.limit = 400;
    QList<SessionSummary> rows;
    try {
        auto listing = m_services.store.sessions(filter);
        rows = co_await std::move(listing);
    } catch (const std::exception&) {
        // Without the list the sheet simply offers no recent folders.
        co_return QList<ProjectRef>();
    }
    co_return recentProjectsIn(rows, limit, machine);
}

QList<ProjectRef> NewSessions::recentProjectsIn(const QList<SessionSummary>& rows, int limit,
                                                const std::optional<MachineID>& machine) {
    QList<SessionSummary> newest = rows;
    // The comparison must stay strict for the sort to be valid; rows with equal times keep the
    // order they came in.
    std::stable_sort(newest.begin(), newest.end(), [](const SessionSummary& a, const SessionSummary& b) {
        return a.lastActivityAt() > b.lastActivityAt();
    });
    QList<ProjectRef> projects;
    QSet<QString> seen;
    for (const SessionSummary& row : std::as_const(newest)) {
        // Checked before anything is added, so a limit of zero or less gives an empty list.
        if (projects.size() >= limit) break;
        const std::optional<ProjectRef>& project = row.project();
        // Both sides are optional: no machine matches no machine, which is how this computer's
        // projects pass.
        if (!project || project->machine != machine || project->isMissing) continue;
        // Duplicates are found by canonical path, and another computer's path has its own
        // canonical form. Machine `m1` with canonical path `/work/app` gives `m1:/work/app`. The
        // newest row's record stands for the folder.
        const QString identity = project->machine ? project->machine->rawValue() + u':' +
                                                        ProjectKey::canonicalOnAnotherMachine(project->path)
                                                  : ProjectKey::canonical(project->path);
        if (seen.contains(identity)) continue;
        seen.insert(identity);
        projects.append(*project);
    }
    return projects;
}

void NewSessions::chooseFolder(const FolderChoice& choice, bool making) {
    switch (choice.kind()) {
    case FolderChoice::Kind::sessions:
        // The switcher steps into the folder itself.
        return;
    case FolderChoice::Kind::noSessions:
        hideSwitcher();
        if (choice.path()) showNewSession(*choice.path());
        return;
    case FolderChoice::Kind::create:
        // Without `making` nothing happens and the switcher stays open; otherwise
        // startInNewFolder() closes it after success.
        if (making && choice.path()) startInNewFolder(*choice.path());
        return;
    }
}

QString NewSessions::whyNotMade(const QString& folder, const std::exception& error) {
    QString reason;
    const auto* fileError = dynamic_cast<const ProjectFileError*>(&error);
    if (fileError && fileError->kind() == ProjectFileError::Kind::protected_)
        reason = QStringLiteral("it would be inside data Corvane never changes, an agent\u2019s own");
    else if (fileError && fileError->kind() == ProjectFileError::Kind::exists)
        reason = QStringLiteral("something is already there with that name");
    else
        reason = wordingOf(error);
    // Empty parts are skipped, so `/work/new/` still yields `new` despite its trailing slash.
    const QString name = folder.section(u'/', -1, -1, QString::SectionSkipEmpty);
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D could not be made: ") + reason + u'.';
}

void NewSessions::showNewSession(const QString& folder) {
    // Machine and project are cleared because values from an earlier opening would otherwise apply
    // to this folder. Visibility is set last, so whoever reacts to it finds the other three fields
    // already in place.
    m_newSessionMachine = std::nullopt;
    m_newSessionDirectory = folder;
    m_newSessionProject = std::nullopt;
    m_newSessionVisible = true;
}

} // namespace corvane
