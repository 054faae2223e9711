/*
 * Checks the decisions behind the new-session choices as plain values, with no window: which
 * folders are offered and how they are worded, what state an agent is in, and when a session may
 * start. NewSessionProjects takes a chosen folder, the window's folders, the recent ones and an
 * existence check, plus the id, name and home of another computer when there is one; its lists and
 * texts are then read back. The status that NewSessionAgentStatus::of derives from the runner's
 * availability feeds both the reason shown and NewSessionRules::canStart, which lets only a ready
 * agent through.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Sets only the path, so these recents carry no computer and no git folders.
QList<ProjectRef> refs(const QStringList& paths) {
    QList<ProjectRef> made;
    for (const QString& path : paths)
        made.append(ProjectRef{.path = path});
    return made;
}

// Keeps the outcome independent of the disk in tests that are about something other than missing
// folders.
const auto everyFolder = [](const QString&) { return true; };

} // namespace

TEST(NewSessionProjects, ListsExistingProjectFoldersOnceThenRecentsThenTheChosenFolderFirst) {
    // "/p/a/" and "/p/a" are one folder by key, and the spelling that came first stays. "/p/gone"
    // fails the check, and the recent "/p/b" is dropped because it is already a project folder,
    // which leaves "/r/one" as the only recent.
    const NewSessionProjects local(
        QStringLiteral("/else"), {"/p/a/", "/p/a", "/p/gone", "/p/b"}, refs({"/p/b", "/r/one"}),
        [](const QString& folder) { return !folder.endsWith("gone"); }, std::nullopt, std::nullopt,
        std::nullopt);
    EXPECT_EQ(local.projectFolders, (QStringList{"/p/a/", "/p/b"}));
    EXPECT_EQ(local.recents, QStringList{"/r/one"});
    EXPECT_EQ(local.other, QStringLiteral("/else"));
    EXPECT_EQ(local.all(), (QStringList{"/else", "/p/a/", "/p/b", "/r/one"}));

    // A chosen folder that is listed, by key, is no other folder.
    for (const QString& chosen : {QStringLiteral("/r/one/"), QStringLiteral("/p/a")})
        EXPECT_FALSE(NewSessionProjects(chosen, {"/p/a"}, refs({"/r/one"}), everyFolder, std::nullopt,
                                        std::nullopt, std::nullopt)
                         .other)
            << chosen.toStdString();

    // On another computer the window's missing folders are left out.
    const MachineID studio = MachineID::fromIdentity("me@studio");
    const NewSessionProjects remote(
        std::nullopt, {"/srv/a", "/srv/missing"}, {},
        [&](const QString& folder) {
            // The check is handed only a path, so it adds the computer itself and compares keys
            // instead of strings.
            return ProjectKey(studio, folder) != ProjectKey(studio, "/srv/missing");
        },
        studio, QStringLiteral("studio"), QStringLiteral("/home/me"));
    EXPECT_EQ(remote.projectFolders, QStringList{"/srv/a"});
}

TEST(NewSessionProjects, TitlesAndHelpTexts) {
    const QString home = QDir::homePath();
    // The local list gets no home and must shorten against the real one, so the paths are built
    // from QDir::homePath().
    const NewSessionProjects local(std::nullopt, {home + "/one/app", home + "/two/app", "/opt/tool"}, {},
                                   everyFolder, std::nullopt, std::nullopt, std::nullopt);
    // Two folders end in "app", so each title adds its parent to tell them apart. "tool" is the
    // only one of its name and stays bare.
    EXPECT_EQ(local.title(home + "/one/app"), QStringLiteral("app — ~/one"));
    EXPECT_EQ(local.title(home + "/two/app"), QStringLiteral("app — ~/two"));
    EXPECT_EQ(local.title("/opt/tool"), "tool");
    // The trailing slash is gone from the help text, though the folder was asked for with one.
    EXPECT_EQ(local.help("/opt/tool/"), "/opt/tool");
    EXPECT_EQ(local.pickerHelp(), "Your projects' folders and recent folders");
    EXPECT_EQ(local.chooseHelp(), "Choose any folder on disk");

    // The home is that of the other computer and ends in a slash, which must not stop
    // "/home/me/one" from becoming "~/one". "/srv" lies outside it and is shown in full.
    const NewSessionProjects remote(std::nullopt, {"/home/me/one/app", "/srv/app"}, {}, everyFolder,
                                    MachineID::fromIdentity("me@studio"), QStringLiteral("studio"),
                                    QStringLiteral("/home/me/"));
    EXPECT_EQ(remote.title("/home/me/one/app"), QStringLiteral("app — ~/one"));
    EXPECT_EQ(remote.title("/srv/app"), QStringLiteral("app — /srv"));
    EXPECT_EQ(remote.help("/srv/app/"), "studio: /srv/app");
    EXPECT_EQ(remote.pickerHelp(), "Your projects' folders and recent folders on studio");
    EXPECT_EQ(remote.chooseHelp(), "Type the path of a folder on studio");
}

TEST(NewSessionAgentStatus, FollowsTheRunnersAvailabilityWithUpdatingFirst) {
    const ProviderInstance codex = ProviderInstance::local(ProviderID::codex);
    AgentAvailability runner;
    // No runner at all counts as not installed, while a runner with no entry yet for this agent
    // counts as still checking.
    EXPECT_EQ(NewSessionAgentStatus::of(codex, nullptr), NewSessionAgentStatus::notInstalled());
    EXPECT_EQ(NewSessionAgentStatus::of(codex, &runner), NewSessionAgentStatus::checking());
    runner.availability.insert(codex, ProviderAvailability::installed("/usr/bin/codex", "1.0", {}));
    EXPECT_EQ(NewSessionAgentStatus::of(codex, &runner), NewSessionAgentStatus::ready());
    // Updating is noted by provider, availability by provider and computer. The agent is still
    // recorded as installed here, so updating has to win over it.
    runner.updating.insert(ProviderID::codex);
    EXPECT_EQ(NewSessionAgentStatus::of(codex, &runner), NewSessionAgentStatus::updating());
    runner.availability.insert(codex, ProviderAvailability::unusable("needs a newer glibc"));
    // The unusable entry was put in while the update was still noted; it shows only once that is
    // cleared.
    runner.updating.clear();
    EXPECT_EQ(NewSessionAgentStatus::of(codex, &runner),
              NewSessionAgentStatus::unusable("needs a newer glibc"));
    runner.availability.insert(codex, ProviderAvailability::notInstalled());
    EXPECT_EQ(NewSessionAgentStatus::of(codex, &runner), NewSessionAgentStatus::notInstalled());
}

TEST(NewSessionAgentStatus, Reasons) {
    struct Case {
        NewSessionAgentStatus status;
        ProviderID provider;
        std::optional<QString> machine;
        std::optional<QString> expected;
    };
    // Ready is the one status without a reason. A computer's name changes where the person is
    // sent: to Agents without one, to that computer's page with one. The text of an unusable agent
    // is passed on unchanged, markup included.
    const Case cases[] = {
        {NewSessionAgentStatus::ready(), ProviderID::codex, std::nullopt, std::nullopt},
        {NewSessionAgentStatus::checking(), ProviderID::claudeCode, std::nullopt, "Checking Claude Code…"},
        {NewSessionAgentStatus::updating(), ProviderID::codex, std::nullopt, "Codex is being updated."},
        {NewSessionAgentStatus::notInstalled(), ProviderID::codex, std::nullopt,
         "Codex was not found. If it is installed, set where in Settings › Agents."},
        {NewSessionAgentStatus::notInstalled(), ProviderID::claudeCode, "studio",
         "Claude Code was not found. If it is installed, set where in Settings › Remote Computers › studio."},
        {NewSessionAgentStatus::unusable("<b>broken</b>"), ProviderID::codex, std::nullopt, "<b>broken</b>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status.reason(c.provider, c.machine), c.expected);
}

TEST(NewSessionRules, StartsOnlyWithAFolderAReadyAgentAndNoComputerNote) {
    // The first call meets all three conditions, and each later one breaks a single condition, so
    // a refusal can be traced to its cause.
    const std::optional<QString> folder = QStringLiteral("/w");
    EXPECT_TRUE(NewSessionRules::canStart(folder, NewSessionAgentStatus::ready(), std::nullopt));
    EXPECT_FALSE(NewSessionRules::canStart(std::nullopt, NewSessionAgentStatus::ready(), std::nullopt));
    for (const NewSessionAgentStatus& status :
         {NewSessionAgentStatus::checking(), NewSessionAgentStatus::updating(),
          NewSessionAgentStatus::notInstalled(), NewSessionAgentStatus::unusable("x")})
        EXPECT_FALSE(NewSessionRules::canStart(folder, status, std::nullopt));
    // The presence of a note blocks the start; its wording plays no part.
    EXPECT_FALSE(
        NewSessionRules::canStart(folder, NewSessionAgentStatus::ready(), QStringLiteral("not connected")));
}

TEST(NewSessionRules, AbbreviatesTheHomeFolderOnly) {
    EXPECT_EQ(NewSessionRules::abbreviated("/home/dev", "/home/dev"), "~");
    EXPECT_EQ(NewSessionRules::abbreviated("/home/dev/src/x", "/home/dev"), "~/src/x");
    // "/home/devtools" begins with the same characters as the home, but the match has to end at a
    // slash or at the end of the path.
    EXPECT_EQ(NewSessionRules::abbreviated("/home/devtools", "/home/dev"), "/home/devtools");
    EXPECT_EQ(NewSessionRules::abbreviated("/opt", "/home/dev"), "/opt");
}
