#include "CorvaneUI/Machines/MachinesModel.h"

#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Visibility/ScreenBus.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace corvane {

namespace {

// Replaces a field only when its value differs; says whether it did.
template <class T>
bool replaced(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// Holds the service, not the model: a wake is handed on even when the model has gone meanwhile.
QCoro::Task<> handWakeTo(std::shared_ptr<MachineService> service) {
    auto waking = service->systemDidWake();
    co_await waking;
}

} // namespace

const QStringList MachinesModel::icons{
    QStringLiteral("server.rack"),  QStringLiteral("pc"),       QStringLiteral("desktopcomputer"),
    QStringLiteral("laptopcomputer"), QStringLiteral("macmini"), QStringLiteral("display"),
    QStringLiteral("cpu"),          QStringLiteral("externaldrive"), QStringLiteral("shippingbox"),
    QStringLiteral("cube"),         QStringLiteral("hexagon"),  QStringLiteral("triangle"),
    QStringLiteral("diamond"),      QStringLiteral("circle.grid.2x2")};

const QStringList MachinesModel::macIcons{QStringLiteral("laptopcomputer"), QStringLiteral("macmini"),
                                          QStringLiteral("desktopcomputer"), QStringLiteral("display")};

QString MachinesModel::firstFreeIcon(bool isMac, const QSet<QString>& used) {
    QStringList candidates;
    if (isMac) {
        candidates = macIcons;
        for (const QString& icon : icons)
            if (!macIcons.contains(icon)) candidates.append(icon);
    } else {
        candidates = icons;
    }
    for (const QString& icon : candidates)
        if (!used.contains(icon)) return icon;
    return candidates.first();
}

MachinesModel::MachinesModel(std::shared_ptr<MachineService> service, QDBusConnection systemBus, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_systemBus(std::move(systemBus)) {}

MachinesModel::~MachinesModel() {
    // Dropping the stream wakes the reader, which finds its model gone and ends.
    m_stream.reset();
}

void MachinesModel::seed(const QList<Machine>& machines) {
    if (m_hasHeardFromService || !m_statuses.isEmpty() || machines.isEmpty()) return;
    m_isSeeded = true;
    QList<MachineStatus> list;
    list.reserve(machines.size());
    for (const Machine& machine : machines)
        list.append(MachineStatus{.machine = machine, .state = MachineState::off()});
    apply(list, false);
}

void MachinesModel::start() {
    if (m_subscription) return;
    m_stream.emplace(m_service->statuses());
    m_subscription.emplace(follow(++m_generation));
    if (m_systemBus.isConnected())
        m_wakeConnected = m_systemBus.connect(screenbus::loginService, screenbus::loginManagerPath,
                                              screenbus::loginManagerInterface, QStringLiteral("PrepareForSleep"),
                                              this, SLOT(prepareForSleep(bool)));
}

void MachinesModel::stop() {
    if (!m_subscription) return;
    ++m_generation;
    m_stream.reset();
    m_subscription.reset();
    if (m_wakeConnected)
        m_systemBus.disconnect(screenbus::loginService, screenbus::loginManagerPath,
                               screenbus::loginManagerInterface, QStringLiteral("PrepareForSleep"), this,
                               SLOT(prepareForSleep(bool)));
    m_wakeConnected = false;
}

void MachinesModel::prepareForSleep(bool sleeping) {
    if (sleeping || !m_subscription) return;
    handWakeTo(m_service);
}

QCoro::Task<> MachinesModel::follow(quint64 generation) {
    const auto alive = m_lifetime.watch();
    // The channel's state outlives the model: a dropped channel answers its waiting reader with nothing.
    while (true) {
        auto next = m_stream->next();
        std::optional<QList<MachineStatus>> list = co_await std::move(next);
        if (alive.isGone()) co_return;
        if (generation != m_generation) co_return;
        if (!list) {
            qCInfo(Log::remote) << "the machine service's status stream ended; the last picture stays";
            co_return;
        }
        apply(*list, true);
    }
}

void MachinesModel::apply(const QList<MachineStatus>& list, bool fromService) {
    if (fromService) {
        if (m_isSeeded && list.isEmpty()) return;
        m_isSeeded = false;
        m_hasHeardFromService = true;
    }
    QSet<MachineID> ids;
    for (const MachineStatus& status : list)
        ids.insert(status.machine.id());
    for (const MachineID& machine : std::as_const(m_removed))
        if (!ids.contains(machine)) m_removalsSeen.insert(machine);
    bool removedChanged = false;
    for (auto it = m_removed.begin(); it != m_removed.end();) {
        if (m_removalsSeen.contains(*it) && ids.contains(*it)) {
            m_removalsSeen.remove(*it);
            it = m_removed.erase(it);
            removedChanged = true;
        } else {
            ++it;
        }
    }

    QList<MachineStatus> kept;
    if (m_removed.isEmpty()) {
        kept = list;
    } else {
        for (const MachineStatus& status : list)
            if (!m_removed.contains(status.machine.id())) kept.append(status);
    }

    QHash<MachineID, MachineBadge> badges;
    QList<MachineBadge> ordered;
    QHash<MachineID, QString> homes;
    QList<MachineCopying> copying;
    QSet<MachineID> unsettled;
    ordered.reserve(kept.size());
    for (const MachineStatus& status : std::as_const(kept)) {
        const MachineID& machine = status.machine.id();
        auto badge = badges.constFind(machine);
        if (badge == badges.cend()) badge = badges.insert(machine, MachineBadge::of(status));
        ordered.append(*badge);
        if (status.facts && !homes.contains(machine)) homes.insert(machine, status.facts->home);
        if (status.state.isConnected() && (!status.mirror.isFirstSyncDone || !status.hasIndexSettled))
            copying.append(MachineCopying{.machine = machine,
                                          .name = status.machine.name,
                                          .done = status.mirror.filesDone,
                                          .total = status.mirror.filesTotal,
                                          .stopped = status.mirror.stopped});
        if (!status.hasIndexSettled) unsettled.insert(machine);
    }

    // Every field is in place before anyone hears of a change.
    const bool statusesChanged = replaced(m_statuses, std::move(kept));
    const bool badgesChanged = replaced(m_badges, std::move(badges));
    const bool orderedChanged = replaced(m_orderedBadges, std::move(ordered));
    const bool homesChanged = replaced(m_homes, std::move(homes));
    const bool copyingChanged = replaced(m_copying, std::move(copying));
    const bool unsettledChanged = replaced(m_unsettled, std::move(unsettled));
    const QPointer<MachinesModel> self(this);
    if (removedChanged) Q_EMIT this->removedChanged();
    if (self && statusesChanged) Q_EMIT this->statusesChanged();
    if (self && badgesChanged) Q_EMIT this->badgesChanged();
    if (self && orderedChanged) Q_EMIT orderedBadgesChanged();
    if (self && homesChanged) Q_EMIT this->homesChanged();
    if (self && copyingChanged) Q_EMIT this->copyingChanged();
    if (self && unsettledChanged) Q_EMIT this->unsettledChanged();
    if (self) resumeConnectWaiters();
}

void MachinesModel::resumeConnectWaiters() {
    for (auto it = m_connectWaiters.begin(); it != m_connectWaiters.end();) {
        if (isConnected(it->machine)) {
            resumeLater(it->waiter);
            it = m_connectWaiters.erase(it);
        } else {
            ++it;
        }
    }
}

// From the event loop, so that a resumed caller never runs inside the model's own work; the flag keeps each
// waiter to one resumption.
void MachinesModel::resumeLater(std::shared_ptr<Waiter> waiter) {
    if (waiter->resumed) return;
    waiter->resumed = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiter] {
            if (waiter->handle) waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> MachinesModel::waitUntilConnected(MachineID machine, CancellationToken cancelled) {
    if (cancelled.isCancelled()) throw CancellationError();
    if (isConnected(machine)) co_return;
    auto waiter = std::make_shared<Waiter>();
    const QUuid token = QUuid::createUuid();
    m_connectWaiters.insert(token, ConnectWaiter{.machine = machine, .waiter = waiter});
    const QPointer<MachinesModel> self(this);
    // A cancellation resumes the waiter even once the model has gone, so that no caller hangs.
    const CancellationRegistration registration = cancelled.onCancel([self, token, waiter] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, waiter] {
                if (self) self->m_connectWaiters.remove(token);
                if (waiter->resumed) return;
                waiter->cancelled = true;
                resumeLater(waiter);
            },
            Qt::QueuedConnection);
    });
    WaitAwaiter suspended{waiter};
    co_await suspended;
    // `this` may be gone here: only the waiter is read.
    if (waiter->cancelled) throw CancellationError();
}

