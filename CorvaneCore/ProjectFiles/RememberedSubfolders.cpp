#include "CorvaneCore/ProjectFiles/RememberedSubfolders.h"

#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QPromise>

#include <mutex>

namespace corvane {

struct RememberedSubfolders::State {
    std::shared_ptr<SubfolderReading> reading;
    std::mutex lock;
    struct Read {
        quint64 id = 0;
        QFuture<std::optional<FolderEntries>> answer;
    };
    QHash<QString, Read> reads;
    quint64 lastId = 0;
};

namespace {

// Runs on by itself once started, whoever waits for its answer.
QCoro::Task<void> readInto(std::shared_ptr<SubfolderReading> reading, FileLocation folder,
                           std::shared_ptr<QPromise<std::optional<FolderEntries>>> promise) {
    auto asking = reading->entries(std::move(folder));
    promise->addResult(co_await std::move(asking));
    promise->finish();
}

} // namespace

RememberedSubfolders::RememberedSubfolders(std::shared_ptr<SubfolderReading> reading)
    : m_state(std::make_shared<State>()) {
    m_state->reading = std::move(reading);
}

std::chrono::milliseconds RememberedSubfolders::keystrokeBudget() const {
    return m_state->reading->keystrokeBudget();
}

QCoro::Task<std::optional<FolderEntries>> RememberedSubfolders::entries(FileLocation folder) {
    const std::shared_ptr<State> state = m_state;
    const QString key = FilePaths::key(folder.path);
    State::Read read;
    std::shared_ptr<QPromise<std::optional<FolderEntries>>> promise;
    {
        const std::lock_guard guard(state->lock);
        if (const auto it = state->reads.constFind(key); it != state->reads.cend()) {
            read = *it;
        } else {
            promise = std::make_shared<QPromise<std::optional<FolderEntries>>>();
            promise->start();
            read = {++state->lastId, promise->future()};
            state->reads.insert(key, read);
        }
    }
    // Outside the lock: the read may answer at once.
    if (promise) readInto(state->reading, std::move(folder), std::move(promise));
    std::optional<FolderEntries> answer = co_await read.answer;
    if (!answer) {
        const std::lock_guard guard(state->lock);
        if (const auto it = state->reads.constFind(key); it != state->reads.cend() && it->id == read.id)
            state->reads.erase(it);
    }
    co_return answer;
}

} // namespace corvane
