/*
 * Wraps the SQLite session store for theme tests. Each overridden theme call logs itself in
 * `calls`, waits for `delay` on the virtual clock, and then either throws an injected failure or
 * hands over to the base class. `finished` counts the calls that have ended, and the fixture's
 * `settle` waits on that count. Beside the store sits an appearance source that a test sets by
 * hand, with a helper that builds its readings.
 */
#pragma once

// A real session store in a temporary folder, wrapped so that a test sees each theme call, can make writes
// or reads fail, and can make every theme call take virtual time first.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Themes/AppearanceSource.h"
#include "support/Coroutines.h"

#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace corvane::test {

class ThemeStore final : public SQLiteSessionStore {
public:
    // The base is built before the member, so it gets a copy of the pointer and the move comes
    // last; both then share one clock.
    ThemeStore(CorvaneDatabase database, std::shared_ptr<VirtualClock> clock)
        : SQLiteSessionStore(std::move(database), clock)
        , m_clock(std::move(clock)) {}

    // Each call as "<name> <argument>", when it is made.
    QStringList calls;
    // The next this many writes fail (after their pause).
    int failingWrites = 0;
    // Stays in force until the test clears it, unlike `failingWrites`, which counts down.
    bool failReads = false;
    // Virtual time every theme call waits before it goes on.
    std::chrono::milliseconds delay{0};
    // Goes up when a call has its result or throws an injected failure; nothing here sets it back.
    int finished = 0;

    QCoro::Task<ThemeLibrary> themeLibrary() override {
        calls.append(QStringLiteral("themeLibrary"));
        auto pausing = pause();
        co_await std::move(pausing);
        // Checked after the pause, so a test can still change it while the read waits; `write`
        // settles its failure before the pause.
        if (failReads) {
            ++finished;
            throw std::runtime_error("the database is locked");
        }
        auto reading = SQLiteSessionStore::themeLibrary();
        ThemeLibrary library = co_await std::move(reading);
        ++finished;
        co_return library;
    }
    QCoro::Task<> saveTheme(TerminalTheme theme) override {
        calls.append(QStringLiteral("saveTheme ") + theme.name());
        // The base call is wrapped in a lambda so that it starts inside `write`, after the pause
        // and the failure check, and not here.
        auto writing = write([this, theme] { return SQLiteSessionStore::saveTheme(theme); });
        co_await std::move(writing);
    }
    QCoro::Task<> deleteTheme(ThemeID id) override {
        calls.append(QStringLiteral("deleteTheme ") + id.rawValue);
        auto writing = write([this, id] { return SQLiteSessionStore::deleteTheme(id); });
        co_await std::move(writing);
    }
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, SessionKey key) override {
        // The log tells the three overloads apart by the kind of target but leaves out its key;
        // clearing a session's theme gives "setTheme session none".
        calls.append(QStringLiteral("setTheme session ") +
                     (theme ? theme->rawValue : QStringLiteral("none")));
        auto writing = write([this, theme, key] { return SQLiteSessionStore::setTheme(theme, key); });
        co_await std::move(writing);
    }
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, ProjectKey project) override {
        calls.append(QStringLiteral("setTheme project ") +
                     (theme ? theme->rawValue : QStringLiteral("none")));
        auto writing = write([this, theme, project] { return SQLiteSessionStore::setTheme(theme, project); });
        co_await std::move(writing);
    }
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, UserProjectID project) override {
        calls.append(QStringLiteral("setTheme userProject ") +
                     (theme ? theme->rawValue : QStringLiteral("none")));
        auto writing = write([this, theme, project] { return SQLiteSessionStore::setTheme(theme, project); });
        co_await std::move(writing);
    }
    QCoro::Task<> setAppThemeChoice(ThemeChoice choice) override {
        calls.append(QStringLiteral("setAppThemeChoice"));
        auto writing = write([this, choice] { return SQLiteSessionStore::setAppThemeChoice(choice); });
        co_await std::move(writing);
    }

private:
    QCoro::Task<void> pause() {
        // Without a delay the clock is not used, so a call goes on without virtual time having to
        // pass.
        if (delay.count() == 0) co_return;
        auto sleeping = m_clock->sleep(delay);
        co_await std::move(sleeping);
    }
    template <class Call>
    QCoro::Task<void> write(Call call) {
        // A failure is claimed before the pause, so it goes to writes in the order they were made.
        // With `failingWrites` at 1 and two overlapping writes, the first takes it to 0 and throws
        // after its pause, while the second reaches the database.
        const bool fails = failingWrites > 0;
        if (fails) --failingWrites;
        auto pausing = pause();
        co_await std::move(pausing);
        if (fails) {
            ++finished;
            throw std::runtime_error("the disk is full");
        }
        auto writing = call();
        co_await std::move(writing);
        ++finished;
    }

    std::shared_ptr<VirtualClock> m_clock;
};

// An appearance the test sets.
class FakeAppearance final : public AppearanceSource {
public:
    std::optional<AppearanceReading> reading;
    void set(std::optional<AppearanceReading> value) {
        // Stored before the signal, so a slot that calls `current()` sees the new value.
        reading = value;
        Q_EMIT changed();
    }
    std::optional<AppearanceReading> current() const override { return reading; }
};

inline AppearanceReading portal(uint scheme) {
    return AppearanceReading{.colorScheme = scheme, .window = std::nullopt};
}

struct ThemeStoreFixture {
    // Declared before the store, so it is destroyed after the fixture has let go of the store
    // whose database file lies in it.
    QTemporaryDir folder;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ThemeStore> store;

    ThemeStoreFixture() {
        auto opening = CorvaneDatabase::open(folder.filePath(QStringLiteral("index.sqlite")));
        store = std::make_shared<ThemeStore>(runTask(std::move(opening)), clock);
    }
    // Runs until `count` theme calls have ended.
    bool settle(int count) {
        // The count runs over the store's whole life: after `settle(2)`, waiting for one more call
        // takes `settle(3)`.
        return runUntil([&] { return store->finished >= count; });
    }
};

} // namespace corvane::test
