/*
 * Shows two questions about projects, deletion and unarchiving, as window-modal boxes driven by
 * values in the window's project model. When a value is set its box opens, when it changes the
 * open box is reworded, and when it is cleared the box is withdrawn without an answer. An answer
 * goes the other way: the handler acts on the model's current value and then clears it. Each
 * question has its own box member, which is emptied before the model is changed, so that the
 * resulting signal finds no box to close.
 */
#include "CorvaneUI/Root/ProjectDialogs.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QPushButton>
#include <QUndoStack>

namespace corvane {

namespace {

QString quoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// Closes a question its value no longer asks, answering nothing for it.
void withdraw(QMessageBox* box) {
    if (!box) return;
    // Disconnected before closing, since close() finishes the box and would otherwise run the
    // answer handler, which clears the value in the model.
    box->disconnect();
    if (box->isVisible()) box->close();
    box->deleteLater();
}

// Opens nothing yet: the caller adds buttons and texts first. The box deletes itself once closed,
// so a member pointing to it must be emptied by then.
QMessageBox* question(const QString& name, QWidget* window) {
    auto* box = new QMessageBox(window);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    return box;
}

} // namespace

QString ProjectDialogs::deletionTitle(const std::optional<QString>& projectName) {
    if (!projectName) return QStringLiteral("Delete this project?");
    return QStringLiteral("Delete ") + quoted(*projectName) + u'?';
}

QString ProjectDialogs::deletionMessage() {
    return QStringLiteral("Only the project goes. Its conversations stay on disk and under their folders, "
                          "and Undo brings it back.");
}

// With the name Notes, a count of 1 asks to add "the session" and a count of 3 "the 3 sessions"
// started while “Notes” was archived. Without a name the title is empty.
QString ProjectDialogs::unarchiveTitle(const std::optional<QString>& projectName, qint64 count) {
    if (!projectName) return QString();
    const QString subject =
        count == 1 ? QStringLiteral("session") : QString::number(count) + QStringLiteral(" sessions");
    return QStringLiteral("Add the ") + subject + QStringLiteral(" started while ") + quoted(*projectName) +
           QStringLiteral(" was archived?");
}

QString ProjectDialogs::unarchiveMessage() {
    return QStringLiteral("They were started in its folders while it was put away. Either way, new sessions "
                          "started there join it "
                          "from now on.");
}

ProjectDialogs::ProjectDialogs(WindowProjects& projects, QUndoStack& undoStack, QWidget* window)
    : QObject(window)
    , m_projects(&projects)
    , m_undoStack(&undoStack)
    , m_window(window) {
    connect(&projects, &WindowProjects::projectDeletionChanged, this, &ProjectDialogs::followDeletion);
    connect(&projects, &WindowProjects::projectUnarchiveChanged, this, &ProjectDialogs::followUnarchive);
    // Questions asked before the window opened show at once.
    followDeletion();
    followUnarchive();
}

ProjectDialogs::~ProjectDialogs() {
    // Going with the window answers nothing.
    withdraw(m_deletion);
    withdraw(m_unarchive);
}

void ProjectDialogs::followDeletion() {
    const std::optional<UserProject> project = m_projects ? m_projects->projectDeletion() : std::nullopt;
    if (!project) {
        // The member is emptied first, so it never points to a box that is on its way out.
        withdraw(std::exchange(m_deletion, nullptr));
        return;
    }
    // An open box is reworded in place rather than reopened. This is sound because the handler
    // reads the project again at the answer, so the text and the deed stay together.
    if (m_deletion) {
        PlainText::setTexts(*m_deletion, deletionTitle(project->name), deletionMessage());
        return;
    }
    QMessageBox* box = question(QStringLiteral("projectDeletion"), m_window);
    QPushButton* remove = box->addButton(QStringLiteral("Delete Project"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both cancel, so deleting takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Project names are the person's own text.
    PlainText::setTexts(*box, deletionTitle(project->name), deletionMessage());
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // Only the box currently held may answer; a late signal from an earlier one is ignored.
        if (m_deletion != box) return;
        m_deletion = nullptr;
        if (!m_projects) return;
        // Read again at the answer: the value may have changed while the question was up.
        if (box->clickedButton() == remove)
            if (const std::optional<UserProject> asked = m_projects->projectDeletion())
                m_projects->deleteProject(asked->id, m_undoStack.data());
        // Runs for every answer, Cancel included, so the question does not linger in the model. It
        // comes after the deletion, which still needs the value.
        m_projects->setProjectDeletion(std::nullopt);
    });
    // Stored before opening, so a change that arrives meanwhile finds the box. open() returns at
    // once, and the answer comes through the finished handler.
    m_deletion = box;
    box->open();
}

// Follows the same course as the deletion question, but with three answers instead of two.
void ProjectDialogs::followUnarchive() {
    const std::optional<ProjectUnarchive> pending =
        m_projects ? m_projects->projectUnarchive() : std::nullopt;
    if (!pending) {
        withdraw(std::exchange(m_unarchive, nullptr));
        return;
    }
    if (m_unarchive) {
        PlainText::setTexts(*m_unarchive, unarchiveTitle(pending->name, pending->count), unarchiveMessage());
        return;
    }
    QMessageBox* box = question(QStringLiteral("projectUnarchive"), m_window);
    // Replaces the warning icon set by the shared helper, as nothing is being removed here.
    box->setIcon(QMessageBox::Question);
    QPushButton* add = box->addButton(QStringLiteral("Add Them"), QMessageBox::AcceptRole);
    QPushButton* skip = box->addButton(QStringLiteral("Don't Add"), QMessageBox::ActionRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return adds the sessions, while Escape cancels.
    box->setDefaultButton(add);
    box->setEscapeButton(cancel);
    PlainText::setTexts(*box, unarchiveTitle(pending->name, pending->count), unarchiveMessage());
    connect(box, &QMessageBox::finished, this, [this, box, add, skip] {
        if (m_unarchive != box) return;
        m_unarchive = nullptr;
        if (!m_projects) return;
        QAbstractButton* clicked = box->clickedButton();
        // "Add Them" passes true and "Don't Add" passes false, and both unarchive the project.
        // Cancel or Escape skips the call, so only the pending question is cleared.
        if (clicked == add || clicked == skip)
            if (const std::optional<ProjectUnarchive> asked = m_projects->projectUnarchive())
                m_projects->unarchiveProject(asked->project, clicked == add, m_undoStack.data());
        m_projects->setProjectUnarchive(std::nullopt);
    });
    m_unarchive = box;
    box->open();
}

} // namespace corvane
