// The front session's side in a real window: a session whose process ended, held with its terminal, the
// card over a terminal whose computer went away, and the views that wait for a terminal.

#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Workspace/EndedBanner.h"
#include "CorvaneUI/Workspace/RemoteOverlayView.h"
#include "CorvaneUI/Workspace/SessionWorkspace.h"
#include "CorvaneUI/Workspace/ShellPane.h"
#include "CorvaneUI/Workspace/StartingSessionView.h"
#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class WorkspaceScreenTest : public WindowWithRunnerTest {
protected:
    // Starts a session whose agent runs `script`; waits until its end is recorded.
    SessionKey endedSession(const QString& script) { return startedSession(script, true); }
    SessionKey startedSession(const QString& script, bool waitsForItsEnd) {
        world.launcher.startSession =
            [this, script](QString folder,
                           ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            const ExecutionID id;
            const SessionKey session = SessionKey::launch(id);
            auto launching = world.processes->launch(LaunchSpec{.executable = QStringLiteral("/bin/sh"),
                                                                .arguments = {QStringLiteral("-c"), script},
                                                                .workingDirectory = folder},
                                                     instance.provider, id, session);
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, session};
        };
        world.runner->start();
        const auto outcome = runTask(world.runner->startReporting(work.path(), runner::claudeHere(), {}));
        const auto* launched = std::get_if<SessionRunner::StartOutcome::Launched>(&outcome.value);
        EXPECT_TRUE(launched);
        const SessionKey key = launched ? launched->session : runner::key(QStringLiteral("claude:none"));
        if (waitsForItsEnd)
            EXPECT_TRUE(runUntil(
                [&] {
                    const auto entry = world.runner->running(key);
                    return entry && entry->execution.exit.has_value();
                },
                std::chrono::seconds(10)));
        return key;
    }

    // A window holding the session's side, shown and laid out.
    SessionWorkspace& showSide(AppModel& model, const SessionSummary& session, WorkspaceLinks links) {
        window.resize(900, 500);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* side = new SessionWorkspace(workspaceModel(model), session, std::move(links),
                                          SessionWorkspaceParts{}, &window);
        layout->addWidget(side);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        runUntil([] { return false; }, std::chrono::milliseconds(200));
        return *side;
    }

    QTemporaryDir work;
    QWidget window;
};

QString screenText(const CorvaneTerminalView& terminal) {
    QString text;
    for (const CorvaneTerminalView::VisibleLine& line : terminal.visibleLines())
        text += line.text + QLatin1Char('\n');
    return text;
}

// The part of the grab that one widget covers.
QRect areaOf(const QWidget& widget, const QWidget& window) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

TEST_F(WorkspaceScreenTest, EndedBannerStandsAboveTheHeldTerminal) {
    auto model = restoredWithRunner();
    const SessionKey key = endedSession(QStringLiteral("printf 'hello from the agent\\n'; exit 2"));
    const RunningSession held = *world.runner->running(key);
    const SessionSummary session = RunningSessions::summary(held);
    SessionWorkspace& side = showSide(*model, session, WorkspaceLinks::standIns(workspaceModel(*model)));

    ASSERT_EQ(side.content(), WorkspaceRules::Content::terminal);
    ASSERT_TRUE(side.banner() && side.terminalBox());
    // It ended before any prompt: there is no conversation, and no Resume that could not work.
    const QLabel* words = nullptr;
    for (const QLabel* label : side.banner()->findChildren<QLabel*>())
        if (label->isVisibleTo(side.banner()) && !label->text().isEmpty()) words = label;
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text(), QStringLiteral("The process exited unexpectedly, with status 2. It ended before any "
                                            "conversation began, so there is none to resume."));
    EXPECT_FALSE(side.banner()->button()->isVisibleTo(side.banner()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return side.terminalBox()->holdsTerminal(); }, 3000));
    CorvaneTerminalView* terminal = side.terminalBox()->terminal();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return screenText(*terminal).contains(QStringLiteral("hello from the agent")); }, 5000));

    const QImage image = grabWindow(&window);
    ASSERT_FALSE(image.isNull());
    const QRect banner = areaOf(*side.banner(), window);
    const QRect box = areaOf(*side.terminalBox(), window);
    EXPECT_LT(banner.bottom(), box.top()) << "the banner sits above the terminal";
    EXPECT_EQ(banner.width(), box.width());
    // The banner's words and the terminal's line are both drawn.
    const QColor bannerBackground = colorAt(image, banner.topLeft() + QPoint(2, 2));
    EXPECT_FALSE(drawnBox(image.copy(banner), bannerBackground).isEmpty())
        << keepImages("ended-banner", {{"window", image}}).toStdString();
    const QColor terminalBackground = colorAt(image, box.bottomRight() - QPoint(3, 3));
    EXPECT_FALSE(drawnBox(image.copy(box), terminalBackground).isEmpty())
        << keepImages("ended-terminal", {{"window", image}}).toStdString();
}

