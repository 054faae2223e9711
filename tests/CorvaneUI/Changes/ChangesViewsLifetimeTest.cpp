// Views of the changes panel destroyed with deferred work queued touch nothing freed.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesCommitBox.h"
#include "CorvaneUI/Changes/ChangesSection.h"
#include "CorvaneUI/Changes/CommitMessageField.h"

#include <QApplication>
#include <QVBoxLayout>

namespace corvane {
namespace {

using test::ChangesWindow;

class ChangesViewsLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        window.followOneModifiedFile(std::make_shared<test::FakeWriter>());
    }
    ChangesWindow window;
};

TEST_F(ChangesViewsLifetime, ACommitBoxGoneWithAMeasurementAndAKeyboardReportQueued) {
    auto* shown = new QWidget;
    auto* column = new QVBoxLayout(shown);
    auto* box = new ChangesCommitBox(window.model(), shown);
    column->addWidget(box);
    shown->show();
    QApplication::setActiveWindow(shown);
    box->field().setFocus();
    ASSERT_TRUE(test::runUntil([&] { return window.model().messageHasKeyboard(); }));
    // A height and a width measurement queued, then the box goes with its window.
    window.model().setMessage("1\n2\n3");
    shown->resize(400, 300);
    delete shown;
    test::settleLoop();
    // The field was taken out while holding the keyboard.
    EXPECT_FALSE(window.model().messageHasKeyboard());
}

TEST_F(ChangesViewsLifetime, ASectionGoneWhileItsAwayLineTicks) {
    window.kept = GitKeptReading{
        .status = *window.observation->status(), .lastReadAt = window.clock.now(), .reason = "away"};
    window.model().gitChanged();
    auto section =
        std::make_unique<ChangesSection>(window.model(), ChangesSection::Parts{.clock = &window.clock});
    ASSERT_TRUE(section->shownAwayLine());
    ASSERT_GT(window.clock.sleeperCount(), 0);
    section.reset();
    window.clock.advance(std::chrono::seconds(60));
    test::settleLoop();
    EXPECT_EQ(window.clock.sleeperCount(), 0);
}

} // namespace
} // namespace corvane
