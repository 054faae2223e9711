#pragma once

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class PseudoTerminalIO;

// One program in a pseudo-terminal of its own, outside tmux and the process manager (the interactive
// sign-in to another computer), offered to a terminal view. It knows how to end its program firmly and
// makes sure the ended program is reaped.
class StandaloneTerminal final : public ExecutionIO, public std::enable_shared_from_this<StandaloneTerminal> {
public:
    // `arguments` exclude the program name (the executable's file name is put first); `environment` is
    // the program's complete environment. `endGrace` is how long `end()` waits after each signal.
    // Throws `PseudoTerminal::Failure`.
    static std::shared_ptr<StandaloneTerminal> create(const QString& executable, const QStringList& arguments,
                                                      const QMap<QString, QString>& environment,
                                                      const QString& directory, int columns, int rows,
                                                      std::chrono::nanoseconds endGrace);
    ~StandaloneTerminal() override;

    pid_t pid() const { return m_pid; }
    bool hasEnded() const;
    std::optional<PseudoTerminal::Ending> ending() const;

    // Returns once the program has ended (at once when it has).
    QCoro::Task<void> waitForEnd();
    // Hangs up the program, kills it if it is still there after the grace, and releases the terminal.
    // A program that outlives this is still reaped in the background.
    QCoro::Task<void> end();

    QCoro::AsyncGenerator<QByteArray> output() override;
    QCoro::Task<void> send(QByteArray bytes) override;
    bool sendNow(const QByteArray& bytes) override;
    QCoro::Task<void> resize(int columns, int rows, CellPixels cell) override;

private:
    StandaloneTerminal() = default;
    void report(PseudoTerminal::Ending ending);
    // Whether the program ended within `limit`, looking every 20 milliseconds.
    QCoro::Task<bool> endsWithin(std::chrono::nanoseconds limit);
    static QCoro::Task<void> keepReaping(pid_t pid, std::weak_ptr<StandaloneTerminal> owner);

    pid_t m_pid = 0;
    std::shared_ptr<PseudoTerminal> m_terminal;
    std::unique_ptr<PseudoTerminalIO> m_io;
    mutable std::mutex m_lock;
    std::optional<PseudoTerminal::Ending> m_ending;
    QPromise<void> m_ended;
    QFuture<void> m_endedFuture;
    std::chrono::nanoseconds m_endGrace{};
};

} // namespace corvane
