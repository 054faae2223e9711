// The usage question, What Is Sent and the update settings in real windows, measured in grabs.
#include "CorvaneUI/AppStatus/UpdatesTestSupport.h"
#include "CorvaneUI/AppStatus/UsageQuestion.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Settings/UpdateSettings.h"
#include "CorvaneUI/Settings/UsageQuestionSheet.h"
#include "CorvaneUI/Settings/UsageQuestionView.h"
#include "CorvaneUI/Settings/UsageSharingSettings.h"
#include "CorvaneUI/Settings/WhatIsSentView.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace corvane::test::updates {
namespace {

const WindowID first{QUuid::fromString(QStringLiteral("{11111111-0000-0000-0000-000000000001}")),
                     std::nullopt};

// Whether something is drawn inside the widget's box of a grab of its window.
bool drawn(const QImage& grab, QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    const QRect box(widget->mapTo(widget->window(), QPoint(0, 0)) * ratio, widget->size() * ratio);
    const QImage part = grab.copy(box);
    if (part.isNull()) return false;
    // The bottom right corner stands for the background, so it must be free of text. A widget
    // filled with one even colour counts as not drawn, since nothing in it differs from that
    // corner by more than 40.
    const QColor ground = colorAt(part, QPoint(part.width() - 1, part.height() - 1));
    return !drawnBox(part, ground, 40).isNull();
}

// Matches the whole text exactly and gives the first hit, or null. A label inside a hidden parent
// is not visible either, so the window has to be shown before this can find anything. Tests use
// the null result to check that a row is gone.
QLabel* labelShowing(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) return label;
    return nullptr;
}

// The question is made from the world's updates object, so `world` is declared first and destroyed
// last.
struct Screen {
    UpdatesWorld world;
    std::unique_ptr<UsageQuestion> question;

    // `startReaches`: whether the check at creation reaches the site (and the first-check mark goes).
    explicit Screen(bool daily = true, bool startReaches = true) {
        // The feed, the queued answer and the stored setting must be in place before make(),
        // because the check at creation already uses them.
        world.setFeed();
        if (!startReaches) world.site.queue({.status = 503});
        world.defaults->setValue(AppUpdates::checksAutomaticallyKey, daily);
        world.make();
        // Only with daily checks does one start by itself. It is waited for here, so such a Screen
        // begins with `ended` at 1. Without them `ended` stays 0, and a test can wait for 1 after
        // its own check.
        if (daily) runUntil([&] { return world.ended == 1; });
        question = std::make_unique<UsageQuestion>(*world.updates);
    }
};

