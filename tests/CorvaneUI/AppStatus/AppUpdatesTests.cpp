// The updates' model and its updater against an update site on 127.0.0.1.
#include "UpdatesTestSupport.h"

#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace corvane::test::updates {
namespace {

const QString noSite =
    QStringLiteral("No update site is set for this copy, so it doesn\u2019t look for updates.");

TEST(AppUpdates, WithoutAUsableSiteNothingIsCheckedCountedOrWritten) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> feed;
        std::optional<QString> revision;
        LaunchLocation location;
        QString reason;
    };
    const QList<Case> cases = {
        {"no feed", std::nullopt, thisRevision, LaunchLocation::settled, noSite},
        {"ftp", QJsonValue(QStringLiteral("ftp://x")), thisRevision, LaunchLocation::settled, noSite},
        {"plain http elsewhere", QJsonValue(QStringLiteral("http://example.org")), thisRevision,
         LaunchLocation::settled, noSite},
        {"a number", QJsonValue(42), thisRevision, LaunchLocation::settled, noSite},
        {"no revision", QJsonValue(QStringLiteral("https://example.org/feed")), std::nullopt,
         LaunchLocation::settled, noSite},
        {"read-only folder", QJsonValue(QStringLiteral("https://example.org/feed")), thisRevision,
         LaunchLocations::of(QStringLiteral("/program"), true),
         QStringLiteral(
             "Corvane can\u2019t update itself while it runs from a disk it can\u2019t write to.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdatesWorld world;
        if (c.feed) world.defaults->setValue(AppUpdates::feedKey, *c.feed);
        world.defaults->setValue(QStringLiteral("Usage.ShareDetails"), true);
        world.defaults->setValue(QStringLiteral("Usage.Running"), true);
        world.defaults->setValue(AppUpdates::checksAutomaticallyKey, true);
        const QByteArray before = world.fileBytes();
        world.make({QStringLiteral("1.0"), c.revision, QStringLiteral("/src")}, c.location);
        AppUpdates& updates = *world.updates;
        EXPECT_EQ(updates.availability().reason, c.reason);
        EXPECT_FALSE(updates.canCheck());
        EXPECT_EQ(updates.updater(), nullptr);
        EXPECT_FALSE(updates.usage().isEnabled());
        EXPECT_FALSE(updates.usage().sharing()) << "the stored yes is not even read";
        updates.checkNow();
        updates.usage().launched(UsageWeek::Hosting::bundled);
        updates.usage().record(UsageWeek::Event::used(UsageWeek::Feature::editor));
        updates.usage().noteInstallation(world.home.filePath(QStringLiteral("none.db")));
        updates.usage().answerQuestion(true);
        updates.usage().quitting();
        EXPECT_TRUE(updates.feedParameters(true).isEmpty());
        EXPECT_TRUE(updates.feedParameters(false).isEmpty());
        runUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(world.fileBytes(), before) << "the defaults file is untouched";
        EXPECT_TRUE(world.site.requests().isEmpty());
    }
}

TEST(AppUpdates, OnlyHttpsOrALoopbackHostIsAnUpdateSite) {
    struct Case {
        QJsonValue value;
        bool accepted;
    };
    for (const Case& c : {Case{QStringLiteral("https://updates.example/feed?x=1"), true},
                          Case{QStringLiteral("http://127.0.0.1:8080/feed"), true},
                          Case{QStringLiteral("http://[::1]/feed"), true},
                          Case{QStringLiteral("http://localhost/feed"), true},
                          Case{QStringLiteral("http://127.0.0.1.example.org/feed"), false},
                          Case{QStringLiteral("http://localhost.example.org/feed"), false},
                          Case{QStringLiteral("http://10.0.0.1/feed"), false},
                          Case{QStringLiteral("https:///feed"), false}, Case{QStringLiteral("/feed"), false},
                          Case{QStringLiteral("file:///etc/passwd"), false}, Case{QJsonValue(true), false}}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.value}).toJson().toStdString());
        EXPECT_EQ(UpdateFeed::acceptedFeed(c.value).has_value(), c.accepted);
    }
}

