#include "CorvaneUI/Machines/SignInModel.h"

#include "CorvaneCore/Platform/StandaloneTerminal.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QDir>
#include <QThread>

#include <mutex>

namespace corvane {

// Written once by the task that asks, read by the waiting side; the asking task may outlive the wait.
struct SignInModel::Answer {
    std::mutex lock;
    std::optional<bool> stored;
    // Cut short the waiting side's sleep once the answer is stored, so that a yes is seen when it comes rather
    // than at the next poll; cancelled only on the waiting side's thread, where an answer stored elsewhere waits
    // for the poll.
    std::shared_ptr<CancellationSource> wake;
    QThread* waiting = nullptr;
};

namespace {

QCoro::Task<> askInto(std::function<QCoro::Task<bool>()> question, std::shared_ptr<void> box,
                      std::function<void(bool)> store) {
    bool yes = false;
    try {
        auto asking = question();
        yes = co_await std::move(asking);
    } catch (...) {
        // A question that fails is a no.
    }
    store(yes);
    (void)box;
}

} // namespace

SignInModel::SignInModel(SignInCommand command, TerminalViewRegistry& registry, WallClock& clock,
                         MakeTerminal makeTerminal, QObject* parent)
    : QObject(parent)
    , m_command(std::move(command))
    , m_registry(registry)
    , m_clock(clock)
    , m_makeTerminal(makeTerminal ? std::move(makeTerminal) : MakeTerminal(&SignInModel::defaultTerminal)) {}

SignInModel::~SignInModel() {
    if (m_watch) m_watch->cancel();
    if (m_terminal) {
        // Not awaited: the terminal reaps its program by itself once hung up.
        auto ending = m_terminal->end();
        m_terminal.reset();
        m_registry.discard(m_execution);
    }
}

std::shared_ptr<StandaloneTerminal> SignInModel::defaultTerminal(const SignInCommand& command) {
    // Once signed in, ssh leaves its master behind and ends; until the master has left the terminal's
    // session, the hang-up that the session's end sends would take the master along. So the command runs
    // as given (exec keeps its process) with the hang-up ignored, and ending it falls to the kill after the
    // grace.
    const QStringList arguments = QStringList{QStringLiteral("-c"), QStringLiteral("trap '' HUP; exec \"$@\""),
                                              QStringLiteral("sh"), command.executable} +
                                  command.arguments;
    return StandaloneTerminal::create(QStringLiteral("/bin/sh"), arguments, command.environment, QDir::homePath(), 80,
                                      24, endGrace);
}

std::optional<qint64> SignInModel::pid() const {
    if (!m_terminal) return std::nullopt;
    return m_terminal->pid();
}

void SignInModel::start() {
    if (m_started || m_state.value().kind != State::Kind::starting || m_terminal) return;
    m_started = true;
    std::shared_ptr<StandaloneTerminal> terminal;
    try {
        terminal = m_makeTerminal(m_command);
    } catch (const std::exception& error) {
        m_state = State::failed(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        m_state = State::failed(QStringLiteral("the terminal could not be made"));
        return;
    }
    if (!terminal) {
        m_state = State::failed(QStringLiteral("the terminal could not be made"));
        return;
    }
    m_terminal = terminal;
    m_view = m_registry.view(m_execution, terminal, std::nullopt, false);
    m_state = State{State::Kind::running};
    m_watch = std::make_unique<CancellationSource>();
    watch(terminal, m_command, m_watch->token());
}

QCoro::Task<> SignInModel::stop() {
    if (m_watch) m_watch->cancel();
    m_watch.reset();
    auto ending = endTerminal();
    co_await std::move(ending);
}

QCoro::Task<> SignInModel::watch(std::shared_ptr<StandaloneTerminal> terminal, SignInCommand command,
                                 CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    WallClock& clock = m_clock;
    const auto ended = [terminal] { return terminal->hasEnded(); };
    while (!cancelled.isCancelled() && !terminal->hasEnded()) {
        auto asking = answer(command.masterIsUp, ended, clock, cancelled, std::nullopt);
        const std::optional<bool> yes = co_await std::move(asking);
        // The clock is the model's owner's: once the model is gone nothing here may touch it.
        if (alive.isGone()) co_return;
        if (yes == true) {
            auto signing = signedIn();
            co_await std::move(signing);
            co_return;
        }
        const auto until = clock.monotonicNow() + pauseAfterNo;
        while (clock.monotonicNow() < until && !terminal->hasEnded() && !cancelled.isCancelled()) {
            auto sleeping = clock.sleep(poll, cancelled);
            co_await std::move(sleeping);
            if (alive.isGone()) co_return;
        }
    }
    if (cancelled.isCancelled()) co_return;
    // ssh has ended; a master it left behind may still come up within the last question's time.
    auto asking = answer(command.masterIsUp, [] { return false; }, clock, cancelled, lastQuestion);
    const std::optional<bool> yes = co_await std::move(asking);
    if (alive.isGone()) co_return;
    if (yes == true) {
        auto signing = signedIn();
        co_await std::move(signing);
        co_return;
    }
    m_state = State{State::Kind::ended};
}

QCoro::Task<std::optional<bool>> SignInModel::answer(std::function<QCoro::Task<bool>()> question,
                                                     std::function<bool()> until, WallClock& clock,
                                                     CancellationToken cancelled,
                                                     std::optional<std::chrono::nanoseconds> limit) {
    auto box = std::make_shared<Answer>();
    box->wake = std::make_shared<CancellationSource>(cancelled);
    box->waiting = QThread::currentThread();
    if (question) {
        askInto(question, box, [box](bool yes) {
            {
                const std::lock_guard<std::mutex> held(box->lock);
                box->stored = yes;
            }
            if (QThread::currentThread() == box->waiting) box->wake->cancel();
        });
    } else {
        box->stored = false;
    }
    std::optional<MonotonicInstant> deadline;
    if (limit) deadline = clock.monotonicNow() + *limit;
    while (true) {
        {
            const std::lock_guard<std::mutex> held(box->lock);
            if (box->stored) co_return box->stored;
        }
        if (until() || cancelled.isCancelled()) break;
        if (deadline && clock.monotonicNow() >= *deadline) break;
        auto sleeping = clock.sleep(poll, box->wake->token());
        co_await std::move(sleeping);
    }
    // The question's task is left to finish into a box nobody reads.
    co_return std::nullopt;
}

QCoro::Task<> SignInModel::signedIn() {
    if (m_state.value().kind == State::Kind::signedIn) co_return;
    m_state = State{State::Kind::signedIn};
    auto ending = endTerminal();
    co_await std::move(ending);
}

QCoro::Task<> SignInModel::endTerminal() {
    if (!m_terminal) co_return;
    const std::shared_ptr<StandaloneTerminal> terminal = std::exchange(m_terminal, {});
    const auto alive = m_lifetime.watch();
    auto ending = terminal->end();
    co_await std::move(ending);
    if (alive.isGone()) co_return;
    // The view goes with its scrollback: nothing of what was typed or shown is kept.
    m_registry.discard(m_execution);
    m_view = nullptr;
}

CorvaneTerminalView* SignInModel::terminalView() const { return m_view; }

} // namespace corvane
