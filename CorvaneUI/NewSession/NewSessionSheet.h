#pragma once

#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/NewSession/NewSessionForm.h"
#include "CorvaneUI/NewSession/NewSessionModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class RemoteFolderSheet;

// The New Session sheet over one window: it owns its model while open, fills the form from it, loads the
// folder lists for the chosen computer and follows that computer's badge and home. Start closes it only
// when the model started the session; Cancel and Escape close it asking nothing.
class NewSessionSheet : public QDialog {
    Q_OBJECT

public:
    struct Parts {
        // Asks for a folder of this computer; none when the person cancels. The default is the program's
        // folder chooser with "Choose Folder", making folders allowed.
        std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
    };
    // What makes the model read the chosen computer again when it changes.
    struct MachineWatch {
        std::optional<MachineBadge> badge;
        std::optional<QString> home;
        bool operator==(const MachineWatch&) const = default;
    };

    // `window` must outlive the sheet; `place` is where the window asked the sheet to start.
    NewSessionSheet(NewSessionWindow& window, const NewSessionPlace& place, QWidget* parent = nullptr,
                    Parts parts = {});
    ~NewSessionSheet() override;

    NewSessionModel& model() const { return *m_model; }
    NewSessionForm& form() const { return *m_form; }
    // The form's values as the model gives them now.
    NewSessionForm::Values formValues() const;
    MachineWatch machineWatch() const;
    // Call when the other computers changed: the model re-reads the chosen one once its badge or home differ.
    void followMachine();
    // Call when the window's agents changed (a probe answered, an update began or ended): the statuses and
    // Start follow.
    void followAgents();
    // How many list loads were started (one per computer shown).
    int listLoads() const { return m_listLoads; }
    void start();
    void choose();
    // The sheet over this one that chooses a folder on another computer, while it shows.
    RemoteFolderSheet* remoteFolderSheet() const;

private:
    void refreshForm();
    void loadLists();
    void presentFolderSheet();

    NewSessionWindow& m_window;
    std::unique_ptr<NewSessionModel> m_model;
    NewSessionForm* m_form = nullptr;
    Parts m_parts;
    MachineWatch m_watch;
    int m_listLoads = 0;
    QPointer<RemoteFolderSheet> m_remoteSheet;
};

} // namespace corvane