TEST(AppUpdates, CheckNowAsksTheSiteOnceAndShowsWhatItFound) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    ASSERT_TRUE(world.updates->canCheck());
    EXPECT_TRUE(world.updates->usage().firstCheck());
    EXPECT_TRUE(world.site.requests().isEmpty()) << "daily checks are off: nothing at creation";

    world.site.answerWith(LocalHttpServer::release("2.0", "fedcba987654", "Faster lists."));
    ASSERT_TRUE(world.checkNow());
    ASSERT_EQ(world.site.requests().size(), 1);
    const LocalHttpServer::Request& request = world.site.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/feed?os=12&arch=x86_64&first=1");
    EXPECT_EQ(request.headers.value("user-agent"), world.updates->userAgent().toUtf8());
    EXPECT_TRUE(world.updates->userAgent().startsWith(u"Corvane/1.0 Qt/"));

    QMessageBox* window = world.openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(), "Corvane 2.0 is available.");
    EXPECT_EQ(window->informativeText(),
              "This copy is 1.0 0123456789ab. To update it, run git pull and make run in /src/corvane.\n\n"
              "Faster lists.");
    EXPECT_TRUE(world.updates->isShowingUpdater());
    world.closeWindows();
    EXPECT_FALSE(world.updates->isShowingUpdater());

    // After a loaded check the first-check mark is gone for good.
    EXPECT_FALSE(world.updates->usage().firstCheck());
    EXPECT_EQ(world.defaults->value(QStringLiteral("Usage.FirstCheckCounted")), QJsonValue(true));
    ASSERT_TRUE(world.updates->lastChecked());
    EXPECT_EQ(*world.updates->lastChecked(), world.clock->now());

    world.site.answerWith(LocalHttpServer::release("1.0", thisRevision.toUtf8() + "cdef"));
    ASSERT_TRUE(world.checkNow());
    EXPECT_EQ(world.site.requests().last().target, "/feed?os=12&arch=x86_64");
    window = world.openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(), "Corvane is up to date.");
    EXPECT_TRUE(world.updates->isShowingUpdater()) << "an alert counts while it is up";
    world.closeWindows();
    EXPECT_FALSE(world.updates->isShowingUpdater());
}

TEST(AppUpdates, OnlyANewerVersionOfAnotherBuildIsAnUpdate) {
    using Verdict = UpdateFeed::Verdict;
    struct Case {
        const char* name;
        std::optional<QString> ours;
        QString theirs;
        QString revision;
        Verdict verdict;
    };
    const QString other = QStringLiteral("fedcba987654");
    const QList<Case> cases = {
        {"a newer version", "1.0", "2.0", other, Verdict::update},
        {"a newer last part", "1.2.3", "1.2.4", other, Verdict::update},
        {"ten after nine", "1.9", "1.10", other, Verdict::update},
        {"a part more", "1.0", "1.0.1", other, Verdict::update},
        {"an older version", "2.0", "1.9.9", other, Verdict::noUpdate},
        {"nine before ten", "1.10", "1.9", other, Verdict::noUpdate},
        {"the same version", "1.0", "1.0", other, Verdict::noUpdate},
        {"the same with a zero more", "1.0", "1.0.0", other, Verdict::noUpdate},
        {"a newer version of this very build", "1.0", "2.0", thisRevision + "cdef", Verdict::noUpdate},
        {"a newer version written with a v", "1.0", "v9.9", other, Verdict::update},
        {"a capital V", "1.0", "V2.0", other, Verdict::update},
        {"the same version with a v", "1.0", "v1.0", other, Verdict::noUpdate},
        {"this build's version with a v", "v1.0", "1.1", other, Verdict::update},
        {"a version that is not numbers", "1.0", "2.0-beta", other, Verdict::unreadableVersion},
        {"an empty part", "1.0", "2..0", other, Verdict::unreadableVersion},
        {"a v alone", "1.0", "v", other, Verdict::unreadableVersion},
        {"two vs", "1.0", "vv2", other, Verdict::unreadableVersion},
        {"an unreadable version of this very build", "1.0", "nine", thisRevision, Verdict::noUpdate},
        {"a build without a version", std::nullopt, "0.1", other, Verdict::update},
        {"a build whose version is not numbers", "dev", "0.1", other, Verdict::update},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateFeed::verdict({c.theirs, c.revision, std::nullopt}, c.ours, thisRevision), c.verdict);
    }

    struct Found {
        const char* name;
        QByteArray version;
        QString title;
        QString body;
    };
    const QList<Found> found = {
        // A feed that names an older version than this copy's is no update, whatever its revision.
        {"older", "1.3", QStringLiteral("Corvane is up to date."), QString()},
        // Both versions are written alike, without the feed's "v".
        {"with a v", "v9.9", QStringLiteral("Corvane 9.9 is available."),
         QStringLiteral(
             "This copy is 1.4 0123456789ab. To update it, run git pull and make run in /src/corvane.")},
        {"unreadable", "nine", QStringLiteral("Corvane couldn\u2019t read the update site\u2019s version."),
         QStringLiteral(
             "The update site says its newest build is \u201cnine\u201d, which is not a version "
             "number such as 2.1 or v2.1, so Corvane can\u2019t tell whether it is newer than this "
             "copy, 1.4.")},
    };
    for (const Found& f : found) {
        SCOPED_TRACE(f.name);
        UpdatesWorld world;
        world.setFeed();
        world.make({QStringLiteral("1.4"), thisRevision, QStringLiteral("/src/corvane")});
        world.site.answerWith(LocalHttpServer::release(f.version, "fedcba987654"));
        ASSERT_TRUE(world.checkNow());
        EXPECT_EQ(world.loaded, 1) << "the site's answer was read";
        QMessageBox* window = world.openWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->text(), f.title);
        EXPECT_EQ(window->informativeText(), f.body);
        world.closeWindows();
    }
}

