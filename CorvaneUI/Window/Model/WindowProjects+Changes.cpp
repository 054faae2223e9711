/*
 * Runs a change of a project as one unit: snapshot, write, second snapshot, reload of the lists,
 * then undo command and notice. changeProject and restoreProject both queue their work through
 * inProjectTurn, which lets one change per project and store run at a time. A change of another
 * project can overtake it, so finished changes wait in m_undoTurns until settleUndoTurns can push
 * their commands in the order asked. The two snapshots serve undo from the stack and from the
 * notice, both through restoreProject. The coroutines hold the window by QPointer, since it may
 * close while they wait.
 */
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QScopeGuard>
#include <QUndoCommand>

#include <deque>
#include <map>

namespace corvane {

namespace {

// The change is made when the command is pushed, so its first redo does nothing; after that undo and redo
// restore the state before and the state after.
class ProjectUndoCommand final : public QUndoCommand {
public:
    using Restore = std::function<void(const std::optional<UserProjectSnapshot>& restoring,
                                       const std::optional<UserProjectSnapshot>& inverse)>;
    ProjectUndoCommand(const QString& actionName, std::optional<UserProjectSnapshot> restoring,
                       std::optional<UserProjectSnapshot> inverse, Restore restore)
        : QUndoCommand(actionName)
        , m_restoring(std::move(restoring))
        , m_inverse(std::move(inverse))
        , m_restore(std::move(restore)) {}

    void undo() override { m_restore(m_restoring, m_inverse); }
    void redo() override {
        if (m_pushed) m_restore(m_inverse, m_restoring);
        m_pushed = true;
    }

private:
    std::optional<UserProjectSnapshot> m_restoring;
    std::optional<UserProjectSnapshot> m_inverse;
    Restore m_restore;
    bool m_pushed = false;
};

QString projectFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool snapshotHasTheme(const std::optional<UserProjectSnapshot>& snapshot) {
    return snapshot && snapshot->theme.has_value();
}

// Reloads the project list, then the theme model when asked; both may be gone with their window.
QCoro::Task<> reloadAfterProjectChange(QPointer<UserProjects> projects, QPointer<ThemeModel> themes,
                                       bool reloadingThemes) {
    if (projects) {
        auto reloading = projects->reload();
        co_await std::move(reloading);
    }
    if (reloadingThemes && themes) {
        auto loading = themes->load();
        co_await std::move(loading);
    }
}

// Changes of one project run one after another in the order they were asked for, across the windows of a
// store: each snapshot "before" must see what the previous change wrote, or one undo would take back two.
using ProjectStep = std::function<QCoro::Task<>()>;
using ProjectTurnKey = std::pair<const SessionStore*, QString>;

// A key in the map means that a change of that project is running, even when its queue is empty;
// the queue holds only those still waiting. There is no lock, so all callers must share one
// thread.
std::map<ProjectTurnKey, std::deque<ProjectStep>>& projectTurns() {
    static std::map<ProjectTurnKey, std::deque<ProjectStep>> turns;
    return turns;
}

// Runs the first step and then those that queued up behind it. What a step throws is logged and
// swallowed, or the loop would end with the key still in the map and later changes of the project
// would wait forever.
QCoro::Task<> runProjectTurns(ProjectTurnKey key, ProjectStep step) {
    for (;;) {
        try {
            auto running = step();
            co_await std::move(running);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "a project change ended unexpectedly: %s", error.what());
        } catch (...) {
            qCCritical(Log::ui(), "a project change ended unexpectedly");
        }
        auto& turns = projectTurns();
        const auto found = turns.find(key);
        if (found == turns.end() || found->second.empty()) {
            if (found != turns.end()) turns.erase(found);
            co_return;
        }
        // Moved into the coroutine's own variable, the step and what it captured stay alive while
        // its task runs.
        step = std::move(found->second.front());
        found->second.pop_front();
    }
}

void inProjectTurn(const SessionStore& store, const UserProjectID& id, ProjectStep step) {
    ProjectTurnKey key{&store, id.rawValue};
    auto& turns = projectTurns();
    if (const auto found = turns.find(key); found != turns.end()) {
        found->second.push_back(std::move(step));
        return;
    }
    // The key must be in the map before the loop starts: a QCoro task runs at once up to its first
    // real suspension, so a step that never suspends would look for the key, and remove it, before
    // this function returned.
    turns.emplace(key, std::deque<ProjectStep>{});
    runProjectTurns(std::move(key), std::move(step));
}

} // namespace

