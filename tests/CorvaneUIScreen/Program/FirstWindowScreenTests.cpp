// The built program's first window on this folder's own X server: what start-up shows while it runs and when
// it fails, and a terminate signal that leaves the windows' saved state behind.
#ifdef CORVANE_PATH

#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::StartupHome;

// The program in the home, on this process's display, its output kept.
class Program {
public:
    explicit Program(const StartupHome&) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("CORVANE_PRIVATE_LOGGING"), QStringLiteral("1"));
        // The lines waited for are info lines, which a person sees only when asking for them.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.corvane.Corvane.ui.info=true"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(CORVANE_PATH));
    }
    ~Program() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString output() {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    bool waitForLine(const QString& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return test::runUntil([&] { return output().contains(text); }, limit);
    }
    // Asks it to end; its exit status when it did within `limit` (a deadline for a loaded machine, where the
    // sanitized program's own exit checks take seconds, not a measure).
    std::optional<int> terminate(std::chrono::seconds limit) {
        m_process.terminate();
        if (!test::runUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit))
            return std::nullopt;
        output();
        return m_process.exitStatus() == QProcess::NormalExit ? std::optional(m_process.exitCode())
                                                              : std::nullopt;
    }

private:
    QProcess m_process;
    QString m_output;
};

// Every top-level window of that name on this display that a person could see (not Qt's 1×1 helpers).
QList<WId> windowsNamed(const QString& name) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(10000)) return {};
    static const QRegularExpression child(
        QString::fromLatin1(R"re(^\s+(0x[0-9a-fA-F]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+)re"));
    QList<WId> found;
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const auto match = child.match(line);
        if (match.hasMatch() && match.captured(2) == name && match.captured(3).toInt() > 1)
            found.append(static_cast<WId>(match.captured(1).toULongLong(nullptr, 16)));
    }
    return found;
}

// The window's content below its menu bar.
QImage content(const QImage& grab) {
    return grab.copy(0, 40, grab.width(), grab.height() - 40);
}

// What is drawn in the content is a small block around its centre, on one background colour.
void expectCentred(const QImage& grab, const char* check) {
    const QImage area = content(grab);
    const QColor background = test::colorAt(area, QPoint(4, area.height() - 4));
    const QRect box = test::drawnBox(area, background);
    ASSERT_FALSE(box.isEmpty()) << test::keepImages(check, {{"grab", grab}}).toStdString();
    const QPoint offset = box.center() - area.rect().center();
    EXPECT_LE(std::abs(offset.x()), 40) << test::keepImages(check, {{"grab", grab}}).toStdString();
    EXPECT_LE(std::abs(offset.y()), 60) << test::keepImages(check, {{"grab", grab}}).toStdString();
    EXPECT_LT(box.width(), area.width() / 2) << test::keepImages(check, {{"grab", grab}}).toStdString();
    EXPECT_LT(box.height(), area.height() / 2) << test::keepImages(check, {{"grab", grab}}).toStdString();
}

// The window's pixels once it has drawn something besides its background (a mapped window is black at first).
QImage drawnGrab(WId window) {
    QImage grab;
    test::runUntil(
        [&] {
            grab = test::grabWindowId(window);
            if (grab.isNull()) return false;
            const QImage area = content(grab);
            return !test::drawnBox(area, test::colorAt(area, QPoint(4, area.height() - 4))).isEmpty();
        },
        std::chrono::seconds(10));
    return grab;
}

// The one window named "Corvane", once it has mapped.
std::optional<WId> awaitWindow() {
    QList<WId> found;
    test::runUntil([&] { return (found = windowsNamed(QStringLiteral("Corvane"))).size() == 1; },
                   std::chrono::seconds(30));
    if (found.size() != 1) return std::nullopt;
    return found.first();
}