// Follows one question through its whole life: raised, closed by its frame, covered by What Is
// Sent, and finally answered with Escape. Until the answer isUp() has to stay true.
TEST(UpdatesScreens, TheQuestionLiesOverItsWindowAndGoesOnlyWithAnAnswer) {
    Screen screen;
    QMainWindow window;
    window.resize(900, 600);
    auto* content = new QWidget(&window);
    window.setCentralWidget(content);
    auto* sheet = new UsageQuestionSheet(*content, first, screen.question.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Told by hand that its content has appeared, once the window is exposed. The view is made
    // after that, so it is waited for and not read at once.
    sheet->appeared();
    ASSERT_TRUE(runUntil([&] { return sheet->view() && sheet->view()->isVisible(); }));
    UsageQuestionView* view = sheet->view();
    EXPECT_TRUE(screen.question->hasGoneUp());
    // The sheet was given the content widget, but the question must belong to the window around
    // it, so that it blocks the whole window.
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    const QImage grab = grabWindow(view);
    ASSERT_FALSE(grab.isNull());
    const QString kept = keepImages(QStringLiteral("UsageQuestion"), {{QStringLiteral("sheet"), grab}});
    // The fixed width is in logical units and the grab in device pixels, so at a ratio of 2 the
    // grab is twice as wide.
    EXPECT_EQ(grab.width(), qRound(UsageQuestionView::fixedWidth * view->devicePixelRatioF()))
        << kept.toStdString();
    QLabel* title = labelShowing(view, UsageQuestionView::title);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(drawn(grab, title)) << kept.toStdString();
    // The texts carry a real ellipsis and a curly apostrophe, and the comparison is exact, so
    // plain dots or a straight quote would find no button.
    for (const QString& button : {QStringLiteral("Show What Is Sent\u2026"),
                                  QStringLiteral("Don\u2019t Share"), QStringLiteral("Share")}) {
        QPushButton* found = nullptr;
        for (QPushButton* b : view->findChildren<QPushButton*>())
            if (b->text() == button) found = b;
        ASSERT_NE(found, nullptr) << button.toStdString();
        EXPECT_TRUE(drawn(grab, found)) << button.toStdString() << kept.toStdString();
    }

    // The frame's close leaves it up.
    view->close();
    // Gives a close that takes effect late 100 ms to show itself before the view is found still
    // visible.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(screen.question->isUp(first));

    // What Is Sent over the question, and back to it unanswered.
    view->showWhatIsSent();
    ASSERT_TRUE(runUntil([&] { return view->whatIsSent() && view->whatIsSent()->isVisible(); }));
    EXPECT_EQ(view->whatIsSent()->parentWidget(), view);
    view->whatIsSent()->accept();
    // Either way of going is accepted, hidden or deleted, so the pointer is checked before it is
    // used.
    ASSERT_TRUE(runUntil([&] { return !view->whatIsSent() || !view->whatIsSent()->isVisible(); }));
    EXPECT_TRUE(screen.question->isUp(first));

    // Escape answers "Don’t Share".
    view->activateWindow();
    QTest::keyClick(view, Qt::Key_Escape);
    // From here on the sheet has no view, and the local `view` pointer must not be used any more.
    ASSERT_TRUE(runUntil([&] { return !sheet->view(); }));
    // The answer is stored as two values. A no is sharing off with answered on, which tells it
    // apart from a question nobody has answered yet.
    EXPECT_EQ(screen.world.defaults->value(UsageCounters::shareKey), QJsonValue(false));
    EXPECT_EQ(screen.world.defaults->value(UsageCounters::answeredKey), QJsonValue(true));
    EXPECT_FALSE(screen.question->isUp(first));
}

// The check at creation gets a 503, so the first-check row and `first=1` in the request are still
// there to be seen. A check that loads then removes them while the same view stays open.
TEST(UpdatesScreens, WhatIsSentListsTheSystemAndSaysWhenTheWeekGoes) {
    Screen screen(true, false);
    UsageCounters& usage = screen.world.updates->usage();
    // Declared before the view, which is its child and also on the stack. In the other order the
    // parent would delete a view it does not own.
    QWidget parent;
    parent.resize(700, 700);
    parent.show();
    WhatIsSentView view(*screen.world.updates, &parent);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.width(), WhatIsSentView::fixedWidth);
    EXPECT_GE(view.height(), WhatIsSentView::minimumHeight);
    EXPECT_LE(view.height(), WhatIsSentView::maximumHeight);

    QImage grab = grabWindow(&view);
    const QString kept = keepImages(QStringLiteral("WhatIsSent"), {{QStringLiteral("sharing off"), grab}});
    for (const QString& text : {QStringLiteral("Debian GNU/Linux"), QStringLiteral("64-bit x86"),
                                QStringLiteral("First check"), QStringLiteral("arch=x86_64")}) {
        QLabel* label = labelShowing(&view, text);
        ASSERT_NE(label, nullptr) << text.toStdString();
        EXPECT_TRUE(drawn(grab, label)) << text.toStdString() << kept.toStdString();
    }
    // The request is shown whole in one label, with the address of the test's own site in front.
    EXPECT_NE(labelShowing(&view, QStringLiteral("GET ") + screen.world.site.url(QStringLiteral(
                                                               "/feed?os=12&arch=x86_64&first=1"))),
              nullptr);
    EXPECT_EQ(view.weeklyNoteLabel()->text(), WhatIsSentView::weeklyNote(false, true));
    EXPECT_TRUE(view.weeklyNoteLabel()->text().startsWith(u"Nothing is counted"));
    EXPECT_NE(labelShowing(&view, QStringLiteral("Ended without quitting")), nullptr)
        << "weekly rows while off";

    // The notes are read straight after each change, with no events handled in between, so the
    // view has to bring them up to date within the call.
    usage.setSharingFromSettings(true);
    EXPECT_TRUE(view.weeklyNoteLabel()->text().startsWith(u"This week\u2019s values so far. They go with"));
    screen.world.updates->setChecksAutomatically(false);
    EXPECT_TRUE(
        view.weeklyNoteLabel()->text().endsWith(u"They aren\u2019t sent while update checks are off."));
    EXPECT_TRUE(view.everyCheckNoteLabel()->text().startsWith(u"Only when you choose Check Now"));

    // After a loaded check there is no first check to tell of.
    ASSERT_TRUE(screen.world.checkNow());
    // The check may have opened windows with its result; they are closed before the view is looked
    // at again.
    screen.world.closeWindows();
    EXPECT_EQ(labelShowing(&view, QStringLiteral("First check")), nullptr);
    EXPECT_FALSE(view.everyCheckNoteLabel()->text().contains(u"First check"));
    grab = grabWindow(&view);
    QLabel* note = view.everyCheckNoteLabel();
    EXPECT_TRUE(drawn(grab, note))
        << keepImages(QStringLiteral("WhatIsSentAfter"), {{QStringLiteral("after"), grab}}).toStdString();
}

