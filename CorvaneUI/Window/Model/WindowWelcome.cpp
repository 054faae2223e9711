#include "CorvaneUI/Window/Model/WindowWelcome.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

namespace corvane {

namespace {

constexpr qsizetype welcomeFolderLimit = 3;
constexpr qsizetype welcomeSessionLimit = 8;

bool isThisComputers(const ProjectGroup& group) {
    return !group.project || !group.project->machine;
}

// A computer's transcripts are still being copied here, and indexed as they come.
bool copyComing(const MachinesModel* machines) {
    if (!machines) return false;
    const QList<MachineCopying>& copying = machines->copying();
    return std::any_of(copying.begin(), copying.end(),
                       [](const MachineCopying& copy) { return !copy.stopped; });
}

} // namespace

WindowWelcome::WindowWelcome(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    // Each settling of the tiers changes which folders are the newest; the first page shows them before.
    connect(&m_services.list, &ListPresentation::tiersSettled, this,
            &WindowWelcome::openNewestFoldersForWelcome);
    connect(&m_services.list, &ListPresentation::pageChanged, this,
            &WindowWelcome::openNewestFoldersForWelcome);
    if (MachinesModel* machines = m_services.machines.data())
        connect(machines, &MachinesModel::copyingChanged, this, &WindowWelcome::copiesChanged);
    const auto count = [this] {
        if (m_services.indexStatus.hasSettled() && countsSettledRows()) startDetached(countSettledRows());
    };
    connect(&m_services.indexStatus, &IndexStatus::hasSettledChanged, this, count);
    // A count made with another filter says nothing of this list.
    connect(&m_services.browser, &SessionBrowserModel::filterChanged, this, [this, count] {
        m_settledCount = std::nullopt;
        count();
    });
    connect(this, &WindowWelcome::welcomeSheetVisibleChanged, this, count);
    // A list still short of the count may have lost sessions since it was read.
    connect(&m_services.browser, &SessionBrowserModel::rowsChanged, this, [this, count] {
        if (countsSettledRows() && m_settledCount.value() && ownRowCount() < *m_settledCount.value()) count();
    });
    count();
    if (PhoneConsole* phone = m_services.phone.data()) {
        connect(phone, &PhoneConsole::statusChanged, this, &WindowWelcome::followPhone);
        connect(phone, &PhoneConsole::ownQuestionChanged, this, &WindowWelcome::followPhone);
        connect(phone, &QObject::destroyed, this, &WindowWelcome::followPhone);
        followPhone();
    }
}

void WindowWelcome::followPhone() {
    const PhoneConsole* phone = m_services.phone.data();
    if (!phone) {
        m_phoneConsole = std::nullopt;
        return;
    }
    // An equal state writes nothing, so the notices redraw only on a real change.
    m_phoneConsole = PhoneConsoleState{.runningName = phone->nameInCodeList(),
                                       .hasOwnQuestion = phone->ownQuestion().has_value()};
}

WindowWelcome::~WindowWelcome() = default;

WindowWelcome::WelcomePane WindowWelcome::welcomePane() const {
    if (m_services.welcome.hasFinished()) return WelcomePane::none;
    return m_services.welcome.isDecided() ? WelcomePane::welcome : WelcomePane::waiting;
}

bool WindowWelcome::showsWelcomeListNote() const {
    return m_services.list.showsWelcomeListNote();
}

QList<SessionSummary> WindowWelcome::welcomeRows() const {
    QList<SessionSummary> rows;
    for (const SessionSummary& row : m_services.browser.rows())
        if (!row.machine()) rows.append(row);
    return rows;
}

WelcomePresentation WindowWelcome::welcomePresentation() const {
    qsizetype folders = 0;
    for (const ProjectGroup& group : m_services.browser.groups())
        if (isThisComputers(group) && !group.worktreeOf) ++folders;

    using Agent = WelcomePresentation::Agent;
    QHash<ProviderID, Agent> agents;
    const SessionRunner* runner = m_services.runner.data();
    for (const ProviderID provider : allProviderIDs) {
        if (!runner) {
            agents.insert(provider, Agent::checking());
            continue;
        }
        if (runner->updating().contains(provider)) {
            agents.insert(provider, Agent::updating());
            continue;
        }
        const auto found = runner->availability().constFind(ProviderInstance::local(provider));
        if (found == runner->availability().cend()) {
            agents.insert(provider, Agent::checking());
            continue;
        }
        switch (found->kind()) {
        case ProviderAvailability::Kind::installed:
            agents.insert(provider, Agent::installed(found->version()));
            break;
        case ProviderAvailability::Kind::unusable:
            agents.insert(provider, Agent::unusable(found->reason().value_or(QString())));
            break;
        case ProviderAvailability::Kind::notInstalled:
            agents.insert(provider, Agent::notFound());
            break;
        }
    }
    // Counted in place: at 10,000 sessions a copy of the rows costs the main thread tens of milliseconds.
    qsizetype sessions = 0;
    QSet<ProviderID> listed;
    for (const SessionSummary& row : m_services.browser.rows()) {
        if (row.machine()) continue;
        ++sessions;
        listed.insert(row.provider());
    }
    // The list takes in what the settled pass wrote a moment after it settles: where a welcome may show the
    // count, it is whole (or none) once the list holds what a read made after the settle found.
    const bool caughtUp =
        !countsSettledRows() || (m_settledCount.value() && sessions >= *m_settledCount.value());
    WelcomePresentation presentation(sessions, listed, folders,
                                     m_services.indexStatus.hasSettled() && caughtUp, agents);
    // Counted in full at an earlier start over this index, the count is no longer growing: this start's pass
    // reads only what changed meanwhile. Not while another computer's copy still comes in; and this start's
    // own settle makes it whole only once the list has caught up, as above.
    if (presentation.stage.kind == WelcomePresentation::Stage::Kind::found &&
        m_services.welcome.hadCountedAll() && !copyComing(m_services.machines.data()))
        presentation.stage.isComplete = true;
    return presentation;
}

qsizetype WindowWelcome::ownRowCount() const {
    // Counted in place: at 10,000 sessions a copy of the rows costs the main thread tens of milliseconds.
    const QList<SessionSummary>& rows = m_services.browser.rows();
    return std::count_if(rows.cbegin(), rows.cend(), [](const SessionSummary& row) { return !row.machine(); });
}

bool WindowWelcome::countsSettledRows() const {
    return !m_services.welcome.hasFinished() || m_welcomeSheetVisible.value();
}

QCoro::Task<> WindowWelcome::countSettledRows() {
    if (m_counting) {
        m_countAgain = true;
        co_return;
    }
    m_counting = true;
    const QPointer<WindowWelcome> self(this);
    // The store outlives every window; the window may not.
    SessionStore& store = m_services.store;
    do {
        m_countAgain = false;
        qsizetype counted = 0;
        try {
            auto reading = store.sessions(m_services.browser.filter());
            QList<SessionSummary> rows = co_await std::move(reading);
            counted = std::count_if(rows.cbegin(), rows.cend(),
                                    [](const SessionSummary& row) { return !row.machine(); });
            // Thousands of rows are let go on a worker, not on the main thread.
            releaseOnWorker(std::move(rows));
        } catch (const std::exception& error) {
            // Unread, the list's own rows stand for the whole count.
            qCWarning(Log::ui(), "counting the settled index failed: %s",
                      qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        }
        if (!self) co_return;
        // A read asked for meanwhile is the one that counts.
        if (!m_countAgain) m_settledCount = counted;
    } while (m_countAgain);
    m_counting = false;
}

bool WindowWelcome::welcomeSessionsOutliveTheApp() const {
    const SessionRunner* runner = m_services.runner.data();
    return !runner || !runner->hostingNotice();
}

std::optional<SessionSummary> WindowWelcome::welcomeContinueTarget() const {
    const SessionRunner* runner = m_services.runner.data();
    if (!runner) return std::nullopt;
    const QList<SessionSummary> rows = m_services.browser.rows();
    const SessionSummary* best = nullptr;
    for (const SessionSummary& row : rows) {
        if (row.machine()) continue;
        if (best && !(row.lastActivityAt() > best->lastActivityAt())) continue;
        if (row.project() && row.project()->isMissing) continue;
        if (runner->resumeBlockedReason(row)) continue;
        if (runner->isRunningElsewhere(row)) continue;
        best = &row;
    }
    return best ? std::optional<SessionSummary>(*best) : std::nullopt;
}

QCoro::Task<> WindowWelcome::decideWelcome() {
    if (m_services.welcome.isDecided()) co_return;
    const QPointer<WindowWelcome> self(this);
    // The store outlives every window; the window may not.
    SessionStore& store = m_services.store;
    bool hasOpened = false;
    try {
        auto asking = store.hasOpenedAnySession();
        hasOpened = co_await std::move(asking);
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "asking whether this install is new failed: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        if (self) self->m_services.welcome.finish();
        co_return;
    }
    if (!self) co_return;
    // A session still running from an earlier start means the program was used before.
    const SessionRunner* runner = self->m_services.runner.data();
    const bool isNewInstall = !hasOpened && (!runner || runner->running().isEmpty());
    self->m_services.welcome.decide(isNewInstall);
    self->openNewestFoldersForWelcome();
}

void WindowWelcome::openNewestFoldersForWelcome() {
    if (!m_services.welcome.isDecided() || m_services.welcome.hasFinished()) return;
    QList<ProjectGroup> shown;
    for (const ListPresentation::TieredGroup& group : m_services.list.listLayout().current)
        shown.append(group.shown);
    const QSet<ProjectKey> newest = newestFolders(shown);
    if (newest == m_welcomeOpenedGroups.value()) return;
    m_services.list.setWelcomeOpenedGroups(newest);
    m_welcomeOpenedGroups = newest;
}

QSet<ProjectKey> WindowWelcome::newestFolders(const QList<ProjectGroup>& groups) {
    QSet<ProjectKey> taken;
    qsizetype sessions = 0;
    for (const ProjectGroup& group : groups) {
        if (!isThisComputers(group)) continue;
        if (!taken.isEmpty() &&
            (taken.size() >= welcomeFolderLimit || sessions + group.sessions.size() > welcomeSessionLimit))
            break;
        taken.insert(group.id);
        sessions += group.sessions.size();
    }
    return taken;
}

bool WindowWelcome::showsPhoneNotice() const {
    const std::optional<PhoneConsoleState> console = m_phoneConsole.value();
    return m_services.welcome.showsPhoneNotice() && !showsWelcomeListNote() && console &&
           console->runningName;
}

std::optional<QString> WindowWelcome::phoneNoticeText() const {
    const std::optional<PhoneConsoleState> console = m_phoneConsole.value();
    if (!console || !console->runningName) return std::nullopt;
    return QStringLiteral("Corvane is now in your Claude app as ") + *console->runningName +
           QStringLiteral(
               ". Write “list” to it, on your phone or your computer, to see and resume your sessions. "
               "Settings › Claude App turns it off.");
}

bool WindowWelcome::phoneQuestionWaits() const {
    const std::optional<PhoneConsoleState> console = m_phoneConsole.value();
    return console && console->hasOwnQuestion;
}

void WindowWelcome::dismissPhoneNotice() {
    m_services.welcome.dismissPhoneNotice();
}

void WindowWelcome::followVisibility() {
    m_services.visibility.opened(m_services.windowID);
    const QPointer<WindowWelcome> self(this);
    m_services.visibility.observe(this, [self](const WindowVisibility::Change& change) {
        if (!self) return;
        const auto* window = std::get_if<WindowVisibility::Window>(&change);
        if (!window || window->window != self->m_services.windowID || !window->seen) return;
        Q_EMIT self->cameIntoView();
    });
}

} // namespace corvane
