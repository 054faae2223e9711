#pragma once

#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneUI/Machines/SignInModel.h"

#include <QDialog>
#include <QUuid>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace corvane {

class Spinner;
class TerminalPaddingBox;

// One request to sign in: a fresh identity each time, so that every request gets a new sheet and model.
struct SignInItem {
    QUuid id = QUuid::createUuid();
    SignInCommand command;
};

// The sheet in which the person answers ssh: its terminal, what to do, and how it went. It closes only
// through `onDone`: after the sign-in, or on Cancel (also Escape and the frame's close button).
class SignInSheet : public QDialog {
    Q_OBJECT

public:
    using MakeModel = std::function<std::shared_ptr<SignInModel>(const SignInCommand&)>;

    static constexpr auto explanation = "Answer ssh here: a passphrase, a password, a new host key or a touch "
                                        "of your key. Corvane never sees or keeps what you type.";

    SignInSheet(SignInCommand command, std::function<void()> onDone, MakeModel makeModel = {},
                QWidget* parent = nullptr);
    ~SignInSheet() override;

    // A registry of the sign-in's own, so that its terminal joins no window, and a model over it.
    static std::shared_ptr<SignInModel> defaultModel(const SignInCommand& command);
    // The status line for a state.
    static QString status(const SignInModel::State& state);

    SignInModel* model() const { return m_model.get(); }
    // Closes the sheet without calling back; the presenter's way.
    void dismiss();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void finish();
    void stopModel();

    SignInCommand m_command;
    std::function<void()> m_onDone;
    MakeModel m_makeModel;
    std::shared_ptr<SignInModel> m_model;
    QPropertyNotifier m_stateWatch;
    QWidget* m_area = nullptr;
    TerminalPaddingBox* m_box = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_dismissing = false;
    bool m_done = false;
};

} // namespace corvane
