#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QCoroTask>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One running copy per person. The first copy holds a lock in the runtime folder and listens there on a
// socket that only this user can reach; a later copy asks it to bring its front window forward and stops
// its own start-up. A lock left by a copy that was killed stops nobody. Main thread.
class LaunchLocationGuard final : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView lockName{"corvane.lock"};
    static constexpr QLatin1StringView socketName{"corvane.sock"};
    // How long a later copy waits for a copy that holds the lock to answer, or to go.
    static constexpr std::chrono::seconds answerWait{5};

    // `folder`: the runtime folder; none when it could not be made (then every copy goes on).
    explicit LaunchLocationGuard(std::optional<QString> folder, QObject* parent = nullptr);
    ~LaunchLocationGuard() override;

    // True when this copy goes on: it then holds the lock, and listens soon after (a worker binds the
    // socket). False when another copy runs: that one has been asked to come forward.
    QCoro::Task<bool> settle();
    bool isHolding() const { return m_lock && m_lock->isLocked(); }
    bool isListening() const { return m_server != nullptr; }

    // Called when a later copy asks this one to come forward.
    std::function<void()> onRaise;
    // The program's folder, whose location is logged when it is not a lasting one; empty: not looked at.
    QString programFolder;

private:
    QCoro::Task<void> answerLaterCopies();
    QCoro::Task<void> listen();
    void answerPeer();
    // Whether the running copy took the request.
    QCoro::Task<bool> askRunningCopy();

    std::optional<QString> m_folder;
    std::shared_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
