#include "CorvaneCore/Machines/RemoteChannelBudget.h"

#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneCore/Machines/LinkProgress.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <coroutine>

namespace corvane {

namespace {

int need(RemoteChannelKind kind) {
    switch (kind) {
    case RemoteChannelKind::script: return 1;
    case RemoteChannelKind::fetch:
    case RemoteChannelKind::file: return 2;
    default: return 0;
    }
}

bool neverWaits(RemoteChannelKind kind) { return need(kind) == 0; }

std::exception_ptr waitedTooLong(RemoteChannelKind kind) {
    if (kind == RemoteChannelKind::file) return std::make_exception_ptr(ProjectFileError::tooManyChannels());
    return std::make_exception_ptr(RemoteError::refused(QStringLiteral("every channel the computer allows was in use")));
}

QCoro::Task<void> giveUpAfter(std::weak_ptr<RemoteChannelBudget> budget, std::shared_ptr<WallClock> clock,
                              std::chrono::nanoseconds wait, CancellationToken token, std::function<void()> giveUp) {
    const bool reached = co_await clock->sleep(wait, token);
    if (!reached || token.isCancelled() || budget.expired()) co_return;
    giveUp();
}

QCoro::Task<void> lingerFor(std::shared_ptr<WallClock> clock, std::chrono::nanoseconds duration,
                            CancellationToken ending, std::function<void()> expire) {
    co_await clock->sleep(duration, ending);
    expire();
}

} // namespace

// What a waiting request learns when it is resumed. Written before the resumption is posted.
struct RemoteChannelBudget::WaitState {
    std::shared_ptr<Resumption> resumption;
    std::exception_ptr error;
    bool granted = false;
    bool resumed = false;
};

// The suspension of one request: decided at once under the lock, or appended to the waiters.
struct RemoteChannelBudget::Admission {
    RemoteChannelBudget* budget;
    RemoteChannelKind kind;
    QUuid id;
    CancellationToken token;
    std::shared_ptr<WaitState> state;
    RemoteChannelLease* lease;

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(budget->m_lock);
        if (token.isCancelled()) {
            state->error = std::make_exception_ptr(CancellationError());
            return false;
        }
        if (kind == RemoteChannelKind::file && budget->m_limit - (budget->m_terminals + heldWatch()) <= 1) {
            state->error = std::make_exception_ptr(ProjectFileError::tooManyChannels());
            return false;
        }
        if (budget->takeLocked(kind)) {
            if (kind == RemoteChannelKind::stop && budget->usedLocked() > budget->m_limit) lease->expectRefusal();
            state->granted = true;
            return false;
        }
        state->resumption = Resumption::of(handle);
        budget->m_waiters.push_back({id, kind, state});
        return true;
    }

    void await_resume() noexcept { state->resumed = true; }

    ~Admission() {
        if (!state->resumption) return;
        state->resumption->withdraw();
        if (state->resumed) return;
        // The caller's frame went while it waited: its request goes too, and a grant it never saw is
        // given back.
        bool wasGranted = false;
        {
            std::lock_guard lock(budget->m_lock);
            const auto found = std::find_if(budget->m_waiters.begin(), budget->m_waiters.end(),
                                            [&](const Waiter& waiter) { return waiter.id == id; });
            if (found != budget->m_waiters.end())
                budget->m_waiters.erase(found);
            else
                wasGranted = state->granted;
        }
        if (wasGranted) budget->release(kind, false);
    }

    int heldWatch() const {
        const auto found = budget->m_held.find(RemoteChannelKind::watch);
        return found == budget->m_held.end() ? 0 : found->second;
    }
};

RemoteChannelLease::RemoteChannelLease(RemoteChannelKind kind, std::shared_ptr<RemoteChannelBudget> budget)
    : m_kind(kind)
    , m_budget(std::move(budget)) {}

bool RemoteChannelLease::refusalExpected() const {
    std::lock_guard lock(m_lock);
    return m_expected;
}

void RemoteChannelLease::expectRefusal() {
    std::lock_guard lock(m_lock);
    m_expected = true;
}

void RemoteChannelLease::release(bool timedOut) {
    {
        std::lock_guard lock(m_lock);
        if (std::exchange(m_released, true)) return;
    }
    m_budget->release(m_kind, timedOut);
}

