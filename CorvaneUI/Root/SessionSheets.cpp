/*
 * Turns values of the window model into dialogs over one window and carries the outcome back to
 * the model. A change signal leads to a sync, a replace or one of the follow methods, which read
 * the current value and open, rebuild, reword or withdraw the dialog. A dialog that finishes by
 * itself clears or answers its value, while a withdrawn one is disconnected first and reports
 * nothing. Pointers are emptied before the model is called, so a change signal coming straight
 * back finds nothing left to close. Callbacks into the model first check a QPointer to its
 * lifetime object.
 */
#include "CorvaneUI/Root/SessionSheets.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Machines/LocateRemoteFolderSheet.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Root/LaunchFailureAlert.h"
#include "CorvaneUI/Root/ProjectDialogs.h"
#include "CorvaneUI/Sidebar/ProjectSheetView.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/ExternalSessionDialog.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Workspace/ShellClosingDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Until the real sheet is handed in: a dialog that only closes.
QDialog* bareDialog(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    auto* layout = new QVBoxLayout(dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // A Close button has the reject role, so pressing it emits rejected; the dialog then finishes
    // like any dismissed one, which lets Surface clear the value.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

// Closes a surface that its value no longer asks for, without answering anything for it.
void withdraw(QDialog* dialog) {
    // Null is normal here: nothing was open, or a QPointer went null because the parent window had
    // already deleted the dialog.
    if (!dialog) return;
    // Cuts every connection from the dialog's signals before it closes. Otherwise its finished
    // signal would reach the handlers below and count as the user's answer.
    dialog->disconnect();
    // A folder chooser only closes when its presenter dismisses it.
    if (auto* chooser = qobject_cast<RemoteFolderSheet*>(dialog))
        chooser->dismiss();
    else if (dialog->isVisible())
        dialog->close();
    // Deletion waits for the event loop, so a dialog can be withdrawn from inside a callback it
    // started itself. It also covers a dialog that is already hidden, which the steps above do not
    // close.
    dialog->deleteLater();
}

} // namespace

// One dialog shown while its value holds; closed any other way, it clears the value.
class SessionSheets::Surface {
public:
    // `make` may return null when there is nothing to show. `clear` runs only when the dialog
    // finishes by itself, not when it is withdrawn.
    Surface(QObject* context, std::function<QDialog*()> make, std::function<void()> clear)
        : m_context(context)
        , m_make(std::move(make))
        , m_clear(std::move(clear)) {}
    ~Surface() { withdraw(std::exchange(m_dialog, nullptr)); }

    QDialog* dialog() const { return m_dialog; }

    // Repeating a state changes nothing: a second true keeps the open dialog, a second false finds
    // no pointer to withdraw. If `make` gave null last time, the next true tries again.
    void sync(bool present) {
        if (present && !m_dialog) show();
        if (!present) withdraw(std::exchange(m_dialog, nullptr));
    }
    // A new value replaces the surface.
    void replace(bool present) {
        // The old dialog has to go first, because sync builds one only while the pointer is empty.
        withdraw(std::exchange(m_dialog, nullptr));
        sync(present);
    }

private:
    void show() {
        QDialog* dialog = m_make();
        if (!dialog) return;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QDialog::finished, m_context, [this, dialog] {
            if (m_dialog != dialog) return;
            // Emptied before the value is cleared: clearing can raise the change signal at once,
            // and the sync or replace it causes must not withdraw a dialog that is already
            // finishing.
            m_dialog = nullptr;
            m_clear();
        });
        // Stored before opening, since the finished handler ignores a dialog that is not the one
        // held.
        m_dialog = dialog;
        dialog->open();
    }

    QObject* m_context;
    std::function<QDialog*()> m_make;
    std::function<void()> m_clear;
    QPointer<QDialog> m_dialog;
};

QSize SessionSheets::welcomeSheetSize(double contentHeight) {
    // A window 600 high gives 540; 300 gives 240, raised to 300; 900 gives 840, cut to 680. Zero
    // or less counts as not measured and gives 680.
    const double height = contentHeight > 0 ? std::clamp(contentHeight - 60, 300.0, 680.0) : 680.0;
    return {welcomeSheetWidth, int(height)};
}

