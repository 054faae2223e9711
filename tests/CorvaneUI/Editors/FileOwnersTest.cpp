/*
 * Checks which open folder a file belongs to and how unsaved files are grouped by that folder.
 * Small builders make sessions, open folders and a FileOwners value with fixed home folders, so
 * that most cases need no real files. Where links matter, the tests use real temporary folders and
 * the process-wide ResolvedPaths cache, which a worker fills; a link counts as its target only
 * after that. The last test feeds real buffers and the same owners into UnsavedList and compares
 * titles, paths and counts.
 */
#include "BufferFixture.h"

#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/Editors/FileOwners.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "support/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

const MachineID build = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

SessionSummary session(const QString& key, std::optional<ProjectRef> project,
                       std::optional<QString> workingDirectory = std::nullopt) {
    const SessionKey sessionKey = SessionKey::fromRaw(key).value();
    return SessionSummary(SessionSummary::Fields{
        .key = sessionKey,
        .provider = ProviderID::claudeCode,
        .displayName = key,
        .project = std::move(project),
        .workingDirectory = std::move(workingDirectory),
    });
}

ProjectRef project(const QString& path, std::optional<MachineID> machine = std::nullopt,
                   bool missing = false) {
    return ProjectRef{.path = path, .isMissing = missing, .machine = std::move(machine)};
}

// Resolves and names the root through FileBelonging, as the code under test does, and leaves the
// session list empty.
OpenFolder open(const QString& path, std::optional<MachineID> machine = std::nullopt) {
    const FileLocation root{std::move(machine), path};
    return OpenFolder{root, FileBelonging::resolved(root), FileBelonging::name(root), {}};
}

// The home folders are fixed, so results do not depend on who runs the tests. Machine names are
// always absent, which makes wording fall back to a phrase without a name.
FileOwners owners(QList<OpenFolder> folders, std::optional<FileLocation> front = std::nullopt) {
    return FileOwners{
        .front = std::move(front),
        .folders = std::move(folders),
        .machineHome = [](const MachineID&) { return std::optional<QString>("/home/build"); },
        .machineName = [](const MachineID&) { return std::optional<QString>(); },
        .localHome = QStringLiteral("/home/me"),
    };
}

TEST(FileBelongingFolders, SessionsOfOneFolderAndOfALinkToItShareIt) {
    QTemporaryDir temporary;
    // The temporary folder may itself be reached through a link, so its canonical path is used;
    // otherwise the comparison with the resolved root could fail.
    const QString real = QDir(temporary.path()).canonicalPath() + "/app";
    QDir().mkpath(real);
    const QString link = QDir(temporary.path()).canonicalPath() + "/link";
    QFile::link(real, link);
    // Puts the link into the shared cache first. Without this, folders() could see the link as a
    // folder of its own and give three results instead of two.
    test::runTask(ResolvedPaths::shared().canonicalizing(link));
    // Sessions a, b and c name one folder by project, by working directory and by link. Session d
    // is dropped, since its local project is missing, even though it has a working directory.
    // Session e also has a missing project but is on another computer, and there its working
    // directory counts, without the trailing slash.
    const QList<OpenFolder> folders = FileBelonging::folders({
        session("claude:a", project(real)),
        session("claude:b", std::nullopt, real),
        session("claude:c", project(link)),
        session("claude:d", project("/gone", std::nullopt, true), "/somewhere"),
        session("claude:e@0123456789ab", project("/gone", build, true), "/srv/work/"),
    });
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].resolved, real);
    EXPECT_EQ(folders[0].sessions.size(), 3);
    EXPECT_EQ(folders[1].root, (FileLocation{build, "/srv/work"}));
}

TEST(FileBelongingFolders, ARootIsUnresolvedUntilTheWorkerAnswers) {
    QTemporaryDir temporary;
    const QString real = QDir(temporary.path()).canonicalPath() + "/real";
    QDir().mkpath(real);
    const QString link = QDir(temporary.path()).canonicalPath() + "/late";
    QFile::link(real, link);
    // The first answer is the path as given, because the link is new to the cache and the call
    // does not wait. Nothing else here requests the link, so asking has to set off the work that
    // the polling below waits for.
    EXPECT_EQ(FileBelonging::resolved({std::nullopt, link}), link);
    EXPECT_TRUE(test::runUntil([&] { return FileBelonging::resolved({std::nullopt, link}) == real; }));
}

