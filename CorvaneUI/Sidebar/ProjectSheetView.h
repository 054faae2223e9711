#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/Lists/ProjectSheet.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QUndoStack;

namespace corvane {

class UserProjects;
class WindowProjects;

// The sheet that names a new project, makes one from a folder, renames one, or adds a folder to one. It
// checks the name and counts what a folder would bring along; the window model's operations make the change.
class ProjectSheetView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    static QString title(const ProjectSheet& sheet, const UserProjects& projects);
    static std::optional<QString> explanation(const ProjectSheet& sheet);
    // The project that already has the typed name; never the renamed project itself.
    static std::optional<UserProject> taken(const ProjectSheet& sheet, const QString& name,
                                            const UserProjects& projects);
    static bool canCommit(const ProjectSheet& sheet, const QString& name, const UserProjects& projects);
    static QString existingTitle(std::optional<qint64> existing);
    static QString commitTitle(const ProjectSheet& sheet);
    static QString takenLine(const QString& takenName);
    // Whether "Add the Folder to It" is offered: making a project from a folder the taken one lacks.
    static bool offersAddToTaken(const ProjectSheet& sheet, const UserProject& taken);
    // A switch left on over a folder with no earlier sessions adds none.
    static bool includesExisting(bool switchedOn, std::optional<qint64> existing);

    ProjectSheetView(WindowProjects& projects, UserProjects& userProjects, ProjectSheet sheet,
                     QUndoStack* undo, QWidget* parent = nullptr);
    ~ProjectSheetView() override;

    const ProjectSheet& sheet() const { return m_sheet; }
    std::optional<qint64> existing() const { return m_existing; }
    // None for an include sheet.
    QLineEdit* nameField() const { return m_name; }
    QLabel* explanationLabel() const { return m_explanation; }
    QLabel* takenLabel() const { return m_taken; }
    QPushButton* addToTakenButton() const { return m_addToTaken; }
    // None for new and rename sheets.
    QCheckBox* includeSwitch() const { return m_include; }
    QPushButton* commitButton() const { return m_commit; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Makes the change and closes; nothing while it cannot commit.
    void commit();
    void addToTaken();

private:
    QCoro::Task<> count();
    void follow();

    WindowProjects& m_projects;
    UserProjects& m_userProjects;
    const ProjectSheet m_sheet;
    QUndoStack* m_undo;
    std::optional<qint64> m_existing;
    // The change is handed on once, whatever presses follow.
    bool m_done = false;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_takenRow = nullptr;
    QLabel* m_taken = nullptr;
    QPushButton* m_addToTaken = nullptr;
    QCheckBox* m_include = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_commit = nullptr;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