// body makes the actual write and returns the notice text, or nullopt for no notice. Without an
// undo stack no turn is queued and no command is made. A failed snapshot or write ends in
// showProjectFailure if the window is still there, and posts no notice.
void WindowProjects::changeProject(const UserProjectID& id, const QString& actionName, QUndoStack* undo,
                                   std::optional<ProjectNotice::Show> show, ProjectChangeBody body) {
    ++m_projectChangesUnderWay;
    // The store, the shared lists and the theme model outlive the window; the window itself may go while
    // the change runs or waits its turn, and the store calls then finish without it.
    std::shared_ptr<UndoTurn> turn;
    if (undo) {
        turn = std::make_shared<UndoTurn>();
        // Queued here, at the moment of the request, because this position decides the order on
        // the undo stack.
        m_undoTurns.push_back(turn);
    }
    // The store comes by reference and must outlive the task; the rest is copied into the
    // coroutine frame, so body and its captures last until the end.
    const auto change = [](QPointer<WindowProjects> self, SessionStore& store,
                           QPointer<UserProjects> projects, UserProjectID id, QString actionName,
                           QPointer<QUndoStack> undo, std::shared_ptr<UndoTurn> turn,
                           std::optional<ProjectNotice::Show> show, ProjectChangeBody body) -> QCoro::Task<> {
        const auto done = qScopeGuard([&self] {
            if (self) --self->m_projectChangesUnderWay;
        });
        // However the change ends, the undos asked for after it may go onto the stack.
        const auto settled = qScopeGuard([&self, &turn] {
            if (!turn) return;
            // push is still empty if the change failed, and settleUndoTurns then drops the turn
            // without a command.
            turn->settled = true;
            if (self) self->settleUndoTurns();
        });
        std::optional<UserProjectSnapshot> before;
        try {
            auto snapping = store.snapshot(id);
            before = co_await std::move(snapping);
        } catch (...) {
            // Nothing has been written yet, so there is nothing to roll back.
            if (self) self->showProjectFailure(std::current_exception(), true);
            co_return;
        }

        std::optional<QString> text;
        std::optional<UserProjectSnapshot> after;
        std::exception_ptr failure;
        try {
            auto changing = body(store);
            text = co_await std::move(changing);
            auto snapping = store.snapshot(id);
            after = co_await std::move(snapping);
        } catch (...) {
            // C++ forbids co_await inside a catch handler, so the exception is kept and the
            // rollback runs after it.
            failure = std::current_exception();
        }

        if (failure) {
            // A half-made change is put back as it was before, so that the list and the store agree.
            try {
                auto reverting = store.revertUserProject(id, std::nullopt, before);
                co_await std::move(reverting);
            } catch (const std::exception& error) {
                qCCritical(Log::ui(), "a project change could not be rolled back: %s", error.what());
            }
            auto reloading =
                reloadAfterProjectChange(projects, self ? self->themes() : nullptr, snapshotHasTheme(before));
            co_await std::move(reloading);
            if (self) self->showProjectFailure(failure, true);
            co_return;
        }

        // Either snapshot can call for a theme reload: a project that had a theme and was deleted
        // has one only in before.
        auto reloading = reloadAfterProjectChange(projects, self ? self->themes() : nullptr,
                                                  snapshotHasTheme(before) || snapshotHasTheme(after));
        co_await std::move(reloading);
        if (!self) co_return;
        // The command is only prepared here. It is pushed after the settled guard has run, and
        // then only once every turn ahead has settled.
        if (turn)
            turn->push = [self, id, before, after, actionName, undo] {
                if (self && undo) self->registerProjectUndo(id, before, after, actionName, undo);
            };
        if (text)
            self->post(ProjectNotice{
                .text = *text,
                .show = show,
                .undo = {.id = id, .before = before, .after = after, .actionName = actionName},
            });
    };
    inProjectTurn(m_store, id,
                  [change, self = QPointer<WindowProjects>(this), store = &m_store,
                   projects = QPointer<UserProjects>(&m_userProjects), id, actionName,
                   undo = QPointer<QUndoStack>(undo), turn = std::move(turn), show = std::move(show),
                   body = std::move(body)] {
                      return change(self, *store, projects, id, actionName, undo, turn, show, body);
                  });
}

// Pushes from the front and stops at the first turn still running. If A is asked before B and B
// finishes first, B waits; when A settles, both are pushed, A then B.
void WindowProjects::settleUndoTurns() {
    while (!m_undoTurns.empty() && m_undoTurns.front()->settled) {
        const std::shared_ptr<UndoTurn> turn = std::move(m_undoTurns.front());
        // Off the queue before push runs, so that a nested call could not handle the turn again.
        m_undoTurns.pop_front();
        if (turn->push) turn->push();
    }
}

void WindowProjects::registerProjectUndo(const UserProjectID& id,
                                         const std::optional<UserProjectSnapshot>& restoring,
                                         const std::optional<UserProjectSnapshot>& inverse,
                                         const QString& actionName, QUndoStack* undo) {
    // The command lives on the stack and may outlast this window, so it holds weak pointers and
    // does nothing once the window is gone.
    const QPointer<WindowProjects> self(this);
    const QPointer<QUndoStack> stack(undo);
    undo->push(new ProjectUndoCommand(
        actionName, restoring, inverse,
        [self, stack, id, actionName](const std::optional<UserProjectSnapshot>& restoring,
                                      const std::optional<UserProjectSnapshot>& inverse) {
            Q_ASSERT(self.isNull() || self->thread() == QThread::currentThread());
            if (self) self->restoreProject(restoring, id, inverse, actionName, stack.data(), false);
        }));
}