// The inner block has a world without a feed, where the settings show a reason and no controls.
// The rest has a feed with daily checks off, and goes from no check at all to a finished one and
// then to daily checks and sharing switched on.
TEST(UpdatesScreens, TheUpdateSettingsWithAndWithoutAnUpdateSite) {
    {
        UpdatesWorld world;
        world.make();
        UpdateSettings settings(*world.updates);
        settings.resize(560, 200);
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        const QImage grab = grabWindow(&settings);
        const QString kept = keepImages(QStringLiteral("UpdateSettingsOff"), {{QStringLiteral("off"), grab}});
        ASSERT_NE(settings.reasonLabel(), nullptr);
        EXPECT_TRUE(drawn(grab, settings.reasonLabel())) << kept.toStdString();
        EXPECT_TRUE(settings.findChildren<QCheckBox*>().isEmpty()) << "the reason alone";
        EXPECT_TRUE(settings.findChildren<QPushButton*>().isEmpty());
        EXPECT_EQ(settings.sharing(), nullptr);
    }
    Screen screen(false);
    UpdateSettings settings(*screen.world.updates);
    settings.resize(560, 360);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_FALSE(settings.dailyToggle()->isChecked());
    EXPECT_FALSE(settings.lastCheckedLabel()->isVisible()) << "no check yet";
    EXPECT_TRUE(settings.sharing()->offNote()->isVisible());
    EXPECT_EQ(settings.paragraphLabel()->text(),
              "Corvane looks for an update only when you click Check Now. You update this copy with git pull "
              "and make run in /src/corvane.");

    settings.checkNowButton()->click();
    ASSERT_TRUE(runUntil([&] { return screen.world.ended == 1; }));
    screen.world.closeWindows();
    // Moves the clock on by 86,460 seconds, a day and a minute, so the check just made lies more
    // than 24 hours back.
    screen.world.clock->setNow(screen.world.clock->now().addingSeconds(86400 + 60));
    // Hidden and shown again after the clock has moved, so that the label is read as a newly shown
    // page gives it.
    settings.hide();
    settings.show();
    ASSERT_TRUE(runUntil([&] { return settings.lastCheckedLabel()->isVisible(); }));
    EXPECT_EQ(settings.lastCheckedLabel()->text(), "Last checked yesterday");
    settings.dailyToggle()->click();
    EXPECT_TRUE(screen.world.updates->checksAutomatically());
    EXPECT_FALSE(settings.sharing()->offNote()->isVisible());
    EXPECT_TRUE(settings.paragraphLabel()->text().startsWith(u"Corvane looks for an update once a day"));
    const QImage grab = grabWindow(&settings);
    const QString kept = keepImages(QStringLiteral("UpdateSettingsOn"), {{QStringLiteral("on"), grab}});
    EXPECT_TRUE(drawn(grab, settings.lastCheckedLabel())) << kept.toStdString();
    EXPECT_TRUE(drawn(grab, settings.dailyToggle())) << kept.toStdString();

    // One click has two effects, on sharing and on the question, so somebody who has used the
    // switch counts as having answered.
    settings.sharing()->toggle()->click();
    EXPECT_TRUE(screen.world.updates->usage().sharing());
    EXPECT_TRUE(screen.world.updates->usage().questionAnswered()) << "the switch answers the question";
}