SessionSheets::SessionSheets(const MenuParts& app, QWidget* window, Parts parts)
    : QObject(window)
    , m_app(app)
    , m_alive(&app.lifetime)
    , m_window(window)
    , m_parts(std::move(parts)) {
    // The clearing callbacks keep plain pointers to model objects and test this QPointer before
    // using them, because the model may be destroyed before the dialogs are.
    const QPointer<QObject> held(&app.lifetime);
    // Wraps a builder that takes a parent into one that takes nothing, as Surface expects. The
    // builder is copied into the result, and an empty one falls back to the bare dialog when
    // called.
    const auto factory = [window](std::function<QDialog*(QWidget*)> make) {
        return [window, make = std::move(make)]() -> QDialog* {
            return make ? make(window) : bareDialog(window);
        };
    };

    m_newSession = std::make_unique<Surface>(this, factory(m_parts.newSessionSheet),
                                             [held, newSessions = &app.newSessions] {
                                                 if (held) newSessions->setNewSessionVisible(false);
                                             });
    // The value is a plain yes or no, so sync is enough: a repeated true leaves the open sheet,
    // and what was typed in it, alone.
    connect(&app.newSessions, &NewSessions::newSessionVisibleChanged, this,
            [this] { m_newSession->sync(m_alive && m_app.newSessions.newSessionVisible()); });

    m_welcome = std::make_unique<Surface>(
        this,
        [this, make = factory(m_parts.welcomeSheet)] {
            // Sized from the window's height as the sheet is built; the event filter installed
            // below keeps it in step afterwards.
            QDialog* dialog = make();
            if (dialog) dialog->resize(welcomeSheetSize(m_window->height()));
            return dialog;
        },
        [this] {
            if (m_parts.hideWelcomeSheet) m_parts.hideWelcomeSheet();
        });
    m_window->installEventFilter(this);
    connect(&app.welcoming, &WindowWelcome::welcomeSheetVisibleChanged, this,
            &SessionSheets::followWelcome);

    m_rename = std::make_unique<Surface>(
        this,
        [this]() -> QDialog* {
            // The session is read when the sheet is built, not when the surface is set up, so the
            // sheet gets the value that holds now. With no session, null means nothing opens.
            const std::optional<SessionSummary> session =
                m_alive ? m_app.edits.renamingSession() : std::nullopt;
            if (!session) return nullptr;
            return m_parts.renameSheet ? m_parts.renameSheet(*session, m_window) : bareDialog(m_window);
        },
        [held, edits = &app.edits] {
            if (held) edits->setRenamingSession(std::nullopt);
        });
    // Replaced rather than synced: the value can go from one session straight to another, and a
    // sheet built for the first must not stay up for the second.
    connect(&app.edits, &SessionEdits::renamingSessionChanged, this,
            [this] { m_rename->replace(m_alive && m_app.edits.renamingSession()); });

    // Only a change of the session can open or close the question. The three signals after it
    // merely rewrite the text of a box that is already open.
    connect(&app.actions, &WindowActions::stoppingSessionChanged, this, &SessionSheets::followStop);
    connect(&app.actions, &WindowActions::stoppingConversationChanged, this,
            &SessionSheets::refreshStopWords);
    connect(&app.actions, &WindowActions::stoppingShellProgramsChanged, this,
            &SessionSheets::refreshStopWords);
    connect(&app.actions, &WindowActions::stoppingExplainsChanged, this, &SessionSheets::refreshStopWords);

    // Follows the window's pending closing itself.
    m_shellClosing = new ShellClosingDialog(app.shells, window);

    connect(&app.actions, &WindowActions::externalPromptChanged, this, &SessionSheets::followExternal);
    connect(&app.actions, &WindowActions::unansweredMachinePromptChanged, this,
            &SessionSheets::followMachine);

    m_projectSheet = std::make_unique<Surface>(
        this,
        [this]() -> QDialog* {
            const std::optional<ProjectSheet> sheet = m_alive ? m_app.projects.projectSheet() : std::nullopt;
            if (!sheet) return nullptr;
            return new ProjectSheetView(m_app.projects, m_app.userProjects, *sheet, &m_app.undoStack,
                                        m_window);
        },
        [held, projects = &app.projects] {
            if (held) projects->setProjectSheet(std::nullopt);
        });
    // A different sheet value needs a new view, since the view receives its value when it is
    // constructed.
    connect(&app.projects, &WindowProjects::projectSheetChanged, this,
            [this] { m_projectSheet->replace(m_alive && m_app.projects.projectSheet()); });
    m_projectDialogs = new ProjectDialogs(app.projects, app.undoStack, window);

    m_launchFailure = new LaunchFailureAlert(app.runner(), app.shells, window);

    m_locate = std::make_unique<Surface>(
        this, [this]() -> QDialog* { return makeLocateSheet(); },
        [held, newSessions = &app.newSessions] {
            if (held) newSessions->setLocatingFolder(std::nullopt);
        });
    connect(&app.newSessions, &NewSessions::locatingFolderChanged, this, [this] {
        const std::optional<SessionSummary> session = m_alive ? m_app.newSessions.locatingFolder() : std::nullopt;
        // Only a session with a machine gets the chooser; for a session without one, any open
        // chooser is withdrawn and none is built.
        m_locate->replace(session && session->machine());
    });

    // Values set before the window opened show at once.
    m_newSession->sync(app.newSessions.newSessionVisible());
    followWelcome();
    m_rename->sync(app.edits.renamingSession().has_value());
    followStop();
    followExternal();
    followMachine();
    m_projectSheet->sync(app.projects.projectSheet().has_value());
    const std::optional<SessionSummary> locating = app.newSessions.locatingFolder();
    m_locate->sync(locating && locating->machine());
}