// inverse is the state the project is left from and restoring the one it returns to. The undo from
// a notice with before S0 and after S1 restores S0 and, with pushOpposite, adds a command whose
// undo brings S1 back.
void WindowProjects::restoreProject(const std::optional<UserProjectSnapshot>& restoring,
                                    const UserProjectID& id,
                                    const std::optional<UserProjectSnapshot>& inverse,
                                    const QString& actionName, QUndoStack* undo, bool pushOpposite) {
    // The stack's own undo and redo walk its command; only the bar's Undo adds the opposite change to it.
    if (pushOpposite && undo) registerProjectUndo(id, inverse, restoring, actionName, undo);
    dismissProjectNotice();
    ++m_projectChangesUnderWay;
    const auto restore = [](QPointer<WindowProjects> self, SessionStore& store,
                            QPointer<UserProjects> projects, QPointer<ThemeModel> themes, UserProjectID id,
                            std::optional<UserProjectSnapshot> from,
                            std::optional<UserProjectSnapshot> to) -> QCoro::Task<> {
        const auto done = qScopeGuard([&self] {
            if (self) --self->m_projectChangesUnderWay;
        });
        std::exception_ptr failure;
        try {
            auto reverting = store.revertUserProject(id, from, to);
            co_await std::move(reverting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self) self->showProjectFailure(failure, false);
        // Reloads even after a failure, so the lists show what the store holds, and always asks
        // for the themes, as the snapshots are not examined here.
        auto reloading = reloadAfterProjectChange(projects, themes, true);
        co_await std::move(reloading);
    };
    inProjectTurn(m_store, id,
                  [restore, self = QPointer<WindowProjects>(this), store = &m_store,
                   projects = QPointer<UserProjects>(&m_userProjects),
                   themes = QPointer<ThemeModel>(themes()), id, inverse,
                   restoring] { return restore(self, *store, projects, themes, id, inverse, restoring); });
}

void WindowProjects::undoProjectChange(const ProjectNotice& notice, QUndoStack* undo) {
    restoreProject(notice.undo.before, notice.undo.id, notice.undo.after, notice.undo.actionName, undo, true);
}

// Unfolds the lists that hide the project or session named in the notice; a notice without show
// leaves everything, itself included, as it is.
void WindowProjects::showProjectChange(const ProjectNotice& notice) {
    if (!notice.show) return;
    if (const auto* project = std::get_if<ProjectNotice::ShowProject>(&*notice.show)) {
        m_isProjectsExpanded = true;
        if (const std::optional<UserProject> found = m_userProjects.project(project->id);
            found && found->isArchived())
            m_isArchivedProjectsOpen = true;
        QSet<UserProjectID> expanded = m_expandedProjects.value();
        expanded.insert(project->id);
        m_expandedProjects = expanded;
    } else if (const auto* session = std::get_if<ProjectNotice::ShowSession>(&*notice.show)) {
        // The list opens onto the session and the tabs reveal it.
        m_list.setSessionListExpanded(true);
        m_tabs.reveal(session->session);
        m_list.uncoverInList(session->session);
    } else {
        // ShowArchived, as sent by archiveProject, names no project, so only the sections are
        // opened.
        m_isProjectsExpanded = true;
        m_isArchivedProjectsOpen = true;
    }
    dismissProjectNotice();
}

void WindowProjects::dismissProjectNotice() {
    if (m_projectNoticeExpiry) m_projectNoticeExpiry->cancel();
    m_projectNoticeExpiry.reset();
    m_projectNotice = std::nullopt;
}

void WindowProjects::post(ProjectNotice notice) {
    if (m_projectNoticeExpiry) m_projectNoticeExpiry->cancel();
    m_projectNotice = std::move(notice);
    m_projectNoticeExpiry = std::make_shared<CancellationSource>();
    // Cancelling, not comparing notices, keeps an older timer from removing a newer notice.
    [](QPointer<WindowProjects> self, WallClock& clock, CancellationToken cancelled) -> QCoro::Task<> {
        auto waiting = clock.sleep(projectNoticeDuration, cancelled);
        const bool waited = co_await std::move(waiting);
        // Checks the token too, since the cancel may come after the sleep has ended but before
        // this line runs.
        if (!waited || cancelled.isCancelled() || !self) co_return;
        self->m_projectNotice = std::nullopt;
    }(QPointer<WindowProjects>(this), m_clock, m_projectNoticeExpiry->token());
}

// Rethrows to sort the failure by type. A CorvaneError is emitted as it is and not logged here;
// anything else is wrapped as editNotSaved, and logged if asked.
void WindowProjects::showProjectFailure(const std::exception_ptr& failure, bool logging) {
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneError& error) {
        Q_EMIT failed(error);
        return;
    } catch (...) {
    }
    const QString description = projectFailureText(failure);
    if (logging) qCCritical(Log::ui(), "a project change failed: %s", qUtf8Printable(description));
    Q_EMIT failed(CorvaneError::editNotSaved(description));
}

} // namespace corvane
