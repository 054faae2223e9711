// The conversation preview over the real transcript reader and the Claude Code adapter, reading
// transcripts the tests write in the agent's own format; and the words shown while another computer's
// transcript is not copied yet.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// An ISO 8601 time `hoursAgo` before the store's clock.
QString previewTimeBefore(double hoursAgo) {
    // Fractions of an hour work, 0.5 giving 1800 seconds. The time is turned to UTC first, so the
    // text ends in Z and means the same in any time zone.
    return storeNow.addingSeconds(-hoursAgo * 3600).toQDateTime().toUTC().toString(Qt::ISODateWithMs);
}

// Writes real transcript files, indexes them as sessions of this computer and reads them through a
// TranscriptReader with a single adapter. Each test builds its model with makeReading, then loads
// a preview and waits for the loading flag to drop.
class WindowPreviewTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        ASSERT_TRUE(transcriptsFolder.isValid());
        ProviderContext context;
        context.homeDirectory = transcriptsFolder.path();
        context.fileSystem = std::make_shared<SystemFileSystem>();
        context.clock = clock;
        // The reader borrows the base fixture's store through a deleter that does nothing, so
        // ownership stays with the fixture and TearDown lets the reader go first.
        reader = std::make_unique<TranscriptReader>(
            QMap<ProviderID, std::shared_ptr<const SessionProvider>>{
                {ProviderID::claudeCode, std::make_shared<ClaudeCodeProvider>(context)}},
            std::shared_ptr<SessionStore>(failing.get(), [](SessionStore*) {}));
    }
    void TearDown() override {
        reader.reset();
        WindowModelTest::TearDown();
    }

    // With the default null runner no terminal view can take the place of a preview, so only the
    // test about terminals passes one.
    std::unique_ptr<AppModel> makeReading(SessionRunner* runner = nullptr) {
        return makeAdjusted([&](AppModel::Services& s) { s.runner = runner; s.transcripts = reader.get(); });
    }

    // An indexed Claude Code session whose transcript holds `turns` turns ("turn 0" the oldest) and then
    // the given queue lines.
    SessionSummary conversation(const QString& id, int turns, const QStringList& queueLines = {}) {
        const QString path = transcriptsFolder.filePath(id + QStringLiteral(".jsonl"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < turns; ++i) {
            const QString text = QStringLiteral("%1 turn %2").arg(id).arg(i);
            // Even turns are the user's and odd ones the assistant's: four turns give user,
            // assistant, user, assistant. The two forms differ, as the assistant's content is a
            // list of blocks and not a plain string.
            const QString line =
                i % 2 == 0
                    ? QStringLiteral(
                          R"({"type":"user","message":{"role":"user","content":"%1"},"timestamp":"%2","sessionId":"%3"})")
                    : QStringLiteral(
                          R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"%1"}]},"timestamp":"%2","sessionId":"%3"})");
            // All turns are stamped six hours back, beyond the four hours allowed to queued
            // prompts, so the tests also show that this limit does not touch turns.
            file.write(line.arg(text, previewTimeBefore(6), id).toUtf8() + '\n');
        }
        // Queue lines come from enqueued with one %1 still open, which takes the session's id
        // here.
        for (const QString& queued : queueLines)
            file.write(queued.arg(id).toUtf8() + '\n');
        file.close();
        DiscoveredSession session = discovered(QStringLiteral("claude:") + id);
        session.transcriptPath = path;
        // The file is closed by now, so the index and the reader meet a complete transcript.
        applyBatch({session});
        return summaryOf(QStringLiteral("claude:") + id);
    }

    // Gives a template, not a finished line: the session's id is left open for conversation to
    // fill in. Without an age the timestamp field is left out altogether, not written empty.
    static QString enqueued(const QString& text, std::optional<double> hoursAgo) {
        const QString time =
            hoursAgo ? QStringLiteral(R"(,"timestamp":"%1")").arg(previewTimeBefore(*hoursAgo)) : QString();
        // The three values go in with one call, which makes a single pass over the text. The %1
        // put in for %3 is therefore not replaced again and survives for the id.
        return QStringLiteral(
                   R"({"type":"queue-operation","operation":"enqueue","content":"%1"%2,"sessionId":"%3"})")
            .arg(text, time, QStringLiteral("%1"));
    }

    // The sizes the preview took, one per change.
    static std::shared_ptr<QList<qsizetype>> previewSizes(AppModel& model) {
        // Shared between the caller and the connected lambda, so the list stays valid whichever of
        // them goes first.
        auto sizes = std::make_shared<QList<qsizetype>>();
        QObject::connect(&model.previewing(), &WindowPreview::previewChanged, &model,
                         [sizes, &model] { sizes->append(model.previewing().preview().size()); });
        return sizes;
    }

    // A timeout is recorded as a failure but returns only from this helper, so the calling test
    // goes on to its next line.
    static void finishLoading(AppModel& model) {
        ASSERT_TRUE(runUntil([&] { return !model.previewing().isLoadingPreview(); }));
    }

    QTemporaryDir transcriptsFolder;
    std::unique_ptr<TranscriptReader> reader;
};

} // namespace