TEST(FileOwnersHomes, TheDeepestFolderThatDoesNotHoldEverything) {
    struct Case {
        const char* what;
        FileOwners owners;
        QString path;
        std::optional<MachineID> machine;
        std::optional<FileHome> home;
    };
    const FileLocation app{std::nullopt, "/home/me/app"};
    const FileLocation p{std::nullopt, "/p"};
    const FileLocation sub{std::nullopt, "/p/sub"};
    // Each FileHome holds the root, its name, the path below the root and whether the root is the
    // front folder. The deepest root wins whatever the order of the list: /p/sub/f belongs to
    // /p/sub and not to /p. A home folder, or one above it, owns nothing, so a file with only
    // /home/me open has no owner. A root does not own itself, and equal paths on different
    // machines do not match.
    const QList<Case> cases = {
        {"the home holds everything", owners({open("/home/me"), open("/home/me/app")}),
         "/home/me/app/src/x.c", std::nullopt, FileHome{app, "app", "src/x.c", false}},
        {"only the home", owners({open("/home/me")}), "/home/me/app/src/x.c", std::nullopt, std::nullopt},
        {"nested", owners({open("/p"), open("/p/sub")}), "/p/sub/f", std::nullopt,
         FileHome{sub, "sub", "f", false}},
        {"nested the other way", owners({open("/p/sub"), open("/p")}), "/p/sub/f", std::nullopt,
         FileHome{sub, "sub", "f", false}},
        {"front equal to an open folder", owners({open("/p")}, p), "/p/f", std::nullopt,
         FileHome{p, "p", "f", true}},
        {"the root itself", owners({open("/p")}), "/p", std::nullopt, std::nullopt},
        {"another computer's home", owners({open("/home", build), open("/home/build/w", build)}),
         "/home/build/w/a", build, FileHome{{build, "/home/build/w"}, "w", "a", false}},
        {"another machine's folder", owners({open("/p", build)}), "/p/f", std::nullopt, std::nullopt},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.owners.home({each.path}, each.machine, std::nullopt), each.home) << each.what;

    // folder() is the part of the relative path before the file name, with its slash, and nothing
    // for a file directly in the root.
    EXPECT_EQ((FileHome{p, "p", "main.c", false}.folder()), std::nullopt);
    EXPECT_EQ((FileHome{p, "p", "src/main.c", false}.folder()), std::optional<QString>("src/"));
    // The home folder is refused as an owner above, yet as the front folder it still gives a
    // relative path.
    EXPECT_EQ(owners({}, FileLocation{std::nullopt, "/home/me"}).pathInFront({"/home/me/x"}, std::nullopt),
              std::optional<QString>("x"));
}

TEST(UnsavedListGroups, ByProjectWithPlacesAndCounts) {
    test::BufferFixture files;
    files.write("a/app/one.txt", "1");
    files.write("b/app/two.txt", "2");
    files.write("loose.txt", "3");
    auto inA = std::shared_ptr<EditorBuffer>(files.open("a/app/one.txt"));
    auto inB = std::shared_ptr<EditorBuffer>(files.open("b/app/two.txt"));
    auto loose = std::shared_ptr<EditorBuffer>(files.open("loose.txt"));
    files.remote->put("/srv/x.txt", "x");
    auto there = std::shared_ptr<EditorBuffer>(files.openRemote("/srv/x.txt"));

    const QString base = files.folder.path();
    FileOwners window = owners({open(base + "/a/app"), open(base + "/b/app")});
    // With the test folder as home, the places in the titles and paths start with "~/" and do not
    // vary between runs.
    window.localHome = base;
    // The buffers were never edited; the list takes the files it is handed and does not filter
    // them.
    const UnsavedList list({inA, inB, loose, there}, window, [](const EditorBuffer&) { return true; });
    QStringList titles;
    for (const auto& group : list.groups)
        titles.append(group.title);
    // Both folders are called app, so each title adds the place that tells them apart. Files
    // without a project come last.
    EXPECT_EQ(titles, (QStringList{"app — ~/a/", "app — ~/b/", UnsavedList::noProject()}));
    // The files were passed with loose.txt first, so the group does not keep the order of the
    // input. The wording "on its computer" appears because machineName gives no name.
    EXPECT_EQ(list.groups.last().files[0].path, QStringLiteral("/srv/x.txt on its computer"));
    EXPECT_EQ(list.groups.last().files[1].path, QStringLiteral("~/loose.txt"));
    // Without a front folder nothing counts as here, although the predicate says that each buffer
    // is shown.
    EXPECT_EQ(list.hereCount, 0);
    EXPECT_EQ(list.elsewhereCount, 4);

    // With a front, the front's files and the shown files of no project count here.
    window.front = FileLocation{std::nullopt, base + "/a/app"};
    // Here are inA, which is in the front folder, and loose, which the predicate picks by address:
    // 2. That leaves inB as the 1 elsewhere.
    const UnsavedList fronted({inA, inB, loose}, window,
                              [&](const EditorBuffer& buffer) { return &buffer == loose.get(); });
    EXPECT_EQ(fronted.groups.first().id, QStringLiteral("front"));
    EXPECT_EQ(fronted.groups.first().title, QStringLiteral("app"));
    EXPECT_EQ(fronted.groups[1].title, QStringLiteral("app — ~/b/"));
    EXPECT_EQ(fronted.hereCount, 2);
    EXPECT_EQ(fronted.elsewhereCount, 1);
}

} // namespace
} // namespace corvane