TEST_F(WorkspaceScreenTest, RemoteCardDimsTheTerminalsLastScreen) {
    auto model = restoredWithRunner();
    const SessionKey key =
        endedSession(QStringLiteral("printf '%s\\n' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX; "
                                    "printf '%s\\n' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX; "
                                    "exit 1"));
    const SessionSummary session = RunningSessions::summary(*world.runner->running(key));
    WorkspaceLinks links = WorkspaceLinks::standIns(workspaceModel(*model));
    links.remoteOverlay = [](const SessionSummary&, std::optional<Date>) {
        return std::optional(RemoteOverlay{.title = QStringLiteral("studio is not connected"),
                                           .detail = QStringLiteral("Its sessions wait until it answers."),
                                           .action = RemoteOverlay::Action::connect});
    };
    SessionWorkspace& side = showSide(*model, session, links);
    ASSERT_EQ(side.content(), WorkspaceRules::Content::terminal);
    ASSERT_TRUE(side.overlayView());
    EXPECT_TRUE(side.overlayView()->coversLastScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return side.terminalBox()->holdsTerminal(); }, 3000));
    CorvaneTerminalView* terminal = side.terminalBox()->terminal();
    EXPECT_TRUE(terminal->refusesInput());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screenText(*terminal).contains(QStringLiteral("XXXX")); }, 5000));
    runUntil([] { return false; }, std::chrono::milliseconds(200));

    const QImage image = grabWindow(&window);
    ASSERT_FALSE(image.isNull());
    const QRect overlay = areaOf(*side.overlayView(), window);
    ASSERT_TRUE(side.banner());
    EXPECT_EQ(overlay, areaOf(*side.terminalBox(), window)) << "the card covers the terminal, not the banner";
    const QRect card =
        QRect(side.overlayView()->card()->mapTo(&window, QPoint(0, 0)), side.overlayView()->card()->size());
    ASSERT_TRUE(overlay.contains(card));

    // The first line of text, left of the card, still shows through the backdrop, dimmed.
    const TerminalAppearance appearance = world.runner->terminalAppearance(session);
    const QRect firstLine(terminal->mapTo(&window, QPoint(0, 0)),
                          QSize(int(terminal->cellSize().width() * 10), int(terminal->cellSize().height())));
    const QRect shown = drawnBox(image.copy(firstLine), appearance.background, 4);
    EXPECT_FALSE(shown.isEmpty()) << keepImages("remote-card", {{"window", image}}).toStdString();

    // The card's edge is drawn over the backdrop.
    const QColor backdrop = colorAt(image, overlay.topLeft() + QPoint(2, overlay.height() - 3));
    const QColor edge = colorAt(image, QPoint(card.center().x(), card.top()));
    EXPECT_FALSE(sameColor(edge, backdrop, 1))
        << keepImages("remote-card-edge", {{"window", image}}).toStdString();
}

// A dark terminal in a light window: its ground and ink are the palette's base and text, and the window's own
// text is dark.
void paintDarkTerminal(QWidget& window) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, QColor(30, 30, 36));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    window.setPalette(palette);
}

// Each view that waits for a terminal turns a small spinner, drawn in the terminal's ink where it stands on
// the terminal's ground.
TEST_F(WorkspaceScreenTest, ViewsWaitingForATerminalTurnASmallSpinner) {
    auto model = restored();
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:abc"))};
    fields.displayName = QStringLiteral("Port the parser");
    const SessionSummary session(fields);
    const RemoteOverlay waiting{.title = QStringLiteral("Connecting to studio\u2026"), .isWaiting = true};
    const struct {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    } views[] = {
        {"StartingSession",
         [&](QWidget* parent) { return new StartingSessionView(workspaceModel(*model), session, parent); }},
        {"OverlayInPlaceOfATerminal",
         [&](QWidget* parent) {
             return new RemoteOverlayView(workspaceModel(*model), session, waiting, false, {}, parent);
         }},
        {"OverlayOverATerminal",
         [&](QWidget* parent) {
             return new RemoteOverlayView(workspaceModel(*model), session, waiting, true, {}, parent);
         }},
        {"ShellPlaceholder", [&](QWidget* parent) { return new ShellPane(workspaceModel(*model), parent); }},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        QWidget shown;
        paintDarkTerminal(shown);
        shown.resize(600, 400);
        auto* layout = new QVBoxLayout(&shown);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view.make(&shown));
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        EXPECT_TRUE(spinnersTurn(&shown, QStringLiteral("Waiting") + QLatin1String(view.name)));
    }
}

// A restart stops the session, which leaves its terminal held and ended: its banner turns a small spinner
// until the new launch is there.
TEST_F(WorkspaceScreenTest, ARestartTurnsASmallSpinnerInTheEndedBanner) {
    auto model = restoredWithRunner();
    const SessionKey key = startedSession(QStringLiteral("exec sleep 30"), false);
    const SessionSummary session = RunningSessions::summary(*world.runner->running(key));
    // The new launch waits for the test.
    bool released = false;
    world.launcher.startSession = [this, &released](QString folder,
                                                    ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        const ExecutionID id;
        const SessionKey launched = SessionKey::launch(id);
        auto launching = world.processes->launch(LaunchSpec{.executable = QStringLiteral("/bin/sh"),
                                                            .arguments = {QStringLiteral("-c"), QStringLiteral("exit 0")},
                                                            .workingDirectory = folder},
                                                 instance.provider, id, launched);
        const Execution execution = co_await std::move(launching);
        co_return SessionLauncher::Launch{execution, launched};
    };
    window.resize(700, 120);
    auto* layout = new QVBoxLayout(&window);
    auto* banner = new EndedBanner(workspaceModel(*model), session, ExitStatus::signalled(15), {}, &window);
    layout->addWidget(banner);
    layout->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(spinnerBoxes(&window).isEmpty()) << "no spinner before the restart";

    model->actions().restart(session);
    ASSERT_TRUE(model->actions().isRestarting(session));
    EXPECT_EQ(banner->look().form, WorkspaceRules::Banner::Form::restarting);
    EXPECT_FALSE(banner->button()->isVisibleTo(banner));
    EXPECT_TRUE(spinnersTurn(&window, QStringLiteral("EndedBannerRestarting")));

    released = true;
    // The runner's waits run on its virtual clock.
    ASSERT_TRUE(runUntil(
        [&] {
            world.advance(std::chrono::milliseconds(50));
            return !model->actions().isRestarting(session);
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(spinnerBoxes(&window).isEmpty());
}

} // namespace
