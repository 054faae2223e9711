// The folder chooser's sheet in a real window while the computer there checks the typed folder: its mark is a
// small turning spinner.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Answers that the folder is there once the test moves `clock` on.
QCoro::Task<RemoteFolderAnswer> heldLookUp(VirtualClock* clock) {
    // The sleep runs on the virtual clock, so the answer stays pending for as long as the test
    // likes, however much real time passes.
    auto answering = clock->sleep(1s);
    co_await std::move(answering);
    co_return RemoteFolderAnswer::exists(QStringLiteral("/home/me/proj"));
}

} // namespace

TEST(RemoteFolderSheetScreen, ACheckThereTurnsASmallSpinner) {
    // The clock is declared first and so destroyed last: the model and the look-up both keep its
    // address.
    VirtualClock clock;
    RemoteFolderModel model(
        MachineID::fromIdentity("me@studio"), QStringLiteral("studio"), QStringLiteral("~/proj"),
        QStringLiteral("/home/me"), {}, [&clock](QString, MachineID) { return heldLookUp(&clock); }, &clock);
    RemoteFolderSheet sheet(
        model, QStringLiteral("Choose"), std::nullopt, [](const QString&) {}, [] {});
    sheet.show();
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("remoteFolderPath"));
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Return);
    // The spinner is found by name even while hidden, so its being there proves nothing yet; the
    // wait below is for it to show.
    QWidget* spinner = sheet.findChild<QWidget*>(QStringLiteral("remoteFolderSpinner"));
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(test::runUntil([&] { return spinner->isVisible(); }));
    test::runUntil([] { return false; }, 100ms);
    const QImage before = test::grabWindow(&sheet);
    // Real time passes between the two grabs while the virtual clock stands still, so the spinner
    // can turn but the check cannot finish.
    test::runUntil([] { return false; }, 400ms);
    const QImage after = test::grabWindow(&sheet);
    const QList<QRect> boxes = test::spinnerBoxes(&sheet);
    // The images are kept before the expectations so that a failure can print where they are.
    const QString kept =
        test::keepImages(QStringLiteral("RemoteFolderChecking"), {{"before", before}, {"after", after}});
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(test::spinnersLook(before, after, boxes)) << kept.toStdString();
    // This is exactly the length of the held sleep, which lets the look-up answer.
    clock.advance(1s);
    ASSERT_TRUE(
        test::runUntil([&] { return model.answer().kind == RemoteFolderModel::Answer::Kind::answered; }));
    EXPECT_FALSE(spinner->isVisible());
}
