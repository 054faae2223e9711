// The person's messages over the real store and runner: a pending proposal settled by the next message,
// a typed number checked against the words that showed it, resuming by words, and the notices that lead
// a reply.
#include "PhoneConsoleTestSupport.h"

namespace corvane::test::phone {
namespace answers_tests {

using namespace std::chrono_literals;
using Kind = ConsoleReply::Kind;

class PhoneAnswers : public ::testing::Test {
protected:
    ConsoleReply say(const QString& text) { return drive(phone, phone.console->respond(text)); }
    QString answer(const QString& text) { return QString::fromStdString(say(text).answer); }
    Date now() const { return phone.world.clock->now(); }
    QString folder(const QString& name) const { return QDir(phone.home.path()).filePath(name); }

    PhoneConsole::Proposal proposal(double age, bool shown) const {
        // A resume of a session the store does not have: carrying it out answers that it is gone.
        return PhoneConsole::Proposal{
            .action = {PhoneConsole::Proposal::Action::Resume{key("claude:gone")}},
            .madeAt = now().addingSeconds(-age),
            .line = "Reply yes to resume 'Gone' (app).",
            .shown = shown};
    }

    PhoneWorld phone;
};

TEST_F(PhoneAnswers, APendingProposalIsSettledByTheNextMessage) {
    const QString nothingListed = ConsoleReplies::list({}, 1, false);
    struct Case {
        const char* name;
        std::optional<PhoneConsole::Proposal> pending;
        QString text;
        Kind kind;
        QString reply;
        // Whether the proposal is still pending afterwards, unchanged.
        bool kept;
    };
    const QList<Case> cases = {
        {"yes, nothing pending", std::nullopt, "yes", Kind::toModel, "", false},
        {"no, nothing pending", std::nullopt, "no", Kind::toModel, "", false},
        {"yes at 600 s", proposal(600, true), "yes", Kind::answer, ConsoleReplies::sessionGone.toString(), false},
        {"yes at 600.001 s", proposal(600.001, true), "yes", Kind::answer, ConsoleReplies::proposalExpired.toString(),
         false},
        {"yes before its line was shown", proposal(10, false), "yes", Kind::answer,
         ConsoleReplies::notYetShown(u"Reply yes to resume 'Gone' (app)."), true},
        {"list drops it silently", proposal(10, true), "list", Kind::answer, nothingListed, false},
        {"no", proposal(10, true), "no", Kind::answer, ConsoleReplies::proposalDropped.toString(), false},
        {"cancel", proposal(10, true), "cancel", Kind::answer, ConsoleReplies::proposalDropped.toString(), false},
        {"cancel, nothing pending", std::nullopt, "cancel", Kind::answer, ConsoleReplies::nothingToCancel.toString(),
         false},
        {"free text drops it", proposal(10, true), "what is running?", Kind::toModel, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phone.console->setProposal(c.pending);
        const ConsoleReply reply = say(c.text);
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(QString::fromStdString(reply.answer), c.reply);
        EXPECT_EQ(phone.console->proposal(), c.kept ? c.pending : std::nullopt);
        EXPECT_EQ(phone.console->replies().last().kind, c.kind);
    }
    EXPECT_EQ(phone.console->commandsSinceClear(), cases.size());
    EXPECT_FALSE(phone.console->isAnswering());
}

TEST_F(PhoneAnswers, ANumberCountsOnlyWhenTheWordsThatShowedItsListShowedItsRow) {
    QList<ConsoleListing::Item> items;
    QHash<ConsoleScope, ConsolePlace> places;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        const ConsoleScope scope = ConsoleScope::folder(ProjectKey(std::nullopt, folder(name)));
        items.append(ConsoleListing::Item::show(scope));
        places.insert(scope, ConsolePlace{scope, name, std::nullopt});
    }
    const auto listing = [&](std::optional<QString> shownIn) {
        return PhoneConsole::LastListing{.listing = ConsoleListing(items, now()),
                                         .sections = {std::nullopt, std::nullopt, std::nullopt},
                                         .kind = {PhoneConsole::LastListing::Kind::Found{"a"}},
                                         .places = places,
                                         .shownIn = std::move(shownIn),
                                         .order = 1};
    };
    const QString listed = ConsoleReplies::listIn(u"gamma", {}, 1, false);
    const QString again = ConsoleReplies::listAgain(
        ConsoleReplies::found(u"a", {{std::nullopt, "alpha", std::nullopt}, {std::nullopt, "beta", std::nullopt},
                                     {std::nullopt, "gamma", std::nullopt}},
                              1, false, ConsoleReplies::literalPath(phone.console->parentFolderShown())));
    struct Case {
        const char* name;
        std::optional<QString> shownIn;
        QString typed;
        QString reply;
    };
    const QList<Case> cases = {
        {"shown, white space aside", "Here they are:\n3.\tgamma  — yours", "3", listed},
        {"not shown", "Here they are: 1. alpha, 2. beta and 3. delta", "3", again},
        {"shown in no words", "", "1", again},
        {"the program's own reply", std::nullopt, "3", listed},
        {"0 skips the check", "nothing", "0", ConsoleReplies::noSuchNumber(0, 3)},
        {"past the rows skips the check", "nothing", "4", ConsoleReplies::noSuchNumber(4, 3)},
        {"resume and a number", "Here: 3. gamma", "resume 3", listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phone.console->setLastListing(listing(c.shownIn));
        EXPECT_EQ(answer(c.typed), c.reply);
    }

    // Refused once, the list went out as the program's own words: the same number then acts.
    phone.console->setLastListing(listing("1. alpha"));
    EXPECT_EQ(answer("3"), again);
    ASSERT_TRUE(phone.console->lastListing());
    EXPECT_FALSE(phone.console->lastListing()->shownIn);
    EXPECT_EQ(answer("3"), listed);
}

TEST_F(PhoneAnswers, ResumeByWordsResumesOneWholeMatchAndListsTheRest) {
    const auto claude = [&](const QString& id, const QString& title, std::optional<QString> conversation = std::nullopt) {
        return Indexed{.id = id, .folder = folder("app"), .lastActivity = now().addingSeconds(-3600),
                       .title = title, .conversation = std::move(conversation)};
    };
    const auto codex = [&](int n, const QString& word) {
        return Indexed{.id = QStringLiteral("codex-%1-%2").arg(word).arg(n), .provider = ProviderID::codex,
                       .folder = folder("app"), .lastActivity = now().addingSeconds(-7200 - n),
                       .title = word + QStringLiteral(" work %1").arg(n)};
    };
    QList<Indexed> sessions{claude("login-1", "login fix"), claude("deploy-1", "deploy one", "conv-d"),
                            claude("deploy-2", "deploy two", "conv-d"), claude("signup-1", "signup fix")};
    for (int n = 0; n < 198; ++n) sessions.append(codex(n, "login"));
    for (int n = 0; n < 199; ++n) sessions.append(codex(n, "signup"));
    for (int n = 0; n < 45; ++n) sessions.append(claude(QStringLiteral("wide-%1").arg(n), QStringLiteral("wide %1").arg(n)));
    for (int n = 0; n < 3; ++n) sessions.append(codex(n, "codexonly"));
    phone.index(sessions);

    // The one Claude Code conversation that matches runs already: resuming it says so, and starts nothing.
    phone.world.put(entry(Indexed{.id = "login-1"}.key().rawValue()));
    const auto running = phone.world.runner->sessionLaunchedAs(Indexed{.id = "login-1"}.key());
    ASSERT_TRUE(running);
    EXPECT_EQ(answer("resume login"), runTask(phone.console->alreadyRunning(*running)));
    EXPECT_EQ(phone.resumes, 0);

    const PhoneConsole::Matches signup = runTask(phone.console->matches("signup"));
    EXPECT_FALSE(signup.isWhole);
    ASSERT_EQ(signup.rows.size(), 1);
    const QString listed = answer("resume signup");
    EXPECT_TRUE(listed.startsWith("Sessions matching")) << listed.toStdString();
    EXPECT_EQ(phone.console->lastListing()->listing.items(),
              QList<ConsoleListing::Item>{ConsoleListing::Item::session(Indexed{.id = "signup-1"}.key())});

    EXPECT_EQ(runTask(phone.console->matches("deploy")).rows.size(), 1);
    const PhoneConsole::Matches wide = runTask(phone.console->matches("wide"));
    EXPECT_EQ(wide.rows.size(), 30);
    EXPECT_TRUE(wide.isWhole);

    const ConsoleReply none = say("resume codexonly");
    EXPECT_EQ(none.kind, Kind::toModel);
    EXPECT_EQ(none.answer, "");
}

TEST_F(PhoneAnswers, NoticesLeadTheNextReplyAndRecentPromptsKeepTheLastFive) {
    phone.console->queueReplyLead("First.");
    phone.console->queueReplyLead("Second.");
    EXPECT_EQ(answer("cancel"), "First. Second. " + ConsoleReplies::nothingToCancel.toString());
    EXPECT_TRUE(phone.console->nextReplyLeads().isEmpty());

    phone.console->queueReplyLead("First.");
    const QString help = ConsoleReplies::help(ConsoleReplies::literalPath(phone.console->parentFolderShown()));
    EXPECT_EQ(answer("help"), "First.\n" + help);

    phone.console->queueReplyLead("First.");
    phone.console->queueReplyLead("Second.");
    const ConsoleReply toModel = say("what runs on the mini?");
    EXPECT_EQ(toModel.kind, Kind::toModel);
    EXPECT_EQ(toModel.answer, "First. Second.");

    for (int i = 1; i <= 6; ++i) {
        say(QStringLiteral("message %1").arg(i));
        phone.world.advance(60s);
    }
    EXPECT_EQ(phone.console->recentPrompts(),
              (QStringList{"message 2", "message 3", "message 4", "message 5", "message 6"}));
    phone.world.advance(541s);
    say("later");
    EXPECT_EQ(phone.console->recentPrompts(), QStringList{"later"});
}

} // namespace answers_tests
} // namespace corvane::test::phone
