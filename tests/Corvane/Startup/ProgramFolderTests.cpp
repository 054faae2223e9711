// Where start-up looks for the helper: beside the program as the person installed it.
#include "Corvane/Startup/ProgramFolder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Makes the parent folders first, so a test can name a path whose folder does not exist yet. The
// script is never run here; it stands for an installed program by its place and its executable
// bit.
void program(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    test::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The answer is the folder of the name the program was started by, without following the link,
// provided the helper is there too. Otherwise it is the build folder given as the last argument.
TEST(ProgramFolder, TheHelperBesideTheInstalledProgramBeforeTheBuildFolder) {
    QTemporaryDir root;
    const QString build = root.filePath(QStringLiteral("src/build/release/bin"));
    program(build + QStringLiteral("/corvane"));
    program(build + QStringLiteral("/corvane-hook"));
    // Installed as links in a folder of the path: the program alone in one, with its helper in another.
    const QString installed = root.filePath(QStringLiteral("home/.local/bin"));
    // Holds a link to the program but none to the helper, so a start from here has to fall back to
    // the build folder.
    const QString bare = root.filePath(QStringLiteral("opt/bin"));
    QDir().mkpath(installed);
    QDir().mkpath(bare);
    ASSERT_TRUE(QFile::link(build + QStringLiteral("/corvane"), installed + QStringLiteral("/corvane")));
    ASSERT_TRUE(
        QFile::link(build + QStringLiteral("/corvane-hook"), installed + QStringLiteral("/corvane-hook")));
    ASSERT_TRUE(QFile::link(build + QStringLiteral("/corvane"), bare + QStringLiteral("/corvane")));
    // Stands for the working folder at start. From root/work, "../home/.local/bin/corvane" leads
    // to root/home/.local/bin, the installed folder.
    const QString elsewhere = root.filePath(QStringLiteral("work"));
    QDir().mkpath(elsewhere);

    struct Case {
        const char* name;
        QString invokedAs;
        QString path;
        QString folder;
    };
    // The first two rows differ in the order of the path. With `bare` first the search ends there,
    // finds no helper beside the program and gives `build`, although `installed` comes later and
    // has both. With `installed` first it gives `installed`.
    const QList<Case> cases = {
        {"found on the path", QStringLiteral("corvane"),
         bare + u':' + installed + QStringLiteral(":/usr/bin"), build},
        {"the first on the path that holds it", QStringLiteral("corvane"), installed + u':' + bare,
         installed},
        {"named by its path", installed + QStringLiteral("/corvane"), QString(), installed},
        {"named from the folder it was started in", QStringLiteral("../home/.local/bin/corvane"), QString(),
         installed},
        {"installed without its helper", bare + QStringLiteral("/corvane"), QString(), build},
        {"run in its build folder", build + QStringLiteral("/corvane"), QString(), build},
        {"not found at all", QStringLiteral("corvane"), QStringLiteral("/nowhere"), build},
        {"no first argument", QString(), installed, build},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramFolder::of(c.invokedAs, c.path, elsewhere, build), c.folder);
    }
}

} // namespace
} // namespace corvane
