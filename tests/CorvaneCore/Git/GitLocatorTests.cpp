/*
 * Builds small folder trees in a temporary folder and checks which git GitLocator picks from a
 * PATH value handed to it, so the PATH of the test process plays no part. Cases that name
 * /usr/bin/git need that program on the computer running the tests.
 */
#include "CorvaneCore/Git/GitLocator.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"

#include "tests/CorvaneCore/Git/GitTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Writes a script that the owner can read and write; the owner's execute bit alone separates a
// program from a plain file here.
void makeProgram(const QString& path, bool executable) {
    test::writeFile(path, "#!/bin/sh\nexit 0\n");
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) permissions |= QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
}

} // namespace

TEST(GitLocator, TakesTheFirstExecutableGitOnTheSearchPath) {
    QTemporaryDir temporary;
    const QString t = temporary.path();
    makeProgram(t + "/plain/git", false);
    QDir().mkpath(t + "/folder/git");
    makeProgram(t + "/first/git", true);
    makeProgram(t + "/second/git", true);
    QDir().mkpath(t + "/linked");
    QFile::link("/usr/bin/git", t + "/linked/git");

    SystemFileSystem fileSystem;
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> answer;
    };
    // In the first case three entries fail in different ways before /first matches: a file that is
    // not executable, a folder named git, and a folder that does not exist. The linked case
    // expects the link's own path, not its target.
    const Case cases[] = {
        {"a plain file and a folder do not shadow it",
         t + "/plain:" + t + "/folder:" + t + "/missing:" + t + "/first:" + t + "/second", t + "/first/git"},
        {"order of the path", t + "/second:" + t + "/first", t + "/second/git"},
        {"the system's git is taken", "/usr/bin:" + t + "/first", "/usr/bin/git"},
        {"a link to the system's git is taken", t + "/linked:/usr/bin", t + "/linked/git"},
        {"no git at all", t + "/plain:" + t + "/missing", std::nullopt},
        {"no search path", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitLocator::locate({{"PATH", c.path}}, fileSystem), c.answer) << c.name;
    }
    // A given test replaces the file test.
    const auto refuseFirst = [&](const QString& path) { return path != t + "/first/git"; };
    // Both programs are executable, so the answer moves from first to second purely because the
    // predicate refuses the former.
    EXPECT_EQ(GitLocator::locate({{"PATH", t + "/first:" + t + "/second"}}, fileSystem, refuseFirst),
              t + "/second/git");
    EXPECT_TRUE(GitLocator::alternatives("/usr/bin/git").isEmpty());
}