TEST_F(WindowPreviewTest, ALongConversationShowsItsNewestTurnsThenAllOfThem) {
    struct Case {
        const char* name;
        int turns;
        QList<qsizetype> sizes;
    };
    // Thirty turns arrive in one change. Sixty arrive as the newest 50 and then as the whole 60,
    // so the list of sizes must be exactly {50, 60}.
    const Case cases[] = {
        {"shorter than a first screen", 30, {30}},
        {"longer than a first screen", 60, {50, 60}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const SessionSummary session = conversation(QStringLiteral("long%1").arg(test.turns), test.turns);
        auto model = makeReading();
        // Connected before the load, or the first change could be missed.
        const auto sizes = previewSizes(*model);
        model->previewing().loadPreview(session);
        // The flag and the previewed session are set before loadPreview returns, with no turn of
        // the event loop in between.
        EXPECT_TRUE(model->previewing().isLoadingPreview());
        EXPECT_EQ(model->previewing().previewedSession(), session.key());
        finishLoading(*model);
        EXPECT_EQ(*sizes, test.sizes);
        // Newest first: the last turn written heads the preview.
        EXPECT_EQ(model->previewing().preview().first().text,
                  QStringLiteral("long%1 turn %2").arg(test.turns).arg(test.turns - 1));
        // The time comes from the virtual clock, which does not move during the read, so exact
        // equality holds.
        EXPECT_EQ(model->previewing().previewWholeAt(), clock->now());
    }
}

TEST_F(WindowPreviewTest, QueuedPromptsShowWhileAtMostFourHoursOldOrUndated) {
    const SessionSummary session = conversation(QStringLiteral("queued"), 4,
                                                {enqueued(QStringLiteral("five hours ago"), 5),
                                                 enqueued(QStringLiteral("three hours ago"), 3),
                                                 enqueued(QStringLiteral("undated"), std::nullopt)});
    auto model = makeReading();
    model->previewing().loadPreview(session);
    finishLoading(*model);
    QStringList texts;
    for (const QueuedPrompt& prompt : model->previewing().queuedPrompts())
        texts.append(prompt.text);
    // Five hours is over the limit, three is within it, and the undated prompt has no age to be
    // judged by. The two that remain keep the order of the transcript.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("three hours ago"), QStringLiteral("undated")}));
    EXPECT_EQ(model->previewing().preview().size(), 4);
}

TEST_F(WindowPreviewTest, OfTwoQuickLoadsOnlyTheSecondEverShows) {
    const SessionSummary first = conversation(QStringLiteral("first"), 60);
    const SessionSummary second = conversation(QStringLiteral("second"), 3);
    auto model = makeReading();
    QStringList shown;
    // Collects the turns at every change and not just at the end, so a brief showing of the first
    // conversation would be caught too.
    QObject::connect(&model->previewing(), &WindowPreview::previewChanged, model.get(), [&] {
        for (const ConversationTurn& turn : model->previewing().preview())
            shown.append(turn.text);
    });
    model->previewing().loadPreview(first);
    // No event loop runs between the two calls, so the first load is replaced before its answer
    // can be delivered.
    model->previewing().loadPreview(second);
    finishLoading(*model);
    // A late answer of the first load would still be written here.
    WindowModelTest::settle();
    EXPECT_EQ(model->previewing().previewedSession(), second.key());
    // Exactly three means that the second conversation was shown once; a repeated change with the
    // same turns would make it six.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.filter(QStringLiteral("first")).isEmpty()) << shown.join(u'|').toStdString();
}

TEST_F(WindowPreviewTest, NothingLoadsWithoutAReaderOrForASessionWithATerminalHere) {
    // The fixture agent, launched through the real process manager into a private tmux server, gets its
    // terminal view from the runner; an entry recorded without a launch has none.
    runner::RunnerWorld world(true);
    QTemporaryDir work;
    // Replaces the launcher's start with one that runs the fixture agent. The lambda holds `world`
    // by reference, which is sound because runTask below finishes the launch while `world` is
    // alive.
    world.launcher.startSession = [&](QString folder,
                                      ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const ExecutionID id;
        // The session's key is made from the execution's id, so the launched process and the
        // session returned to the runner belong together.
        const SessionKey session = SessionKey::launch(id);
        auto launching =
            world.processes->launch(LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")),
                                               .arguments = {"read", "exit", "0"},
                                               .workingDirectory = folder},
                                    instance.provider, id, session);
        const Execution execution = co_await std::move(launching);
        co_return SessionLauncher::Launch{execution, session};
    };
    const std::optional<SessionKey> launched =
        runTask(world.runner->startSession(work.path(), runner::claudeHere(), {}));
    ASSERT_TRUE(launched);
    ASSERT_TRUE(world.runner->hasTerminal(*launched));
    const SessionSummary elsewhere = conversation(QStringLiteral("viewless"), 2);
    // The runner has an entry for this session but launched nothing for it, so the session counts
    // as running and still has no view here.
    world.put(runner::entry(QStringLiteral("claude:viewless")));

    struct Case {
        const char* name;
        bool withReader;
        SessionSummary session;
        bool loads;
    };
    // Only the middle case loads: a terminal view here makes the preview needless, and without a
    // reader there is nothing to read with.
    const Case cases[] = {
        {"terminal view here", true, runner::listed(launched->rawValue()), false},
        {"running without a view here", true, elsewhere, true},
        {"no reader", false, elsewhere, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = test.withReader ? makeReading(world.runner.get()) : make();
        QSignalSpy loading(&model->previewing(), &WindowPreview::isLoadingPreviewChanged);
        model->previewing().loadPreview(test.session);
        // The session is taken as the previewed one even when nothing is loaded for it.
        EXPECT_EQ(model->previewing().previewedSession(), test.session.key());
        EXPECT_EQ(model->previewing().isLoadingPreview(), test.loads);
        finishLoading(*model);
        // A load changes the flag twice, on and off again. The other cases must not touch it at
        // all, not even for a moment.
        EXPECT_EQ(loading.count(), test.loads ? 2 : 0);
        EXPECT_EQ(model->previewing().preview().size(), test.loads ? 2 : 0);
    }
}

TEST_F(WindowPreviewTest, AWindowClosedWhileItsPreviewReadsIsLeftAlone) {
    const SessionSummary session = conversation(QStringLiteral("closing"), 60);
    auto model = makeReading();
    model->previewing().loadPreview(session);
    // One turn of the event loop: the load has yielded and waits on the reader's thread.
    QCoreApplication::processEvents();
    // The read is under way when the window goes, so its answer comes back to a model that no
    // longer exists. Settling afterwards gives that late answer the chance to arrive.
    model.reset();
    WindowModelTest::settle();
    // The reader still answers for another window afterwards.
    auto next = makeReading();
    next->previewing().loadPreview(session);
    finishLoading(*next);
    EXPECT_EQ(next->previewing().preview().size(), 60);
}

// Asks copyWords directly, so no transcript, reader or load is needed.
TEST_F(WindowModelTest, TheCopyNoticeNamesTheComputerAndWhyItWaits) {
    const MachineID studio = remoteMachine();
    machines.put(
        {.id = "builder", .identity = "builder@example", .name = "studio", .state = MachineState::off()});
    auto model = make(WindowID::primary(), true);
    struct Case {
        const char* name;
        std::optional<MachineState> state;
        QString text;
        bool isCopying;
    };
    const Case cases[] = {
        {"connected", MachineState::connected(), QStringLiteral("Copying from studio\u2026"), true},
        {"unreachable", MachineState::unreachable(Date(), {}),
         QStringLiteral("studio is unreachable, so this transcript has not been copied yet."), false},
        {"needs a sign-in", MachineState::needsYou({MachineAttention::Kind::signIn, {}}),
         QStringLiteral("studio needs you to sign in, so this transcript has not been copied yet."), false},
        {"still connecting", MachineState::connecting(),
         QStringLiteral("studio is still connecting, so this transcript has not been copied yet."), false},
        {"no state yet", std::nullopt,
         QStringLiteral("studio is not connected, so this transcript has not been copied yet."), false},
    };
    // One model serves all the cases, so the words must follow the computer's state at the time of
    // the call and not one kept from before.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A stored computer the service has not reported on is off.
        machines.setState("builder", test.state.value_or(MachineState::off()));
        EXPECT_EQ(model->previewing().copyWords(studio),
                  (WindowPreview::PreviewCopy{.text = test.text, .isCopying = test.isCopying}));
    }
    // With no computer there is nothing to wait for, hence no words.
    EXPECT_EQ(model->previewing().copyWords(std::nullopt), std::nullopt);
    // A computer the machines model does not know is shown as its badge shows it.
    EXPECT_EQ(
        model->previewing().copyWords(otherMachine())->text,
        QStringLiteral("another computer is not connected, so this transcript has not been copied yet."));
    // The words above were asked for by name. No preview has been loaded, so none is waiting for a
    // copy.
    EXPECT_EQ(model->previewing().previewCopy(), std::nullopt);
}

