// Places to start in, over the real store, the person's projects and the real runner: which places are
// offered, words and numbers to a place, and new folders made on this computer.
#include "PhoneConsoleTestSupport.h"

#include <future>

namespace corvane::test::phone {
namespace places_tests {

using namespace std::chrono_literals;
using Item = ConsoleListing::Item;

// Types lines to a phone console, or calls it directly, and checks the reply, the kept listing,
// the log and the disk. Helpers index sessions and save projects first, and the console is then
// asked what it offers. A numbered line such as "new 2" refers to the listing left by the line
// before it, so the order of calls within a test matters. Folders for this computer are really
// made under a temporary home, while those of other computers are only paths.
class PhonePlaces : public ::testing::Test {
protected:
    PhonePlaces() {
        phone.machines.put({.id = "studio", .name = "mini"});
    }
    // The body runs before the member phone is destroyed, so the console still exists when its
    // launches are let go.
    ~PhonePlaces() override { phone.console->letGoOfLaunches(); }

    QString answer(const QString& text) { return QString::fromStdString(drive(phone, phone.console->respond(text)).answer); }
    Date now() const { return phone.world.clock->now(); }
    // Makes the directory as well as naming it, so a session built on it points at a folder that
    // exists. Asking twice for one name is harmless.
    QString folder(const QString& name) const {
        const QString path = QDir(phone.home.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
    Indexed session(const QString& id, const QString& in, double age = 100) {
        return Indexed{.id = id, .folder = folder(in), .lastActivity = now().addingSeconds(-age), .title = id};
    }
    // The path is taken as it stands and nothing is made on this disk. A test that needs another
    // computer overwrites the machine afterwards.
    Indexed far(const QString& id, const QString& path, double age = 100) {
        return Indexed{.id = id, .folder = path, .lastActivity = now().addingSeconds(-age), .title = id,
                       .machine = otherMachine()};
    }
    UserProject project(const QString& name, QList<ProjectKey> folders) {
        UserProject made{.id = UserProjectID::make(), .name = name, .createdAt = Date(1)};
        for (const ProjectKey& key : folders)
            made.folders.append(ProjectFolderRule{.folder = key, .includedAt = ProjectFolderRule::includesExisting});
        // Saving comes before reloading, because the reload is what brings the stored project into
        // phone.projects. Deleting a project needs the same two steps.
        runTask(phone.store->saveUserProject(made));
        runTask(phone.projects->reload());
        return made;
    }
    QStringList labels(const QList<ConsolePlace>& places) const {
        QStringList made;
        for (const ConsolePlace& place : places) made.append(place.label());
        return made;
    }
    // The labels of the kept listing's rows, in order.
    QStringList listedLabels() const {
        // A row holds only a scope, and its label is looked up in the places kept beside the
        // listing. A row without a known place gives "?", so it fails a comparison instead of
        // being dropped. No listing and an empty listing both give an empty result.
        QStringList made;
        const auto& kept = phone.console->lastListing();
        if (!kept) return made;
        for (const Item& item : kept->listing.items())
            made.append(item.scope() && kept->places.contains(*item.scope()) ? kept->places.find(*item.scope())->label()
                                                                             : QStringLiteral("?"));
        return made;
    }
    // Matches the whole text of an entry, and entries from earlier steps of the same test count
    // too.
    bool logged(const QString& line) const {
        for (const auto& entry : phone.console->log())
            if (entry.text == line) return true;
        return false;
    }

    PhoneWorld phone;
};

TEST_F(PhonePlaces, WhatIsOfferedWhere) {
    // "box" is known but not connected; a third computer was removed during the run.
    const MachineID box = machineOf(QStringLiteral("box"));
    // This id is never put among the machines, unlike "box", which is put there as off.
    const MachineID removed = *MachineID::fromRaw("ffeeddccbbaa");
    phone.machines.put({.id = "box", .name = "box", .state = MachineState::off()});
    Indexed side = far("unconnected", "/srv/side", 70);
    side.machine = box;
    Indexed gone = far("gone", "/srv/gone", 40);
    gone.machine = removed;
    // Ages decide the expected order: acme 50, acme on mini 60, side on box 70, tools 80. "gone"
    // at 40 would come first and "moved" at 90 last, but a removed computer and a missing folder
    // keep them out.
    phone.index({session("here", "acme", 50), far("there", "/srv/acme", 60), side, gone,
                 Indexed{.id = "codex", .provider = ProviderID::codex, .folder = folder("tools"),
                         .lastActivity = now().addingSeconds(-80), .title = "codex"},
                 Indexed{.id = "moved", .folder = folder("moved"), .lastActivity = now().addingSeconds(-90),
                         .title = "moved", .folderMissing = true}});
    // Saved out of order on purpose. A comparison that minds case would put Beta before alpha2, so
    // the expected order shows that case is ignored.
    project("Beta", {});
    project("alpha2", {});
    project("Alpha", {});

    const PhoneConsole::Places all = runTask(phone.console->places(true));
    EXPECT_EQ(labels(all.projects), (QStringList{"Alpha", "alpha2", "Beta"}));
    EXPECT_EQ(labels(all.folders), (QStringList{"acme", "acme on mini", "side on box", "tools"}));
    EXPECT_EQ(all.hits.size(), 4);
    EXPECT_EQ(labels(all.currentFolders), labels(all.folders));

    answer("new");
    // Projects come first, then this computer's folders, then other computers'. So tools, 80
    // seconds old, stands before acme on mini, 60 seconds old. The folder on box is not listed,
    // yet naming it in words still gets a reply about the connection.
    EXPECT_EQ(listedLabels(), (QStringList{"Alpha", "alpha2", "Beta", "acme", "tools", "acme on mini"}));
    EXPECT_EQ(phone.console->lastListing()->sections.count(ConsoleSection::projects), 3);
    EXPECT_EQ(phone.console->lastListing()->sections.count(ConsoleSection::recentFolders), 3);
    EXPECT_EQ(answer("new side on box"), ConsoleReplies::machineNotConnected(u"box"));

    // Folded, the folder of an old session is not current; unfolded, every folder is, this computer's first.
    QList<std::pair<QString, Date>> week;
    for (int day = 0; day < 7; ++day) week.append({"work", now().addingSeconds(-day * 86400.0)});
    // Adds to the index rather than replacing it: tools and acme on mini are still expected below.
    // "old" lies 40 days back, far behind the prompts at 0 to 6 days.
    phone.index({session("old", "old", 40 * 86400.0),
                 Indexed{.id = "days", .folder = folder("acme"), .lastActivity = now(), .prompts = week}});
    phone.settings->setFoldsEarlierSessions(true);
    answer("new");
    // Skips the three projects. "new" is asked again after each change of the setting, since the
    // kept listing does not change by itself.
    EXPECT_EQ(listedLabels().mid(3), (QStringList{"acme", "tools", "acme on mini"}));
    phone.settings->setFoldsEarlierSessions(false);
    answer("new");
    EXPECT_EQ(listedLabels().mid(3), (QStringList{"acme", "tools", "old", "acme on mini"}));
}

TEST_F(PhonePlaces, WordsAndNumbersToAPlace) {
    phone.index({session("here", "acme"), far("there", "/srv/acme"), session("near", "acmeist", 200)});
    const UserProject acmeProject = project("acme", {ProjectKey(std::nullopt, folder("acme-project"))});

    // A project is preferred to a folder of the same name.
    const QString started = answer("new acme");
    EXPECT_TRUE(started.startsWith("Starting")) << started.toStdString();
    EXPECT_TRUE(logged("Started a session in acme, in acme-project"));
    phone.console->letGoOfLaunches();
    // With the project gone, only the two folders answer to "acme"; otherwise the project would be
    // preferred again.
    runTask(phone.store->deleteUserProject(acmeProject.id));
    runTask(phone.projects->reload());

    // Two places called acme: a listing, whose kept prompt a typed one replaces.
    const QString several = answer("new acme: tidy up");
    EXPECT_TRUE(several.startsWith("Several are called")) << several.toStdString();
    EXPECT_EQ(listedLabels(), (QStringList{"acme", "acme on mini"}));
    EXPECT_EQ(phone.console->lastListing()->prompt, std::optional<QString>("tidy up"));
    const QString withTyped = answer("new 1: fix it");
    EXPECT_TRUE(withTyped.startsWith("Starting")) << withTyped.toStdString();
    // The listing outlives the start, but "tidy up" does not, so a later number cannot send it by
    // surprise.
    EXPECT_FALSE(phone.console->lastListing()->prompt);
    phone.console->letGoOfLaunches();

    // Close words list what comes close; a number then starts there.
    const QString near = answer("new acmei");
    EXPECT_TRUE(near.startsWith("Nothing is called")) << near.toStdString();
    EXPECT_EQ(listedLabels(), QStringList{"acmeist"});
    // Numbers count in the newest listing: 1 is acmeist here, though it was acme in the listing
    // before.
    answer("new 1");
    EXPECT_TRUE(logged("Started a session in acmeist"));
    phone.console->letGoOfLaunches();

    // "list" with words lists places to show; "new" and their number starts in one all the same.
    answer("list acme");
    EXPECT_EQ(listedLabels(), (QStringList{"acme", "acme on mini"}));
    EXPECT_EQ(phone.console->lastListing()->listing.items().first().kind(), Item::Kind::show);
    phone.remoteFolder = [](QString, MachineID) -> QCoro::Task<RemoteFolderAnswer> {
        co_return RemoteFolderAnswer::missing();
    };
    // The console is made again after the replaced remote answer, and "list acme" is repeated so
    // that 2 has a row to point at: acme on mini.
    phone.makeConsole();
    answer("list acme");
    EXPECT_EQ(answer("new 2"), ConsoleReplies::folderMissing(u"acme on mini"));

    // A session row is no place, and an old list is made afresh.
    answer("list");
    // Row 1 exists but holds a session, so the reply differs from the one for a number beyond the
    // list.
    EXPECT_EQ(answer("new 1"), ConsoleReplies::notAPlace(1));
    answer("list acme");
    PhoneConsole::LastListing old = *phone.console->lastListing();
    // Same rows, but dated 1800 seconds back, which ages the list without moving the clock.
    old.listing = ConsoleListing(old.listing.items(), now().addingSeconds(-1800));
    phone.console->setLastListing(old);
    // The number is not acted on. The list is made again from the words kept with it, and the
    // person has to choose once more.
    const QString again = answer("new 2");
    EXPECT_TRUE(again.startsWith("That list is old. Here it is again:\nSeveral are called")) << again.toStdString();

    // Words that name nothing go to the model.
    const ConsoleReply none = drive(phone, phone.console->respond("new zebra"));
    EXPECT_EQ(none.kind, ConsoleReply::Kind::toModel);
    EXPECT_EQ(runTask(phone.console->placeListing("zebra", true, std::nullopt, std::nullopt)),
              ConsoleReplies::nothingCalled(
                  u"zebra", ConsoleReplies::Footer::startPlaces(phone.console->parentFolderShown(), false)));
}

TEST_F(PhonePlaces, NowhereToStartYet) {
    phone.withMachines = false;
    phone.makeConsole();
    const QString nowhere = answer("new");
    EXPECT_EQ(nowhere, ConsoleReplies::newList({}, 1, false, phone.console->parentFolderShown(), false));
    // Stops the test if no listing was kept, as the next line dereferences it. An empty listing is
    // still kept, so "new 1" is told that 1 is beyond 0 rows.
    ASSERT_TRUE(phone.console->lastListing());
    EXPECT_TRUE(phone.console->lastListing()->listing.items().isEmpty());
    EXPECT_EQ(answer("new 1"), ConsoleReplies::noSuchNumber(1, 0));
}

class PhoneNewFolders : public PhonePlaces {
protected:
    // Built from the home folder without asking the console, so made() checks the disk
    // independently of what replies say.
    QString parent() const { return QDir(phone.home.path()).filePath("Corvane/Projects"); }
    QString shownParent() const { return phone.console->parentFolderShown(); }
    bool made(const QString& name) const { return QFileInfo(QDir(parent()).filePath(name)).isDir(); }
};

TEST_F(PhoneNewFolders, RefusedNamesMakeNothing) {
    // One character over the longest accepted name, 64.
    const QString long65(65, QLatin1Char('x'));
    for (const QString& name : {long65, QStringLiteral("a/b"), QStringLiteral(".cache"), QStringLiteral("a\nb"),
                                QStringLiteral("  ")}) {
        SCOPED_TRACE(name.toStdString());
        const auto refusal = ConsoleFolderName::refusal(name);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(runTask(phone.console->newFolder(name, std::nullopt)), refusal->reply());
    }
    // Spaces around a name do not hide a leading dot, nor count towards its length.
    EXPECT_EQ(runTask(phone.console->newFolder("  .cache", std::nullopt)), ConsoleFolderName::Refusal::leadingDot().reply());
    // Must come before the accepted name below, which makes the parent. Up to here the refusals
    // have not even made that.
    EXPECT_FALSE(QFileInfo::exists(parent()));
    EXPECT_EQ(ConsoleFolderName::refusal(long65)->reply(), ConsoleFolderName::Refusal::tooLong(65).reply());
    // The folder is made although the start fails, and the reply still opens by saying so. The
    // count of 1 also shows that no refused name reached a start.
    phone.failStart = true;
    const QString name64(64, QLatin1Char('z'));
    EXPECT_TRUE(runTask(phone.console->newFolder("  " + name64 + " ", std::nullopt))
                    .startsWith(ConsoleReplies::madeFolder(name64, phone.console->parentFolderShown())));
    EXPECT_EQ(phone.starts, 1);
}

TEST_F(PhoneNewFolders, AFolderIsMadeWithItsMissingParentAndASessionStartsInIt) {
    // The name ends at the colon and loses the spaces around it; the rest is the prompt.
    const QString reply = answer("new folder  invoice-tool  : fix the build");
    EXPECT_TRUE(made("invoice-tool"));
    EXPECT_TRUE(reply.startsWith(ConsoleReplies::madeFolder(u"invoice-tool", shownParent()) + " Starting"))
        << reply.toStdString();
    EXPECT_TRUE(logged("Made invoice-tool in ~/Corvane/Projects"));
    EXPECT_TRUE(logged("Started a session in invoice-tool"));
    EXPECT_EQ(phone.starts, 1);
    phone.console->letGoOfLaunches();

    const QString name64(64, QLatin1Char('y'));
    phone.failStart = true;
    EXPECT_TRUE(answer("new folder " + name64).startsWith(ConsoleReplies::madeFolder(name64, shownParent())));
    EXPECT_TRUE(made(name64));
    EXPECT_EQ(answer("new folder invoice-tool"), ConsoleReplies::folderExists(u"invoice-tool", shownParent()));
    // The failed start counts as the second. The existing folder is refused before any start, so
    // there is no third.
    EXPECT_EQ(phone.starts, 2);
}

TEST_F(PhoneNewFolders, FoldersThatCannotBeMadeSayWhy) {
    phone.failStart = true;
    // Inside the agent's own data.
    phone.settings->setNewFoldersParent(QDir(phone.agentData).filePath("projects"));
    const QString shown = ConsoleReplies::literalPath(shownParent());
    EXPECT_EQ(answer("new folder x"),
              ConsoleReplies::folderNotMade(u"x", shown, u"It would be inside an agent's own data, which Corvane never changes"));
    EXPECT_FALSE(QFileInfo::exists(QDir(phone.agentData).filePath("projects")));

    // Under a plain file: the system's own words.
    QFile plain(QDir(phone.home.path()).filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    phone.settings->setNewFoldersParent(QDir(phone.home.path()).filePath("plain/sub"));
    const QString denied = answer("new folder x");
    EXPECT_TRUE(denied.startsWith("Couldn't make x in ~/plain/sub. ")) << denied.toStdString();
    // The system's wording varies, so only the presence of some text after the fixed opening is
    // checked.
    EXPECT_GT(denied.size(), QStringLiteral("Couldn't make x in ~/plain/sub. ").size() + 3) << denied.toStdString();

    // A parent whose volume does not answer within the probe's deadline.
    phone.settings->setNewFoldersParent(parent());
    auto hold = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = hold->get_future().share();
    // Occupies the reader of local folders until the promise is set, which stands in for a volume
    // that hangs. The promise is set only after the reply is in, and before any check, so the read
    // is always released.
    auto blocking = phone.localFolders.read<int>([held] {
        held.wait();
        return 0;
    });
    const QString late = drive(phone, phone.console->newFolder("x", std::nullopt), 4000);
    hold->set_value();
    EXPECT_EQ(late, ConsoleReplies::folderDidNotAnswer(ConsoleReplies::literalPath(shownParent())));
    // Checked after the release, so a late answer from the disk has not made the folder either.
    // The two checks below cover all three failures in this test.
    EXPECT_FALSE(QFileInfo::exists(parent()));
    EXPECT_EQ(phone.starts, 0);
    EXPECT_TRUE(phone.console->log().isEmpty());
}

TEST_F(PhoneNewFolders, HostileNamesAreQuotedInEveryReplyAndPlainInTheLog) {
    phone.failStart = true;
    for (const QString& name : {QStringLiteral("a`b`"), QStringLiteral("[a](b)"), QStringLiteral("<b>"), QStringLiteral("*"),
                                QStringLiteral("$(touch pwned)")}) {
        SCOPED_TRACE(name.toStdString());
        // Replies carry the quoted form, while the disk and the log carry the name exactly as
        // typed.
        const QString quoted = ConsoleReplies::literal(name);
        const QString reply = answer("new folder " + name);
        EXPECT_TRUE(reply.startsWith(ConsoleReplies::madeFolder(quoted, shownParent()))) << reply.toStdString();
        EXPECT_TRUE(made(name));
        EXPECT_TRUE(logged("Made " + name + " in ~/Corvane/Projects"));
        EXPECT_EQ(answer("new folder " + name), ConsoleReplies::folderExists(quoted, shownParent()));
    }
    // Were the last name run by a shell in the home folder, this file would appear there.
    EXPECT_FALSE(QFileInfo::exists(QDir(phone.home.path()).filePath("pwned")));
}

} // namespace places_tests
} // namespace corvane::test::phone