std::shared_ptr<RemoteChannelBudget> RemoteChannelBudget::make(std::shared_ptr<WallClock> clock, int limit,
                                                               std::chrono::nanoseconds lingerFor) {
    return std::shared_ptr<RemoteChannelBudget>(new RemoteChannelBudget(std::move(clock), limit, lingerFor));
}

RemoteChannelBudget::RemoteChannelBudget(std::shared_ptr<WallClock> clock, int limit,
                                         std::chrono::nanoseconds lingerFor)
    : m_clock(std::move(clock))
    , m_link(std::make_shared<LinkProgress>())
    , m_home(std::make_unique<QObject>())
    , m_limit(std::max(2, limit))
    , m_lingerFor(lingerFor) {}

RemoteChannelBudget::~RemoteChannelBudget() {
    // Lingers end with the budget; the clock's sleeps and the home object belong to the home thread.
    if (m_home->thread() == QThread::currentThread()) {
        m_ending.cancel();
        return;
    }
    QMetaObject::invokeMethod(m_home.get(), [ending = std::make_shared<CancellationSource>(std::move(m_ending))] {
        ending->cancel();
    });
    m_home.release()->deleteLater();
}

void RemoteChannelBudget::onHome(std::function<void()> work) const {
    QMetaObject::invokeMethod(m_home.get(), std::move(work));
}

QCoro::Task<std::shared_ptr<RemoteChannelLease>> RemoteChannelBudget::lease(RemoteChannelKind kind,
                                                                          std::chrono::nanoseconds waitingAtMost,
                                                                          CancellationToken token) {
    auto self = shared_from_this();
    auto lease = std::make_shared<RemoteChannelLease>(kind, self);
    const QUuid id = QUuid::createUuid();
    auto state = std::make_shared<WaitState>();
    const std::weak_ptr<RemoteChannelBudget> weak = self;

    auto timer = std::make_shared<CancellationSource>();
    onHome([weak, clock = m_clock, waitingAtMost, timerToken = timer->token(), id, kind] {
        auto giving = giveUpAfter(weak, clock, waitingAtMost, timerToken, [weak, id, kind] {
            if (const auto budget = weak.lock()) budget->withdraw(id, waitedTooLong(kind));
        });
    });
    auto registration = token.onCancel([weak, id] {
        if (const auto budget = weak.lock()) budget->withdraw(id, std::make_exception_ptr(CancellationError()));
    });

    // A named awaiter: GCC 12 mishandles the members of an aggregate temporary in a co_await.
    Admission admission{this, kind, id, token, state, lease.get()};
    co_await admission;

    registration = {};
    onHome([timer] { timer->cancel(); });
    if (state->error) std::rethrow_exception(state->error);
    co_return lease;
}

void RemoteChannelBudget::setLimit(std::optional<int> limit) {
    Granted granted;
    {
        std::lock_guard lock(m_lock);
        m_limit = limit ? std::max(2, *limit) : defaultLimit;
        granted = grantLocked();
    }
    resume(granted);
}

void RemoteChannelBudget::setTerminals(int count) {
    Granted granted;
    {
        std::lock_guard lock(m_lock);
        const int next = std::max(0, count);
        if (next == m_terminals) return;
        m_terminals = next;
        granted = grantLocked();
    }
    resume(granted);
}

void RemoteChannelBudget::noteRefused() {
    QUuid id;
    {
        std::lock_guard lock(m_lock);
        id = lingerLocked();
    }
    startLinger(id);
    qCInfo(Log::remote, "a machine refused a channel the budget had free; one more is counted for a while");
}

void RemoteChannelBudget::newMaster() {
    Granted granted;
    {
        std::lock_guard lock(m_lock);
        m_lingering.clear();
        m_terminals = 0;
        granted = grantLocked();
    }
    resume(granted);
}

void RemoteChannelBudget::release(RemoteChannelKind kind, bool timedOut) {
    Granted granted;
    QUuid lingering;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_held.find(kind);
        if (found != m_held.end() && --found->second <= 0) m_held.erase(found);
        if (timedOut) lingering = lingerLocked();
        granted = grantLocked();
    }
    resume(granted);
    if (timedOut) startLinger(lingering);
}

QUuid RemoteChannelBudget::lingerLocked() {
    const QUuid id = QUuid::createUuid();
    m_lingering[id] = m_clock->monotonicNow() + m_lingerFor;
    return id;
}

