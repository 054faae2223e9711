/*
 * Shows the new-session sheet and the welcome pane as real windows and checks them by the pixels
 * they draw, the places their labels take and the spinners they turn. The fixture builds the fakes
 * a sheet needs; a test changes those first, since the sheet is constructed from them. The sheet
 * and welcome tests then show the view, grab it and measure. Grabs are in device pixels while
 * widget geometry is in logical points, so values are scaled by the device pixel ratio before the
 * two are compared.
 */
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/NewSession/NewSessionFakes.h"
#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "CorvaneUI/NewSession/WelcomeView.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::test::newsession;

namespace {

class NewSessionScreens : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // temporary folder.
        ASSERT_TRUE(disk.isValid());
        projects = std::make_unique<UserProjects>(*store);
        window = std::make_unique<FakeSheetWindow>(*projects);
        window->release.start();
        window->release.finish();
    }

    QTemporaryDir disk;
    // Declared before window, which is built on a reference to it: members are destroyed in
    // reverse order, so window goes first.
    std::unique_ptr<UserProjects> projects;
    std::unique_ptr<FakeSheetWindow> window;
};

// Where the label's text ends on the right, in the grab's pixels.
int textRightEdge(const QImage& grab, const QLabel* label, qreal ratio) {
    // mapTo and size give logical points and the product gives pixels. At ratio 2 a label at (20,
    // 30) of 100×16 becomes the box (40, 60) of 200×32.
    const QRect box(label->mapTo(label->window(), QPoint(0, 0)) * ratio, label->size() * ratio);
    const QImage part = grab.copy(box);
    // The background is read from the label's bottom left pixel, so this works only for a label
    // whose text leaves that corner bare.
    const QColor ground = test::colorAt(part, QPoint(0, part.height() - 1));
    const QRect drawn = test::drawnBox(part, ground, 40);
    // drawn is relative to the cut-out part, so the box's left is added back: 40 + 180 gives 220.
    // -1 says that nothing was drawn.
    return drawn.isNull() ? -1 : box.left() + drawn.right();
}

} // namespace

TEST_F(NewSessionScreens, TheSheetIs480WideWithItsLabelsRightAlignedInOneColumn) {
    window->fakeMachines.add(studio, "studio", true);
    QDir().mkpath(disk.filePath("app"));
    NewSessionSheet sheet(*window, {.directory = disk.filePath("app")});
    sheet.show();
    const QImage grab = test::grabWindow(&sheet);
    ASSERT_FALSE(grab.isNull()) << "the sheet was never exposed";
    const QString kept = test::keepImages("NewSessionSheet", {{"sheet", grab}});
    const qreal ratio = sheet.devicePixelRatioF();
    // Rounded because the ratio can be fractional: 1.25 gives 600 pixels.
    EXPECT_EQ(grab.width(), qRound(480 * ratio)) << kept.toStdString();

    QList<int> edges;
    for (int row = 0; row < 3; ++row)
        edges.append(textRightEdge(grab, sheet.form().label(row), ratio));
    for (int edge : edges) {
        // Without this check three blank labels would all yield -1 and pass as aligned.
        EXPECT_GT(edge, 0) << kept.toStdString();
        // The slack is one logical point rounded up to whole pixels: 1 at ratio 1, 2 at ratio 1.5.
        EXPECT_LE(std::abs(edge - edges.first()), qCeil(ratio)) << kept.toStdString();
    }
}

TEST_F(NewSessionScreens, TheWelcomePaneInTheFoundStage) {
    QList<SessionSummary> rows{summary("claude:a"), summary("codex:b"), summary("codex:c")};
    WelcomeView view(WelcomeView::Facts{.presentation = WelcomePresentation(rows, 2, true, {}),
                                        .continueName = "Fix the build"},
                     {});
    view.resize(720, 760);
    view.show();
    const QImage grab = test::grabWindow(&view);
    ASSERT_FALSE(grab.isNull()) << "the pane was never exposed";
    const QString kept = test::keepImages("WelcomeFound", {{"pane", grab}});
    auto* title = view.findChild<QLabel*>("welcomeTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Your sessions are already here");
    // The title is drawn, centred in the pane.
    const int right = textRightEdge(grab, title, view.devicePixelRatioF());
    EXPECT_GT(right, 0) << kept.toStdString();
    const QRect titleBox(title->mapTo(&view, QPoint(0, 0)), title->size());
    // Both sides are in logical points, so no ratio is applied. The pane's middle is 360, and the
    // title's centre may lie from 330 to 390.
    EXPECT_LE(std::abs(titleBox.center().x() - view.width() / 2), 30) << kept.toStdString();
}

TEST_F(NewSessionScreens, AnAgentStillCheckedTurnsASmallSpinnerInItsNote) {
    window->agents.availability.clear();
    QDir().mkpath(disk.filePath("app"));
    NewSessionSheet sheet(*window, {.directory = disk.filePath("app")});
    sheet.show();
    QWidget* note = sheet.form().agentNoteRow();
    ASSERT_TRUE(note->isVisible());
    const QImage before = test::grabWindow(&sheet);
    ASSERT_FALSE(before.isNull()) << "the sheet was never exposed";
    // The predicate never holds, so this waits out the full 400 ms and leaves the spinner time to
    // turn between the two grabs.
    runUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage after = test::grabWindow(&sheet);
    const QList<QRect> boxes = test::spinnerBoxes(&sheet);
    const QString kept = test::keepImages("NewSessionChecking", {{"before", before}, {"after", after}});
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(test::spinnersLook(before, after, boxes)) << kept.toStdString();
}

// While the index is read the welcome's subtitle turns a small spinner, left of its line and centred on it;
// once the first pass settles the spinner goes with " so far…".
TEST_F(NewSessionScreens, TheWelcomeTurnsASmallSpinnerUntilTheFirstPassSettles) {
    const QList<SessionSummary> rows{summary("claude:a"), summary("codex:b")};
    // Both presentations pass false for the settled flag: one has no sessions yet, the other has
    // two.
    for (const auto& [name, presentation] :
         {std::pair{"WelcomeReading", WelcomePresentation({}, 0, false, {})},
          std::pair{"WelcomeFoundSoFar", WelcomePresentation(rows, 1, false, {})}}) {
        SCOPED_TRACE(name);
        WelcomeView view(WelcomeView::Facts{.presentation = presentation}, {});
        view.resize(720, 760);
        view.show();
        EXPECT_TRUE(test::spinnersTurn(&view, QString::fromLatin1(name)));
        auto* subtitle = view.findChild<QLabel*>("welcomeSubtitle");
        const QList<QRect> boxes = test::spinnerBoxes(&view);
        // The size check also guards the first() calls below, which need a list that isn't empty.
        // A failure here ends the whole test, including the settled case after the loop.
        ASSERT_TRUE(subtitle && boxes.size() == 1);
        const QRect line(subtitle->mapTo(&view, QPoint(0, 0)), subtitle->size());
        EXPECT_LT(boxes.first().right(), line.left());
        EXPECT_LE(std::abs(boxes.first().center().y() - line.center().y()), 2);
    }
    // Same rows and count as WelcomeFoundSoFar; only the flag differs, so the missing spinner is
    // due to it alone.
    WelcomeView settled(WelcomeView::Facts{.presentation = WelcomePresentation(rows, 1, true, {})}, {});
    settled.resize(720, 760);
    settled.show();
    // Nothing is grabbed here, so exposure is awaited explicitly; the empty list then comes from a
    // pane that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settled));
    EXPECT_TRUE(test::spinnerBoxes(&settled).isEmpty());
}
