// The console model's tool calls over the real store, projects and runner: a turn's own listing, proposals
// and what "yes" does with them, malformed calls, finding places, and the console going while it works.
#include "PhoneConsoleTestSupport.h"

#include "CorvaneUI/SessionRows/SessionDate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane::test::phone {
namespace tools_tests {

using namespace std::chrono_literals;
using Item = ConsoleListing::Item;

class PhoneTools : public ::testing::Test {
protected:
    PhoneTools() {
        // Gives the other computer a name and a home. Its folders are then labelled "on mini", and
        // paths below /home/m are shortened to "~", as the search for places expects.
        phone.machines.put({.id = "studio", .name = "mini", .home = QStringLiteral("/home/m")});
    }
    // Runs before the `phone` member is destroyed, so launches the console still follows are let
    // go while the runner exists. The check is needed because one test ends with no console.
    ~PhoneTools() override {
        if (phone.console) phone.console->letGoOfLaunches();
    }

    // Drives without an idle condition, so the clock may move while the store does real work, by
    // at most 400 quarter seconds, or 100 s. Checks of exact ages run their search through runTask
    // instead, which leaves this clock alone.
    ConsoleReply say(const QString& text) { return drive(phone, phone.console->respond(text)); }
    QString tool(const QString& name, const QString& arguments) {
        return drive(phone, phone.console->respondToTool(name, arguments));
    }
    Date now() const { return phone.world.clock->now(); }
    // Makes the folder on disk under the temporary home, so a start there has a real working
    // directory and the path is shown with "~".
    QString folder(const QString& name) const {
        const QString path = QDir(phone.home.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // The id doubles as title, and `index` turns a title without prompts into the one searchable
    // prompt. `age` is in seconds before now: the smaller it is, the higher the session's folder
    // stands in a listing.
    Indexed session(const QString& id, const QString& in, double age = 3600) {
        return Indexed{.id = id, .folder = folder(in), .lastActivity = now().addingSeconds(-age), .title = id};
    }
    // Saves to the store and then reloads, because the console reads projects from the loaded
    // list. Without the reload the lookup at the end would find nothing to dereference.
    UserProject project(const QString& name, QList<ProjectKey> folders) {
        UserProject made{.id = UserProjectID::make(), .name = name, .createdAt = Date(1)};
        for (const ProjectKey& key : folders)
            made.folders.append(ProjectFolderRule{.folder = key, .includedAt = ProjectFolderRule::includesExisting});
        runTask(phone.store->saveUserProject(made));
        runTask(phone.projects->reload());
        return *phone.projects->project(made.id);
    }
    // Names the rows of the kept listing in order. A row whose scope has no known place reads
    // "session", and with no listing kept the result is empty.
    QStringList labels() const {
        QStringList made;
        if (const auto& kept = phone.console->lastListing())
            for (const Item& item : kept->listing.items())
                made.append(item.scope() && kept->places.contains(*item.scope()) ? kept->places.find(*item.scope())->label()
                                                                                 : QStringLiteral("session"));
        return made;
    }
    static QString arguments(const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    PhoneWorld phone;
};

// "list" is answered by the program itself, and no turn has ended since, so that answer still
// waits. A tool call now is turned away without touching the listing or the command count.
TEST_F(PhoneTools, NoToolWhileTheProgramsOwnAnswerWaits) {
    say("list");
    const auto listing = phone.console->lastListing();
    const int commands = phone.console->commandsSinceClear();
    EXPECT_EQ(tool("list_sessions", "{}"), ConsoleReplies::noToolsNow.toString());
    EXPECT_EQ(phone.console->lastListing(), listing);
    EXPECT_EQ(phone.console->commandsSinceClear(), commands);
    EXPECT_FALSE(phone.console->isAnswering());
}

TEST_F(PhoneTools, ATurnsListingIsPickedFromInTheTurnAndKeptOnlyOnceItEnds) {
    // The ages fix the row numbers used below: acme-web, 100 s old, is row 1 and acme-api, 200 s
    // old, is row 2. "misc" does not match "acme", so there is no row 3.
    phone.index({session("web", "acme-web", 100), session("api", "acme-api", 200), session("other", "misc", 300)});
    say("list");
    const auto personal = phone.console->lastListing();
    ASSERT_TRUE(personal);
    // Ends the turn of "list", so the next message begins with no answer waiting and its tool
    // calls are allowed.
    phone.console->turnEnded("Here is what is recent.");

    EXPECT_EQ(say("start acme web and fix the login page").kind, ConsoleReply::Kind::toModel);
    const QString found = tool("find_places", R"({"words": "acme"})");
    EXPECT_TRUE(found.startsWith("Places matching")) << found.toStdString();
    // The person has not seen the new listing yet, so it waits with the turn's reply while the
    // kept one stays the one from "list". The model already picks from the new one.
    EXPECT_EQ(phone.console->lastListing()->id, personal->id);
    ASSERT_TRUE(phone.console->replies().first().listing);
    EXPECT_EQ(phone.console->replies().first().listing->kind,
              PhoneConsole::LastListing::Kind{PhoneConsole::LastListing::Kind::Found{"acme"}});

    struct Case {
        const char* name;
        QJsonObject call;
        QString reply;
    };
    // Built with the same function the console uses, so the test follows its wording. The line
    // matters later: a proposal counts as shown only if the turn's text contains it.
    const QString line = ConsoleReplies::proposeStart(u"in acme-web", u"~/acme-web", QStringLiteral("fix the login page"));
    const QList<Case> refused = {
        {"one word is never theirs", {{"number", 1}, {"prompt", "fix"}}, ConsoleReplies::promptNotTheirs.toString()},
        {"words they never wrote", {{"number", 1}, {"prompt", "fix the signup"}}, ConsoleReplies::promptNotTheirs.toString()},
        {"past the rows", {{"number", 3}}, ConsoleReplies::noSuchNumber(3, 2)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tool("propose", arguments(c.call)), c.reply);
        EXPECT_FALSE(phone.console->proposal());
    }
    EXPECT_EQ(tool("propose", arguments({{"number", 1}, {"prompt", "fix the login page"}})), ConsoleReplies::held(line, false));
    // A second proposal in the same turn takes the first's place.
    const QString api = ConsoleReplies::proposeStart(u"in acme-api", u"~/acme-api", std::nullopt);
    // The second argument of `held` tells whether an unshown proposal was replaced. It is true
    // here, as the first was made in this very turn and nobody has seen it.
    EXPECT_EQ(tool("propose", arguments({{"number", 2}})), ConsoleReplies::held(api, true));
    EXPECT_EQ(phone.console->lastListing()->id, personal->id);

    // The turn ends without the line: "yes" shows it again.
    phone.console->turnEnded("Shall I start it?");
    // The turn's text asks a question but lacks the proposal's line, so the person does not know
    // what "yes" would do. The next "yes" therefore starts nothing and gives the line back.
    EXPECT_FALSE(phone.console->proposal()->shown);
    EXPECT_EQ(labels(), (QStringList{"acme-web", "acme-api"}));
    EXPECT_EQ(phone.console->lastListing()->shownIn, std::optional<QString>("Shall I start it?"));
    EXPECT_EQ(QString::fromStdString(say("yes").answer), ConsoleReplies::notYetShown(api));
    phone.console->turnEnded("Nothing has been done yet.");

    // Shown in a later turn, a new proposal is no longer in place of an unshown one.
    tool("propose", arguments({{"number", 2}}));
    // This text holds the whole line, so the proposal is now shown. Replacing it afterwards gives
    // a plain "Held. " instead of "Held, in place of".
    phone.console->turnEnded("Sure.\n" + api);
    EXPECT_TRUE(phone.console->proposal()->shown);
    EXPECT_TRUE(tool("propose", arguments({{"number", 1}})).startsWith("Held. "));
    // Here the line follows other words without a line break and still counts as shown, since the
    // "yes" after it starts the session. The proposal is used up by that and cannot be carried out
    // twice.
    phone.console->turnEnded("Sure. " + ConsoleReplies::proposeStart(u"in acme-web", u"~/acme-web", std::nullopt));
    const QString started = QString::fromStdString(say("yes").answer);
    EXPECT_TRUE(started.startsWith("Starting")) << started.toStdString();
    EXPECT_FALSE(phone.console->proposal());
}

TEST_F(PhoneTools, ProposalsThatHoldNothing) {
    phone.index({session("web", "acme-web")});
    EXPECT_EQ(say("what now").kind, ConsoleReply::Kind::toModel);
    EXPECT_EQ(tool("propose", R"({"number": 1})"), ConsoleReplies::noListToPick.toString());
    tool("list_sessions", "{}");
    // Row 1 is a session, which would be resumed, and a first prompt belongs only to a new one.
    // "what now" are the person's own words, so the refusal cannot come from the check on whose
    // words they are.
    EXPECT_EQ(tool("propose", R"({"number": 1, "prompt": "what now"})"), ConsoleReplies::promptOnlyForNew.toString());
    const QString resume = tool("propose", R"({"number": 1})");
    EXPECT_EQ(resume, ConsoleReplies::held(ConsoleReplies::proposeResume(u"web", u"acme-web"), false));
    // Dropped so that the proposals held further down do not report that they replaced it.
    phone.console->setProposal(std::nullopt);

    PhoneConsole::LastListing old = *phone.console->replies().first().listing;
    // The same rows with a time 1800 s back, so age is all that can make the pick fail.
    old.listing = ConsoleListing(old.listing.items(), now().addingSeconds(-1800));
    // Must come before the old listing is set: ending the turn unheard keeps the turn's own
    // listing as the last one and would overwrite it.
    phone.console->endedUnheard();
    phone.console->setLastListing(old);
    say("something");
    EXPECT_EQ(tool("propose", R"({"number": 1})"), ConsoleReplies::listToPickIsOld.toString());

    // A tool that finds nothing leaves the turn's listing as it was.
    EXPECT_TRUE(tool("find_places", R"({"words": "zebra"})").startsWith("No project"));
    EXPECT_FALSE(phone.console->replies().first().listing);

    // The spaces around the name are cut off, so "  invoice tool  " is proposed as "invoice tool".
    // No prompt was given, hence the empty last part of the line.
    EXPECT_EQ(tool("propose_new_folder", R"({"name": "  invoice tool  "})"),
              ConsoleReplies::held(ConsoleReplies::proposeNewFolder(u"invoice tool", phone.console->parentFolderShown(),
                                                                     std::nullopt),
                                   false));
    EXPECT_EQ(tool("propose_new_folder", R"({"name": ".cache"})"), ConsoleFolderName::Refusal::leadingDot().reply());
}

TEST_F(PhoneTools, AFirstPromptIsTheirsOnlyFromTheirLastTenMinutes) {
    phone.index({session("web", "acme-web")});
    say("start acme web and fix the login page");
    tool("find_places", R"({"words": "acme"})");
    const QString line = ConsoleReplies::proposeStart(u"in acme-web", u"~/acme-web", QStringLiteral("fix the login page"));
    EXPECT_EQ(tool("propose", R"({"number": 1, "prompt": "fix the login page"})"), ConsoleReplies::held(line, false));
    phone.console->setProposal(std::nullopt);
    // One second past the ten minutes. The same call on the same listing now fails, and the
    // refusal is about the prompt, so the listing itself is still young enough to pick from.
    phone.world.advance(601s);
    EXPECT_EQ(tool("propose", R"({"number": 1, "prompt": "fix the login page"})"),
              ConsoleReplies::promptNotTheirs.toString());
    EXPECT_FALSE(phone.console->proposal());
}

// Two messages each get a listing and neither turn ends, so two replies wait. On an unheard end
// the second one's list of recent sessions is kept and the "web" search is lost with its reply.
TEST_F(PhoneTools, AnUnheardEndKeepsTheNewestListingShownInNoWords) {
    phone.index({session("web", "acme-web"), session("api", "acme-api")});
    say("one");
    tool("find_places", R"({"words": "web"})");
    say("two");
    tool("list_sessions", "{}");
    ASSERT_EQ(phone.console->replies().size(), 2);
    phone.console->endedUnheard();
    EXPECT_TRUE(phone.console->replies().isEmpty());
    ASSERT_TRUE(phone.console->lastListing());
    EXPECT_EQ(phone.console->lastListing()->kind, PhoneConsole::LastListing::Kind{PhoneConsole::LastListing::Kind::Recent{}});
    EXPECT_EQ(phone.console->lastListing()->shownIn, std::optional<QString>(QString()));
}

// Proposals are put in place directly, already shown, so that each "yes" goes straight to carrying
// one out. The cases share one world and run in order.
TEST_F(PhoneTools, YesCarriesOutEachKindOfProposal) {
    // The launcher counts a start and then throws, so the start cases need no real session and the
    // counter still tells how many got that far.
    phone.failStart = true;
    const UserProject acme = project("Acme", {ProjectKey(std::nullopt, folder("acme"))});
    using Action = PhoneConsole::Proposal::Action;
    const auto proposal = [&](Action action) {
        return PhoneConsole::Proposal{.action = std::move(action), .madeAt = now(), .line = "x", .shown = true};
    };
    const QString failed = ConsoleReplies::startFailed(u"acme", u"Disk full.");
    struct Case {
        const char* name;
        Action action;
        std::function<void()> meanwhile;
        QString reply;
    };
    const QList<Case> cases = {
        {"resume a session that is gone", Action{Action::Resume{key("claude:gone")}}, {},
         ConsoleReplies::sessionGone.toString()},
        {"start in a folder", Action{Action::Start{ProjectKey(std::nullopt, folder("acme")), std::nullopt, "go on"}}, {},
         failed},
        {"start in a project", Action{Action::Start{ProjectKey(std::nullopt, folder("acme")), acme.id, std::nullopt}}, {},
         ConsoleReplies::startFailed(u"in Acme, in acme", u"Disk full.")},
        {"a project archived meanwhile",
         Action{Action::Start{ProjectKey(std::nullopt, folder("acme")), acme.id, std::nullopt}},
         [&] {
             // The proposal still names the project by id after it was archived. The reload is
             // what makes the console's loaded list know of it; a change in the store alone would
             // go unseen here.
             runTask(phone.store->updateUserProject(acme.id, [](UserProject& p) { p.archivedAt = Date(5); }));
             runTask(phone.projects->reload());
         },
         ConsoleReplies::projectGone.toString()},
        {"a new folder", Action{Action::NewFolder{"made-here", std::nullopt}}, {},
         ConsoleReplies::joined(ConsoleReplies::madeFolder(u"made-here", phone.console->parentFolderShown()), failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.meanwhile) c.meanwhile();
        phone.console->setProposal(proposal(c.action));
        const QString reply = QString::fromStdString(say("yes").answer);
        // Failed starts and new folders are compared by their opening words only; the reason that
        // follows is not checked. The other replies must match in full.
        if (c.reply.startsWith("Couldn't start"))
            EXPECT_TRUE(reply.startsWith("Couldn't start")) << reply.toStdString();
        else if (c.reply.startsWith("Made"))
            EXPECT_TRUE(reply.startsWith(ConsoleReplies::madeFolder(u"made-here", phone.console->parentFolderShown())))
                << reply.toStdString();
        else
            EXPECT_EQ(reply, c.reply);
    }
    // The folder was made before the start failed, and it stays.
    EXPECT_TRUE(QFileInfo(QDir(phone.home.path()).filePath("Corvane/Projects/made-here")).isDir());
    // The three are the start in a folder, the one in a project and the one in the new folder. The
    // archived project is refused before the launcher is asked, and the vanished session is a
    // resume, which has a counter of its own.
    EXPECT_EQ(phone.starts, 3);
}

// First builds up all the state a call could disturb: a kept listing, a listing of the current
// turn, an unshown proposal and the log. Each bad call must leave all four equal to the copies
// taken before the loop.
TEST_F(PhoneTools, MalformedCallsAreRefusedAndChangeNothing) {
    phone.index({session("web", "acme-web")});
    say("list");
    phone.console->turnEnded("1. web");
    say("what now");
    tool("find_places", R"({"words": "acme"})");
    tool("propose", R"({"number": 1})");
    const auto listing = phone.console->lastListing();
    const auto turnListing = phone.console->replies().first().listing;
    const auto proposal = phone.console->proposal();
    const auto log = phone.console->log();

    // The brackets balance, so the text is valid JSON apart from its depth, and a parser that
    // calls itself for each level would go 10,000 deep.
    const QString deep = QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']'));
    // 1 << 20 is 1,048,576 nines. One case uses them as a quoted number, another with a stray
    // closing brace as plain garbage.
    const QString mebibyte(1 << 20, QLatin1Char('9'));
    struct Case {
        const char* name;
        QString tool;
        QString arguments;
    };
    // 9223372036854775808 is one more than the largest signed 64-bit value, so it has to be
    // refused and not wrapped to a negative row.
    const QList<Case> cases = {
        {"an unknown tool", "delete_everything", "{}"},
        {"not JSON", "propose", "number: 1"},
        {"not an object", "propose", "[1]"},
        {"nested 10,000 deep", "find_places", R"({"words": )" + deep + "}"},
        {"no number", "propose", R"({"prompt": "go"})"},
        {"minus one", "propose", R"({"number": -1})"},
        {"two to the 63rd", "propose", R"({"number": 9223372036854775808})"},
        {"a fraction", "propose", R"({"number": 1.5})"},
        {"a mebibyte of digits", "propose", R"({"number": ")" + mebibyte + R"("})"},
        {"a mebibyte of garbage", "find_places", mebibyte + "}"},
        {"no words", "search_sessions", R"({"words": "  "})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed here on its own first, to get the refusal whose description the console's reply
        // must carry.
        const auto parsed = ConsoleTool::parse(c.tool, c.arguments);
        ASSERT_TRUE(std::holds_alternative<ConsoleTool::Refusal>(parsed));
        EXPECT_EQ(tool(c.tool, c.arguments), ConsoleReplies::toolRefused(std::get<ConsoleTool::Refusal>(parsed).description()));
        EXPECT_EQ(phone.console->lastListing(), listing);
        EXPECT_EQ(phone.console->replies().first().listing, turnListing);
        EXPECT_EQ(phone.console->proposal(), proposal);
        EXPECT_EQ(phone.console->log(), log);
        EXPECT_FALSE(phone.console->isAnswering());
    }
    // A row number written as the person writes one is read, and the next call is answered as usual.
    EXPECT_TRUE(tool("propose", R"({"number": "1"})").startsWith("Held, in place of"));
}

TEST_F(PhoneTools, FindingPlaces) {
    QList<Indexed> sessions{session("web", "acme-web", 10), session("api", "acme-api", 120),
                            session("tools", "tools-box", 200)};
    // Twenty-five folders with "alpha" and as many with "beta", for the word-by-word pass.
    for (int i = 0; i < 25; ++i) {
        sessions.append(session(QStringLiteral("a%1").arg(i), QStringLiteral("alpha-%1").arg(i), 1000 + i));
        sessions.append(session(QStringLiteral("b%1").arg(i), QStringLiteral("beta-%1").arg(i), 2000 + i));
    }
    Indexed far{.id = "far", .folder = "/home/m/acme-far", .lastActivity = now().addingSeconds(-300), .title = "far",
                .machine = otherMachine()};
    // A computer shown without a home.
    const MachineID unnamed = machineOf(QStringLiteral("box"));
    // Has no home set, so nothing can be shortened and /srv/acme-x is shown in full. The computer
    // being off does not keep its folder out of the results.
    phone.machines.put({.id = "box", .name = "box", .state = MachineState::off()});
    Indexed nameless{.id = "nameless", .folder = "/srv/acme-x", .lastActivity = now().addingSeconds(-5000),
                     .title = "nameless", .machine = unnamed};
    phone.index(sessions + QList<Indexed>{far, nameless});
    const UserProject acme = project("acme", {ProjectKey(std::nullopt, folder("acme-web"))});
    // Its one folder is on a computer no longer shown.
    const UserProject tools = project("Acme Tools", {ProjectKey(*MachineID::fromRaw("ffeeddccbbaa"), "/elsewhere")});
    project("Alphabet", {});
    const QString foundAcme = runTask(phone.console->findPlaces("acme"));
    // Projects come first, then folders by latest activity: 10, 120, 300 and 5000 s ago. "Acme
    // Tools" is listed even though its only folder is on a computer that is not shown.
    EXPECT_EQ(labels(), (QStringList{"acme", "Acme Tools", "acme-web", "acme-api", "acme-far on mini",
                                     "acme-x on box"}));
    // These belong to the search just made, so they are checked before the next one replaces the
    // listing.
    const auto& details = phone.console->lastListing()->details;
    EXPECT_EQ(details.value(ConsoleScope::project(tools.id)), ConsoleReplies::foundProjectWithoutFolders.toString());
    EXPECT_EQ(details.value(ConsoleScope::project(acme.id)), ConsoleReplies::foundProject(u"acme-web", u"~/acme-web"));
    EXPECT_EQ(details.value(ConsoleScope::folder(ProjectKey(std::nullopt, folder("acme-web")))),
              ConsoleReplies::foundFolder(u"~/acme-web", u"now"));
    EXPECT_EQ(details.value(ConsoleScope::folder(ProjectKey(otherMachine(), "/home/m/acme-far"))),
              ConsoleReplies::foundFolder(u"~/acme-far", RelativeTime::text(now().addingSeconds(-300), now())));
    // Its home unknown, another computer's path is shown whole.
    EXPECT_EQ(details.value(ConsoleScope::folder(ProjectKey(unnamed, "/srv/acme-x"))),
              ConsoleReplies::foundFolder(u"/srv/acme-x", RelativeTime::text(now().addingSeconds(-5000), now())));
    EXPECT_TRUE(foundAcme.contains("acme-far on mini")) << foundAcme.toStdString();

    // One letter finds projects only; two words of three letters or more are tried one by one.
    runTask(phone.console->findPlaces("a"));
    EXPECT_EQ(labels(), (QStringList{"acme", "Acme Tools", "Alphabet"}));
    runTask(phone.console->findPlaces("alpha beta"));
    // Nothing contains "alpha beta" as a whole, so each word is searched by itself. Each has 25
    // folders but gives at most 20, and "Alphabet" matches "alpha" regardless of case: 20 + 20 + 1
    // = 41.
    EXPECT_EQ(labels().size(), 41);
    EXPECT_EQ(labels().first(), "Alphabet");
    EXPECT_EQ(labels().filter(QRegularExpression("^alpha-")).size(), 20);
    EXPECT_EQ(labels().filter(QRegularExpression("^beta-")).size(), 20);
    // With one long word left there is no word-by-word pass.
    EXPECT_EQ(runTask(phone.console->findPlaces("alpha be")),
              ConsoleReplies::foundNothing(u"alpha be", phone.console->parentFolderShown()));

    // Nothing found keeps the listing; called inside a tool call the listing waits for the turn's end.
    const auto before = phone.console->lastListing();
    EXPECT_EQ(runTask(phone.console->findPlaces("zebra")),
              ConsoleReplies::foundNothing(u"zebra", phone.console->parentFolderShown()));
    EXPECT_EQ(phone.console->lastListing(), before);
    // Opens a turn, so the tool's listing waits with the reply. The same search called directly,
    // as above, replaces the kept listing at once.
    say("hm");
    tool("find_places", R"({"words": "tools"})");
    EXPECT_EQ(phone.console->lastListing(), before);
    phone.console->turnEnded("1. tools-box");
    EXPECT_EQ(labels(), (QStringList{"Acme Tools", "tools-box"}));
}

TEST_F(PhoneTools, TheConsoleMayGoWhileItAnswers) {
    phone.index({session("web", "acme-web")});
    // Each call is left waiting on the store or the runner, then the console goes.
    const QList<std::function<QCoro::Task<void>(PhoneConsole&)>> calls = {
        [](PhoneConsole& console) -> QCoro::Task<void> {
            auto answering = console.respond("list");
            co_await std::move(answering);
        },
        [](PhoneConsole& console) -> QCoro::Task<void> {
            auto answering = console.respond("search web");
            co_await std::move(answering);
        },
        [](PhoneConsole& console) -> QCoro::Task<void> {
            auto answering = console.respondToTool("find_places", R"({"words": "acme"})");
            co_await std::move(answering);
        },
        [](PhoneConsole& console) -> QCoro::Task<void> {
            auto answering = console.respond("new folder gone-with-it");
            co_await std::move(answering);
        },
    };
    // The call is taken by value, so it lives in the coroutine's own frame for as long as it runs.
    // The console is only a reference and may be gone when the await returns, so nothing after
    // that may use it.
    const auto runs = [](std::function<QCoro::Task<void>(PhoneConsole&)> call, PhoneConsole& console,
                         std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        // Cancellation is an accepted way to end. With any other exception `ended` would stay
        // false and the test would fail.
        try {
            auto calling = call(console);
            co_await std::move(calling);
        } catch (const CancellationError&) {
        }
        *ended = true;
    };
    for (qsizetype i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        phone.makeConsole();
        const auto ended = std::make_shared<bool>(false);
        auto running = runs(calls[i], *phone.console, ended);
        // The task has run up to its first wait and is still held in `running`. Destroying the
        // console now makes the rest of it go on without one.
        phone.console.reset();
        EXPECT_TRUE(runUntil([&] { return *ended; }));
    }

    // A resume whose launch is being followed when the console goes.
    phone.makeConsole();
    const auto ended = std::make_shared<bool>(false);
    auto resuming = runs(
        [](PhoneConsole& console) -> QCoro::Task<void> {
            // The id is enough: with no computer set and the default agent, the key equals that of
            // the "web" session indexed above.
            const SessionKey web = Indexed{.id = "web"}.key();
            auto resuming = console.resume(web);
            co_await std::move(resuming);
        },
        *phone.console, ended);
    EXPECT_TRUE(runUntil([&] { return phone.resumes == 1; }));
    phone.world.advance(1s);
    // Shows that the resume is still following its launch a second later, so the console goes in
    // the middle of that and not after it.
    EXPECT_FALSE(*ended);
    phone.console.reset();
    // The follower waits on the virtual clock, so time has to be moved for it to wake and notice.
    // It gets up to 20 steps of one second.
    for (int i = 0; i < 20 && !*ended; ++i) phone.world.advance(1s);
    EXPECT_TRUE(*ended);
}

} // namespace tools_tests
} // namespace corvane::test::phone
