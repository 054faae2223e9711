// The update check and the usage question, as a new user meets them.
#include "Walks/support/Walk.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/UsageSystem.h"
#include "support/LocalHttpServer.h"
#include "support/screen/Screenshots.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace corvane::test {
namespace {

// The fixture reads and writes the defaults file itself, as JSON on disk, so a test can set the
// stored state before the program runs and see afterwards what the program saved. Each test calls
// makeHome first, then writeDefaults, then sets the revision, then calls startProgram.
class Updates : public Walk {
protected:
    // Replaces the whole file: a key not given is absent, which is how the tests leave the usage
    // question unanswered or the update site unset.
    void writeDefaults(const QJsonObject& values) {
        writeFile(UserDefaults::standardPath(), QJsonDocument(values).toJson());
    }
    // Matches the full visible text, with its single ellipsis character, and gives null when no
    // menu of the window holds such an action. The tests assert on null before they use the
    // result.
    QAction* checkForUpdates() const {
        for (QMenu* menu : window()->menuBar()->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->text() == u"Check for Updates\u2026") return action;
        return nullptr;
    }
    // Read from disk on each call, so a key shows up only once the program has saved it. A file
    // that is empty or not JSON parses to an empty object and gives no keys.
    QStringList usageKeys() const {
        QStringList keys;
        const QJsonObject stored =
            QJsonDocument::fromJson(fileContents(UserDefaults::standardPath())).object();
        for (const QString& key : stored.keys())
            if (key.startsWith(u"Usage.")) keys.append(key);
        return keys;
    }
};

TEST_F(Updates, ANewUserWithAnUpdateSite) {
    makeHome(WalkHome::Agents::none);
    LocalHttpServer site;
    // The check at start does not reach the site; the person's own finds a newer build.
    site.queue({.status = 503});
    // Answers the requests that come after the queued 503 is used up. Its build, fedcba987654,
    // differs from the revision set below, so there is something newer to report.
    site.answerWith(LocalHttpServer::release("2.0", "fedcba987654", "Faster lists."));
    writeDefaults({{QStringLiteral("Updates.Feed"), site.url(QStringLiteral("/feed"))},
                   {QStringLiteral("Updates.ChecksAutomatically"), true}});
    revision = QStringLiteral("0123456789ab");
    sourceFolder = QStringLiteral("/home/person/corvane");
    ASSERT_TRUE(startProgram());
    // The check at start has to take the queued 503 before the walk goes on. Otherwise the
    // person's own check could meet it and find no newer build.
    ASSERT_TRUE(waitFor([&] { return site.requests().size() == 1; }));

    // The first window asks.
    ASSERT_TRUE(waitFor([this] { return sheet() && showing(QStringLiteral("Share usage details?")); }));
    QWidget* question = sheet();
    EXPECT_EQ(question->parentWidget(), window());
    look(QStringLiteral("question"), question);

    // What Is Sent names this computer's system, its architecture, and that this is the first check.
    QWidget* show = button(QStringLiteral("Show What Is Sent\u2026"));
    ASSERT_NE(show, nullptr);
    person.click(show);
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("What Corvane Sends")) != nullptr; }));
    // Worked out in the test's own process on the same machine, so the listed words are compared
    // with the system the walk runs on and not with a fixed name.
    const UsageSystem system = UsageSystem::current();
    const QString listed = visibleText();
    EXPECT_TRUE(listed.contains(system.osName)) << listed.toStdString();
    // Two names are expected: arm64 must read "64-bit ARM", and whatever else is reported must
    // read "64-bit x86".
    EXPECT_TRUE(listed.contains(system.architecture == UsageReport::Architecture::arm64 ? u"64-bit ARM"
                                                                                        : u"64-bit x86"))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(u"First check")) << listed.toStdString();
    look(QStringLiteral("what-is-sent"), showing(QStringLiteral("What Corvane Sends"))->window());

    // Escape closes it, and Escape again answers the question "Don’t Share".
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("What Corvane Sends")) == nullptr; }));
    // The first Escape may close only the upper window; the question must still stand for the
    // second Escape to answer it.
    EXPECT_NE(showing(QStringLiteral("Share usage details?")), nullptr);
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Share usage details?")) == nullptr; }));
    // A closed sheet does not show that the answer is on disk, so the saved key is awaited before
    // the file is read for its values.
    ASSERT_TRUE(waitFor([this] { return usageKeys().contains(u"Usage.QuestionAnswered"); }));
    const QJsonObject stored = QJsonDocument::fromJson(fileContents(UserDefaults::standardPath())).object();
    // A missing key would read as an undefined value, which does not equal false, so this also
    // proves that the refusal was written.
    EXPECT_EQ(stored.value(u"Usage.ShareDetails"), QJsonValue(false));
    EXPECT_EQ(stored.value(u"Usage.QuestionAnswered"), QJsonValue(true));

    // Help › Check for Updates… finds the newer build and names where to update it.
    ASSERT_NE(checkForUpdates(), nullptr);
    EXPECT_TRUE(checkForUpdates()->isEnabled());
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Check for Updates\u2026")));
    ASSERT_TRUE(waitFor([this] { return qobject_cast<QMessageBox*>(sheet()) != nullptr; }));
    auto* update = qobject_cast<QMessageBox*>(sheet());
    EXPECT_EQ(update->text(), "Corvane 2.0 is available.");
    EXPECT_TRUE(update->informativeText().contains(u"run git pull and make run in /home/person/corvane."))
        << update->informativeText().toStdString();
    EXPECT_TRUE(showing(QStringLiteral("Corvane 2.0 is available.")));
    look(QStringLiteral("update-window"), update);
    QWidget* ok = button(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    person.click(ok);
    ASSERT_TRUE(waitFor([this] { return sheet() == nullptr; }));

    ASSERT_EQ(site.requests().size(), 2) << "the start's check and the person's";
    for (const QByteArray& target : site.targets()) {
        EXPECT_TRUE(target.startsWith("/feed?")) << target.toStdString();
        // Both requests say first=1: the 503 gave the first check no result, so the person's check
        // still counts as the first. One went out before the question was answered and the other
        // after a refusal, so neither carries a report.
        EXPECT_TRUE(target.contains("first=1")) << target.toStdString();
        EXPECT_FALSE(target.contains("report")) << target.toStdString();
    }
}

