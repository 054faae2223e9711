/*
 * Checks what a session summary derives from its stored fields, and how filters and search hits
 * compare. The tests build summaries through make, stating just the fields that matter to them,
 * and read back the machine, the thread, the resume folder or the start folder. Folder answers
 * rest on one idea, the home folder: the project directory if there is one, otherwise the working
 * directory. Copies made by renamed and with are compared to the original to show that nothing
 * else changed. The enums are checked for exact, case-sensitive raw texts, since those are what is
 * encoded.
 */
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {

// The same twelve characters follow the @ in the keys below; the two must stay equal for the
// machine checks to hold.
const MachineID remote = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// Tests fill this with designated initialisers, which must follow the order of the members, so
// reordering these breaks the calls.
struct Fields {
    // The key and the provider are set separately: a key that starts with "codex:" does not change
    // the provider, so tests for codex give both.
    QString key = QStringLiteral("claude:abc");
    ProviderID provider = ProviderID::claudeCode;
    SessionSummary::DisplayNameSource source = SessionSummary::DisplayNameSource::providerTitle;
    std::optional<QString> workingDirectory;
    std::optional<QString> projectDirectory;
    SessionAvailability availability = SessionAvailability::ok;
    std::optional<QString> conversationID;
    int segmentCount = 1;
    bool isPinned = false;
};

SessionSummary make(const Fields& f = {}) {
    return SessionSummary({.key = *SessionKey::fromRaw(f.key),
                           .provider = f.provider,
                           .displayName = QStringLiteral("Title"),
                           .displayNameSource = f.source,
                           .workingDirectory = f.workingDirectory,
                           .projectDirectory = f.projectDirectory,
                           .gitBranch = QStringLiteral("main"),
                           .firstQuery = QStringLiteral("first"),
                           .lastQuery = QStringLiteral("last"),
                           .createdAt = Date(10),
                           .lastActivityAt = Date(20),
                           .origin = SessionOrigin::interactive,
                           .availability = f.availability,
                           .isPinned = f.isPinned,
                           .tags = {QStringLiteral("tag")},
                           .conversationID = f.conversationID,
                           .segmentCount = f.segmentCount,
                           .userProjects = {UserProjectID{QStringLiteral("u1")}}});
}

} // namespace

TEST(SessionSummary, KeepsAtLeastOneSegment) {
    // Zero and negative counts are raised to 1, and a renamed copy still holds the corrected
    // count.
    for (const auto& [given, kept] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{-3, 1}, std::pair{2, 2}}) {
        const SessionSummary summary = make({.segmentCount = given});
        EXPECT_EQ(summary.segmentCount(), kept) << given;
        EXPECT_EQ(summary.renamed(QStringLiteral("New")).segmentCount(), kept) << given;
    }
}

TEST(SessionSummary, CopiesChangeOnlyWhatTheyAreGiven) {
    const SessionSummary summary = make({.source = SessionSummary::DisplayNameSource::firstQuery});
    const SessionSummary renamed = summary.renamed(QStringLiteral("Better name"));
    EXPECT_EQ(renamed.displayName(), QStringLiteral("Better name"));
    // Renaming changes the text alone; the name's source stays as it was, even though the new name
    // did not come from the first query.
    EXPECT_EQ(renamed.displayNameSource(), SessionSummary::DisplayNameSource::firstQuery);
    // An absent argument leaves its field as it is. Putting the old title back must restore full
    // equality, which would expose any field that renamed lost.
    EXPECT_EQ(renamed.with(QStringLiteral("Title"), std::nullopt, std::nullopt), summary);

    const SessionSummary pinned = summary.with(std::nullopt, true, std::nullopt);
    EXPECT_TRUE(pinned.isPinned());
    EXPECT_EQ(pinned.with(std::nullopt, false, std::nullopt), summary);
    // Shows that the pin takes part in the hash as well as in equality.
    EXPECT_NE(qHash(pinned), qHash(summary));
    // An empty list is a value, not an absence: it clears the projects, where std::nullopt would
    // have kept "u1".
    const SessionSummary moved = summary.with(std::nullopt, std::nullopt, QList<UserProjectID>{});
    EXPECT_TRUE(moved.userProjects().isEmpty());
    EXPECT_EQ(moved.displayName(), summary.displayName());
}

