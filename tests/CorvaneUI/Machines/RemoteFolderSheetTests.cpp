// The folder chooser's sheet under the keyboard, over a computer that takes its time to answer.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "support/Coroutines.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct SlowFolders {
    VirtualClock clock;
    QStringList asked;
};

// Finds ~/proj only, 100 ms of virtual time after each question.
QCoro::Task<RemoteFolderAnswer> slowFolderLookUp(SlowFolders* there, QString path) {
    there->asked.append(path);
    auto answering = there->clock.sleep(100ms);
    co_await std::move(answering);
    co_return path == u"~/proj" ? RemoteFolderAnswer::exists(QStringLiteral("/home/me/proj")) : RemoteFolderAnswer::missing();
}

} // namespace

TEST(RemoteFolderSheetKeys, ReturnChecksATextNotFoundYetAndChoosesOneFound) {
    SlowFolders there;
    RemoteFolderModel model(
        MachineID::fromIdentity("me@studio"), QStringLiteral("studio"), QStringLiteral("~/proj"), QStringLiteral("/home/me"),
        {}, [folders = &there](QString typed, MachineID) { return slowFolderLookUp(folders, std::move(typed)); },
        &there.clock);
    QStringList chosen;
    int cancels = 0;
    RemoteFolderSheet sheet(model, QStringLiteral("Choose"), std::nullopt,
                            [&](const QString& folder) { chosen.append(folder); }, [&] { ++cancels; });
    sheet.show();
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("remoteFolderPath"));
    auto* confirm = sheet.findChild<QPushButton*>(QStringLiteral("remoteFolderConfirm"));
    ASSERT_TRUE(field && confirm);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(there.asked, QStringList{"~/proj"}) << "Return checks at once";
    EXPECT_TRUE(chosen.isEmpty());
    there.clock.advance(100ms);
    ASSERT_TRUE(test::runUntil([&] { return confirm->isEnabled(); }));

    // Found: Return is the confirm button's, and chooses the folder as the computer resolved it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"/home/me/proj"});
    EXPECT_EQ(there.asked.size(), 1) << "nothing asked again";

    // An edit makes Return a check again.
    field->end(false);
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(there.asked.last(), "~/projx");
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(cancels, 0);
    there.clock.advance(100ms);
    ASSERT_TRUE(test::runUntil([&] { return model.answer().kind == RemoteFolderModel::Answer::Kind::answered; }));
}
