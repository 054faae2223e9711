/*
 * Checks the rules that ProjectFileSystem shares among its implementations: path matching,
 * protected roots, rebasing, abbreviation and renaming. They are reached through RulesOnly, which
 * supplies a home, a case rule and roots and answers the remaining calls with fixed values.
 * Because those stubs touch no disk, the paths in these tests need not exist. The home check is
 * also run against its counterpart in RemoteFileScripts, since both have to give the same answers.
 */
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"

#include "ProjectFilesTestSupport.h"

using namespace corvane;

namespace {

// A file system that has only what the shared rules read: its home, case rule and roots.
class RulesOnly final : public ProjectFileSystem {
public:
    // Keeps the home and the roots exactly as given, trailing slashes included, so the shared
    // rules have to cope with them.
    RulesOnly(QString home, bool caseSensitive, QStringList roots)
        : m_home(std::move(home))
        , m_caseSensitive(caseSensitive)
        , m_roots(std::move(roots)) {}

    std::optional<MachineID> machine() const override { return std::nullopt; }
    QString home() const override { return m_home; }
    bool isCaseSensitive() const override { return m_caseSensitive; }
    QStringList protectedRoots() const override { return m_roots; }
    // The file operations finish at once with an empty or echoed value, which is enough to make
    // the class concrete.
    QCoro::Task<FolderListing> list(QString, bool) const override { co_return {}; }
    QCoro::Task<std::optional<FileStat>> stat(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FilePeek>> peek(QString) const override { co_return std::nullopt; }
    QCoro::Task<std::optional<FileReading>> read(QString, qint64) const override { co_return std::nullopt; }
    QCoro::Task<QString> resolve(QString path) const override { co_return path; }
    // Reports success whatever it is given, so the test of saveStamped can see this outcome passed
    // on.
    QCoro::Task<SaveOutcome> save(QByteArray, QString, SaveExpectation, bool, bool) const override {
        co_return SaveOutcome::saved({});
    }
    QCoro::Task<FileStat> createEmpty(QString) const override { co_return {}; }
    // Echoes both paths, which lets the renaming test read the destination that renameEntry worked
    // out.
    QCoro::Task<FileMove> moveEntry(QString from, QString to) const override { co_return FileMove{from, to}; }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString, bool) const override { co_return {}; }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList) const override { co_return; }

private:
    QString m_home;
    bool m_caseSensitive;
    QStringList m_roots;
};

} // namespace

TEST(ProjectFileSystemRules, MatchingKeysAndProtectedRoots) {
    const RulesOnly ignoringCase(QStringLiteral("/Users/ann"), false, {QStringLiteral("/Users/ann/.agent")});
    // The key loses its trailing slash and, when case is ignored, is folded to lower case; the
    // root keeps its slash. Keys are for comparing, not for showing or opening.
    EXPECT_EQ(ignoringCase.matchKey("/Users/Ann/Work/"), "/users/ann/work");
    EXPECT_EQ(ignoringCase.matchKey("/"), "/");
    EXPECT_EQ(ignoringCase.matchKey(""), "");
    for (const char* inside : {"/Users/ann/.agent", "/users/ANN/.Agent/projects/x", "/Users/ann/.agent/"})
        EXPECT_TRUE(ignoringCase.isUnderProtectedRoot(inside)) << inside;
    // ".agent-old" begins with the root's text but is another folder, and the home above a
    // protected root is not itself under it.
    for (const char* outside : {"/Users/ann/.agent-old/x", "/Users/ann", "/"})
        EXPECT_FALSE(ignoringCase.isUnderProtectedRoot(outside)) << outside;

    const RulesOnly sensitive(QStringLiteral("/home/ann"), true, {QStringLiteral("/home/ann/.agent")});
    EXPECT_EQ(sensitive.matchKey("/Home/Ann/"), "/Home/Ann");
    EXPECT_FALSE(sensitive.isUnderProtectedRoot("/home/ANN/.agent/x"));
    EXPECT_TRUE(sensitive.isUnderProtectedRoot("/home/ann/.agent/x"));
    EXPECT_FALSE(RulesOnly("/home/ann", true, {}).isUnderProtectedRoot("/home/ann/.agent"));
    // The root folder as a protected root covers everything. Adding a slash to it before comparing
    // would give "//" and match nothing.
    EXPECT_TRUE(RulesOnly("/home/ann", true, {"/"}).isUnderProtectedRoot("/anything"));
}

TEST(ProjectFileSystemRules, Rebasing) {
    const RulesOnly fs(QStringLiteral("/Users/ann"), false, {});
    struct Case {
        const char* path;
        const char* from;
        const char* to;
        std::optional<QString> expected;
    };
    // What follows "from" is appended to "to" with a single slash between: "/a/b/c" from "/a/b" to
    // "/x" leaves "c" and gives "/x/c". A root on either side must not double the slash. nullopt
    // means the path is not under "from", as with "/a/bc" and "/a/b".
    for (const Case& c : std::initializer_list<Case>{
             {"/a/b/c", "/a/b", "/x", QStringLiteral("/x/c")},
             {"/a/b/", "/a/b", "/x/", QStringLiteral("/x")},
             {"/a/bc", "/a/b", "/x", std::nullopt},
             {"/a/b", "/", "/r", QStringLiteral("/r/a/b")},
             {"/a/b", "/a", "/", QStringLiteral("/b")},
             {"/A/B/c", "/a/b", "/x", QStringLiteral("/x/c")}, // ignoring case, the rest keeps its own
         })
        EXPECT_EQ(fs.rebased(c.path, c.from, c.to), c.expected) << c.path << " from " << c.from;
    EXPECT_TRUE(fs.isAtOrUnder("/a/b", "/a"));
    EXPECT_FALSE(fs.isAtOrUnder("/a", "/a/b"));
    // No roots are set here, so the match comes from the home: "/Users" holds "/Users/ann". The
    // last check turns this round, with a root under "/data" and the home elsewhere.
    EXPECT_TRUE(fs.holdsProtected("/Users"));
    EXPECT_FALSE(fs.holdsProtected("/Users/bob"));
    EXPECT_TRUE(RulesOnly("/h", true, {"/data/agent"}).holdsProtected("/data"));
}

