#pragma once

#include "CorvaneCore/ProjectFiles/SubfolderReading.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace corvane {

// Reads this computer's folders one at a time on a queue of its own, never keeping its caller longer
// than its deadline: a late read is answered with nothing (it runs on and its result is dropped), and
// a queue held by a read that hangs is replaced by a fresh one, at most three times.
class LocalSubfolders final : public SubfolderReading {
public:
    // Blocking; callable from any thread.
    using FolderReader = std::function<std::optional<FolderEntries>(const QString& path)>;

    explicit LocalSubfolders(std::chrono::milliseconds deadline);
    LocalSubfolders(std::chrono::milliseconds deadline, FolderReader reader);
    ~LocalSubfolders() override;
    LocalSubfolders(const LocalSubfolders&) = delete;
    LocalSubfolders& operator=(const LocalSubfolders&) = delete;

    QCoro::Task<std::optional<FolderEntries>> entries(FileLocation folder) override;
    // The longer of the deadline and 1.5 seconds.
    std::chrono::milliseconds keystrokeBudget() const override;

    // Runs a small blocking piece of file work under the same rules; none when it has not finished
    // within the deadline. Await it on a thread that runs an event loop.
    template <class T>
    QCoro::Task<std::optional<T>> read(std::function<T()> body) {
        auto result = std::make_shared<std::optional<T>>();
        auto running = runWithinDeadline([body = std::move(body), result] { result->emplace(body()); });
        if (!co_await std::move(running)) co_return std::nullopt;
        co_return std::move(*result);
    }

    // The queues made so far, the current one included.
    int queuesMade() const;

    // A folder's subfolders (links to folders among them) and other names, without touching an
    // automount point; none when it cannot be resolved or listed. Blocking.
    static std::optional<FolderEntries> readFolder(const QString& path);

    struct State;

private:
    // True once the body has run; false at the deadline.
    QCoro::Task<bool> runWithinDeadline(std::function<void()> body);

    std::shared_ptr<State> m_state;
};

} // namespace corvane
