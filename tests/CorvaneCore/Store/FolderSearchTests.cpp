/*
 * Checks how typed text is matched against folders and artifact titles, with hits built in memory.
 * The small helpers make a hit from a path and an activity time, run a match and reduce the answer
 * to paths, so a test can compare plain string lists. Other tests call the splitting of a path
 * into parts, the gathering of sessions into folders and the title matcher directly. Lists are
 * compared element by element, so the expected order is part of what is checked.
 */
#include "CorvaneCore/Store/FolderSearch.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

FolderHit hit(const QString& path, double activity, std::optional<MachineID> machine = std::nullopt) {
    ProjectRef project;
    project.path = path;
    project.machine = std::move(machine);
    return FolderHit{project, Date(activity)};
}

QStringList paths(const QList<FolderHit>& hits) {
    QStringList result;
    for (const FolderHit& found : hits)
        result.append(found.project.path);
    return result;
}

// The default home is the one most test paths lie under, so for folders inside it "Users" and
// "alice" are not words to match. The limit of 10 is above the number of hits the tests pass, so
// it cuts nothing.
QStringList found(const QString& text, const QList<FolderHit>& hits,
                  const QString& home = QStringLiteral("/Users/alice"),
                  const QHash<MachineID, QString>& homes = {}) {
    return paths(FolderSearch::match(text, hits, home, homes, 10));
}

TEST(FolderSearch, NeedsOneWordOfTwoCharacters) {
    const QList<FolderHit> hits{hit("/Users/alice/src/app", 1), hit("/Users/alice/src/a b", 2)};
    EXPECT_TRUE(found("a", hits).isEmpty());
    // In an SQL LIKE pattern "%" and "_" would match anything and the quote would end a string.
    // Here they hold no word at all, so the answer is empty and not the whole list.
    EXPECT_TRUE(found("%_ '", hits).isEmpty());
    // Both words have one character, so there is no match although the second folder has exactly
    // this name.
    EXPECT_TRUE(found("a b", hits).isEmpty());
    // A two-letter word lets the short one count, and both must prefix a word.
    EXPECT_EQ(found("ap s", hits), QStringList{"/Users/alice/src/app"});
    // Characters are counted, not UTF-16 units: one letter beyond the first plane is still one.
    const QList<FolderHit> wide{hit(QStringLiteral("/Users/alice/src/\U00020000\U00020001"), 1)};
    // U+20000 takes two QChars as a surrogate pair. A check on QString::size() would see 2 and
    // accept it.
    EXPECT_TRUE(found(QStringLiteral("\U00020000"), wide).isEmpty());
    EXPECT_EQ(found(QStringLiteral("\U00020000\U00020001"), wide).size(), 1);
}

TEST(FolderSearch, RanksOwnNamesAboveParentsAndFoldsCaseAndAccents) {
    // The activities run against the expected order: 9 and 5 belong to the two folders that come
    // last, so the kind of match outweighs recency. The two exact names share activity 1, which
    // leaves the path to decide, "old" before "src".
    const QList<FolderHit> hits{hit("/Users/alice/Café/notes", 5), hit("/Users/alice/src/cafe", 1),
                                hit("/Users/alice/src/cafeteria", 9), hit("/Users/alice/old/cafe", 1)};
    // Exact name first (equal tier: smaller key text first), then a prefix of the name, then a parent.
    EXPECT_EQ(found("CAFE", hits), (QStringList{"/Users/alice/old/cafe", "/Users/alice/src/cafe",
                                                "/Users/alice/src/cafeteria", "/Users/alice/Café/notes"}));
}

