#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"
#include "CorvaneUI/NewSession/NewSessionModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// Lets a control take the whole width of its column.
namespace FillsWidth {
void apply(QWidget* control);
}

// The new-session form: the computer, folder, agent and projects rows and the two buttons, drawn from plain
// values; it knows nothing of the model and hands every choice to its actions. 480 wide.
class NewSessionForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int formWidth = 480;

    struct Values {
        std::optional<QString> directory;
        ProviderID provider = ProviderID::claudeCode;
        NewSessionProjects projects{std::nullopt, {}, {}, [](const QString&) { return true; },
                                    std::nullopt, std::nullopt, std::nullopt};
        QHash<ProviderID, NewSessionAgentStatus> statuses;
        QList<NewSessionModel::MachineChoice> machines;
        std::optional<MachineID> machine;
        std::optional<QString> machineName;
        std::optional<QString> machineNote;
        std::optional<NewSessionModel::HoldNote> holdNote;
        std::optional<NewSessionModel::ProjectsField> projectsField;
        bool operator==(const Values&) const = default;
    };
    struct Actions {
        std::function<void(const std::optional<QString>&)> setDirectory;
        std::function<void(ProviderID)> setProvider;
        std::function<void(const std::optional<MachineID>&)> selectMachine;
        std::function<void(const UserProjectID&)> toggleProject;
        std::function<void()> choose;
        std::function<void()> start;
        std::function<void()> cancel;
    };

    // One entry of the folder menu.
    struct MenuEntry {
        enum class Kind { folder, separator, header, disabled };
        Kind kind = Kind::folder;
        QString title;
        // None for "Select a Folder", headers and separators; empty for "No Recent Folders".
        std::optional<QString> key;
        QString help;
        bool operator==(const MenuEntry&) const = default;
    };
    struct Note {
        QString text;
        // A spinner in place of the warning icon.
        bool isTransient = false;
        bool operator==(const Note&) const = default;
    };

    static QList<MenuEntry> folderEntries(const Values& values);
    // The key of the chosen folder; none without one.
    static std::optional<QString> selectionKey(const Values& values);
    // The first listed folder with the key; none for a key no folder has.
    static std::optional<QString> folderFor(const NewSessionProjects& projects, const QString& key);
    static QString folderLine(const Values& values);
    static QString pickerHelp(const Values& values);
    // The chosen agent's status; checking when it has none.
    static NewSessionAgentStatus status(const Values& values);
    // Only while there is no computer note.
    static std::optional<Note> agentNote(const Values& values);
    static bool canChoose(const Values& values);
    static bool canStart(const Values& values);

    NewSessionForm(Values values, Actions actions, QWidget* parent = nullptr);
    const Values& values() const { return m_values; }
    // Redraws what differs.
    void setValues(const Values& values);

    QComboBox* machineMenu() const { return m_machineMenu; }
    QComboBox* folderMenu() const { return m_folderMenu; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* folderLineLabel() const { return m_folderLine; }
    QWidget* machineNoteRow() const { return m_machineNote; }
    QWidget* agentNoteRow() const { return m_agentNote; }
    QWidget* holdNoteRow() const { return m_holdNote; }
    QWidget* projectsCell() const { return m_projects; }
    QLabel* label(int row) const;

private:
    void fillMachines();
    void fillFolders();
    void fillProjects();
    void showNotes();
    void folderPicked(int index);
    void machinePicked(int index);

    Values m_values;
    Actions m_actions;
    QGridLayout* m_grid = nullptr;
    QComboBox* m_machineMenu = nullptr;
    QComboBox* m_folderMenu = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_folderLine = nullptr;
    QButtonGroup* m_agents = nullptr;
    QWidget* m_machineNote = nullptr;
    QWidget* m_agentNote = nullptr;
    QWidget* m_holdNote = nullptr;
    QWidget* m_projects = nullptr;
    QVBoxLayout* m_projectsColumn = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_start = nullptr;
    bool m_filling = false;
};

} // namespace corvane
