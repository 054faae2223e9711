#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Menus/MenuParts.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

namespace corvane {

class LaunchFailureAlert;
class ProjectDialogs;
class ShellClosingDialog;

// The window's sheets and questions, each shown exactly while the window model's value that drives it is
// there and clearing that value when it closes any other way: the new-session sheet, the welcome sheet, the
// rename sheet, the stop question, the question before shells close, the two questions about a
// conversation running elsewhere, the project sheet, the two project questions, the launch-failure alert and the
// chooser of a moved folder on another computer.
// All are window-modal over `window`.
class SessionSheets final : public QObject {
    Q_OBJECT

public:
    // The dialogs other parts of the window build; an empty one gives a bare dialog that only closes.
    struct Parts {
        std::function<QDialog*(QWidget* parent)> newSessionSheet;
        std::function<QDialog*(QWidget* parent)> welcomeSheet;
        std::function<QDialog*(const SessionSummary& session, QWidget* parent)> renameSheet;
        // What drives the welcome sheet; call `followWelcome()` when it changes.
        std::function<bool()> welcomeSheetVisible;
        std::function<void()> hideWelcomeSheet;
    };

    static constexpr int welcomeSheetWidth = 620;
    // 620 wide; the content's height less 60, within 300…680, and 680 before it is measured.
    static QSize welcomeSheetSize(double contentHeight);

    SessionSheets(const MenuParts& app, QWidget* window, Parts parts);
    ~SessionSheets() override;

    void followWelcome();

    QDialog* newSessionSheet() const;
    QDialog* welcomeSheet() const;
    QDialog* renameSheet() const;
    QMessageBox* stopQuestion() const { return m_stop; }
    QDialog* shellClosingDialog() const;
    QMessageBox* externalQuestion() const { return m_external; }
    QMessageBox* machineQuestion() const { return m_machine; }
    LaunchFailureAlert& launchFailure() const { return *m_launchFailure; }
    QDialog* projectSheet() const;
    // The chooser of a moved folder of a session on another computer.
    QDialog* locateSheet() const;
    ProjectDialogs& projectDialogs() const { return *m_projectDialogs; }

private:
    class Surface;

    void followStop();
    void refreshStopWords();
    void followExternal();
    void followMachine();
    QDialog* makeLocateSheet();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const MenuParts m_app;
    // The window's model, while it lives.
    QPointer<QObject> m_alive;
    QWidget* m_window;
    Parts m_parts;
    std::unique_ptr<Surface> m_newSession;
    std::unique_ptr<Surface> m_welcome;
    std::unique_ptr<Surface> m_rename;
    QPointer<ShellClosingDialog> m_shellClosing;
    QPointer<QMessageBox> m_stop;
    QPointer<QMessageBox> m_external;
    QPointer<QMessageBox> m_machine;
    LaunchFailureAlert* m_launchFailure = nullptr;
    std::unique_ptr<Surface> m_projectSheet;
    std::unique_ptr<Surface> m_locate;
    ProjectDialogs* m_projectDialogs = nullptr;
};

} // namespace corvane
