#pragma once

#include "CorvaneUI/Machines/SignInSheet.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QProperty>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class AddMachineModel;
class DestinationField;
class MachineChecklist;

// The sheet in which the person adds a computer, over its model: the form, the note or the live
// checklist, Test or Add, the icon popover and the sign-in sheet over it. It closes only through `onDone`;
// Escape and the frame's close button are Cancel. Its check stops however it goes.
class AddMachineSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr auto note =
        "Test checks the computer first. Nothing is saved until Add, and Corvane installs nothing there.";

    // `model` must outlive the sheet. `makeSignIn` makes each sign-in sheet (the default runs ssh for real).
    AddMachineSheet(AddMachineModel& model, QHash<QString, QStringList> iconOwners, std::function<void()> onDone,
                    QWidget* parent = nullptr);
    ~AddMachineSheet() override;

    using MakeSignIn = std::function<SignInSheet*(const SignInItem& item, std::function<void()> onDone,
                                                  QWidget* over)>;
    void setMakeSignIn(MakeSignIn make) { m_makeSignIn = std::move(make); }

    void dismiss();
    void reject() override;

    DestinationField* destinationField() const { return m_destination; }
    QLineEdit* nameField() const { return m_name; }
    QToolButton* iconButton() const { return m_icon; }
    QPushButton* defaultButton() const { return m_default; }
    MachineChecklist* checklist() const { return m_checklist; }
    QWidget* iconPopover() const { return m_popover; }
    SignInSheet* signInSheet() const { return m_signIn; }
    const std::optional<SignInItem>& signingIn() const { return m_signingIn; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The sheet takes the height its column needs at its width, in one step: a layout left to find its own
    // least size from wrapped lines grows and shrinks the sheet as it goes.
    void fitHeight();
    void refresh();
    void perform();
    void pickIcon();
    void signIn();
    void closeSignIn();

    AddMachineModel& m_model;
    QHash<QString, QStringList> m_iconOwners;
    std::function<void()> m_onDone;
    MakeSignIn m_makeSignIn;
    DestinationField* m_destination = nullptr;
    QLineEdit* m_name = nullptr;
    QToolButton* m_icon = nullptr;
    QLabel* m_note = nullptr;
    QFrame* m_divider = nullptr;
    MachineChecklist* m_checklist = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_default = nullptr;
    QPointer<QWidget> m_popover;
    std::optional<SignInItem> m_signingIn;
    QPointer<SignInSheet> m_signIn;
    std::vector<QPropertyNotifier> m_watches;
    bool m_loadedHosts = false;
    bool m_dismissing = false;
    bool m_refreshQueued = false;
};

} // namespace corvane
