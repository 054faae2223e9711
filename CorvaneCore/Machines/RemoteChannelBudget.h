#pragma once

#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;

namespace corvane {

class LinkProgress;
class WallClock;

class RemoteChannelBudget;

// One granted channel. Released once by its holder on every path; later releases do nothing. A lease
// dropped unreleased keeps its channel counted.
class RemoteChannelLease {
public:
    RemoteChannelLease(RemoteChannelKind kind, std::shared_ptr<RemoteChannelBudget> budget);
    RemoteChannelLease(const RemoteChannelLease&) = delete;
    RemoteChannelLease& operator=(const RemoteChannelLease&) = delete;

    RemoteChannelKind kind() const { return m_kind; }
    const std::shared_ptr<RemoteChannelBudget>& budget() const { return m_budget; }
    // A stop channel granted over the limit: ssh refusing it is no news for the budget.
    bool refusalExpected() const;
    // `timedOut`: the holder gave up on the channel, which ssh may still hold for a while.
    void release(bool timedOut);

private:
    friend class RemoteChannelBudget;
    void expectRefusal();

    RemoteChannelKind m_kind;
    std::shared_ptr<RemoteChannelBudget> m_budget;
    mutable std::mutex m_lock;
    bool m_released = false;
    bool m_expected = false;
};

// How many channels one computer's master may carry at once. The kinds that must never wait (terminals,
// the watch, probes, stops) pass at once; scripts, fetches and file work wait in order for a free
// channel, fetches and file work leaving one for scripts. Channels given up after a time limit, and ones
// the computer refused, stay counted for a while, since ssh may still hold them.
//
// Shared by every runner of the computer, from any thread. Its wait limits and lingers sleep on the
// clock, on the thread that made the budget (which runs an event loop); they hold the budget weakly.
class RemoteChannelBudget : public std::enable_shared_from_this<RemoteChannelBudget> {
public:
    static constexpr int defaultLimit = 10;
    static constexpr std::chrono::seconds linger{30};

    static std::shared_ptr<RemoteChannelBudget> make(std::shared_ptr<WallClock> clock, int limit = defaultLimit,
                                                     std::chrono::nanoseconds lingerFor = linger);
    ~RemoteChannelBudget();
    RemoteChannelBudget(const RemoteChannelBudget&) = delete;
    RemoteChannelBudget& operator=(const RemoteChannelBudget&) = delete;

    // A channel of `kind` as soon as one is granted. Throws `RemoteError::refused` (for `file`,
    // `ProjectFileError::tooManyChannels`) when `waitingAtMost` passes first, `tooManyChannels` at once
    // for file work that terminals and the watch leave no room for, `CancellationError` when `token`
    // is cancelled first.
    QCoro::Task<std::shared_ptr<RemoteChannelLease>> lease(RemoteChannelKind kind,
                                                          std::chrono::nanoseconds waitingAtMost,
                                                          CancellationToken token = {});

    // The computer's own session limit; none: the default. Never below 2.
    void setLimit(std::optional<int> limit);
    // Viewer terminals kept on the master; never below 0.
    void setTerminals(int count);
    // ssh refused a channel the budget had free: one more is counted for a while.
    void noteRefused();
    // A new master carries none of the old one's sessions: lingering channels and terminals are
    // forgotten; granted leases stay counted.
    void newMaster();

    // What the master's connection carried lately, for the limits of the runs over it.
    const std::shared_ptr<LinkProgress>& link() const { return m_link; }

    int limit() const;
    int terminals() const;
    int held(RemoteChannelKind kind) const;
    int lingering() const;
    int waiting() const;
    // Terminals, held leases and lingering channels.
    int used() const;

    struct WaitState;

private:
    friend class RemoteChannelLease;
    struct Waiter {
        QUuid id;
        RemoteChannelKind kind;
        std::shared_ptr<WaitState> state;
    };
    struct Admission;
    using Granted = std::vector<std::shared_ptr<WaitState>>;

    RemoteChannelBudget(std::shared_ptr<WallClock> clock, int limit, std::chrono::nanoseconds lingerFor);

    void release(RemoteChannelKind kind, bool timedOut);
    void withdraw(const QUuid& id, std::exception_ptr error);
    // A fresh lingering entry (under the lock), and its expiry's timer (after it).
    QUuid lingerLocked();
    void startLinger(const QUuid& id);
    void onHome(std::function<void()> work) const;

    // Under the lock.
    int usedLocked() const;
    void pruneLocked();
    bool admittedLocked(RemoteChannelKind kind) const;
    bool takeLocked(RemoteChannelKind kind);
    Granted grantLocked();
    static void resume(const Granted& granted);

    std::shared_ptr<WallClock> m_clock;
    const std::shared_ptr<LinkProgress> m_link;
    std::unique_ptr<QObject> m_home;
    mutable std::mutex m_lock;
    int m_limit;
    int m_terminals = 0;
    std::map<RemoteChannelKind, int> m_held;
    std::map<QUuid, MonotonicInstant> m_lingering;
    std::vector<Waiter> m_waiters;
    std::chrono::nanoseconds m_lingerFor;
    CancellationSource m_ending;
};

} // namespace corvane