TEST(AppUpdates, BadAnswersLoseNothingAndSaySo) {
    QByteArray tooLong = "{\"version\":\"2.0\",\"revision\":\"ab\",\"notes\":\"";
    tooLong += QByteArray(UpdateFeed::answerLimit, 'x') + "\"}";
    struct Case {
        const char* name;
        LocalHttpServer::Answer answer;
        QString reason;
    };
    const QList<Case> cases = {
        {"500", {.status = 500, .body = "oops"}, QStringLiteral("status 500")},
        {"not the object", {.status = 200, .body = "[1,2]"}, QStringLiteral("not one Corvane understands")},
        {"revision a number",
         {.status = 200, .body = "{\"version\":\"2.0\",\"revision\":12}"},
         QStringLiteral("not one Corvane understands")},
        {"over 64 KiB", {.status = 200, .body = tooLong}, QStringLiteral("too long")},
        {"cut mid-body",
         {.status = 200, .body = LocalHttpServer::release("2.0", "ab").body, .cutMidBody = true},
         QString()},
        {"held past the deadline", {.hold = true}, QStringLiteral("did not answer in time")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdatesWorld world;
        world.setFeed();
        world.defaults->setValue(AppUpdates::checksAutomaticallyKey, true);
        world.defaults->setValue(QStringLiteral("Usage.ShareDetails"), true);
        world.make();
        // The automatic check at start found this build; the week is old enough to travel with the next.
        ASSERT_TRUE(runUntil([&] { return world.ended == 1; }));
        world.clock->setNow(world.clock->now().addingSeconds(8 * 86400));
        world.updates->usage().record(UsageWeek::Event::used(UsageWeek::Feature::files));
        const UsageWeek week = *world.updates->usage().week();
        world.updates->updater()->setDeadline(std::chrono::milliseconds(300));

        world.site.queue(c.answer);
        const int loadedBefore = world.loaded;
        ASSERT_TRUE(world.checkNow());
        EXPECT_EQ(world.loaded, loadedBefore) << "no checkLoaded";
        EXPECT_EQ(world.ended, 2) << "one checkEnded";
        EXPECT_TRUE(world.site.requests().last().target.contains("report=1"));
        QMessageBox* alert = world.openWindow();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Corvane couldn\u2019t check for updates.");
        EXPECT_FALSE(alert->informativeText().isEmpty());
        EXPECT_TRUE(alert->informativeText().contains(c.reason)) << alert->informativeText().toStdString();
        world.closeWindows();

        const UsageCounters& usage = world.updates->usage();
        EXPECT_FALSE(usage.inFlight());
        ASSERT_TRUE(usage.week());
        EXPECT_EQ(usage.week()->start, week.start) << "the week is folded back";
        EXPECT_TRUE(usage.week()->used.contains(UsageWeek::Feature::files));

        const QByteArray again = world.site.requests().last().target;
        ASSERT_TRUE(world.checkNow());
        EXPECT_EQ(world.site.requests().last().target, again) << "the next check is sent as before";
    }
}

// The checking window's button of that text, if any.
QPushButton* checkingButton(QDialog* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(AppUpdates, ASlowCheckSaysSoAndTheCancelShowsNothing) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    world.site.queue({.hold = true});
    world.updates->checkNow();
    EXPECT_TRUE(world.updates->isChecking());
    EXPECT_EQ(world.updates->checkingWindow(), nullptr) << "no word before a moment has passed";
    ASSERT_TRUE(runUntil(
        [&] { return world.updates->checkingWindow() && world.updates->checkingWindow()->isVisible(); }));
    QPointer<QDialog> checking = world.updates->checkingWindow();
    bool says = false;
    for (QLabel* label : checking->findChildren<QLabel*>())
        says = says || label->text() == u"Checking for updates\u2026";
    EXPECT_TRUE(says);
    EXPECT_TRUE(world.updates->isShowingUpdater()) << "the usage question waits under it";
    QPushButton* cancel = checkingButton(checking, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(runUntil([&] { return world.ended == 1 && !checking; }));
    EXPECT_FALSE(world.updates->isChecking());
    EXPECT_EQ(world.loaded, 0);
    EXPECT_EQ(world.openWindow(), nullptr) << "a cancelled check shows nothing";
    EXPECT_FALSE(world.updates->isShowingUpdater());
    EXPECT_FALSE(world.updates->lastChecked()) << "a check given up is not one that ran";
    EXPECT_TRUE(world.updates->usage().firstCheck());

    // Escape gives it up too; then a site that answers at once is told of with no checking window.
    world.site.queue({.hold = true});
    world.updates->checkNow();
    ASSERT_TRUE(runUntil([&] { return world.updates->checkingWindow() != nullptr; }));
    checking = world.updates->checkingWindow();
    QTest::keyClick(checking, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return world.ended == 2 && !checking; }));
    EXPECT_EQ(world.openWindow(), nullptr);
    ASSERT_TRUE(world.checkNow());
    EXPECT_EQ(world.updates->checkingWindow(), nullptr);
    ASSERT_NE(world.openWindow(), nullptr);
    EXPECT_EQ(world.openWindow()->text(), "Corvane is up to date.");
}

