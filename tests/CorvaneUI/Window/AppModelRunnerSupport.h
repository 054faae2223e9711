#pragma once

// A window model over the real store and a real session runner (a process manager without tmux, a
// terminal view registry), for the cases where tabs follow what the runner holds.

#include "AppModelSupport.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QTemporaryDir>

namespace corvane::test {

// The real store, counting its reads of single sessions by key.
class ReadCountingStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        ++reads[key.rawValue()];
        return FailingStore::session(std::move(key));
    }
    QHash<QString, int> reads;
};

class WindowWithRunnerTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        auto counted = std::make_unique<ReadCountingStore>(store->database(), clock);
        counting = counted.get();
        failing = std::move(counted);
    }

    std::unique_ptr<AppModel> makeWithRunner(WindowID window = WindowID::primary()) {
        return makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); }, std::move(window));
    }

    // A primary window that has restored (from no saved state).
    std::unique_ptr<AppModel> restoredWithRunner() {
        auto model = makeWithRunner();
        runTask(model->record().restore());
        return model;
    }

    // A live execution held under a "launch:" key, writing the given conversations.
    RunningSession launched(QSet<LiveConversation> writing = {}, double launchedAt = 100) {
        RunningSession made =
            runner::entry(QStringLiteral("claude:placeholder"), launchedAt, std::move(writing));
        made.session = SessionKey::launch(made.execution.id);
        made.displayName.clear();
        return made;
    }

    static LiveConversation writesHere(const QString& sessionID,
                                       std::optional<QString> conversation = std::nullopt) {
        return runner::writes(runner::claudeHere(), sessionID, std::move(conversation));
    }

    // Shells beside the key, recorded as the survey of tmux would.
    void putShells(const SessionKey& beside, int count = 1) {
        QList<HostedSurvey::Adoption> adoptions;
        for (int i = 0; i < count; ++i)
            adoptions.append(
                {Execution{.id = ExecutionID(),
                           .workingDirectory = QStringLiteral("/work/shell"),
                           .launchedAt = Date(50 + i),
                           .host = ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("x")),
                           .role = ExecutionRole::shell},
                 beside});
        runTask(world.runner->shells().adopt(adoptions));
    }

    // The tab of the open-session list with that key.
    std::optional<SessionSummary> tab(const QString& rawKey) const {
        for (const SessionSummary& entry : open.sessions())
            if (entry.key().rawValue() == rawKey) return entry;
        return std::nullopt;
    }

    runner::RunnerWorld world;
    ReadCountingStore* counting = nullptr;
};

// A window model over a runner whose launches each test scripts through `world->launcher`: the agent here
// resumes, stop waits are short and moved on by the test's clock, and beeps are counted.
class ScriptedRunnerWindowTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        world = std::make_unique<runner::RunnerWorld>();
        runner().setStopTimeout(std::chrono::milliseconds(200));
        runner().setAvailability(
            {{runner::claudeHere(),
              ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
        previousBeep = beep::setPlayer([this] { ++beeps; });
    }
    void TearDown() override {
        beep::setPlayer(previousBeep);
        WindowModelTest::TearDown();
        world.reset();
    }

    // A primary window that has restored (from no saved state).
    std::unique_ptr<AppModel> window() {
        auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = world->runner.get(); });
        runTask(model->record().restore());
        return model;
    }
    SessionRunner& runner() { return *world->runner; }

    // Moves the runner's clock on while the event loop runs, until the condition holds.
    bool passingTime(const std::function<bool()>& condition, int steps = 200) {
        for (int i = 0; i < steps; ++i) {
            if (condition()) return true;
            world->advance(std::chrono::milliseconds(50));
        }
        return condition();
    }

    std::unique_ptr<runner::RunnerWorld> world;
    std::function<void()> previousBeep;
    int beeps = 0;
};

// A window model over a runner with real processes in a private tmux server; HOME is a folder of the test's
// own while it runs (shells start there) and beeps are counted.
class TmuxRunnerWindowTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        m_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        m_player = beep::setPlayer([this] { ++beeps; });
    }
    void TearDown() override {
        beep::setPlayer(m_player);
        qputenv("HOME", m_home);
        WindowModelTest::TearDown();
    }

    runner::RunnerWorld world{true};
    QTemporaryDir home;
    QTemporaryDir work;
    int beeps = 0;

private:
    QByteArray m_home;
    std::function<void()> m_player;
};

} // namespace corvane::test