TEST(SessionSummary, DerivesResumeAndRemoteControl) {
    EXPECT_TRUE(make().canResume());
    EXPECT_FALSE(make({.availability = SessionAvailability::transcriptDeleted}).canResume());
    EXPECT_FALSE(make({.availability = SessionAvailability::folderMissing}).canResume());

    // The entry needs both a conversation ID and the claudeCode provider; with codex the ID alone
    // is not enough.
    EXPECT_EQ(make({.conversationID = QStringLiteral("conv")}).remoteControlEntry(), QStringLiteral("conv"));
    EXPECT_FALSE(make().remoteControlEntry());
    EXPECT_FALSE(make({.key = QStringLiteral("codex:x"),
                       .provider = ProviderID::codex,
                       .conversationID = QStringLiteral("conv")})
                     .remoteControlEntry());
}

TEST(SessionSummary, ReadsTheMachineFromTheKey) {
    const SessionSummary onRemote =
        make({.key = QStringLiteral("codex:x@0123456789ab"), .provider = ProviderID::codex});
    EXPECT_EQ(onRemote.machine(), remote);
    EXPECT_EQ(onRemote.instance(), (ProviderInstance{remote, ProviderID::codex}));
    // The machine part is read strictly in lower case. In upper case it is not taken as a machine,
    // and the session counts as local.
    const SessionSummary upper =
        make({.key = QStringLiteral("codex:x@0123456789AB"), .provider = ProviderID::codex});
    EXPECT_FALSE(upper.machine());
    EXPECT_EQ(upper.instance(), ProviderInstance::local(ProviderID::codex));

    // A conversation ID makes the thread a conversation on that machine, so sessions sharing the
    // ID share the thread. Without one the session's own key stands for it.
    EXPECT_EQ(make({.key = QStringLiteral("claude:s@0123456789ab"), .conversationID = QStringLiteral("c")})
                  .activityThread(),
              ActivityThread::conversation(remote, QStringLiteral("c")));
    EXPECT_EQ(make().activityThread(),
              ActivityThread::session(*SessionKey::fromRaw(QStringLiteral("claude:abc"))));
}