TEST(AppUpdates, CheckNowWhileTheDailyCheckRunsTellsItsOutcome) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    world.updates->updater()->setDeadline(std::chrono::milliseconds(1500));
    world.site.queue({.hold = true});
    world.updates->setChecksAutomatically(true);
    ASSERT_TRUE(runUntil([&] { return world.site.requests().size() == 1; }));
    ASSERT_TRUE(world.updates->isChecking());
    world.updates->checkNow();
    ASSERT_TRUE(runUntil([&] { return world.updates->checkingWindow() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return world.ended == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(world.site.requests().size(), 1) << "one check, not two";
    QMessageBox* alert = world.openWindow();
    ASSERT_NE(alert, nullptr) << "a failing daily check says nothing, but the person asked";
    EXPECT_EQ(alert->text(), "Corvane couldn\u2019t check for updates.");
    EXPECT_TRUE(alert->informativeText().contains(u"did not answer in time"));
}

TEST(AppUpdates, AddressesCarryEveryValueWhole) {
    UpdatesWorld world;
    world.defaults->setValue(AppUpdates::feedKey, world.site.url(QStringLiteral("/feed?channel=main")));
    world.make({QStringLiteral("1.0"), thisRevision, QStringLiteral("/src")}, LaunchLocation::settled,
               UsageSystem::read("NAME=Plain\n", QStringLiteral("aarch64")));
    ASSERT_TRUE(world.checkNow());
    EXPECT_EQ(world.site.targets(), QList<QByteArray>{"/feed?channel=main&arch=arm64&first=1"})
        << "no VERSION_ID: no os pair; a feed with a query gets &";

    const QUrl feed(QStringLiteral("https://u.example/f"));
    EXPECT_EQ(UpdateFeed::address(feed, {{QStringLiteral("k+=&"), QStringLiteral("a+b=c&d e")}}),
              "https://u.example/f?k%2b%3d%26=a%2bb%3dc%26d%20e");
}

TEST(AppUpdates, ARedirectToPlainHttpIsRefused) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    world.site.queue(
        {.status = 302, .headers = {{"Location", world.site.url(QStringLiteral("/other")).toUtf8()}}});
    ASSERT_TRUE(world.checkNow());
    EXPECT_EQ(world.site.targets(), QList<QByteArray>{"/feed?os=12&arch=x86_64&first=1"})
        << "nothing more sent";
    EXPECT_EQ(world.loaded, 0);
    ASSERT_NE(world.openWindow(), nullptr);
    EXPECT_TRUE(world.openWindow()->informativeText().contains(u"not https"));
    EXPECT_TRUE(world.updates->usage().firstCheck());
}

TEST(AppUpdates, NotesFromTheSiteAreShownAsPlainText) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    world.site.answerWith(LocalHttpServer::release("2.0", "ff", "<b>bold</b> <img src='x'>"));
    ASSERT_TRUE(world.checkNow());
    QMessageBox* window = world.openWindow();
    ASSERT_NE(window, nullptr);
    auto* informative = window->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().endsWith(u"<b>bold</b> <img src='x'>"));
}

