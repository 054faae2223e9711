// The switcher panel drawn in a real window over a real store, with a folder, a page and sessions listed.
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Switcher/SessionSwitcherView.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Fills a store with three sessions in two folders and one page, then types into the switcher's
// model and checks the panel drawn from its results. The model reads the store and the panel
// refers to the model, so they are built in that order and taken down in reverse. Typing is driven
// by the test's clock: a query takes effect only after the clock has been moved on, and
// switcherIdle() tells when the work has ended.
class SwitcherScreens : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        ASSERT_TRUE(home.isValid());
        shownSession("claude:a1", "/work/app", "fix the parser", 1);
        shownSession("claude:b1", "/work/backend", "move the backend queue", 3);
        shownSession("claude:b2", "/work/backend", "backend tests are slow", 5);
        const qint64 id = count("SELECT id FROM sessions WHERE session_key = ?", {QStringLiteral("claude:b1")});
        exec("INSERT INTO session_artifacts (session_id, url, title, published_at, opened) VALUES (?, ?, ?, ?, 0)",
             {id, QStringLiteral("https://claude.ai/public/artifacts/backend"), QStringLiteral("Backend notes"),
              QStringLiteral("2026-03-01 10:00:00.000")});
    }
    void TearDown() override {
        // The base class takes its own state down in TearDown(), before this object's members are
        // destroyed. Both pointers are therefore reset by hand first, the panel ahead of the model
        // it refers to.
        panel.reset();
        switcher.reset();
        ListsTest::TearDown();
    }
    void shownSession(const QString& rawKey, const QString& folder, const QString& prompt, double minutesAgo) {
        // The age is in minutes: 3 puts the session 180 seconds before storeNow. Session, prompt
        // and folder then go into the store as one batch.
        DiscoveredSession session = discovered(rawKey, storeNow.addingSeconds(-60 * minutesAgo));
        session.workingDirectory = folder;
        applyBatch({session},
                   {chunk(QStringLiteral("claude:transcript:") + rawKey, QuerySource::Kind::transcript,
                          QueryChunk::Mode::replaceAll, {{session.key, {UserQuery(0, prompt)}}})},
                   {{folder, ProjectRef{folder}}});
    }
    bool switcherIdle() const {
        return !switcher->isLoadingList() && !switcher->isSearching() && !switcher->isResolvingPath();
    }

    QTemporaryDir home;
    std::unique_ptr<SessionSwitcherModel> switcher;
    std::unique_ptr<SessionSwitcherView> panel;
};

} // namespace

TEST_F(SwitcherScreens, ThreeSectionsAndTheFooterWithin580Points) {
    switcher = std::make_unique<SessionSwitcherModel>(*store, 25, 120ms, std::make_shared<LocalSubfolders>(1s),
                                                      home.path(), *clock);
    // Hiding and opening do nothing here, so the panel stays up for the grab.
    SessionSwitcherView::Host host;
    host.isVisible = [] { return true; };
    host.hide = [] {};
    host.openSelection = [](bool) {};
    host.isRunning = [](const SessionSummary&) { return true; };
    panel = std::make_unique<SessionSwitcherView>(*switcher, host);
    switcher->start();
    ASSERT_TRUE(runUntil([&] { return switcherIdle(); }));
    // The width the window gives it; it keeps within its own maximum.
    panel->resize(640, 520);
    panel->show();
    QApplication::setActiveWindow(panel.get());
    panel->field().setFocus();
    // The first search reads the folder and page candidates; the second matches them from the caches.
    for (const QString& typed : {QStringLiteral("zz"), QStringLiteral("backend")}) {
        switcher->setQuery(typed);
        // Lets the event loop run between the new query and the clock's step, so that a delay
        // begun by the query is already waiting when the clock moves by the 120ms given to the
        // model.
        QTest::qWait(20);
        clock->advance(120ms);
        ASSERT_TRUE(runUntil([&] { return switcherIdle(); }));
    }
    panel->field().setText(QStringLiteral("backend"));
    // "backend" matches the folder /work/backend, the page "Backend notes" and sessions by their
    // prompt, which fills the three sections.
    ASSERT_EQ(switcher->folders().size(), 1);
    ASSERT_EQ(switcher->artifacts().size(), 1);
    ASSERT_GE(switcher->results().size(), 1);
    QTest::qWait(50);

    const QImage grab = grabWindow(panel.get());
    ASSERT_FALSE(grab.isNull()) << "the panel was never exposed";
    const QString kept = keepImages("SwitcherThreeSections", {{"panel", grab}});
    EXPECT_LE(panel->width(), SessionSwitcherView::maximumWidth) << kept.toStdString();
    EXPECT_EQ(SessionSwitcherView::titles(1, 1, switcher->results().size()),
              (SessionSwitcherView::Titles{true, true, true}));
    EXPECT_GE(panel->rowLabels().size(), 3) << kept.toStdString();
    EXPECT_TRUE(panel->isFooterShown()) << kept.toStdString();
    EXPECT_FALSE(panel->shownHints().isEmpty());
    // Something is drawn in the footer's band at the bottom of the panel.
    const qreal ratio = panel->devicePixelRatioF();
    const QImage footer = grab.copy(0, grab.height() - qRound(30 * ratio), grab.width(), qRound(30 * ratio));
    // The background is sampled two pixels from the right edge at half height, so the check does
    // not depend on the panel's colours. At ratio 2 the band is 60 pixels high.
    const QColor ground = colorAt(footer, QPoint(footer.width() - 2, footer.height() / 2));
    EXPECT_FALSE(drawnBox(footer, ground, 40).isNull()) << kept.toStdString();
}
