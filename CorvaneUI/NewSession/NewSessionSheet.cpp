/*
 * Connects the form to the model in a loop: a form action changes the model, the model's signal
 * calls `refreshForm`, and the form is filled again from a full set of values. A change of
 * computer also retakes the watch and loads that computer's lists. The chooser for another
 * computer's folder follows the model in the same way, through `folderSheetChanged`. Changes from
 * outside arrive through `followMachine` and `followAgents`, which the owner has to call.
 */
#include "CorvaneUI/NewSession/NewSessionSheet.h"

#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "CorvaneUI/NewSession/FolderChooser.h"

#include <QVBoxLayout>

namespace corvane {

NewSessionSheet::NewSessionSheet(NewSessionWindow& window, const NewSessionPlace& place, QWidget* parent,
                                 Parts parts)
    : QDialog(parent)
    , m_window(window)
    , m_model(std::make_unique<NewSessionModel>(window, place))
    , m_parts(std::move(parts)) {
    if (!m_parts.chooseFolder)
        m_parts.chooseFolder = [](QWidget* over) {
            return chooseFolder(QStringLiteral("Choose Folder"), true, over);
        };
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("New Session"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to the form's size hint, so it grows and shrinks with the form and cannot be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    NewSessionModel* model = m_model.get();
    m_form = new NewSessionForm(formValues(),
                                NewSessionForm::Actions{
                                    .setDirectory = [model](const std::optional<QString>& folder) {
                                        model->setDirectory(folder);
                                    },
                                    .setProvider = [model](ProviderID provider) { model->setProvider(provider); },
                                    .selectMachine = [model](const std::optional<MachineID>& machine) {
                                        model->select(machine);
                                    },
                                    .toggleProject = [model](const UserProjectID& id) { model->toggleProject(id); },
                                    .choose = [this] { choose(); },
                                    .start = [this] { start(); },
                                    .cancel = [this] { reject(); },
                                },
                                this);
    layout->addWidget(m_form);

    // One change of computer can raise several of these signals, and the form is refilled for
    // each, so the last refill shows the settled state. A new observable field of the model that
    // the form shows needs its signal in this list.
    for (const auto signal :
         {&NewSessionModel::machineChanged, &NewSessionModel::directoryChanged, &NewSessionModel::providerChanged,
          &NewSessionModel::factsChanged, &NewSessionModel::listsOnlyChanged, &NewSessionModel::listsChanged,
          &NewSessionModel::untickedChanged, &NewSessionModel::existingChanged,
          &NewSessionModel::repositoriesChanged})
        connect(model, signal, this, &NewSessionSheet::refreshForm);
    // Another computer's lists are loaded once it is chosen; the watch starts from the computer shown.
    connect(model, &NewSessionModel::machineChanged, this, [this] {
        // Retaken at once, so that the next `followMachine` compares against the new computer and
        // not the one left behind.
        m_watch = machineWatch();
        loadLists();
    });
    // The model settled on its computer in its own constructor, before these connections existed,
    // so the first watch and load are made by hand.
    m_watch = machineWatch();
    loadLists();
    connect(model, &NewSessionModel::folderSheetChanged, this, &NewSessionSheet::presentFolderSheet);
}

NewSessionSheet::~NewSessionSheet() = default;

NewSessionForm::Values NewSessionSheet::formValues() const {
    const NewSessionModel& model = *m_model;
    return NewSessionForm::Values{
        .directory = model.directory(),
        .provider = model.provider(),
        .projects = model.projects(),
        .statuses = model.statuses(),
        .machines = model.machineChoices(),
        .machine = model.machine(),
        .machineName = model.machineName(),
        .machineNote = model.machineNote(),
        .holdNote = model.holdNote(),
        .projectsField = model.projectsField(),
    };
}

NewSessionSheet::MachineWatch NewSessionSheet::machineWatch() const {
    const std::optional<MachineID> machine = m_model->machine();
    const NewSessionMachines* machines = m_window.machines();
    return MachineWatch{.badge = m_model->badge(),
                        .home = machine && machines ? machines->home(*machine) : std::nullopt};
}

void NewSessionSheet::followMachine() {
    const MachineWatch now = machineWatch();
    // The chosen computer is unchanged, but the form also lists the others, whose entries may
    // differ now.
    if (now == m_watch) {
        refreshForm();
        return;
    }
    // Stored before `refreshMachine`, which may fall back to this computer; the `machineChanged`
    // handler then takes a newer watch that a later assignment would overwrite.
    m_watch = now;
    m_model->refreshMachine();
    // Needed even when no model field changed, since badge and home are not observable fields and
    // raise no signal.
    refreshForm();
}

void NewSessionSheet::followAgents() {
    refreshForm();
}

void NewSessionSheet::refreshForm() {
    m_form->setValues(formValues());
}

void NewSessionSheet::loadLists() {
    // Counts calls, so returning to a computer whose lists are already in counts again, although
    // the model then reads nothing.
    ++m_listLoads;
    // The model files each answer under the computer asked and ends the load when it goes with the sheet, so
    // an overtaken load needs no cancelling.
    m_model->loadProjects();
}

void NewSessionSheet::start() {
    // On false the sheet stays open with the picks untouched.
    if (m_model->start()) accept();
}

void NewSessionSheet::choose() {
    // For another computer the answer comes later, through the chooser's callbacks; the local
    // chooser below returns it directly.
    if (m_model->machine()) {
        m_model->chooseOnMachine();
        return;
    }
    const std::optional<QString> folder = m_parts.chooseFolder(this);
    // Cancelling keeps the folder picked before instead of clearing it.
    if (folder) m_model->setDirectory(folder);
}

RemoteFolderSheet* NewSessionSheet::remoteFolderSheet() const {
    return m_remoteSheet;
}

void NewSessionSheet::presentFolderSheet() {
    // A chooser already shown goes, whichever way the model changed; its model is deleted later, as is it.
    if (m_remoteSheet) {
        m_remoteSheet->dismiss();
        // Not deleted directly, because this can run inside the sheet's own callback: its choice
        // calls `chose`, which closes the chooser and leads back here.
        m_remoteSheet->deleteLater();
        // The `QPointer` would clear itself only once the deletion happens; until then
        // `remoteFolderSheet()` would still return the dismissed sheet.
        m_remoteSheet = nullptr;
    }
    RemoteFolderModel* chooser = m_model->folderSheet();
    if (!chooser) return;
    NewSessionModel* model = m_model.get();
    m_remoteSheet = new RemoteFolderSheet(
        *chooser, QStringLiteral("Choose"), QStringLiteral("Where the new session starts."),
        [model](const QString& path) { model->chose(path); }, [model] { model->closeFolderSheet(); }, this);
    // `open` does not block, so the result arrives through the two callbacks above.
    m_remoteSheet->open();
}

} // namespace corvane
