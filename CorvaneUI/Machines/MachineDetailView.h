#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Machines/MachineDetailModel.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class MachineChecklist;
class MachineDetailModel;
class MachinesModel;
class RemoteToolSettings;
class Spinner;
class WallClock;

// Asks before a changed host key's old key is forgotten, with the key the computer shows; no key chooses
// to forget: Return cancels.
class ForgetHostKeyQuestion final : public QDialog {
    Q_OBJECT

public:
    ForgetHostKeyQuestion(const QString& name, const HostKeyChange& change, std::function<void()> confirm,
                          QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QLabel* message() const { return m_message; }
    QLabel* fingerprint() const { return m_fingerprint; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_fingerprint = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The right-hand side of the Remote Computers page for one computer: its icon, name, state and destination,
// automatic connection, the connection's buttons, the last checklist, its agent programs, its copy here and
// its removal, in a scrolling column.
class MachineDetailView : public QScrollArea {
    Q_OBJECT

public:
    // Makes the sign-in sheet for a command; the default runs ssh for real.
    using MakeSignIn = std::function<SignInSheet*(const SignInItem& item, std::function<void()> onDone,
                                                  QWidget* over)>;

    MachineDetailView(MachinesModel& machines, MachineID machine, std::function<void()> remove,
                      WallClock* clock = nullptr, QWidget* parent = nullptr);
    ~MachineDetailView() override;

    void setMakeSignIn(MakeSignIn make) { m_makeSignIn = std::move(make); }

    MachineDetailModel& model() const { return *m_model; }
    const MachineID& machine() const;
    QToolButton* iconButton() const { return m_icon; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* stateLine() const { return m_state; }
    QLineEdit* destinationField() const { return m_destination; }
    QCheckBox* autoConnect() const { return m_autoConnect; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* forgetHostKeyButton() const { return m_forgetHostKey; }
    // Shown while a changed host key keeps the computer from connecting.
    QWidget* hostKeyBox() const { return m_hostKey; }
    QLabel* hostKeyText() const { return m_hostKeyText; }
    QLabel* shownHostKey() const { return m_shownHostKey; }
    ForgetHostKeyQuestion* forgetHostKeyQuestion() const { return m_forgetQuestion.data(); }
    Spinner* spinner() const { return m_spinner; }
    QWidget* checklistSection() const { return m_checklistSection; }
    MachineChecklist* checklist() const { return m_checklist; }
    RemoteToolSettings* tool(int index) const { return m_tools.value(index); }
    QLabel* mirrorSentence() const { return m_mirror; }
    QWidget* problemLine() const { return m_problem; }
    QLabel* problemText() const { return m_problemText; }
    QPushButton* removeButton() const { return m_remove; }
    QWidget* iconPopover() const { return m_popover.data(); }
    SignInSheet* signInSheet() const { return m_signInSheet.data(); }
    // The sections of the column, top to bottom, as they are laid out.
    QList<QWidget*> sections() const;

private:
    void refresh();
    void pickIcon();
    void followSignIn();
    void askToForgetHostKey();

    MachineDetailModel* m_model = nullptr;
    MakeSignIn m_makeSignIn;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QToolButton* m_icon = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_state = nullptr;
    QLineEdit* m_destination = nullptr;
    QCheckBox* m_autoConnect = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_forgetHostKey = nullptr;
    QWidget* m_hostKey = nullptr;
    QLabel* m_hostKeyText = nullptr;
    QLabel* m_shownHostKey = nullptr;
    QPointer<ForgetHostKeyQuestion> m_forgetQuestion;
    Spinner* m_spinner = nullptr;
    QWidget* m_checklistSection = nullptr;
    MachineChecklist* m_checklist = nullptr;
    QList<RemoteToolSettings*> m_tools;
    QLabel* m_mirror = nullptr;
    QWidget* m_problem = nullptr;
    QLabel* m_problemText = nullptr;
    QPushButton* m_remove = nullptr;
    QPointer<QWidget> m_popover;
    QPointer<SignInSheet> m_signInSheet;
    QString m_shownIcon;
};

} // namespace corvane
