// The shell focus watchdog in a real window: a real shell's terminal beside a field that holds the keyboard.
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class ShellFocusScreen : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        m_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        // The registry keeps the view for its connection: it goes back before the window goes.
        if (view) view->setParent(nullptr);
        frame.reset();
        model.reset();
        qputenv("HOME", m_home);
        WindowModelTest::TearDown();
    }

    // A window holding the shell's terminal under a field that has the keyboard.
    void placeShell() {
        world.runner->start();
        model = makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); });
        SessionSummary::Fields fields{.key = runner::key("claude:focus-watch"), .workingDirectory = work.path()};
        const SessionSummary session = runner::listed("claude:focus-watch", std::nullopt, fields);
        model->tabs().setOpenSession(session);
        model->windowShells().newShell();
        SessionShells& registry = world.runner->shells();
        ASSERT_TRUE(runUntil([&] { return registry.hasShells(session.key()); }, 20s));
        shell = registry.shells(session.key()).first().id();
        // The launch's own request is answered or given up before the test's request starts.
        for (int i = 0; i < 12; ++i) {
            clock->advance(50ms);
            QCoreApplication::processEvents();
        }
        view = registry.terminalView(shell);
        ASSERT_TRUE(view);
        frame = std::make_unique<QMainWindow>();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        field = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(view);
        frame->setCentralWidget(content);
        frame->resize(640, 400);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // No window manager gives the window the keyboard here.
        frame->activateWindow();
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        field->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }
    // One check of the watchdog: 50 ms on the window's clock.
    void check() {
        clock->advance(50ms);
        QCoreApplication::processEvents();
    }

    runner::RunnerWorld world{true};
    QTemporaryDir home;
    QTemporaryDir work;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QMainWindow> frame;
    ExecutionID shell;
    QPointer<QWidget> view;
    QLineEdit* field = nullptr;

private:
    QByteArray m_home;
};

TEST_F(ShellFocusScreen, TheThirdCheckGivesTheShellTheKeyboard) {
    placeShell();
    LogCapture log;
    model->windowShells().focusShell(shell);
    check();
    check();
    EXPECT_EQ(QApplication::focusWidget(), field) << "two checks leave the view time to take it itself";
    check();
    EXPECT_EQ(QApplication::focusWidget(), view);
    for (int i = 0; i < 10; ++i)
        check();
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter("giving it to the shell").size(), 1);
    EXPECT_TRUE(lines.filter("never kept the keyboard").isEmpty()) << "the shell kept it";
}

TEST_F(ShellFocusScreen, AShellThatNeverKeepsTheKeyboardIsCorrectedUntilTheTenthCheck) {
    placeShell();
    LogCapture log;
    // Something takes the keyboard back whenever the shell gets it.
    const auto stealing = QObject::connect(qApp, &QApplication::focusChanged, field, [this](QWidget*, QWidget* now) {
        if (now == view) QMetaObject::invokeMethod(field, [this] { field->setFocus(); }, Qt::QueuedConnection);
    });
    model->windowShells().focusShell(shell);
    for (int i = 0; i < 12; ++i)
        check();
    QObject::disconnect(stealing);
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter("giving it to the shell").size(), 8) << "checks three to ten";
    EXPECT_EQ(lines.filter("never kept the keyboard"), QStringList{"shell focus: the shell never kept the keyboard"});
}

} // namespace
} // namespace corvane::test
