#pragma once

#include "CorvaneModel/Projects/UserProject.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <optional>

class QUndoStack;

namespace corvane {

class WindowProjects;

// The two questions about one of the person's projects, each window-modal over `window` exactly while the
// window model's value that asks it is there: deleting a project, and unarchiving one whose folders saw new
// sessions meanwhile. Their words are read from the live value; each answer clears the value last.
class ProjectDialogs final : public QObject {
    Q_OBJECT

public:
    static QString deletionTitle(const std::optional<QString>& projectName);
    static QString deletionMessage();
    static QString unarchiveTitle(const std::optional<QString>& projectName, qint64 count);
    static QString unarchiveMessage();

    // Answers are undone on `undoStack`.
    ProjectDialogs(WindowProjects& projects, QUndoStack& undoStack, QWidget* window);
    ~ProjectDialogs() override;

    QMessageBox* deletionQuestion() const { return m_deletion; }
    QMessageBox* unarchiveQuestion() const { return m_unarchive; }

private:
    void followDeletion();
    void followUnarchive();

    QPointer<WindowProjects> m_projects;
    QPointer<QUndoStack> m_undoStack;
    QWidget* m_window;
    QPointer<QMessageBox> m_deletion;
    QPointer<QMessageBox> m_unarchive;
};

} // namespace corvane