QDialog* SessionSheets::makeLocateSheet() {
    const std::optional<SessionSummary> session = m_alive ? m_app.newSessions.locatingFolder() : std::nullopt;
    // Checked again although the callers test the same condition, because the machine is
    // dereferenced below.
    if (!session || !session->machine()) return nullptr;
    // The badge supplies only a name to show. Without one the sheet says "another computer", and a
    // session with no working directory passes an empty path.
    const std::optional<MachineBadge> badge = m_app.list.machineBadge(*session);
    const LocateRemoteFolderSheet::Session located{
        .machine = *session->machine(),
        .machineName = badge ? badge->name : QStringLiteral("another computer"),
        .path = session->workingDirectory() ? FilePathText::trimmed(*session->workingDirectory()) : QString(),
        .displayName = session->displayName()};
    const QPointer<QObject> held(m_alive);
    NewSessions* newSessions = &m_app.newSessions;
    // Clearing the value withdraws the sheet; the folder is recorded after, as the person chose it.
    return LocateRemoteFolderSheet::make(
        located, m_app.machines ? &m_app.machines->service() : nullptr,
        [held, newSessions, summary = *session](const QString& folder) {
            if (!held) return;
            newSessions->setLocatingFolder(std::nullopt);
            newSessions->relocate(summary, folder);
        },
        [held, newSessions] {
            if (held) newSessions->setLocatingFolder(std::nullopt);
        },
        m_window);
}

SessionSheets::~SessionSheets() {
    // Going with the window answers nothing.
    withdraw(m_stop);
    // The surfaces withdraw their dialogs in their own destructors, which run after this body;
    // these three boxes are held directly, so they are withdrawn by hand.
    withdraw(m_external);
    withdraw(m_machine);
}

QDialog* SessionSheets::newSessionSheet() const {
    return m_newSession->dialog();
}
QDialog* SessionSheets::welcomeSheet() const {
    return m_welcome->dialog();
}
QDialog* SessionSheets::renameSheet() const {
    return m_rename->dialog();
}
QDialog* SessionSheets::locateSheet() const {
    return m_locate->dialog();
}
QDialog* SessionSheets::projectSheet() const {
    return m_projectSheet->dialog();
}
QDialog* SessionSheets::shellClosingDialog() const {
    return m_shellClosing ? m_shellClosing->box() : nullptr;
}

void SessionSheets::followWelcome() {
    // The visibility comes from a callback, not from a model value; without that callback the
    // sheet stays closed.
    m_welcome->sync(m_parts.welcomeSheetVisible && m_parts.welcomeSheetVisible());
}

bool SessionSheets::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends Resize after the new geometry is set, so height() is already the new one. The event
    // is only observed and goes on to the window.
    if (watched == m_window && event->type() == QEvent::Resize)
        if (QDialog* welcome = m_welcome->dialog()) welcome->resize(welcomeSheetSize(m_window->height()));
    return QObject::eventFilter(watched, event);
}

