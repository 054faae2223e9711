/*
 * Binds the alert view to a window's files controller. The host built here reads the controller's
 * current alert on demand and pairs its words with an answer that keeps a copy of that alert. When
 * a button is pressed, the view hands its index to that answer, which picks the controller
 * operation by alert kind and index. The controller is held through a QPointer, so the host's
 * functions find null and do nothing once it has been destroyed.
 */
#include "CorvaneUI/FileViews/FileAlertsView.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>

namespace corvane {

namespace {

// Starts the operation of a button of the controller's own alert; the operation reports through the
// controller (a further question, a failure), so nothing waits for it here.
QCoro::Task<void> answerHeld(QPointer<WorkspaceFiles> files, WorkspaceFiles::Alert held, int button,
                             QString name) {
    using Held = WorkspaceFiles::Alert;
    // A deferred answer starts after a wait, and the controller may have been destroyed by then.
    if (!files) co_return;
    const auto confirmed = [&](const std::shared_ptr<EditorBuffer>& buffer,
                               WorkspaceFiles::SaveAnswers answers,
                               bool thenClose) { files->save(buffer, answers, thenClose); };
    if (const auto* alert = held.as<Held::CloseUnsaved>()) {
        // Index 0 saves with no confirmations given and then closes; 1 closes without saving; any
        // other index does nothing.
        if (button == 0) files->save(alert->buffer, {}, true);
        if (button == 1) files->closeEditorDiscarding(alert->buffer);
    } else if (const auto* alert = held.as<Held::Overwrite>()) {
        // Starts from the confirmations the alert already carries, so a save that raises several
        // questions keeps its earlier ones: with overwriting already true, a yes to the hard link
        // question sends both flags.
        WorkspaceFiles::SaveAnswers answers = alert->answers;
        answers.overwriting = true;
        if (button == 0) confirmed(alert->buffer, answers, alert->thenClose);
    } else if (const auto* alert = held.as<Held::SplitHardLink>()) {
        WorkspaceFiles::SaveAnswers answers = alert->answers;
        answers.splittingHardLink = true;
        if (button == 0) confirmed(alert->buffer, answers, alert->thenClose);
    } else if (const auto* alert = held.as<Held::DropAccessList>()) {
        WorkspaceFiles::SaveAnswers answers = alert->answers;
        answers.droppingAccessList = true;
        if (button == 0) confirmed(alert->buffer, answers, alert->thenClose);
    } else if (const auto* alert = held.as<Held::NewFile>()) {
        if (button == 0) files->createFile(name, alert->folder);
    } else if (const auto* alert = held.as<Held::NewFolder>()) {
        if (button == 0) files->createFolder(name, alert->folder);
    } else if (const auto* alert = held.as<Held::Remove>()) {
        if (button == 0) files->remove(alert->removal.entries);
    } else if (const auto* alert = held.as<Held::ReplaceOnDrop>()) {
        if (button == 0) files->answerDrop(alert->clash, WorkspaceFiles::DropChoice::replace);
        if (button == 1) files->answerDrop(alert->clash, WorkspaceFiles::DropChoice::keepBoth);
    }
    // The failures only close.
    co_return;
}

} // namespace

FileAlertsView::Host FileAlertsView::hostOf(WorkspaceFiles& controller, FileAlerts::MachineName machineName) {
    const QPointer<WorkspaceFiles> files(&controller);
    Host host;
    host.alert = [files]() -> std::optional<Shown> {
        if (!files || !files->alert()) return std::nullopt;
        const WorkspaceFiles::Alert held = *files->alert();
        // The answer needs its own copy because the view clears the controller's alert before the
        // operation runs. Host::answer stays unset, as each Shown brings its own.
        return Shown{held.id(), FileAlerts::of(held),
                     [files, held](FileAlerts::Alert, int button, QString name) {
                         return answerHeld(files, held, button, std::move(name));
                     }};
    };
    host.clearAlert = [files] {
        if (files) files->setAlert(std::nullopt);
    };
    host.machineName = std::move(machineName);
    host.root = [files]() -> std::optional<QString> {
        if (!files || !files->rootURL()) return std::nullopt;
        // Decoded, so that a folder written my%20files in the URL reads as my files.
        return files->rootURL()->path(QUrl::FullyDecoded);
    };
    host.rootLocation = [files] { return files ? files->rootLocation() : std::nullopt; };
    return host;
}

FileAlertsView* FileAlertsView::forWorkspace(QWidget* window, WorkspaceFiles& files, WallClock& clock,
                                             FileAlerts::MachineName machineName, QObject* parent) {
    // Without a parent the view belongs to the window and is destroyed with it.
    auto* view = new FileAlertsView(window, hostOf(files, std::move(machineName)), clock,
                                    parent ? parent : static_cast<QObject*>(window));
    connect(&files, &WorkspaceFiles::alertChanged, view, &FileAlertsView::alertChanged);
    // The signal tells only of later changes; this call shows an alert already held when the view
    // is made.
    view->alertChanged();
    return view;
}

} // namespace corvane
