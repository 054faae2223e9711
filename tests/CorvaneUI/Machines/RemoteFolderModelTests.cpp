/*
 * Tests the folder chooser's model without any widgets, mostly against a scripted computer on a
 * virtual clock, so pauses and answers fall on exact milliseconds. Typed text waits out a pause or
 * is submitted, the lookup coroutine records the question and answers 100 ms later, and the model
 * turns that answer into a message, a chosen folder or a folder it can make. Making a folder runs
 * the same way and is followed by a new check. The tests move time by hand and compare the
 * questions the computer got with what the model shows. The last tests cover the wording of
 * failures and the model over a fake machine service.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "support/Coroutines.h"
#include "support/FakeMachineService.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

const MachineID remoteFolderMachine = MachineID::fromIdentity("me@studio");

// The computer as the chooser tests set it: each question takes 100 ms of virtual time to answer.
struct RemoteFolderComputer {
    VirtualClock clock;
    // Keyed by the text as it was typed, so "~/proj" and "/home/me/proj" are two entries. A text
    // with no entry is answered as missing.
    QHash<QString, RemoteFolderAnswer> folders;
    // Filled when a question starts, not when it is answered, so a test can see a check that is
    // still running.
    QStringList asked;
    // The paths Make Folder asked for, including those whose making then failed.
    QStringList made;
    std::optional<ProjectFileError> makeFails;
};

// The path is taken by value because the coroutine outlives the call that started it. The computer
// is a plain pointer and has to live until the answer is given.
QCoro::Task<RemoteFolderAnswer> remoteFolderLookUp(RemoteFolderComputer* computer, QString path) {
    computer->asked.append(path);
    auto answering = computer->clock.sleep(100ms);
    co_await std::move(answering);
    // The table is read after the wait, so a folder entered during the 100 ms is found.
    co_return computer->folders.value(path, RemoteFolderAnswer::missing());
}

QCoro::Task<> remoteFolderMake(RemoteFolderComputer* computer, QString path) {
    computer->made.append(path);
    auto making = computer->clock.sleep(100ms);
    co_await std::move(making);
    // A failure also takes the 100 ms, so isMaking() can be seen as true before it.
    if (computer->makeFails) throw *computer->makeFails;
    // The entry goes under the absolute path that was made. A later question typed as "~/..."
    // doesn't find it unless the test enters that text as well.
    computer->folders.insert(path, RemoteFolderAnswer::exists(path));
}

class RemoteFolderChooser : public ::testing::Test {
protected:
    // The defaults give an empty path, a known home and a computer where folders can be made. With
    // makes false the Make function stays empty, which is how the model learns that it can't offer
    // Make Folder.
    std::unique_ptr<RemoteFolderModel> chooser(QString path = {}, std::optional<QString> home = QStringLiteral("/home/me"),
                                               bool makes = true) {
        // The lambdas are not coroutines: they hand this pointer on as an argument, so a running
        // question keeps it in its own frame and needs neither the lambda nor the model that owns
        // it.
        RemoteFolderComputer* there = &computer;
        RemoteFolderModel::Make make;
        if (makes) make = [there](QString target, MachineID) { return remoteFolderMake(there, std::move(target)); };
        return std::make_unique<RemoteFolderModel>(
            remoteFolderMachine, QStringLiteral("studio"), std::move(path), std::move(home), std::move(make),
            [there](QString typed, MachineID) { return remoteFolderLookUp(there, std::move(typed)); },
            &computer.clock);
    }
    static RemoteFolderModel::Answer answered(RemoteFolderAnswer answer) {
        return RemoteFolderModel::Answer::of(std::move(answer));
    }
    static RemoteFolderModel::Answer none() { return {}; }
    static RemoteFolderModel::Answer checking() { return {.kind = RemoteFolderModel::Answer::Kind::checking}; }

    // Outlives the models, which are locals of the test bodies, and with it the clock they point
    // to.
    RemoteFolderComputer computer;
};

TEST(RemoteFolderPaths, AbsoluteNeedsAHomeForTildeAndRelativePathsAndRefusesDotsAndTheRoot) {
    const std::optional<QString> home = QStringLiteral("/home/user");
    // An expected nullopt means the path is refused. "~/code//x/" loses its doubled and trailing
    // slashes and becomes /home/user/code/x. A tilde or relative path needs a home that is itself
    // absolute, "~bob" names a home the model doesn't know, and dots, the bare root, a null
    // character and the replacement character are refused rather than repaired.
    const struct {
        QString typed;
        std::optional<QString> home;
        std::optional<QString> expected;
    } cases[] = {
        {"/srv/app/", std::nullopt, "/srv/app"},
        {"//srv//app", home, "/srv/app"},
        {"~", home, "/home/user"},
        {"~/code//x/", home, "/home/user/code/x"},
        {"code/x", home, "/home/user/code/x"},
        {"~/code", std::nullopt, std::nullopt},
        {"code", std::nullopt, std::nullopt},
        {"code", QStringLiteral("relative/home"), std::nullopt},
        {"~bob/code", home, std::nullopt},
        {"/srv/./app", home, std::nullopt},
        {"a/../b", home, std::nullopt},
        {"/", home, std::nullopt},
        {QStringLiteral("/srv/a") + QChar(0) + u'b', home, std::nullopt},
        {QStringLiteral("~/caf") + QChar::ReplacementCharacter, home, std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(RemoteFolderModel::absolute(row.typed, row.home), row.expected) << qPrintable(row.typed);
}

TEST_F(RemoteFolderChooser, MessagesFollowTheAnswerAndSayWhyMakeFolderCannotMakeAPath) {
    const QString missing = "No folder at that path on studio.";
    // The typed text decides what can be made, the answer decides what is said. "~/a//b/" is
    // missing but can be made as /home/me/a/b; "a/./b" is just as missing, yet only the reason is
    // added. An unknown answer offers nothing, since the folder might be there.
    const struct {
        QString typed;
        std::optional<QString> home;
        bool makes;
        RemoteFolderAnswer answer;
        std::optional<QString> message;
        bool canMake;
    } cases[] = {
        {"/srv/app", "/home/me", true, RemoteFolderAnswer::exists("/srv/app"), std::nullopt, false},
        {"/srv/app", "/home/me", true, RemoteFolderAnswer::unknown({}),
         "studio didn't answer, so the folder could not be checked.", false},
        {"/srv/app", "/home/me", true, RemoteFolderAnswer::unknown("it cannot be entered"),
         "studio didn't answer, so the folder could not be checked: it cannot be entered", false},
        {"~/a//b/", "/home/me", true, RemoteFolderAnswer::missing(), missing, true},
        {"~/a//b/", "/home/me", false, RemoteFolderAnswer::missing(), missing, false},
        {"a/./b", "/home/me", true, RemoteFolderAnswer::missing(),
         missing + " Make Folder can't make a path with “.” or “..” in it.", false},
        {"~bob/x", "/home/me", true, RemoteFolderAnswer::missing(),
         missing + " Make Folder needs a path that starts with / or ~/.", false},
        {"~/x", std::nullopt, true, RemoteFolderAnswer::missing(),
         missing + " studio's home folder isn't known yet, so Make Folder needs a path that starts with /.", false},
    };
    for (const auto& row : cases) {
        // Replaces the whole table, so no answer is left over from the row before.
        computer.folders = {{row.typed, row.answer}};
        const auto model = chooser(row.typed, row.home, row.makes);
        model->submit();
        computer.clock.advance(100ms);
        ASSERT_EQ(model->answer(), answered(row.answer)) << qPrintable(row.typed);
        EXPECT_EQ(model->message(), row.message) << qPrintable(row.typed);
        EXPECT_EQ(model->folderToMake().has_value(), row.canMake) << qPrintable(row.typed);
        // What is chosen is the path in the computer's answer, not the text that was typed, and
        // there is none unless the folder exists.
        EXPECT_EQ(model->chosen(), row.answer.kind == RemoteFolderAnswer::Kind::exists
                                       ? std::optional(row.answer.text)
                                       : std::nullopt);
    }
}

TEST_F(RemoteFolderChooser, ChecksOnlyAfterAPauseInTypingAndDropsAnAnswerForAnEditedText) {
    computer.folders.insert("~/proj", RemoteFolderAnswer::exists("/home/me/proj"));
    const auto model = chooser();

    // Blank text counts as no path: a whole second, twice the pause, brings no question.
    model->setPath(" \n ");
    computer.clock.advance(1s);
    EXPECT_TRUE(computer.asked.isEmpty());
    EXPECT_EQ(model->answer(), none());

    model->setPath("~/pro");
    computer.clock.advance(400ms);
    // This edit comes 400 ms into the first pause and starts it again. After 499 ms more, 899 ms
    // from the first edit, nothing has been asked; one more millisecond sends the question. The
    // space at the end is trimmed, so "~/proj" is asked and "~/pro" is not.
    model->setPath("~/proj ");
    computer.clock.advance(499ms);
    EXPECT_TRUE(computer.asked.isEmpty());
    computer.clock.advance(1ms);
    EXPECT_EQ(computer.asked, QStringList{"~/proj"});
    EXPECT_EQ(model->answer(), checking());
    computer.clock.advance(100ms);
    EXPECT_EQ(model->answer(), answered(RemoteFolderAnswer::exists("/home/me/proj")));
    EXPECT_EQ(model->chosen(), "/home/me/proj");

    // The same text again keeps the answer and asks nothing.
    model->setPath("~/proj ");
    computer.clock.advance(1s);
    EXPECT_EQ(computer.asked.size(), 1);
    EXPECT_EQ(model->chosen(), "/home/me/proj");

    // An edit while a check runs clears the answer at once, and the old text's answer never shows.
    model->setPath("~/other");
    // 500 ms of pause and 50 ms of the check, so the answer for "~/other" is still 50 ms away when
    // the text changes.
    computer.clock.advance(550ms);
    EXPECT_EQ(model->answer(), checking());
    model->setPath("~/proj");
    EXPECT_EQ(model->answer(), none());
    // The old answer falls due halfway through this step and has to be ignored. The new text is
    // 100 ms into its own pause, so there is nothing to show yet.
    computer.clock.advance(100ms);
    EXPECT_EQ(model->answer(), none());
    // Ends the new pause and the check after it, 600 ms from the edit, which gives the third
    // question.
    computer.clock.advance(500ms);
    EXPECT_EQ(computer.asked, (QStringList{"~/proj", "~/other", "~/proj"}));
}

TEST_F(RemoteFolderChooser, ReturnChecksAtOnceAndCancelsThePendingCheck) {
    computer.folders.insert("~/proj", RemoteFolderAnswer::exists("/home/me/proj"));
    const auto model = chooser();
    model->setPath("~/proj");
    // The clock hasn't moved since the edit, so the question can come only from submit().
    model->submit();
    EXPECT_EQ(computer.asked, QStringList{"~/proj"});
    // Runs past the end of the 500 ms pause. A pending check that submit() had left alive would
    // ask a second time here.
    computer.clock.advance(1s);
    EXPECT_EQ(computer.asked, QStringList{"~/proj"});
    EXPECT_EQ(model->chosen(), "/home/me/proj");
}

TEST_F(RemoteFolderChooser, MakeFolderMakesTheAbsolutePathThenFindsIt) {
    const auto model = chooser("~/a//b/");
    model->submit();
    computer.clock.advance(100ms);
    ASSERT_EQ(model->folderToMake(), "/home/me/a/b");

    // The check after the making asks with the typed text, but the fake's own entry goes under
    // /home/me/a/b, so the answer for the typed form is entered by hand.
    computer.folders.insert("~/a//b/", RemoteFolderAnswer::exists("/home/me/a/b"));
    model->makeFolder();
    EXPECT_TRUE(model->isMaking());
    // While one making runs there is no folder to make, so a second press has nothing to start.
    EXPECT_EQ(model->folderToMake(), std::nullopt);
    computer.clock.advance(100ms);
    EXPECT_EQ(computer.made, QStringList{"/home/me/a/b"});
    EXPECT_FALSE(model->isMaking());
    // The check begins as soon as the making ends, without the typing pause, and so needs just
    // another 100 ms.
    EXPECT_EQ(model->answer(), checking());
    computer.clock.advance(100ms);
    EXPECT_EQ(model->chosen(), "/home/me/a/b");
}

TEST_F(RemoteFolderChooser, AFailedMakeFolderIsWordedUntilTheNextEdit) {
    computer.makeFails = ProjectFileError::exists();
    const auto model = chooser("/srv/app");
    model->submit();
    computer.clock.advance(100ms);
    model->makeFolder();
    // 100 ms for the failed making and 100 ms for the check after it. That check finds no folder,
    // but the reason for the failure is the message shown.
    computer.clock.advance(200ms);
    EXPECT_EQ(model->message(), "The folder could not be made: there is already an item called “app” there.");

    model->setPath("/srv/app2");
    EXPECT_EQ(model->makeFailure(), std::nullopt);
}

TEST_F(RemoteFolderChooser, AnEditWhileMakingDropsTheOutcome) {
    const auto model = chooser("/srv/app");
    model->submit();
    computer.clock.advance(100ms);
    model->makeFolder();
    model->setPath("/srv/elsewhere");
    EXPECT_FALSE(model->isMaking());
    // The making ends on the computer, but its result belongs to a text that is gone: no path, no
    // failure and no check follow from it. The new text is still in its pause, so "/srv/app"
    // remains the one question.
    computer.clock.advance(100ms);
    EXPECT_EQ(model->makingPath(), std::nullopt);
    EXPECT_EQ(model->answer(), none());
    EXPECT_EQ(computer.asked, QStringList{"/srv/app"});
}

TEST_F(RemoteFolderChooser, AModelDroppedDuringACheckOrAMakeIsLeftAlone) {
    auto model = chooser("/srv/app");
    model->submit();
    computer.clock.advance(100ms);
    model->makeFolder();
    // Starts a check while the making runs, so both are waiting on the clock when the model is
    // destroyed.
    model->submit();
    model.reset();
    // Both waits end after the model is gone. A continuation that still used it would touch freed
    // memory, and a making that went on to its check would add a third question.
    computer.clock.advance(1s);
    EXPECT_EQ(computer.asked, (QStringList{"/srv/app", "/srv/app"}));
    EXPECT_EQ(computer.made, QStringList{"/srv/app"});
}

} // namespace

namespace {

TEST(RemoteFolderFailures, AFailedMakeFolderSaysWhyInTheComputersWords) {
    // The path passed below ends in a slash, yet the item is named "b", the last part that isn't
    // empty. An error of no known kind is worded through underlyingText, with the full stop added
    // after it.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(ProjectFileError::exists()),
         "The folder could not be made: there is already an item called “b” there."},
        {std::make_exception_ptr(ProjectFileError::denied("Permission denied")),
         "The folder could not be made: permission denied on Studio."},
        {std::make_exception_ptr(CancellationError()),
         "The folder could not be made: it was stopped before Studio answered."},
        {std::make_exception_ptr(std::runtime_error("Disk quota exceeded")),
         "The folder could not be made: " + underlyingText(std::runtime_error("Disk quota exceeded")) + "."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(RemoteFolderModel::whyNotMade(error, "/srv/a/b/", "Studio"), text);
}

TEST(RemoteFolderOverService, AsksTheServiceAndCannotMakeWhileTheComputerIsNotConnected) {
    test::FakeMachineService service;
    // Only /srv/new is missing. Any other path exists under the name it was asked by.
    service.folderAnswer = [](const QString& path, const MachineID&) {
        return path == u"/srv/new" ? RemoteFolderAnswer::missing() : RemoteFolderAnswer::exists(path);
    };
    VirtualClock clock;
    const auto model = RemoteFolderModel::withService(remoteFolderMachine, "Studio", "/srv/new", service, true,
                                                      QStringLiteral("/home/me"), &clock);
    model->submit();
    // The answer comes through the event loop and not the virtual clock, so the test runs the
    // loop. No time has to pass, because submit() doesn't wait for the pause.
    ASSERT_TRUE(test::runUntil([&] { return model->answer().kind == RemoteFolderModel::Answer::Kind::answered; }));
    EXPECT_EQ(service.folders.size(), 1);
    EXPECT_EQ(model->answer(), RemoteFolderModel::Answer::of(RemoteFolderAnswer::missing()));
    model->makeFolder();
    // The second question is the check that follows the failed making. The expectation after the
    // message holds the count at two.
    ASSERT_TRUE(test::runUntil([&] { return service.folders.size() == 2; }));
    EXPECT_EQ(model->makeFailure(), "The folder could not be made: Studio is not connected.");
    EXPECT_EQ(service.folders.size(), 2);
    EXPECT_FALSE(RemoteFolderModel::withService(remoteFolderMachine, "Studio", {}, service, false, std::nullopt)
                     ->makesFolders());
}

} // namespace
