#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Projects/Machine.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineCopying.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachineService;

// The program's one picture of the other computers, made from the machine service's status lists: their
// badges, homes, copying lines, unsettled and removed computers. Main thread. Each observed field changes
// only when its value does, and every field of a list is in place before the first change signal.
class MachinesModel : public QObject {
    Q_OBJECT

public:
    // `systemBus` carries the login manager's sleep and wake; an unconnected one gives no wakes.
    explicit MachinesModel(std::shared_ptr<MachineService> service,
                           QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~MachinesModel() override;

    // The symbol names offered for a computer, and those that suit a Mac first.
    static const QStringList icons;
    static const QStringList macIcons;
    // The first candidate not in use; the first candidate when every one is.
    static QString firstFreeIcon(bool isMac, const QSet<QString>& used);

    // The stored computers shown as not connected until the service reports; nothing once it has, while a
    // picture is shown, or for an empty list.
    void seed(const QList<Machine>& machines);
    // Follows the service's lists and the system's wake; a second call does nothing.
    void start();
    void stop();

    const QList<MachineStatus>& statuses() const { return m_statuses; }
    const QHash<MachineID, MachineBadge>& badges() const { return m_badges; }
    const QList<MachineBadge>& orderedBadges() const { return m_orderedBadges; }
    const QHash<MachineID, QString>& homes() const { return m_homes; }
    const QList<MachineCopying>& copying() const { return m_copying; }
    const QSet<MachineID>& unsettled() const { return m_unsettled; }
    const QSet<MachineID>& removed() const { return m_removed; }

    // False for an unknown computer.
    bool isConnected(const MachineID& machine) const;
    // None for an unknown computer.
    std::optional<QString> name(const MachineID& machine) const;
    std::optional<QString> name(const std::optional<MachineID>& machine) const;
    // The badge's state; none for an unknown computer.
    std::optional<MachineState> state(const MachineID& machine) const;
    // True for none (this computer); another computer only while it has a badge and is not removed.
    bool shows(const std::optional<MachineID>& machine) const;
    std::optional<QString> home(const MachineID& machine) const;
    // The first status of the computer in the last list.
    std::optional<MachineStatus> status(const MachineID& machine) const;
    bool hasMachines() const { return !m_orderedBadges.isEmpty(); }
    QSet<QString> usedIcons() const;
    // Each icon's computers by name, in list order.
    QHash<QString, QStringList> iconOwners() const;

    // Ends once the computer is connected, at once when it is; a cancelled token ends it with
    // `CancellationError`. Each waiter is resumed once.
    QCoro::Task<> waitUntilConnected(MachineID machine, CancellationToken cancelled);
    // Removes the computer through the service, then hides it and tells every follower. A refusal reaches
    // the caller and changes nothing.
    QCoro::Task<> remove(MachineID machine, bool stoppingSessions);
    // A computer added again after its removal in this run is shown again.
    void added(const MachineID& machine);
    // Followers of removals, called on the main thread in no fixed order.
    void addRemovalHandler(const QUuid& token, std::function<void(const MachineID&)> handler);
    void removeRemovalHandler(const QUuid& token);

    // Installed by the editor buffers: how many files of a computer have unsaved edits.
    std::function<int(const MachineID&)> unsavedFileCount;

    MachineService& service() const { return *m_service; }
    // What is left waiting on the model: connection waits under way and followers of removals.
    qsizetype connectWaiterCount() const { return m_connectWaiters.size(); }
    qsizetype removalFollowerCount() const { return m_removalHandlers.size(); }

Q_SIGNALS:
    void statusesChanged();
    void badgesChanged();
    void orderedBadgesChanged();
    void homesChanged();
    void copyingChanged();
    void unsettledChanged();
    void removedChanged();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool cancelled = false;
    };
    struct ConnectWaiter {
        MachineID machine;
        std::shared_ptr<Waiter> waiter;
    };
    struct WaitAwaiter {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };

    void apply(const QList<MachineStatus>& list, bool fromService);
    void resumeConnectWaiters();
    static void resumeLater(std::shared_ptr<Waiter> waiter);
    QCoro::Task<> follow(quint64 generation);

    std::shared_ptr<MachineService> m_service;
    QDBusConnection m_systemBus;
    QList<MachineStatus> m_statuses;
    QHash<MachineID, MachineBadge> m_badges;
    QList<MachineBadge> m_orderedBadges;
    QHash<MachineID, QString> m_homes;
    QList<MachineCopying> m_copying;
    QSet<MachineID> m_unsettled;
    QSet<MachineID> m_removed;
    QSet<MachineID> m_removalsSeen;
    QHash<QUuid, std::function<void(const MachineID&)>> m_removalHandlers;
    QHash<QUuid, ConnectWaiter> m_connectWaiters;
    bool m_isSeeded = false;
    bool m_hasHeardFromService = false;
    // The status stream while following; dropping it ends the reader.
    std::optional<Channel<QList<MachineStatus>>> m_stream;
    std::optional<QCoro::Task<>> m_subscription;
    quint64 m_generation = 0;
    bool m_wakeConnected = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