TEST_F(WindowPreviewTest, FindIsSeededOnlyFromAPreviewReadWholeSinceTheSessionsLastActivity) {
    const SessionSummary session = conversation(QStringLiteral("seeded"), 6);
    const SessionSummary other = conversation(QStringLiteral("unread"), 4);
    auto model = makeReading();
    EXPECT_EQ(model->previewing().findSeed(session), std::nullopt) << "nothing read yet";
    model->previewing().loadPreview(session);
    finishLoading(*model);
    const std::optional<QList<ConversationTurn>> seed = model->previewing().findSeed(session);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(seed->size(), 6);
    EXPECT_EQ(model->previewing().findSeed(other), std::nullopt) << "the preview is of another session";

    // The session went on after the read: what was read is no longer the whole conversation.
    DiscoveredSession later = discovered(QStringLiteral("claude:seeded"), storeNow.addingSeconds(60));
    later.transcriptPath = transcriptsFolder.filePath(QStringLiteral("seeded.jsonl"));
    applyBatch({later});
    const SessionSummary moved = summaryOf(QStringLiteral("claude:seeded"));
    // Guards the premise: if the activity were not later than the whole read, the last check would
    // prove nothing.
    ASSERT_GT(moved.lastActivityAt(), *model->previewing().previewWholeAt());
    // Waits until the tabs either do not hold the session or hold its new activity time, so the
    // last check does not run against an earlier summary.
    ASSERT_TRUE(runUntil([&] {
        const std::optional<SessionSummary> known = model->tabs().session(moved.key());
        return !known || known->lastActivityAt() == moved.lastActivityAt();
    }));
    EXPECT_EQ(model->previewing().findSeed(moved), std::nullopt);
}