// Unlike the two prompts below, an open box is kept when the value moves to another session; only
// its words change, and the answer goes to whatever session is pending then.
void SessionSheets::followStop() {
    const bool present = m_alive && m_app.actions.stoppingSession();
    if (!present) {
        withdraw(std::exchange(m_stop, nullptr));
        return;
    }
    if (!m_stop) {
        auto* box = new QMessageBox(m_window);
        box->setObjectName(QStringLiteral("stopQuestion"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        QPushButton* stop = box->addButton(QStringLiteral("Stop Process"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Enter on the opened box nor
        // Escape stops a process.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        connect(box, &QMessageBox::finished, this, [this, box, stop, cancel] {
            if (m_stop != box) return;
            // Emptied first, as answering may change the value and call followStop while this box
            // is still finishing.
            m_stop = nullptr;
            if (!m_alive) return;
            // Three outcomes are told apart: Stop answers true, Cancel answers false, and a close
            // with no button recorded just drops the question by clearing its value.
            QAbstractButton* clicked = box->clickedButton();
            if (clicked == stop)
                m_app.actions.answerStopQuestion(true);
            else if (clicked == cancel)
                m_app.actions.answerStopQuestion(false);
            else
                m_app.actions.setStoppingSession(std::nullopt);
        });
        // Held before the words are set, because refreshStopWords returns early without a box; the
        // words then go in before the box opens.
        m_stop = box;
        refreshStopWords();
        box->open();
        return;
    }
    refreshStopWords();
}

void SessionSheets::refreshStopWords() {
    // The look-up signals can arrive while no question is open, so a missing box is an ordinary
    // case.
    if (!m_stop || !m_alive) return;
    // Read from the live value each time: the message fills in as the look-ups land.
    // It names the session, its computer and the programs running beside it.
    const std::optional<SessionSummary> stopping = m_app.actions.stoppingSession();
    PlainText::setTexts(*m_stop, m_app.remoteCovers.stopQuestionTitle(),
                        stopping ? m_app.actions.stopMessage(*stopping) : QString());
}

void SessionSheets::followExternal() {
    const std::optional<ExternalSessionPrompt> prompt =
        m_alive ? m_app.actions.externalPrompt() : std::nullopt;
    // Each change withdraws the old box and builds a new one, since the prompt and its answers are
    // handed over at construction. Withdrawing gives the model no answer to the old prompt.
    withdraw(std::exchange(m_external, nullptr));
    if (!prompt) return;
    // The callbacks capture this guard and the actions pointer rather than `this`, so they do not
    // depend on the sheets object still existing.
    const QPointer<QObject> app = m_alive;
    WindowActions* actions = &m_app.actions;
    m_external = ExternalSessionDialog::show(
        *prompt,
        {.openHere =
             [app, actions](const ExternalSessionPrompt& asked, const QString& target, const ProcessRef& process) {
                 if (app) actions->openExternalHere(asked, target, process);
             },
         .openOnWeb =
             [app, actions](const QUrl& url) {
                 if (app) actions->openExternalOnWeb(url);
             },
         .stopAndResume =
             [app, actions](const ExternalSessionPrompt& asked,
                   const QList<ExternalSessionPrompt::Action::Stoppable>& stopping) {
                 if (app) actions->stopExternalAndResume(asked, stopping);
             },
         .resumeAfterCodex =
             [app, actions](const ExternalSessionPrompt& asked) {
                 if (app) actions->resumeAfterCodex(asked);
             },
         .startSecondAgent =
             [app, actions](const ExternalSessionPrompt& asked) {
                 if (app) actions->resumeAlongsideExternal(asked);
             },
         .dismiss =
             [app, actions] {
                 if (app) actions->dismissExternalPrompt();
             }},
        m_window);
}

void SessionSheets::followMachine() {
    const std::optional<UnansweredMachinePrompt> prompt =
        m_alive ? m_app.actions.unansweredMachinePrompt() : std::nullopt;
    // The same replacement as in followExternal, with only a retry and a dismissal as answers.
    withdraw(std::exchange(m_machine, nullptr));
    if (!prompt) return;
    const QPointer<QObject> app = m_alive;
    WindowActions* actions = &m_app.actions;
    m_machine = ExternalSessionDialog::show(*prompt,
                                            {.tryAgain =
                                                 [app, actions](const UnansweredMachinePrompt& asked) {
                                                     if (app) actions->askMachineAgain(asked);
                                                 },
                                             .dismiss =
                                                 [app, actions] {
                                                     if (app) actions->dismissUnansweredMachinePrompt();
                                                 }},
                                            m_window);
}

} // namespace corvane
