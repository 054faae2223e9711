#pragma once

#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/ExecutionID.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CorvaneTerminalView;
class StandaloneTerminal;
class TerminalViewRegistry;
class WallClock;

// An interactive ssh sign-in: the command runs in a pseudo-terminal of its own, shown through a terminal
// view, and is watched until the computer's connection master answers or ssh ends. What the person types
// goes only to ssh's terminal. Main thread; an equal state notifies nobody.
class SignInModel : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { starting, running, signedIn, ended, failed };
        Kind kind = Kind::starting;
        // Only for `failed`: why the terminal could not be started.
        QString message;

        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const State&) const = default;
    };
    // Makes the terminal ssh runs in; throws when it cannot.
    using MakeTerminal = std::function<std::shared_ptr<StandaloneTerminal>(const SignInCommand& command)>;

    static constexpr std::chrono::milliseconds poll{50};
    static constexpr std::chrono::milliseconds pauseAfterNo{500};
    static constexpr std::chrono::seconds lastQuestion{3};
    static constexpr std::chrono::seconds endGrace{2};

    // Starts nothing. Without `makeTerminal`, ssh runs in the person's home at 80×24.
    SignInModel(SignInCommand command, TerminalViewRegistry& registry, WallClock& clock,
                MakeTerminal makeTerminal = {}, QObject* parent = nullptr);
    ~SignInModel() override;

    State state() const { return m_state; }
    QBindable<State> bindableState() { return &m_state; }
    CorvaneTerminalView* terminalView() const;
    // The program's process while the terminal is held; none before and after.
    std::optional<qint64> pid() const;

    // Starts ssh and the watch; only once.
    void start();
    // Stops the watch, then ends ssh and drops its view; the state stays as it is.
    QCoro::Task<> stop();

    static std::shared_ptr<StandaloneTerminal> defaultTerminal(const SignInCommand& command);

Q_SIGNALS:
    void stateChanged();

private:
    struct Answer;
    QCoro::Task<> watch(std::shared_ptr<StandaloneTerminal> terminal, SignInCommand command,
                        CancellationToken cancelled);
    QCoro::Task<> signedIn();
    QCoro::Task<> endTerminal();
    // The question's answer, or none once `until` holds, the token is cancelled or the limit passed.
    static QCoro::Task<std::optional<bool>> answer(std::function<QCoro::Task<bool>()> question,
                                                   std::function<bool()> until, WallClock& clock,
                                                   CancellationToken cancelled,
                                                   std::optional<std::chrono::nanoseconds> limit);

    SignInCommand m_command;
    TerminalViewRegistry& m_registry;
    WallClock& m_clock;
    MakeTerminal m_makeTerminal;
    ExecutionID m_execution;
    std::shared_ptr<StandaloneTerminal> m_terminal;
    QPointer<CorvaneTerminalView> m_view;
    std::unique_ptr<CancellationSource> m_watch;
    bool m_started = false;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(SignInModel, State, m_state, &SignInModel::stateChanged)
};

} // namespace corvane
