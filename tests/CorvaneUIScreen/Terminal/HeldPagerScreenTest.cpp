// A pager in a session held in a private tmux server, shown in a real window through the holder's viewer
// and the registry's view: what it draws, and how it lays out again when the window narrows.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Processes/HostedTestSupport.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QSize>
#include <QVBoxLayout>

#include <functional>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

constexpr int fixtureLines = 300;

// Line `number` of the fixture: its number, then text long enough to wrap in a narrow window, in one of
// the six ANSI colours 1 to 6.
int colourOfLine(int number) {
    return 1 + number % 6;
}
QString lineText(int number) {
    return QStringLiteral("line %1 ").arg(number, 3, 10, QLatin1Char('0')) +
           QStringLiteral("abcdefghij").repeated(8);
}

// An execution that passes everything on and notes the resizes asked of it.
class CountingExecution final : public ExecutionIO {
public:
    explicit CountingExecution(std::shared_ptr<ExecutionIO> io)
        : m_io(std::move(io)) {}
    QCoro::AsyncGenerator<QByteArray> output() override { return m_io->output(); }
    QCoro::Task<void> send(QByteArray bytes) override { return m_io->send(std::move(bytes)); }
    QCoro::Task<void> resize(int columns, int rows, CellPixels cell) override {
        resizes.append(QSize(columns, rows));
        return m_io->resize(columns, rows, cell);
    }
    bool historyIsHosted() const override { return m_io->historyIsHosted(); }
    QCoro::Task<void> scrollHistory(int lines) override { return m_io->scrollHistory(lines); }
    QCoro::Task<void> leaveHistory() override { return m_io->leaveHistory(); }
    QCoro::Task<std::optional<bool>> programTracksMouse() override { return m_io->programTracksMouse(); }

    QList<QSize> resizes;

private:
    std::shared_ptr<ExecutionIO> m_io;
};

class HeldPager : public HostedFixture {
protected:
    void SetUp() override {
        QFile fixture(folder.path() + QStringLiteral("/lines.txt"));
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
        for (int number = 1; number <= fixtureLines; ++number)
            fixture.write("\x1b[3" + QByteArray::number(colourOfLine(number)) + 'm' +
                          lineText(number).toUtf8() + "\x1b[0m\n");
        fixture.close();

        execution =
            start(QStringLiteral("cd '%1' && LESSHISTFILE=- PS1='held$ ' exec sh -i").arg(folder.path()));
        hold(execution);
        io = std::make_shared<CountingExecution>(entry(execution).io);
        view = registry.view(execution.id, io, std::nullopt, false);
        window.resize(1000, 400);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.show();
        // The prompt is awaited on tmux's screen, not the view's: until the view's size reaches tmux (with the
        // typed command, as the clock stands still), the viewer draws for 80×24, which a view of fewer rows
        // (a font with taller lines) shows scrolled past the prompt.
        const QString pane = TmuxServer::sessionName(execution.id);
        ASSERT_TRUE(runUntil([&] {
            const auto screen = runTask(server.capture(pane));
            return screen && screen->startsWith(QStringLiteral("held$"));
        }));
    }

    void TearDown() override { window.hide(); }

    QString row(int index) const { return view->visibleLines().value(index).text.trimmed(); }
    QString lastRow() const { return row(view->rows() - 1); }

    void press(int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &event);
    }

    // Whether the view's row `index` shows pixels of `colour` in the window.
    bool rowShows(const QImage& image, int index, const ThemeColor& colour) const {
        const QPoint origin = view->viewport()->mapTo(&window, QPoint(0, 0));
        const int top = origin.y() + static_cast<int>(index * view->cellSize().height());
        const int bottom = origin.y() + static_cast<int>((index + 1) * view->cellSize().height());
        const QColor wanted(colour.red, colour.green, colour.blue);
        for (int y = top; y < bottom; ++y)
            for (int x = origin.x(); x < origin.x() + view->viewport()->width(); ++x)
                if (sameColor(image.pixelColor(x, y), wanted, 8)) return true;
        return false;
    }

    // The window's pixels once `shows` holds for them (the text is on the screen a frame before its
    // pixels are), or the last grab.
    QImage grabOnce(const std::function<bool(const QImage&)>& shows) {
        QImage image;
        runUntil([&] {
            image = grabWindow(&window);
            return !image.isNull() && shows(image);
        });
        return image;
    }

    VirtualClock clock;
    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock};
    QWidget window;
    Execution execution;
    std::shared_ptr<CountingExecution> io;
    CorvaneTerminalView* view = nullptr;
};

} // namespace

