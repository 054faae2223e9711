// Finding windows by name in the X server's tree, this program's and another's, on the shared screen and on
// a private one.

#include "support/Coroutines.h"
#include "support/screen/PrivateXServer.h"
#include "support/screen/Screenshots.h"
#include "support/screen/XWindowTree.h"

#include <QPainter>
#include <QProcess>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class SolidWindow : public QWidget {
public:
    explicit SolidWindow(const QString& title) {
        setWindowTitle(title);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(200, 120);
    }
    QColor color = QColor(20, 40, 210);

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};

QString uniqueTitle(const char* what) {
    return QStringLiteral("%1 %2").arg(what, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Another program's window: xmessage with the given title and background, on `environment`'s display.
class MessageWindow {
public:
    MessageWindow(const QString& title, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : m_title(title) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        start();
    }
    ~MessageWindow() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool started() { return m_process.waitForStarted(10000); }
    // Starts it again when it ended without a window: on a machine where other tests start X servers side
    // by side, a client now and then cannot open a private server's display that another client has just
    // opened. Each such start is told in `state()`.
    void startAgainIfEnded() {
        if (m_process.state() != QProcess::NotRunning || m_starts >= 5) return;
        m_said += QString::fromLocal8Bit(m_process.readAll());
        start();
    }
    // Whether it still runs and what it said, for a failure's message.
    QString state() {
        m_said += QString::fromLocal8Bit(m_process.readAll());
        return (m_process.state() == QProcess::Running
                    ? QStringLiteral("running")
                    : QStringLiteral("ended with %1").arg(m_process.exitCode())) +
               QStringLiteral(" after %1 starts, saying: ").arg(m_starts) + m_said;
    }

private:
    void start() {
        ++m_starts;
        m_process.start(QStringLiteral("xmessage"),
                        {"-title", m_title, "-bg", "#d21e1e", "a message of another program"});
    }

    QString m_title;
    QProcess m_process;
    QString m_said;
    int m_starts = 0;
};

std::optional<WId> awaitWindow(const QString& title, const QString& display = {},
                               MessageWindow* message = nullptr) {
    std::optional<WId> found;
    // A program starting against a fresh server on a loaded machine (a whole test run) can take more than the
    // usual ten seconds to map its window; this is a deadline, not a measure.
    test::runUntil(
        [&] {
            if (message) message->startAgainIfEnded();
            return (found = test::findTopLevelWindow(title, display)).has_value();
        },
        std::chrono::seconds(40));
    return found;
}

TEST(WindowTree, FindsThisProgramsWindowByName) {
    const QString title = uniqueTitle("solid");
    SolidWindow window(title);
    window.show();
    ASSERT_FALSE(test::grabWindow(&window).isNull()) << "the window was never exposed";
    const auto found = test::findTopLevelWindow(title);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, window.winId());
    const QImage grab = test::grabWindowId(*found);
    EXPECT_TRUE(test::sameColor(test::colorAt(grab, QPoint(100, 60) * window.devicePixelRatioF()), window.color))
        << test::keepImages("FoundWindow", {{"grab", grab}}).toStdString();
    EXPECT_FALSE(test::findTopLevelWindow(title + " and more"));
    EXPECT_FALSE(test::findTopLevelWindow(title.left(10)));
}

TEST(WindowTree, FindsAndGrabsAnotherProgramsWindow) {
    const QString title = uniqueTitle("message");
    MessageWindow message(title);
    ASSERT_TRUE(message.started()) << "xmessage did not start";
    const auto found = awaitWindow(title);
    ASSERT_TRUE(found) << "no window named " << title.toStdString();
    QImage grab;
    test::runUntil([&] {
        grab = test::grabWindowId(*found);
        return !grab.isNull() && test::sameColor(test::colorAt(grab, QPoint(2, grab.height() - 3)), QColor(0xd2, 0x1e, 0x1e));
    });
    EXPECT_TRUE(test::sameColor(test::colorAt(grab, QPoint(2, grab.height() - 3)), QColor(0xd2, 0x1e, 0x1e)))
        << test::keepImages("OtherProgram", {{"grab", grab}}).toStdString();
}

TEST(WindowTree, PrivateServersHaveScreensOfTheirOwn) {
    test::PrivateXServer first(QSize(640, 480));
    test::PrivateXServer second(QSize(640, 480));
    ASSERT_TRUE(first.isRunning());
    ASSERT_TRUE(second.isRunning());
    EXPECT_NE(first.display(), second.display());
    EXPECT_NE(first.display(), qEnvironmentVariable("DISPLAY"));

    const QString title = uniqueTitle("private");
    MessageWindow message(title, first.environment());
    ASSERT_TRUE(message.started());
    ASSERT_TRUE(awaitWindow(title, first.display(), &message))
        << "no window named " << title.toStdString() << " on " << first.display().toStdString() << "; xmessage "
        << message.state().toStdString() << "; the server: " << first.log().toStdString();
    EXPECT_FALSE(test::findTopLevelWindow(title, second.display()));
    EXPECT_FALSE(test::findTopLevelWindow(title));
}

} // namespace
} // namespace corvane
