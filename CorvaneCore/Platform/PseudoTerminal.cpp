#include "CorvaneCore/Platform/PseudoTerminal.h"

#include "CorvaneModel/Foundation/Log.h"

#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto reapPollInterval = 50ms;
constexpr auto reapPollLimit = 30s;
// A read of less than this (a terminal hands out at most 4 KiB a read) emptied the terminal: reading is
// lent to the consumer's thread. This much waiting there at once is a burst, which goes back to the
// terminal's thread so that reading runs ahead of drawing again.
constexpr ssize_t lendBelow = 2048;
constexpr ssize_t burstFrom = 16384;

// Disabled at once (the descriptor may close right after); deleted by the event loop, since this may
// run inside the notifier's own signal.
void retire(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

// Reading lent to the consumer's thread. It reads a duplicate of the master, which stays valid until its
// notifier has gone there, whenever the terminal's thread closes the master.
struct PseudoTerminal::Near {
    std::mutex lock;
    // On the consumer's thread, a child of the context; cleared under the lock when it goes.
    QObject* anchor = nullptr;
    // The consumer's thread only; a child of the anchor.
    QSocketNotifier* notifier = nullptr;
    int copy = -1;
    // Under the lock: whether the consumer's thread may read now.
    bool lent = false;
    OnOutput onOutput;
    QByteArray buffer;

    ~Near() {
        if (copy >= 0) ::close(copy);
    }
    // Runs `work` on the consumer's thread unless the context has gone; false then.
    bool post(std::function<void()> work) {
        std::lock_guard guard(lock);
        if (!anchor) return false;
        QMetaObject::invokeMethod(anchor, std::move(work), Qt::QueuedConnection);
        return true;
    }
};

PseudoTerminal::~PseudoTerminal() {
    // Only a terminal that was never started or closed gets here with descriptors: do not leak them.
    if (!m_descriptorsReleased) closeDescriptors();
    delete m_exitWatch;
    delete m_reapTimer;
}

void PseudoTerminal::post(std::function<void(PseudoTerminal&)> work) {
    {
        std::lock_guard guard(m_directLock);
        ++m_queuedWork;
    }
    m_queue->post([self = shared_from_this(), work = std::move(work)] {
        work(*self);
        // Only now may the caller write again itself: what it asked for before has been done.
        std::lock_guard guard(self->m_directLock);
        --self->m_queuedWork;
    });
}

void PseudoTerminal::start(OnOutput onOutput, std::function<void()> onEnd,
                           std::function<void(Ending)> onEnding) {
    post([onOutput = std::move(onOutput), onEnd = std::move(onEnd),
          onEnding = std::move(onEnding)](PseudoTerminal& t) mutable {
        t.startOnQueue(std::move(onOutput), std::move(onEnd), std::move(onEnding));
    });
}

void PseudoTerminal::readNear(QObject* context, OnOutput onNearOutput) {
    if (!context || !m_pipes.isEmpty()) return;
    auto near = std::make_shared<Near>();
    near->onOutput = std::move(onNearOutput);
    near->buffer.resize(65536);
    auto* anchor = new QObject(context);
    near->anchor = anchor;
    // A context that goes while reading is lent hands it back.
    QObject::connect(anchor, &QObject::destroyed, [weak = std::weak_ptr(near), terminal = weak_from_this()] {
        const auto gone = weak.lock();
        if (!gone) return;
        bool wasLent = false;
        {
            std::lock_guard guard(gone->lock);
            gone->anchor = nullptr;
            gone->notifier = nullptr;
            wasLent = std::exchange(gone->lent, false);
        }
        if (const auto self = terminal.lock(); self && wasLent)
            self->post([](PseudoTerminal& t) { t.takeBackReading(false); });
    });
    post([near](PseudoTerminal& t) {
        t.m_near = near;
        if (t.m_closed) t.retireNear();
    });
}

void PseudoTerminal::write(QByteArray bytes) {
    if (writeNow(bytes)) return;
    post([bytes = std::move(bytes)](PseudoTerminal& t) mutable { t.writeOnQueue(std::move(bytes)); });
}

bool PseudoTerminal::writeNow(QByteArray& bytes) {
    std::lock_guard guard(m_directLock);
    if (!m_writesDirect || m_queuedWork > 0) return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(m_fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // Any error but a full terminal drops the input, as a write on the terminal's thread does.
        if (count < 0 && errno != EAGAIN) return true;
        break;
    }
    if (written == bytes.size()) return true;
    // The rest waits on the terminal's thread, and what comes after it too.
    bytes.remove(0, written);
    m_writesDirect = false;
    return false;
}

void PseudoTerminal::resize(int columns, int rows, CellPixels cell) {
    post([columns, rows, cell](PseudoTerminal& t) {
        if (t.m_closed) return;
        const winsize size = cell.windowSize(columns, rows);
        ::ioctl(t.m_fd, TIOCSWINSZ, &size);
    });
}

void PseudoTerminal::signal(int signal) {
    post([signal](PseudoTerminal& t) {
        if (!t.m_exitReported) ::kill(t.m_pid, signal);
    });
}

void PseudoTerminal::resumeReading() {
    post([](PseudoTerminal& t) { t.resumeReadingOnQueue(); });
}

void PseudoTerminal::close() {
    post([](PseudoTerminal& t) { t.closeOnQueue(); });
}

void PseudoTerminal::drop() {
    post([](PseudoTerminal& t) { t.dropOnQueue(); });
}

QCoro::Task<void> PseudoTerminal::settle() {
    // Holds the terminal until the queue has run everything before.
    const auto self = shared_from_this();
    co_await m_queue->settle();
}

void PseudoTerminal::startOnQueue(OnOutput onOutput, std::function<void()> onEnd,
                                  std::function<void(Ending)> onEnding) {
    if (m_started) return;
    m_started = true;
    m_self = shared_from_this();
    m_onEnding = std::move(onEnding);
    if (m_closed) {
        if (!m_exitReported) watchExit(true);
        releaseIfDone();
        return;
    }
    m_onOutput = std::move(onOutput);
    m_onEnd = std::move(onEnd);

    QObject* context = m_queue->context();
    QList<int> descriptors{m_fd};
    descriptors.append(m_pipes);
    for (int fd : descriptors) {
        // With pipes, the program's output ends with them; the terminal alone carries only echo.
        const bool endsOutput = m_pipes.isEmpty() || fd != m_fd;
        if (endsOutput) ++m_outputsOpen;
        auto* source = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        const size_t index = m_readers.size();
        m_readers.push_back(Reader{fd, source, endsOutput, true, false});
        QObject::connect(source, &QSocketNotifier::activated, source, [this, index] { readFrom(index); });
    }

    m_writeSource = new QSocketNotifier(m_fd, QSocketNotifier::Write, context);
    m_writeSource->setEnabled(false);
    QObject::connect(m_writeSource, &QSocketNotifier::activated, m_writeSource, [this] { flushInput(); });
    // Also opens the caller's own writes when nothing waits.
    flushInput();

    watchExit(false);
}

void PseudoTerminal::watchExit(bool forcePolling) {
    if (!m_exitWatch)
        m_exitWatch = new ProcessExitWatch(
            m_pid, [this] { reap(); }, m_queue->context());
    reap();
    if (forcePolling) startReapPolling(true);
}

void PseudoTerminal::readFrom(size_t index) {
    Reader& reader = m_readers[index];
    if (!reader.isLive) return;
    const ssize_t count = ::read(reader.fd, m_buffer.data(), static_cast<size_t>(m_buffer.size()));
    if (count > 0) {
        if (m_onOutput && m_onOutput(QByteArray(m_buffer.constData(), count)))
            pauseReading();
        else if (index == 0 && m_near && count < lendBelow)
            lendReading();
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file, or an error: a master whose slave side is closed answers EIO.
    reader.isLive = false;
    reader.isSuspended = false;
    retire(reader.source);
    if (!reader.endsOutput) return;
    if (--m_outputsOpen > 0) return;
    m_outputEnded = true;
    if (m_onEnd) m_onEnd();
    reap();
    startReapPolling(false);
    if (m_exitReported && !m_closed) closeOnQueue();
}

void PseudoTerminal::lendReading() {
    const std::shared_ptr<Near> near = m_near;
    {
        std::lock_guard guard(near->lock);
        if (!near->anchor) {
            m_near.reset();
            return;
        }
        if (near->copy < 0) near->copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (near->copy < 0) {
            qCWarning(Log::process, "could not read %d's output on the view's thread: %s", int(m_pid),
                      std::strerror(errno));
            m_near.reset();
            return;
        }
        near->lent = true;
    }
    const bool posted = near->post([near, terminal = weak_from_this()] {
        if (!near->anchor) return;
        if (!near->notifier) {
            near->notifier = new QSocketNotifier(near->copy, QSocketNotifier::Read, near->anchor);
            QObject::connect(near->notifier, &QSocketNotifier::activated, near->notifier,
                             [near, terminal] { readOnNear(near, terminal); });
        }
        near->notifier->setEnabled(true);
    });
    if (!posted) {
        m_near.reset();
        return;
    }
    Reader& reader = m_readers.front();
    reader.source->setEnabled(false);
    reader.isLent = true;
}

void PseudoTerminal::readOnNear(const std::shared_ptr<Near>& near,
                                const std::weak_ptr<PseudoTerminal>& terminal) {
    // Read until the terminal is empty or a burst shows. A short read emptied it: asking again only to
    // hear EAGAIN would cost an echo a system call, and what comes meanwhile wakes the notifier again.
    qsizetype total = 0;
    bool ended = false;
    {
        std::lock_guard guard(near->lock);
        if (!near->lent) {
            if (near->notifier) near->notifier->setEnabled(false);
            return;
        }
        while (total < burstFrom) {
            const ssize_t count = ::read(near->copy, near->buffer.data() + total,
                                         static_cast<size_t>(near->buffer.size() - total));
            if (count > 0) {
                total += count;
                if (count < lendBelow) break;
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            // The end or an error, which the terminal's thread reads again itself.
            ended = !(count < 0 && errno == EAGAIN);
            break;
        }
    }
    bool pause = false;
    if (total > 0) pause = near->onOutput && near->onOutput(QByteArray(near->buffer.constData(), total));
    if (!pause && !ended && total < burstFrom) return;
    // The output may have run a nested event loop meanwhile: the notifier is read again.
    if (near->notifier) near->notifier->setEnabled(false);
    {
        std::lock_guard guard(near->lock);
        if (!near->lent) return;
        near->lent = false;
    }
    if (const auto self = terminal.lock())
        self->post([pause](PseudoTerminal& t) { t.takeBackReading(pause); });
}

void PseudoTerminal::takeBackReading(bool pause) {
    if (m_readers.empty()) return;
    Reader& reader = m_readers.front();
    if (!reader.isLent) return;
    reader.isLent = false;
    if (!reader.isLive) return;
    if (pause) pauseReading();
    if (m_readingPaused) {
        reader.isSuspended = true;
        return;
    }
    reader.source->setEnabled(true);
}

void PseudoTerminal::retireNear() {
    const std::shared_ptr<Near> near = std::exchange(m_near, nullptr);
    if (!near) return;
    {
        std::lock_guard guard(near->lock);
        near->lent = false;
    }
    near->post([near] {
        QObject* anchor = nullptr;
        {
            std::lock_guard guard(near->lock);
            anchor = std::exchange(near->anchor, nullptr);
        }
        near->notifier = nullptr;
        delete anchor;
    });
}

void PseudoTerminal::reap() {
    if (m_exitReported) return;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return;
    m_exitReported = true;
    stopExitWatching();
    if (m_onEnding) m_onEnding(Ending::fromWaitStatus(status));
    if (m_outputEnded && !m_closed) closeOnQueue();
    releaseIfDone();
}

void PseudoTerminal::startReapPolling(bool ignoreClosed) {
    if (m_exitReported || m_reapTimer || (m_closed && !ignoreClosed)) return;
    m_reapDeadline = std::chrono::steady_clock::now() + reapPollLimit;
    m_reapTimer = new QTimer(m_queue->context());
    m_reapTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_reapTimer, &QTimer::timeout, m_reapTimer, [this] {
        reap();
        if (m_exitReported || std::chrono::steady_clock::now() < m_reapDeadline) return;
        qCInfo(Log::process,
               "%d closed its terminal and is still running; its exit is the process source's to "
               "report now",
               int(m_pid));
        m_reapTimer->deleteLater();
        m_reapTimer = nullptr;
        releaseIfDone();
    });
    m_reapTimer->start(reapPollInterval);
}

void PseudoTerminal::stopExitWatching() {
    if (m_exitWatch) {
        m_exitWatch->deleteLater();
        m_exitWatch = nullptr;
    }
    if (m_reapTimer) {
        m_reapTimer->stop();
        m_reapTimer->deleteLater();
        m_reapTimer = nullptr;
    }
}

void PseudoTerminal::pauseReading() {
    if (m_closed || m_readingPaused) return;
    m_readingPaused = true;
    for (Reader& reader : m_readers)
        if (reader.isLive && !reader.isSuspended) {
            reader.source->setEnabled(false);
            reader.isSuspended = true;
        }
}

void PseudoTerminal::resumeReadingOnQueue() {
    if (m_closed || !m_readingPaused) return;
    m_readingPaused = false;
    for (Reader& reader : m_readers)
        if (reader.isSuspended) {
            reader.isSuspended = false;
            if (reader.isLive) reader.source->setEnabled(true);
        }
}

void PseudoTerminal::writeOnQueue(QByteArray bytes) {
    if (!m_closed) {
        if (m_pendingWritten > 0 && m_pendingWritten * 2 >= m_pendingInput.size()) {
            m_pendingInput.remove(0, m_pendingWritten);
            m_pendingWritten = 0;
        }
        m_pendingInput.append(bytes);
        flushInput();
    }
}

void PseudoTerminal::flushInput() {
    while (m_pendingWritten < m_pendingInput.size()) {
        const ssize_t count = ::write(m_fd, m_pendingInput.constData() + m_pendingWritten,
                                      static_cast<size_t>(m_pendingInput.size() - m_pendingWritten));
        if (count > 0) {
            m_pendingWritten += count;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) {
            {
                std::lock_guard guard(m_directLock);
                m_writesDirect = false;
            }
            // Before `start` the bytes wait; after it the write source calls again when there is room.
            if (m_writeSource && !m_writeSourceRunning) {
                m_writeSource->setEnabled(true);
                m_writeSourceRunning = true;
            }
            return;
        }
        m_pendingInput.clear();
        m_pendingWritten = 0;
        break;
    }
    m_pendingInput.clear();
    m_pendingWritten = 0;
    if (m_writeSource && m_writeSourceRunning) {
        m_writeSource->setEnabled(false);
        m_writeSourceRunning = false;
    }
    if (m_writeSource && !m_closed) {
        std::lock_guard guard(m_directLock);
        m_writesDirect = true;
    }
}

void PseudoTerminal::closeOnQueue() {
    if (m_closed) return;
    m_closed = true;
    if (!m_exitReported) ::kill(m_pid, SIGHUP);
    stopExitWatching();
    releaseDescriptors();
    releaseIfDone();
}

void PseudoTerminal::dropOnQueue() {
    if (m_closed) return;
    if (!m_exitReported) {
        ::kill(m_pid, SIGKILL);
        if (m_onEnding) startReapPolling(true);
    }
    m_closed = true;
    // The exit watch stays, so the ending is still reported.
    releaseDescriptors();
    releaseIfDone();
}

void PseudoTerminal::releaseDescriptors() {
    retireNear();
    {
        // No caller writes to the descriptor from here on.
        std::lock_guard guard(m_directLock);
        m_writesDirect = false;
    }
    m_pendingInput.clear();
    m_pendingWritten = 0;
    if (m_writeSource) {
        m_writeSourceRunning = false;
        retire(m_writeSource);
    }
    for (Reader& reader : m_readers) {
        reader.isLive = false;
        reader.isSuspended = false;
        retire(reader.source);
    }
    // Every notifier on them is disabled now, so the descriptors can go.
    closeDescriptors();
}

void PseudoTerminal::closeDescriptors() {
    m_descriptorsReleased = true;
    if (m_fd >= 0) ::close(m_fd);
    for (int fd : std::as_const(m_pipes))
        if (fd >= 0) ::close(fd);
}

void PseudoTerminal::releaseIfDone() {
    // Keeps itself alive while it still reads, writes or watches the child.
    if (m_closed && !m_exitWatch && !m_reapTimer)
        m_self.reset();
    else if (m_closed && m_exitReported)
        m_self.reset();
}

} // namespace corvane