TEST_F(Updates, ASlowSiteSaysItIsCheckingUntilCancelled) {
    makeHome(WalkHome::Agents::none);
    LocalHttpServer site;
    // The first check meets a site that says nothing; the next one names its build as people write it.
    site.queue({.hold = true});
    site.answerWith(LocalHttpServer::release("v9.9", "fedcba987654"));
    // Updates.ChecksAutomatically is left out, so no check is expected at the start: the held
    // answer has to meet the person's check. The count of one request further down confirms it.
    writeDefaults({{QStringLiteral("Updates.Feed"), site.url(QStringLiteral("/feed"))}});
    revision = QStringLiteral("0123456789ab");
    sourceFolder = QStringLiteral("/home/person/corvane");
    ASSERT_TRUE(startProgram());

    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Check for Updates\u2026")));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Checking for updates\u2026")) != nullptr; }));
    QWidget* words = showing(QStringLiteral("Checking for updates\u2026"));
    QWidget* checking = words->window();
    EXPECT_EQ(checking->parentWidget(), window()) << "over the window it was asked from";
    EXPECT_NE(button(QStringLiteral("Cancel")), nullptr);
    // Keys go to the active window, so this one must be active before Escape is pressed.
    ASSERT_TRUE(waitFor([&] { return checking->isActiveWindow(); }));
    const QImage grab = look(QStringLiteral("checking"), checking);
    // The grab is in device pixels, the widget's geometry in logical ones. At a ratio of 2, words
    // at (20, 16) sized 200 by 18 become a box at (40, 32) sized 400 by 36.
    const QRect wordsBox(words->mapTo(checking, QPoint(0, 0)) * checking->devicePixelRatioF(),
                         words->size() * checking->devicePixelRatioF());
    EXPECT_FALSE(inkBands(grab, wordsBox).isEmpty()) << "the words are drawn";
    EXPECT_EQ(site.requests().size(), 1);

    // Escape gives the check up, and nothing more comes of it.
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Checking for updates\u2026")) == nullptr; }));
    // An absence cannot be waited for, so a late message is given half a second to appear before
    // the check that none has.
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(sheet(), nullptr);

    // Asked again, the site answers "v9.9": a newer build than this one.
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Check for Updates\u2026")));
    ASSERT_TRUE(waitFor([this] { return qobject_cast<QMessageBox*>(sheet()) != nullptr; }));
    auto* update = qobject_cast<QMessageBox*>(sheet());
    // The leading "v" of the release's name is not shown: "v9.9" becomes 9.9.
    EXPECT_EQ(update->text(), "Corvane 9.9 is available.");
    look(QStringLiteral("update-window"), update);
    person.click(button(QStringLiteral("OK")));
    ASSERT_TRUE(waitFor([this] { return sheet() == nullptr; }));
}

TEST_F(Updates, WithoutAnUpdateSite) {
    makeHome(WalkHome::Agents::none);
    // Automatic checks are on but no feed is named, so the missing site alone must keep the
    // program quiet and the menu item disabled.
    writeDefaults({{QStringLiteral("Updates.ChecksAutomatically"), true}});
    revision = QStringLiteral("0123456789ab");
    ASSERT_TRUE(startProgram());
    ASSERT_NE(checkForUpdates(), nullptr);
    EXPECT_FALSE(checkForUpdates()->isEnabled());
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(sheet(), nullptr) << "no question";
    EXPECT_EQ(showing(QStringLiteral("Share usage details?")), nullptr);
    // The question was never put, so no answer to it may be stored either.
    EXPECT_TRUE(usageKeys().isEmpty()) << usageKeys().join(u' ').toStdString();
}

} // namespace
} // namespace corvane::test
