#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"

#include "CorvaneCore/ProjectFiles/Automounts.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

constexpr int mostQueues = 4;

// A serial queue on a thread of its own. A piece of work that never ends keeps the thread for ever,
// but not the reader: once closed, the queue drops what waits and its thread ends after the work it
// is running.
class SubfolderQueue {
public:
    static std::shared_ptr<SubfolderQueue> start() {
        auto queue = std::make_shared<SubfolderQueue>();
        std::thread([queue] { queue->run(); }).detach();
        return queue;
    }

    void post(std::function<void()> work) {
        const std::lock_guard guard(m_lock);
        if (m_closed) return;
        m_work.push_back(std::move(work));
        m_wake.notify_one();
    }

    void close() {
        std::deque<std::function<void()>> dropped;
        {
            const std::lock_guard guard(m_lock);
            m_closed = true;
            dropped.swap(m_work);
        }
        m_wake.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_closed || !m_work.empty(); });
                if (m_work.empty()) return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_closed = false;
};

// One read's answer: given once, by its work or by its deadline, whichever comes first.
class Answer {
public:
    Answer() { m_promise.start(); }

    QFuture<bool> future() { return m_promise.future(); }

    // The work may begin: false when the caller was already answered.
    bool start() {
        const std::lock_guard guard(m_lock);
        if (m_answered) return false;
        m_started = true;
        return true;
    }

    // Answers the caller unless that was done; for the deadline, also whether the work had begun.
    std::optional<bool> take(bool value) {
        const std::lock_guard guard(m_lock);
        if (m_answered) return std::nullopt;
        m_answered = true;
        m_promise.addResult(value);
        m_promise.finish();
        return m_started;
    }

private:
    std::mutex m_lock;
    QPromise<bool> m_promise;
    bool m_answered = false;
    bool m_started = false;
};

} // namespace

struct LocalSubfolders::State {
    std::chrono::milliseconds deadline;
    FolderReader reader;
    std::mutex lock;
    std::shared_ptr<SubfolderQueue> queue;
    int queuesMade = 1;

    // Moves on from a queue that a late read holds, while queues may still be made.
    void leave(const std::shared_ptr<SubfolderQueue>& hung) {
        const std::lock_guard guard(lock);
        if (hung != queue || queuesMade >= mostQueues) return;
        hung->close();
        queue = SubfolderQueue::start();
        ++queuesMade;
    }
};

LocalSubfolders::LocalSubfolders(std::chrono::milliseconds deadline)
    : LocalSubfolders(deadline, &LocalSubfolders::readFolder) {}

LocalSubfolders::LocalSubfolders(std::chrono::milliseconds deadline, FolderReader reader)
    : m_state(std::make_shared<State>()) {
    m_state->deadline = deadline;
    m_state->reader = std::move(reader);
    m_state->queue = SubfolderQueue::start();
}

LocalSubfolders::~LocalSubfolders() {
    const std::lock_guard guard(m_state->lock);
    m_state->queue->close();
}

std::chrono::milliseconds LocalSubfolders::keystrokeBudget() const {
    return std::max<std::chrono::milliseconds>(m_state->deadline, std::chrono::milliseconds(1500));
}

int LocalSubfolders::queuesMade() const {
    const std::lock_guard guard(m_state->lock);
    return m_state->queuesMade;
}

QCoro::Task<std::optional<FolderEntries>> LocalSubfolders::entries(FileLocation folder) {
    auto reading = read<std::optional<FolderEntries>>(
        [reader = m_state->reader, path = folder.path] { return reader(path); });
    std::optional<std::optional<FolderEntries>> read = co_await std::move(reading);
    co_return read ? std::move(*read) : std::nullopt;
}

QCoro::Task<bool> LocalSubfolders::runWithinDeadline(std::function<void()> body) {
    auto answer = std::make_shared<Answer>();
    QFuture<bool> answered = answer->future();
    std::shared_ptr<SubfolderQueue> queue;
    {
        const std::lock_guard guard(m_state->lock);
        queue = m_state->queue;
    }
    queue->post([answer, body = std::move(body)] {
        if (!answer->start()) return;
        body();
        answer->take(true);
    });
    // The reader is held weakly: one that is gone replaces no queue.
    QTimer::singleShot(m_state->deadline, [answer, queue, state = std::weak_ptr<State>(m_state)] {
        const std::optional<bool> started = answer->take(false);
        if (!started || !*started) return;
        if (const auto present = state.lock()) present->leave(queue);
    });
    co_return co_await answered;
}

std::optional<FolderEntries> LocalSubfolders::readFolder(const QString& path) {
    const std::optional<QString> real = Automounts::resolved(path);
    if (!real || Automounts::isAutomounted(*real)) return std::nullopt;
    const auto native = localfiles::nativePath(*real);
    DIR* directory = native ? ::opendir(native->constData()) : nullptr;
    if (!directory) return std::nullopt;
    QList<FolderEntries::Folder> folders;
    QStringList others;
    while (const dirent* item = ::readdir(directory)) {
        const QByteArray rawName(item->d_name);
        if (rawName == "." || rawName == "..") continue;
        struct stat status;
        if (::fstatat(::dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A name that text cannot hold exactly would lead to another folder: it is not offered.
        const std::optional<QString> exact = localfiles::exactText(rawName);
        if (!exact) continue;
        const QString& name = *exact;
        if (!S_ISLNK(status.st_mode)) {
            if (S_ISDIR(status.st_mode))
                folders.append({name, std::nullopt});
            else
                others.append(name);
            continue;
        }
        const std::optional<QString> target = Automounts::resolved(FilePathText::joined(*real, name));
        if (target && localfiles::statPath(*target, status) && S_ISDIR(status.st_mode))
            folders.append({name, *target});
        else
            others.append(name);
    }
    ::closedir(directory);
    return FolderEntries(std::move(folders), std::move(others), *real);
}

} // namespace corvane
