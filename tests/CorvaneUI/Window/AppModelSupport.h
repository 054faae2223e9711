/*
 * Gives window tests a real SQLite store whose calls can be made to throw or be counted, and a
 * fixture that builds window models over it. Models go through `failing`, while the fixture's own
 * reads and writes go through `store`; both sit on one database, so a test can prepare and inspect
 * rows even while the model's calls fail. Saves wait on a clock that the test moves by hand, so a
 * test has to advance it, run the event loop and wait for `inFlight` to reach zero before it reads
 * a saved row back.
 */
#pragma once

#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "support/MachinesWorld.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>

#include <functional>
#include <stdexcept>

namespace corvane::test {

// The real store, which a test can make fail at the calls a window makes.
class FailingStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;

    // A plain function, not a coroutine, so the exception leaves the call itself. In setUIState
    // and recordOpened, which contain a co_await, it is held in the task and reaches whoever
    // awaits it.
    QCoro::Task<std::optional<QByteArray>> uiState(QString key) override {
        if (failReads) throw std::runtime_error("disk I/O error");
        return SQLiteSessionStore::uiState(std::move(key));
    }
    // Counted once the store has it.
    QCoro::Task<> setUIState(std::optional<QByteArray> data, QString key) override {
        ++inFlight;
        // The guard lives in the coroutine's frame, so it spans the co_await below and lowers the
        // count on success and on a throw alike. A count left raised would make drainWrites wait
        // in vain.
        const auto done = qScopeGuard([this] { --inFlight; });
        // A countdown, not a switch: with 2, the next two writes throw and the third reaches the
        // database.
        if (failWrites > 0) {
            --failWrites;
            throw std::runtime_error("database is locked");
        }
        auto writing = SQLiteSessionStore::setUIState(std::move(data), std::move(key));
        co_await std::move(writing);
        ++writes;
    }
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        if (failingKeys.contains(key.rawValue())) throw std::runtime_error("disk I/O error");
        return SQLiteSessionStore::session(std::move(key));
    }
    QCoro::Task<> recordOpened(SessionKey key, Date date) override {
        ++inFlight;
        const auto done = qScopeGuard([this] { --inFlight; });
        // Stays in force until the test clears it, unlike `failWrites`.
        if (failOpens) throw std::runtime_error("database is locked");
        auto recording = SQLiteSessionStore::recordOpened(std::move(key), date);
        co_await std::move(recording);
        ++opensRecorded;
    }

    // Fails when any of the keys would; counted as one read.
    QCoro::Task<QHash<SessionKey, SessionSummary>> sessionsByKey(QList<SessionKey> keys) override {
        // Raised before the keys are checked, so a read that fails counts too. A call with five
        // keys adds 1, not 5.
        ++byKeyReads;
        for (const SessionKey& key : keys)
            if (failingKeys.contains(key.rawValue())) throw std::runtime_error("disk I/O error");
        return SQLiteSessionStore::sessionsByKey(std::move(keys));
    }

    QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) override {
        if (failSessions) throw std::runtime_error("disk I/O error");
        return SQLiteSessionStore::sessions(std::move(filter));
    }

    using SQLiteSessionStore::search;
    // The using-declaration above keeps the base's other `search` overloads visible, which this
    // override would otherwise hide.
    QCoro::Task<QList<SearchHit>> search(QString text, int limit, std::optional<ProjectKey> folder) override {
        if (failSearch) throw std::runtime_error("disk I/O error");
        return SQLiteSessionStore::search(std::move(text), limit, std::move(folder));
    }

    bool failReads = false;
    bool failSessions = false;
    bool failSearch = false;
    int failWrites = 0;
    bool failOpens = false;
    QSet<QString> failingKeys;
    int writes = 0;
    int inFlight = 0;
    int opensRecorded = 0;
    int byKeyReads = 0;
};

class WindowModelTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // Built after the base SetUp, which has to provide `store` and `clock` first.
        failing = std::make_unique<FailingStore>(store->database(), clock);
    }
    void TearDown() override {
        // Saves still waiting write now, before the store goes.
        clock->advance(std::chrono::seconds(5));
        // Advancing the clock only makes the saves due; they run once the event loop turns. A
        // failed ASSERT inside drainWrites leaves that helper alone, so the base TearDown still
        // runs.
        drainWrites();
        ListsTest::TearDown();
    }

    std::unique_ptr<AppModel> make(WindowID window = WindowID::primary(), bool withMachines = false) {
        return makeAdjusted(
            [&](AppModel::Services& s) { s.machines = withMachines ? &machines.model : nullptr; },
            std::move(window));
    }
    // A window model over the fixture's store and lists, with what `adjust` gives it besides.
    std::unique_ptr<AppModel> makeAdjusted(const std::function<void(AppModel::Services&)>& adjust,
                                           WindowID window = WindowID::primary()) {
        AppModel::Services services{
            .store = *failing,
            .clock = *clock,
            .windowID = std::move(window),
            .openSessions = open,
            .indexStatus = index,
            .welcome = welcome,
            .firstStop = firstStop,
        };
        // Called once the defaults are in place and before the services move into the model, so
        // whatever `adjust` sets wins.
        adjust(services);
        return std::make_unique<AppModel>(std::move(services));
    }

    // A model that has finished its restore.
    std::unique_ptr<AppModel> restored(WindowID window = WindowID::primary()) {
        auto model = make(std::move(window));
        runTask(model->record().restore());
        return model;
    }

    // Goes through `store`, so the failure switches don't touch it, and putRow adds nothing to
    // `writes`.
    std::optional<QByteArray> row(const QString& key) { return runTask(store->uiState(key)); }
    void putRow(const QString& key, const QByteArray& json) { runTask(store->setUIState(json, key)); }

    // Lets the 0.4 s pass and the write that follows reach the store.
    void passSaveDelay() {
        clock->advance(WindowRecord::saveDelay);
        // Has to come before the wait: until the event loop has run, the write may not have begun,
        // and an `inFlight` of 0 would end the wait too early.
        settle();
        ASSERT_TRUE(runUntil([&] { return failing->inFlight == 0; }));
    }

    // Lets every write under way reach the store (the store must outlive them).
    void drainWrites() {
        settle();
        ASSERT_TRUE(runUntil([&] { return failing->inFlight == 0; }));
    }

    static void settle() {
        for (int i = 0; i < 30; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    SessionSummary summaryOf(const QString& key) {
        // The key is dereferenced unchecked, so it must be one that `fromRaw` accepts, such as
        // "claude:abc".
        const std::optional<SessionSummary> found = runTask(store->session(*SessionKey::fromRaw(key)));
        if (!found) throw std::invalid_argument("no such session in a test");
        return *found;
    }
    void pin(const QString& key) { runTask(store->setPinned(true, *SessionKey::fromRaw(key))); }

    std::shared_ptr<FailingStore> failing;
    OpenSessions open;
    IndexStatus index{true};
    WelcomeState welcome{nullptr};
    FirstStop firstStop{nullptr};
    ModelMachines machines;
};

// Two windows besides the primary one.
inline const WindowID secondaryWindow{.id = QUuid(QStringLiteral("{5e1f0c3a-2b4d-4c6e-8f00-123456789abc}"))};
inline const WindowID otherWindow{.id = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"))};

inline WindowState storedState(const std::optional<QByteArray>& row) {
    // Throwing fails the test with a reason, where dereferencing an empty optional would be
    // undefined.
    if (!row) throw std::runtime_error("no row");
    return decodeWindowState(*row);
}

} // namespace corvane::test
