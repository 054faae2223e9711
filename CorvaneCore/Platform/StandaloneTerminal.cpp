#include "CorvaneCore/Platform/StandaloneTerminal.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr qint64 highWaterMark = 4 * 1024 * 1024;
constexpr qint64 lowWaterMark = 1024 * 1024;

} // namespace

std::shared_ptr<StandaloneTerminal> StandaloneTerminal::create(const QString& executable,
                                                               const QStringList& arguments,
                                                               const QMap<QString, QString>& environment,
                                                               const QString& directory, int columns,
                                                               int rows, std::chrono::nanoseconds endGrace) {
    QStringList argv{QFileInfo(executable).fileName()};
    argv.append(arguments);
    QStringList variables;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.append(it.key() + u'=' + it.value());

    const CellPixels cell = CellPixels::nominal();
    auto terminal = PseudoTerminal::create(executable, argv, variables, directory, columns, rows, cell);

    std::shared_ptr<StandaloneTerminal> self(new StandaloneTerminal);
    self->m_endGrace = endGrace;
    self->m_ended.start();
    self->m_endedFuture = self->m_ended.future();
    auto buffer = std::make_shared<OutputBuffer>(highWaterMark, lowWaterMark);
    buffer->setResumeReading([weak = std::weak_ptr(terminal)] {
        if (const auto t = weak.lock()) t->resumeReading();
    });
    auto slot = std::make_shared<TerminalSlot>(terminal, columns, rows);
    self->m_terminal = terminal;
    self->m_pid = terminal->pid();
    self->m_io = std::make_unique<PseudoTerminalIO>(slot, buffer);
    terminal->start([buffer](QByteArray chunk) { return buffer->append(std::move(chunk)); },
                    [buffer] { buffer->finish(); },
                    [weak = std::weak_ptr(self)](PseudoTerminal::Ending ending) {
                        if (const auto s = weak.lock()) s->report(ending);
                    });
    return self;
}

StandaloneTerminal::~StandaloneTerminal() = default;

void StandaloneTerminal::report(PseudoTerminal::Ending ending) {
    {
        std::lock_guard guard(m_lock);
        if (m_ending) return;
        m_ending = ending;
    }
    // Waiters are resumed on their own threads, through the future.
    m_ended.finish();
}

bool StandaloneTerminal::hasEnded() const {
    std::lock_guard guard(m_lock);
    return m_ending.has_value();
}

std::optional<PseudoTerminal::Ending> StandaloneTerminal::ending() const {
    std::lock_guard guard(m_lock);
    return m_ending;
}

QCoro::Task<void> StandaloneTerminal::waitForEnd() {
    const auto self = shared_from_this();
    if (hasEnded()) co_return;
    // Named: g++ 12 may destroy a temporary inside a co_await expression twice.
    QFuture<void> ended = m_endedFuture;
    co_await ended;
}

QCoro::Task<bool> StandaloneTerminal::endsWithin(std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The waiting is not cut short: ending the program must not be left half done.
    while (!hasEnded() && std::chrono::steady_clock::now() < deadline)
        co_await sleepFor(20ms);
    co_return hasEnded();
}

QCoro::Task<void> StandaloneTerminal::end() {
    const auto self = shared_from_this();
    if (!hasEnded()) {
        m_terminal->signal(SIGHUP);
        if (!co_await endsWithin(m_endGrace)) {
            m_terminal->signal(SIGKILL);
            co_await endsWithin(m_endGrace);
        }
    }
    m_terminal->close();
    co_await m_terminal->settle();
    // Closing stopped the terminal's exit watch: a program that outlived it is still collected.
    if (!hasEnded()) keepReaping(m_pid, self);
}

QCoro::Task<void> StandaloneTerminal::keepReaping(pid_t pid, std::weak_ptr<StandaloneTerminal> owner) {
    auto delay = 50ms;
    while (true) {
        int status = 0;
        const pid_t answer = ::waitpid(pid, &status, WNOHANG);
        if (answer == pid || (answer < 0 && errno != EINTR)) {
            // A pid that can no longer be waited for is reported as killed.
            const auto ending = answer == pid ? PseudoTerminal::Ending::fromWaitStatus(status)
                                              : PseudoTerminal::Ending::signalled(SIGKILL);
            if (const auto s = owner.lock()) s->report(ending);
            co_return;
        }
        co_await sleepFor(delay);
        delay = std::min<std::chrono::milliseconds>(delay * 2, 5s);
    }
}

QCoro::AsyncGenerator<QByteArray> StandaloneTerminal::output() {
    return m_io->output();
}

QCoro::Task<void> StandaloneTerminal::send(QByteArray bytes) {
    return m_io->send(std::move(bytes));
}

bool StandaloneTerminal::sendNow(const QByteArray& bytes) {
    return m_io->sendNow(bytes);
}

QCoro::Task<void> StandaloneTerminal::resize(int columns, int rows, CellPixels cell) {
    return m_io->resize(columns, rows, cell);
}

} // namespace corvane