TEST(SessionSummary, ResumesInTheDeepestCheckoutBelowTheProject) {
    const SessionSummary summary =
        make({.workingDirectory = QStringLiteral("/p/app/sub"), .projectDirectory = QStringLiteral("/p")});
    // Records the folders put to the predicate, in order, because the tests also fix how far the
    // search goes. It has to be cleared before each count.
    QStringList asked;
    const auto checkout = [&](const QStringList& yes) {
        // The list of accepted folders is copied into the inner lambda. A reference would dangle
        // in the predicate that is stored and used in later statements, as its argument is a
        // temporary.
        return [&asked, yes](const QString& folder) {
            asked.append(folder);
            return yes.contains(folder);
        };
    };
    // The search starts at the working directory and climbs one parent at a time, stopping at the
    // first checkout. It ends below the project directory, which is the answer when no folder
    // qualifies and is not asked about itself.
    EXPECT_EQ(summary.resumeFolder(checkout({"/p/app"})), QStringLiteral("/p/app"));
    EXPECT_EQ(asked, (QStringList{"/p/app/sub", "/p/app"}));
    asked.clear();
    EXPECT_EQ(summary.resumeFolder(checkout({"/p/app/sub", "/p/app"})), QStringLiteral("/p/app/sub"));
    EXPECT_EQ(asked, QStringList{"/p/app/sub"});
    EXPECT_EQ(summary.resumeFolder(checkout({})), QStringLiteral("/p"));

    asked.clear();
    // Would accept both "/q" and "/p", so the empty record below proves that neither was asked:
    // "/q" lies outside the project, and "/p/" is the project itself once its slash is dropped.
    const auto never = checkout({"/q", "/p"});
    EXPECT_EQ(make({.workingDirectory = QStringLiteral("/q"), .projectDirectory = QStringLiteral("/p")})
                  .resumeFolder(never),
              QStringLiteral("/p"));
    EXPECT_EQ(make({.workingDirectory = QStringLiteral("/p/"), .projectDirectory = QStringLiteral("/p")})
                  .resumeFolder(never),
              QStringLiteral("/p"));
    EXPECT_TRUE(asked.isEmpty());
    // With one of the two directories missing the other is the answer, with no project to climb
    // towards. With both missing there is no folder.
    EXPECT_EQ(make({.workingDirectory = QStringLiteral("/w")}).resumeFolder(never), QStringLiteral("/w"));
    EXPECT_EQ(make({.projectDirectory = QStringLiteral("/p")}).resumeFolder(never), QStringLiteral("/p"));
    EXPECT_FALSE(make().resumeFolder(never));

    // The path is normalised before the climb: "/p/./app/../app2" becomes "/p/app2", so "/p/app"
    // is not asked about.
    const SessionSummary dotted = make(
        {.workingDirectory = QStringLiteral("/p/./app/../app2"), .projectDirectory = QStringLiteral("/p")});
    asked.clear();
    EXPECT_EQ(dotted.resumeFolder(checkout({})), QStringLiteral("/p"));
    EXPECT_EQ(asked, QStringList{"/p/app2"});
}

TEST(SessionSummary, TellsFoldersWithinItsHome) {
    const SessionSummary summary =
        make({.workingDirectory = QStringLiteral("/w"), .projectDirectory = QStringLiteral("/p")});
    EXPECT_TRUE(summary.isWithinHome(QStringLiteral("/p")));
    EXPECT_TRUE(summary.isWithinHome(QStringLiteral("/p/x")));
    EXPECT_TRUE(summary.isWithinHome(QStringLiteral("/p/x/../y/")));
    // Containment goes by whole path components, so sharing the letters "/p" is not enough.
    EXPECT_FALSE(summary.isWithinHome(QStringLiteral("/pp")));
    EXPECT_FALSE(summary.isWithinHome(QStringLiteral("/")));
    // With a project directory set, the working directory is not part of the home. It takes that
    // role in the next check, where there is no project.
    EXPECT_FALSE(summary.isWithinHome(QStringLiteral("/w")));
    EXPECT_TRUE(make({.workingDirectory = QStringLiteral("/w")}).isWithinHome(QStringLiteral("/w/a")));
    // Without a home nothing is within it, not even the root.
    EXPECT_FALSE(make().isWithinHome(QStringLiteral("/")));
}