void RemoteChannelBudget::startLinger(const QUuid& id) {
    const std::weak_ptr<RemoteChannelBudget> weak = weak_from_this();
    onHome([weak, id, clock = m_clock, duration = m_lingerFor, ending = m_ending.token()] {
        auto lingering = lingerFor(clock, duration, ending, [weak, id] {
            const auto budget = weak.lock();
            if (!budget) return;
            Granted granted;
            {
                std::lock_guard lock(budget->m_lock);
                budget->m_lingering.erase(id);
                granted = budget->grantLocked();
            }
            resume(granted);
        });
    });
}

void RemoteChannelBudget::withdraw(const QUuid& id, std::exception_ptr error) {
    std::shared_ptr<WaitState> withdrawn;
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_waiters.begin(), m_waiters.end(),
                                        [&](const Waiter& waiter) { return waiter.id == id; });
        if (found == m_waiters.end()) return;
        withdrawn = found->state;
        m_waiters.erase(found);
    }
    withdrawn->error = std::move(error);
    withdrawn->resumption->post();
}

void RemoteChannelBudget::resume(const Granted& granted) {
    for (const auto& state : granted) state->resumption->post();
}

int RemoteChannelBudget::usedLocked() const {
    int used = m_terminals + static_cast<int>(m_lingering.size());
    for (const auto& [kind, count] : m_held) used += count;
    return used;
}

void RemoteChannelBudget::pruneLocked() {
    const MonotonicInstant now = m_clock->monotonicNow();
    std::erase_if(m_lingering, [&](const auto& entry) { return entry.second <= now; });
}

bool RemoteChannelBudget::admittedLocked(RemoteChannelKind kind) const {
    if (neverWaits(kind)) return true;
    const bool blocked = std::any_of(m_waiters.begin(), m_waiters.end(), [&](const Waiter& waiter) {
        return kind == RemoteChannelKind::script ? waiter.kind == RemoteChannelKind::script : true;
    });
    if (blocked) return false;
    return m_limit - usedLocked() >= need(kind);
}

bool RemoteChannelBudget::takeLocked(RemoteChannelKind kind) {
    pruneLocked();
    if (!admittedLocked(kind)) return false;
    ++m_held[kind];
    return true;
}

RemoteChannelBudget::Granted RemoteChannelBudget::grantLocked() {
    pruneLocked();
    std::vector<const Waiter*> order;
    for (const Waiter& waiter : m_waiters)
        if (waiter.kind == RemoteChannelKind::script) order.push_back(&waiter);
    for (const Waiter& waiter : m_waiters)
        if (waiter.kind != RemoteChannelKind::script) order.push_back(&waiter);

    Granted granted;
    std::vector<QUuid> grantedIDs;
    bool deferredAny = false;
    bool deferredScript = false;
    for (const Waiter* waiter : order) {
        const bool isScript = waiter->kind == RemoteChannelKind::script;
        bool grant = false;
        if (deferredAny)
            grant = isScript && !deferredScript;
        if (!deferredAny || grant) grant = m_limit - usedLocked() >= need(waiter->kind);
        if (grant) {
            ++m_held[waiter->kind];
            waiter->state->granted = true;
            granted.push_back(waiter->state);
            grantedIDs.push_back(waiter->id);
        } else {
            deferredAny = true;
            deferredScript = deferredScript || isScript;
        }
    }
    std::erase_if(m_waiters, [&](const Waiter& waiter) {
        return std::find(grantedIDs.begin(), grantedIDs.end(), waiter.id) != grantedIDs.end();
    });
    return granted;
}

int RemoteChannelBudget::limit() const {
    std::lock_guard lock(m_lock);
    return m_limit;
}

int RemoteChannelBudget::terminals() const {
    std::lock_guard lock(m_lock);
    return m_terminals;
}

int RemoteChannelBudget::held(RemoteChannelKind kind) const {
    std::lock_guard lock(m_lock);
    const auto found = m_held.find(kind);
    return found == m_held.end() ? 0 : found->second;
}

int RemoteChannelBudget::lingering() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_lingering.size());
}

int RemoteChannelBudget::waiting() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_waiters.size());
}

int RemoteChannelBudget::used() const {
    std::lock_guard lock(m_lock);
    const_cast<RemoteChannelBudget*>(this)->pruneLocked();
    return usedLocked();
}

} // namespace corvane