TEST(FolderSearch, HomeShorteningPerComputer) {
    const MachineID remote = MachineID::fromIdentity("remote");
    const ProjectRef local{.path = "/Users/alice/src/app"};
    EXPECT_EQ(FolderSearch::components(local, QStringLiteral("/Users/alice")), (QStringList{"src", "app"}));
    // Taking the home off its own path would leave no parts to match, so the home folder keeps its
    // full path.
    EXPECT_EQ(FolderSearch::components(ProjectRef{.path = "/Users/alice"}, QStringLiteral("/Users/alice")),
              (QStringList{"Users", "alice"}));
    EXPECT_EQ(FolderSearch::components(local, QStringLiteral("/")),
              (QStringList{"Users", "alice", "src", "app"}));
    // With no home known, the shape of the path decides: "/home/bob/src/x" loses two parts,
    // "/root/x" one and "/srv/x" none. "/home/bob" itself stays whole, like the known home above.
    const std::vector<std::pair<QString, QStringList>> unknownHome{{"/home/bob/src/x", {"src", "x"}},
                                                                   {"/root/x", {"x"}},
                                                                   {"/home/bob", {"home", "bob"}},
                                                                   {"/srv/x", {"srv", "x"}}};
    for (const auto& [path, expected] : unknownHome)
        EXPECT_EQ(FolderSearch::components(ProjectRef{.path = path, .machine = remote}, std::nullopt),
                  expected)
            << path.toStdString();

    // "users" is found in the home folder itself but not inside it.
    const QList<FolderHit> hits{hit("/Users/alice", 1), hit("/Users/alice/users-guide", 2)};
    // The guide matches with the start of its own name and the home folder only with a parent
    // part, so the guide comes first.
    EXPECT_EQ(found("users", hits), (QStringList{"/Users/alice/users-guide", "/Users/alice"}));
}

TEST(FolderSearch, OneHitPerFolderWithTheNewestActivity) {
    auto summary = [](const QString& key, const QString& path, double activity, bool missing = false) {
        ProjectRef project{.path = path, .isMissing = missing};
        return SessionSummary({.key = *SessionKey::fromRaw(key),
                               .displayName = "n",
                               .displayNameSource = SessionSummary::DisplayNameSource::firstQuery,
                               .project = project,
                               .lastActivityAt = Date(activity),
                               .origin = SessionOrigin::interactive});
    };
    // Four sessions give two folders. "/a" occurs twice and keeps 5, the larger of its times 1 and
    // 5; "/c" is left out as missing although its 9 is the newest. "/a" with 5 then stands ahead
    // of "/b/" with 3.
    const QList<FolderHit> hits =
        FolderSearch::folders({summary("claude:1", "/a", 1), summary("claude:2", "/b/", 3),
                               summary("claude:3", "/a", 5), summary("claude:4", "/c", 9, true)});
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].project.path, "/a");
    EXPECT_EQ(hits[0].lastActivityAt, Date(5));
}

TEST(ArtifactSearch, MatchesTitlesInGivenOrderUpToTheLimit) {
    auto page = [](const QString& url, const QString& title) {
        ArtifactHit hit{SessionArtifact{QUrl(url), title, std::nullopt, false},
                        SessionSummary({.key = *SessionKey::fromRaw("claude:x"),
                                        .displayName = "n",
                                        .displayNameSource = SessionSummary::DisplayNameSource::firstQuery,
                                        .lastActivityAt = Date(0),
                                        .origin = SessionOrigin::interactive})};
        return hit;
    };
    // The first title matches with its second word and only after the accent is folded, yet it
    // stays first because the given order is kept. "Budgets 2" would match as well but falls to
    // the limit of 2.
    const QList<ArtifactHit> hits{page("https://claude.ai/a/budget", "Quarterly Büdget"),
                                  page("https://claude.ai/b", "Budget plan"),
                                  page("https://claude.ai/c", "Budgets 2")};
    auto titles = [](const QList<ArtifactHit>& found) {
        QStringList result;
        for (const ArtifactHit& h : found)
            result.append(h.artifact.title);
        return result;
    };
    EXPECT_EQ(titles(ArtifactSearch::match("budg", hits, 2)),
              (QStringList{"Quarterly Büdget", "Budget plan"}));
    // Each address contains "claude" and no title does, so an empty answer shows that addresses
    // are not searched.
    EXPECT_TRUE(ArtifactSearch::match("claude", hits, 4).isEmpty());
    EXPECT_TRUE(ArtifactSearch::match("b", hits, 4).isEmpty());
}

} // namespace