// Goes through a check from idle to running to cancelled. Afterwards the controls must be as they
// were at the start, with no time of a last check and no window open.
TEST(UpdatesScreens, TheSettingsSayACheckRunsAndCancelIt) {
    Screen screen(false);
    UpdateSettings settings(*screen.world.updates);
    settings.resize(560, 360);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_FALSE(settings.checkingLabel()->isVisible());
    EXPECT_FALSE(settings.cancelButton()->isVisible());
    EXPECT_FALSE(settings.checkingSpinner()->isVisible());

    // The held answer keeps the check running until it is cancelled, so the checking state lasts
    // long enough to be grabbed.
    screen.world.site.queue({.hold = true});
    settings.checkNowButton()->click();
    ASSERT_TRUE(runUntil([&] { return settings.checkingLabel()->isVisible(); }));
    EXPECT_EQ(settings.checkingLabel()->text(), QStringLiteral("Checking for updates\u2026"));
    EXPECT_FALSE(settings.checkNowButton()->isEnabled()) << "one check at a time";
    EXPECT_TRUE(settings.cancelButton()->isVisible());
    // A single grab cannot show movement, so turning is asked of the spinner itself and the grab
    // only proves that it is painted.
    EXPECT_TRUE(settings.checkingSpinner()->isTurning());
    const QImage grab = grabWindow(&settings);
    const QString kept =
        keepImages(QStringLiteral("UpdateSettingsChecking"), {{QStringLiteral("checking"), grab}});
    EXPECT_TRUE(drawn(grab, settings.checkingLabel())) << kept.toStdString();
    EXPECT_TRUE(drawn(grab, settings.cancelButton())) << kept.toStdString();
    EXPECT_TRUE(drawn(grab, settings.checkingSpinner())) << kept.toStdString();

    settings.cancelButton()->click();
    // A cancelled check counts as ended too.
    ASSERT_TRUE(runUntil([&] { return screen.world.ended == 1; }));
    EXPECT_FALSE(settings.checkingLabel()->isVisible());
    EXPECT_FALSE(settings.cancelButton()->isVisible());
    EXPECT_TRUE(settings.checkNowButton()->isEnabled());
    EXPECT_FALSE(settings.lastCheckedLabel()->isVisible()) << "a cancelled check is no last check";
    EXPECT_EQ(screen.world.openWindow(), nullptr);
}

TEST(UpdatesScreens, AWindowClosedWithTheQuestionUp) {
    Screen screen;
    // Held by pointer so that the test can destroy the window while the question is still up.
    auto window = std::make_unique<QMainWindow>();
    auto* content = new QWidget(window.get());
    window->setCentralWidget(content);
    auto* sheet = new UsageQuestionSheet(*content, first, screen.question.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    sheet->appeared();
    ASSERT_TRUE(runUntil([&] { return sheet->view() && sheet->view()->isVisible(); }));
    // A QPointer turns null when its object is deleted, so it can be tested after the window is
    // gone, where a plain pointer could not.
    QPointer<UsageQuestionView> view = sheet->view();
    // The window takes its child widgets with it, the content as well as the question.
    window.reset();
    EXPECT_FALSE(view);
    // The question now gets two more calls and 50 ms of events with its window gone, and must
    // still count as up for the same id.
    screen.question->setHeldForQuit(true);
    screen.world.updates->updaterShows(true, std::nullopt);
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(screen.question->isUp(first)) << "unanswered, it comes back with a window of that identity";
}

} // namespace
} // namespace corvane::test::updates