TEST(ProjectFileSystemRules, HomeOrAboveIgnoresOneTrailingSlash) {
    // The slash may be on the home, on the path or on both. An empty home has nothing above it, so
    // even "/" gives false.
    const struct {
        QString home;
        QString path;
        bool expected;
    } cases[] = {
        {"/home/ann/", "/home", true},      {"/home/ann/", "/", true},          {"/home/ann/", "/home/ann/", true},
        {"/home/ann/", "/home/ann", true},  {"/home/ann", "/home/ann/", true},  {"/home/ann/", "/home/an", false},
        {"/home/ann/", "/home/ann/src", false}, {"/home/ann", "/home/", true},  {"", "/", false},
    };
    for (const auto& c : cases) {
        const RulesOnly fs(c.home, true, {});
        EXPECT_EQ(fs.isHomeOrAbove(c.path), c.expected) << c.home.toStdString() << " " << c.path.toStdString();
        EXPECT_EQ(RemoteFileScripts::isHomeOrAbove(c.path, c.home), c.expected) << c.path.toStdString();
    }
    // An unknown home is treated like an empty one: nothing counts as above it.
    EXPECT_FALSE(RemoteFileScripts::isHomeOrAbove("/", std::nullopt));
}

TEST(ProjectFileSystemRules, SmallHelpers) {
    const RulesOnly fs(QStringLiteral("/home/ann/"), true, {QStringLiteral("/srv/agent")});
    EXPECT_TRUE(fs.isProtected("/srv/agent/x"));
    EXPECT_FALSE(fs.isProtected("/srv/agentx"));
    EXPECT_TRUE(fs.isHomeOrAbove("/home/ann"));
    EXPECT_TRUE(fs.isHomeOrAbove("/home/"));
    EXPECT_FALSE(fs.isHomeOrAbove("/home/an"));

    const RulesOnly plain(QStringLiteral("/home/ann"), true, {});
    EXPECT_EQ(plain.abbreviated("/home/ann"), "~");
    EXPECT_EQ(plain.abbreviated("/home/ann/src/x"), "~/src/x");
    // The home must end at a component boundary; cutting it off as plain text would turn
    // "/home/annie" into "~ie".
    EXPECT_EQ(plain.abbreviated("/home/annie"), "/home/annie");
    // The path goes into the key unchanged, trailing slash included, so callers must pass one that
    // is already resolved. The empty first field is this file system's machine.
    EXPECT_EQ(plain.keyForResolved("/home/ann/x/"), (FileKey{std::nullopt, "/home/ann/x/"}));
    // Seconds and nanoseconds are added: 1 + 500,000,000 / 1,000,000,000 = 1.5.
    EXPECT_EQ(FileTime({1, 500000000}).date().secondsSince1970(), 1.5);
}

TEST(ProjectFileSystemRules, RenamingAndTheDefaults) {
    const RulesOnly fs(QStringLiteral("/home/ann"), true, {});
    EXPECT_EQ(test::runTask(fs.renameEntry("/a/b.txt", "c.txt")), (FileMove{"/a/b.txt", "/a/c.txt"}));
    // The parent is the root, so joining must not produce "//c.txt".
    EXPECT_EQ(test::runTask(fs.renameEntry("/b.txt", "c.txt")), (FileMove{"/b.txt", "/c.txt"}));
    // A name with a slash would move the entry to another folder, so it is refused with the name
    // quoted in the message.
    test::expectProjectFileError(fs.renameEntry("/a/b.txt", "../c"),
                                 ProjectFileError::failed("\"../c\" can't be used as a name"));

    // RulesOnly does not override these operations, so the base class answers, and it fails with a
    // reason instead of reporting success for work not done.
    test::expectProjectFileError(fs.createFolder("/x"),
                                 ProjectFileError::failed("folders can't be made here"));
    test::expectProjectFileError(fs.removeEntry("/x"),
                                 ProjectFileError::failed("nothing can be removed here"));
    test::expectProjectFileError(fs.copyIn("/s", "/x", false, {}),
                                 ProjectFileError::failed("nothing can be copied here"));
    test::expectProjectFileError(fs.copyIn(FileCopyPlan{}, "/s", "/x", false, {}),
                                 ProjectFileError::failed("nothing can be copied here"));
    // The default wraps the outcome of save and leaves the stamp empty, since a plain save gives
    // it none.
    EXPECT_EQ(test::runTask(fs.saveStamped("x", "/x", SaveExpectation::contents({}), false, false)),
              (StampedSave{SaveOutcome::saved({}), std::nullopt}));
    EXPECT_EQ(test::runTask(fs.folderOfProcess(1)), std::nullopt);
    EXPECT_EQ(fs.readOnlyCause(), std::nullopt);
    EXPECT_EQ(fs.knownStamp("/x"), std::nullopt);
}