TEST(FirstWindow, ShowsItsProgressCentredWhileTheLoginShellAnswers) {
    StartupHome home;
    home.loginSleeps(3);
    Program program(home);
    const std::optional<WId> window = awaitWindow();
    ASSERT_TRUE(window) << program.output().toStdString();
    const QImage grab = drawnGrab(*window);
    ASSERT_FALSE(grab.isNull());
    EXPECT_EQ(grab.size(), QSize(1440, 900)) << "the first window's size on a screen that holds it";
    expectCentred(grab, "ProgressView");
    // Above its words the view turns a spinner, 32 pixels square, centred on the column.
    test::runUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage later = test::grabWindowId(*window);
    const QImage area = content(grab);
    const QRect drawn = test::drawnBox(area, test::colorAt(area, QPoint(4, area.height() - 4)));
    const QRect spinner(drawn.center().x() - 16, drawn.top() - 1, 33, 33);
    const ::testing::AssertionResult turns = test::spinnersLook(area, content(later), {spinner});
    if (!turns || qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1)
        test::keepImages("ProgressSpinner", {{"grab", grab}, {"later", later}});
    EXPECT_TRUE(turns);
    ASSERT_TRUE(program.waitForLine(QStringLiteral("restored 0 session tabs")))
        << program.output().toStdString();
    EXPECT_EQ(program.terminate(std::chrono::seconds(30)), std::optional(0))
        << program.output().toStdString();
}

TEST(FirstWindow, ShowsTheFailureCentredWhenTheSupportFolderCannotBeMade) {
    StartupHome home;
    QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
    test::writeFile(home.filePath(QStringLiteral("data")), "not a folder");
    Program program(home);
    const std::optional<WId> window = awaitWindow();
    ASSERT_TRUE(window) << program.output().toStdString();
    ASSERT_TRUE(program.waitForLine(QStringLiteral("bootstrap failed: "))) << program.output().toStdString();
    // The failure replaced the progress view by now.
    test::runUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage grab = drawnGrab(*window);
    ASSERT_FALSE(grab.isNull());
    expectCentred(grab, "FailureView");
    EXPECT_EQ(program.terminate(std::chrono::seconds(30)), std::optional(0))
        << program.output().toStdString();
}

TEST(FirstWindow, ReopensASavedWindowAndATerminateSignalLeavesTheirStateSaved) {
    StartupHome home;
    const WindowID secondary{QUuid::createUuid(), std::nullopt};
    const QString database = home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"));
    QDir().mkpath(QFileInfo(database).absolutePath());
    {
        SQLiteSessionStore store(test::runTask(CorvaneDatabase::open(database)),
                                 std::make_shared<SystemWallClock>());
        test::runTask(store.setUIState(coding::compact(QJsonArray{toJson(secondary)}),
                                       QString(WindowRegistry::openWindowsKey)));
        // The secondary window's record of the last run.
        test::runTask(store.setUIState(encode(WindowState{}), WindowRecord::stateKey(secondary)));
    }
    Program program(home);
    ASSERT_TRUE(test::runUntil([] { return windowsNamed(QStringLiteral("Corvane")).size() == 2; },
                               std::chrono::seconds(60)))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForLine(QStringLiteral("restored 0 session tabs")))
        << program.output().toStdString();
    EXPECT_EQ(program.terminate(std::chrono::seconds(30)), std::optional(0))
        << program.output().toStdString();

    SQLiteSessionStore store(test::runTask(CorvaneDatabase::open(database)),
                             std::make_shared<SystemWallClock>());
    const std::optional<QByteArray> open =
        test::runTask(store.uiState(QString(WindowRegistry::openWindowsKey)));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->contains(secondary.idText().toUtf8())) << open->toStdString();
    EXPECT_TRUE(test::runTask(store.uiState(QString(WindowRecord::windowStateKey))));
    EXPECT_TRUE(test::runTask(store.uiState(WindowRecord::stateKey(secondary))))
        << "a window closed by the quit keeps its record";
}

} // namespace
} // namespace corvane

#endif