TEST_F(HeldPager, ShowsColouredLinesMovesToTheEndAndGivesTheShellBack) {
    const int rows = view->rows();
    ASSERT_GT(rows, 5);
    ASSERT_GT(view->columns(), lineText(1).size());
    view->paste(QStringLiteral("less -R lines.txt\n"));
    // The first screen: lines 1 to rows − 1 with the pager's prompt below them.
    ASSERT_TRUE(runUntil([&] { return row(rows - 2) == lineText(rows - 1); })) << row(rows - 2).toStdString();
    for (int index = 0; index < rows - 1; ++index)
        EXPECT_EQ(row(index), lineText(index + 1)) << index;
    EXPECT_EQ(lastRow(), QStringLiteral("lines.txt"));
    const TerminalTheme& theme = registry.defaultTheme();
    const QImage image = grabOnce(
        [&](const QImage& shown) { return rowShows(shown, rows - 2, theme.ansi()[colourOfLine(rows - 1)]); });
    ASSERT_FALSE(image.isNull());
    for (int index = 0; index < rows - 1; ++index)
        EXPECT_TRUE(rowShows(image, index, theme.ansi()[colourOfLine(index + 1)]))
            << index << " " << keepImages("pager", {{"window", image}}).toStdString();

    press(Qt::Key_G, QStringLiteral("G"));
    // less draws its last line and then its prompt: both are waited for.
    EXPECT_TRUE(runUntil([&] { return row(rows - 2) == lineText(fixtureLines) && lastRow() == QStringLiteral("(END)"); }))
        << row(rows - 2).toStdString();
    EXPECT_EQ(lastRow(), QStringLiteral("(END)"));
    const QImage end = grabOnce([&](const QImage& shown) {
        return rowShows(shown, rows - 2, theme.ansi()[colourOfLine(fixtureLines)]);
    });
    EXPECT_TRUE(rowShows(end, rows - 2, theme.ansi()[colourOfLine(fixtureLines)]))
        << keepImages("pager-end", {{"window", end}}).toStdString();

    press(Qt::Key_Q, QStringLiteral("q"));
    EXPECT_TRUE(runUntil([&] { return row(1) == QStringLiteral("held$"); })) << row(1).toStdString();
    EXPECT_EQ(row(0), QStringLiteral("held$ less -R lines.txt"));
}

TEST_F(HeldPager, ANarrowedWindowLaysOutAgainAfterOneResize) {
    view->paste(QStringLiteral("less -R lines.txt\n"));
    ASSERT_TRUE(runUntil([&] { return row(1) == lineText(2); }));
    const QSize before(view->columns(), view->rows());
    // The resize that went ahead of the typed command.
    ASSERT_EQ(io->resizes, QList<QSize>{before});

    // Three steps narrower, each laid out by the window system, within one settle time of the clock.
    for (const int width : {900, 700, 500}) {
        window.resize(width, window.height());
        ASSERT_TRUE(runUntil([&] { return view->viewport()->width() == width; }));
    }
    const QSize narrow(view->columns(), view->rows());
    ASSERT_LT(narrow.width(), lineText(1).size());
    // The connection takes the size changes at the loop's next turns, before the clock moves.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(io->resizes.size(), 1);
    clock.advance(60ms);
    EXPECT_TRUE(runUntil([&] { return io->resizes.size() == 2; }));
    EXPECT_EQ(io->resizes.last(), narrow);

    // The pager wraps its lines at the new width: line 1 over two rows, line 2 after it.
    const QString first = lineText(1);
    EXPECT_TRUE(runUntil([&] { return row(2).startsWith(lineText(2).left(narrow.width())); }))
        << row(0).toStdString() << " | " << row(1).toStdString() << " | " << row(2).toStdString();
    EXPECT_EQ(row(0), first.left(narrow.width()));
    EXPECT_EQ(row(1), first.mid(narrow.width()));
    const ThemeColor firstColour = registry.defaultTheme().ansi()[colourOfLine(1)];
    const QImage image = grabOnce([&](const QImage& shown) { return rowShows(shown, 1, firstColour); });
    EXPECT_TRUE(rowShows(image, 1, firstColour))
        << keepImages("pager-narrow", {{"window", image}}).toStdString();
    clock.advance(1s);
    EXPECT_EQ(io->resizes.size(), 2);
}