TEST(AppUpdates, DailyChecksRunAtStartWhenDueThenEveryDay) {
    UpdatesWorld world;
    world.setFeed();
    world.defaults->setValue(AppUpdates::checksAutomaticallyKey, true);
    world.defaults->setValue(AppUpdates::lastCheckKey,
                             world.clock->now().addingSeconds(-3600).secondsSinceReference());
    world.make();
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(world.site.requests().isEmpty()) << "checked an hour ago";
    world.clock->advance(std::chrono::hours(23));
    ASSERT_TRUE(runUntil([&] { return world.ended == 1; }));
    EXPECT_EQ(world.windows.size(), 0) << "an automatic check that finds nothing says nothing";
    world.clock->advance(std::chrono::hours(24));
    ASSERT_TRUE(runUntil([&] { return world.ended == 2; }));
    world.updates->setChecksAutomatically(false);
    world.clock->advance(std::chrono::hours(48));
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(world.site.requests().size(), 2);

    // A failing automatic check is silent too.
    world.site.answerWith({.status = 503});
    world.updates->setChecksAutomatically(true);
    ASSERT_TRUE(runUntil([&] { return world.ended == 3; }));
    EXPECT_EQ(world.windows.size(), 0);
}

TEST(AppUpdates, WindowsAndTheRelaunchAnswer) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    AppUpdates& updates = *world.updates;
    updates.updaterShows(std::nullopt, false);
    EXPECT_FALSE(updates.isShowingUpdater()) << "an alert closed before any showed leaves the count at 0";
    updates.updaterShows(true, std::nullopt);
    updates.updaterShows(std::nullopt, true);
    updates.updaterShows(false, std::nullopt);
    EXPECT_TRUE(updates.isShowingUpdater());
    updates.updaterShows(std::nullopt, false);
    EXPECT_FALSE(updates.isShowingUpdater());
    EXPECT_FALSE(updates.takeRelaunch(world.clock->now()));
    EXPECT_FALSE(updates.installsAutomatically());
    updates.setInstallsAutomatically(true);
    EXPECT_FALSE(updates.installsAutomatically());

    // Outside an update session only the preview's every-check part, and nothing moves.
    const UpdateFeed::Parameters outside = updates.feedParameters(false);
    EXPECT_EQ(outside, (UpdateFeed::Parameters{{"os", "12"}, {"arch", "x86_64"}, {"first", "1"}}));
}

TEST(AppUpdates, GoingWhileACheckAndAnAlertWait) {
    UpdatesWorld world;
    world.setFeed();
    world.make();
    world.site.queue({.status = 500});
    ASSERT_TRUE(world.checkNow());
    QPointer<QMessageBox> alert = world.openWindow();
    ASSERT_TRUE(alert);
    world.site.queue({.hold = true});
    world.updates->checkNow();
    ASSERT_TRUE(runUntil([&] { return world.site.requests().size() == 2; }));
    world.updates.reset();
    EXPECT_FALSE(alert) << "its alert goes with it";
    runUntil([] { return false; }, std::chrono::milliseconds(100));
}

TEST(AppUpdates, UnavailableKeepsTheDailySettingHere) {
    UpdatesWorld world;
    world.make();
    AppUpdates& updates = *world.updates;
    updates.setChecksAutomatically(true);
    EXPECT_TRUE(updates.checksAutomatically());
    EXPECT_TRUE(updates.usage().checksAutomatically());
    EXPECT_FALSE(world.defaults->contains(AppUpdates::checksAutomaticallyKey));
    EXPECT_EQ(updates.everyCheckURL(updates.preview()), std::nullopt);
}

} // namespace
} // namespace corvane::test::updates