TEST(SessionSummary, RecognisesClaudeWorktrees) {
    // A worktree is a folder exactly one level below .claude/worktrees: neither the container nor
    // a subfolder of the worktree qualifies. Case matters, and a trailing slash does not.
    const struct {
        const char* folder;
        bool worktree;
    } cases[] = {
        {"/r/.claude/worktrees/w", true},      {"/.claude/worktrees/w", true},
        {"/r/.claude/worktrees", false},       {"/r/.Claude/worktrees/w", false},
        {"/r/.claude/worktrees/w/sub", false}, {"/r/.claude/worktrees/w/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionSummary::isClaudeWorktree(QString::fromLatin1(c.folder)), c.worktree) << c.folder;
}

TEST(SessionSummary, StartsInTheKeyOfItsHomeFolder) {
    const SessionSummary onRemote = make({.key = QStringLiteral("claude:s@0123456789ab"),
                                          .workingDirectory = QStringLiteral("/elsewhere"),
                                          .projectDirectory = QStringLiteral("/srv//a/./b/")});
    // The project directory wins over the working directory, and its doubled slash, dot and
    // trailing slash are gone from the key. The machine comes from the session key, so equal paths
    // on two machines give different start folders.
    EXPECT_EQ(onRemote.startFolder(), ProjectKey::withCanonicalPath(remote, QStringLiteral("/srv/a/b")));
    EXPECT_EQ(make({.workingDirectory = QStringLiteral("/home/x/")}).startFolder(),
              ProjectKey::withCanonicalPath(std::nullopt, QStringLiteral("/home/x")));
    EXPECT_FALSE(make().startFolder());
}

TEST(SessionSummary, DisplayNameSourcesHaveExactRawTextsAndOrder) {
    using S = SessionSummary::DisplayNameSource;
    EXPECT_EQ(fromRaw<S>(QStringLiteral("userEntered")), S::userEntered);
    EXPECT_EQ(fromRaw<S>(QStringLiteral("UserEntered")), std::nullopt);
    // The sources have an order of their own, so moving the enum's values can change results that
    // rely on comparison.
    EXPECT_LT(S::userEntered, S::projectAndDate);
    EXPECT_LT(S::inferred, S::firstQuery);
    for (S source : SessionSummary::allDisplayNameSources)
        EXPECT_EQ(test::roundTrip(source), source);
    // An unknown text is a decoding error and does not fall back to some default source.
    test::expectDecodingError([] { fromJson<S>(QJsonValue(QStringLiteral("nickname"))); });
}

TEST(SessionFilter, ComparesProvidersAsASetAndHasExactSortTexts) {
    // The values are given by position, five of them bare booleans in a row, so a field added or
    // moved in SessionFilter shifts their meaning here without an error from the compiler.
    SessionFilter a{{ProviderID::claudeCode, ProviderID::codex},
                    std::nullopt,
                    MachineScope::thisMac(),
                    false,
                    false,
                    false,
                    false,
                    false,
                    SessionFilter::Sort::name,
                    true,
                    20};
    SessionFilter b = a;
    b.providers = {ProviderID::codex, ProviderID::claudeCode};
    EXPECT_EQ(a, b);
    // Equal filters must hash alike, or a hash table would miss one when asked for the other. The
    // hash therefore may not depend on the order of the providers.
    EXPECT_EQ(qHash(a), qHash(b));
    b.machine = MachineScope::forMachine(remote);
    EXPECT_NE(a, b);
    EXPECT_EQ(b.machine->machine(), remote);
    // The local scope carries no machine ID, in contrast to the remote scope above.
    EXPECT_FALSE(MachineScope::thisMac().machine());

    for (SessionFilter::Sort sort : SessionFilter::allSorts)
        EXPECT_EQ(test::roundTrip(sort), sort);
    EXPECT_EQ(toRaw(SessionFilter::Sort::lastOpened), QStringLiteral("lastOpened"));
    EXPECT_EQ(fromRaw<SessionFilter::Sort>(QStringLiteral("Name")), std::nullopt);
    test::expectDecodingError([] { fromJson<SessionFilter::Sort>(QJsonValue(QStringLiteral("size"))); });
}

TEST(SearchHit, IsIdentifiedByItsSummary) {
    // The pair marks "cafe": it starts at index 8, and 12 is the end of the text, one past its
    // last letter.
    const SearchHit hit{make(), SearchHit::Match::queryText, QStringLiteral("fix the cafe"), {{8, 12}}, 2.5};
    EXPECT_EQ(hit.id(), make().key());
    EXPECT_EQ(hit, hit);
    SearchHit other = hit;
    // The rank counts for equality but not for the ID, so the same session found with another rank
    // is a different hit under the same ID.
    other.rank = 1;
    EXPECT_NE(hit, other);
    EXPECT_EQ(fromRaw<SearchHit::Match>(QStringLiteral("projectPath")), SearchHit::Match::projectPath);
    EXPECT_EQ(fromRaw<SearchHit::Match>(QStringLiteral("path")), std::nullopt);
}