QCoro::Task<> MachinesModel::remove(MachineID machine, bool stoppingSessions) {
    const auto alive = m_lifetime.watch();
    auto removing = m_service->remove(machine, stoppingSessions);
    co_await removing;
    if (alive.isGone()) co_return;
    if (!m_removed.contains(machine)) {
        m_removed.insert(machine);
        Q_EMIT removedChanged();
    }
    m_removalsSeen.remove(machine);
    const auto handlers = m_removalHandlers;
    for (const auto& handler : handlers)
        handler(machine);
}

void MachinesModel::added(const MachineID& machine) {
    m_removalsSeen.remove(machine);
    if (m_removed.remove(machine)) Q_EMIT removedChanged();
}

void MachinesModel::addRemovalHandler(const QUuid& token, std::function<void(const MachineID&)> handler) {
    m_removalHandlers.insert(token, std::move(handler));
}

void MachinesModel::removeRemovalHandler(const QUuid& token) {
    m_removalHandlers.remove(token);
}

bool MachinesModel::isConnected(const MachineID& machine) const {
    const auto badge = m_badges.constFind(machine);
    return badge != m_badges.cend() && badge->state && badge->state->isConnected();
}

std::optional<QString> MachinesModel::name(const MachineID& machine) const {
    const auto badge = m_badges.constFind(machine);
    if (badge == m_badges.cend()) return std::nullopt;
    return badge->name;
}

std::optional<QString> MachinesModel::name(const std::optional<MachineID>& machine) const {
    return machine ? name(*machine) : std::nullopt;
}

std::optional<MachineState> MachinesModel::state(const MachineID& machine) const {
    const auto badge = m_badges.constFind(machine);
    if (badge == m_badges.cend()) return std::nullopt;
    return badge->state;
}

bool MachinesModel::shows(const std::optional<MachineID>& machine) const {
    if (!machine) return true;
    return m_badges.contains(*machine) && !m_removed.contains(*machine);
}

std::optional<QString> MachinesModel::home(const MachineID& machine) const {
    const auto found = m_homes.constFind(machine);
    if (found == m_homes.cend()) return std::nullopt;
    return *found;
}

std::optional<MachineStatus> MachinesModel::status(const MachineID& machine) const {
    for (const MachineStatus& status : m_statuses)
        if (status.machine.id() == machine) return status;
    return std::nullopt;
}

QSet<QString> MachinesModel::usedIcons() const {
    QSet<QString> used;
    for (const MachineStatus& status : m_statuses)
        used.insert(status.machine.icon);
    return used;
}

QHash<QString, QStringList> MachinesModel::iconOwners() const {
    QHash<QString, QStringList> owners;
    for (const MachineStatus& status : m_statuses)
        owners[status.machine.icon].append(status.machine.name);
    return owners;
}

} // namespace corvane
