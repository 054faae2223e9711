#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/FolderPaths.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"

#include "ProjectFilesTestSupport.h"
#include "QStringPrinting.h"

using namespace corvane;
using namespace std::chrono_literals;
using Kind = FolderPaths::Typed::Start::Kind;

namespace corvane {
// Has to be in the namespace of FolderChoice for GoogleTest to find it. A choice without a path
// prints "(none)".
void PrintTo(const FolderChoice& choice, std::ostream* out) {
    *out << qPrintable(choice.id()) << " at " << qPrintable(choice.path().value_or("(none)"));
}
} // namespace corvane

namespace {

// Reads real folders at once, on the caller's thread, counting the reads; each read can move a
// virtual clock on, as a slow disk would.
class CountingSubfolders final : public SubfolderReading {
public:
    QCoro::Task<std::optional<FolderEntries>> entries(FileLocation folder) override {
        // The request is recorded before the read, so folders that can't be read count as well.
        asked.append(folder.path);
        // Time passes before the answer is returned, so the caller sees the cost of this read when
        // it next looks at the clock.
        if (clock) clock->advance(eachRead);
        co_return reader ? reader(folder.path) : LocalSubfolders::readFolder(folder.path);
    }
    // The time budget that the slow-disk case below is worked out against.
    std::chrono::milliseconds keystrokeBudget() const override { return 1500ms; }

    QStringList asked;
    // Not owned, so the clock must outlive the reads. While it is null, reads take no time.
    VirtualClock* clock = nullptr;
    std::chrono::milliseconds eachRead{0};
    // When set, it answers in place of the disk; when empty, the real folder is read.
    LocalSubfolders::FolderReader reader;
};

// Without a machine the hit belongs to this computer. The activity time decides the order among
// session folders.
FolderHit hitAt(const QString& path, double lastActivity, bool missing = false,
                std::optional<MachineID> machine = std::nullopt) {
    return FolderHit{.project = ProjectRef{.path = path, .isMissing = missing, .machine = machine},
                     .lastActivityAt = Date(lastActivity)};
}

class FolderCompletion : public ::testing::Test {
protected:
    // Runs the whole path from text to rows and waits for the result. The lookup gets the
    // fixture's clock, which stands still unless a reader moves it.
    QList<FolderChoice> complete(const QString& text, const QList<FolderHit>& hits = {},
                                 std::shared_ptr<CountingSubfolders> reading = {}) {
        const auto typed = FolderPaths::parse(text);
        EXPECT_TRUE(typed) << qPrintable(text);
        // EXPECT_TRUE lets the function go on after a failure, so this return keeps an empty
        // optional from being dereferenced.
        if (!typed) return {};
        // A default argument can't name a non-static member, so an empty pointer stands for the
        // fixture's own reader.
        if (!reading) reading = folders;
        return test::runTask(FolderPaths::choices(*typed, FolderSearch::prepare(hits, home, {}), home,
                                                  reading, FolderPaths::limit, CancellationToken(), &clock));
    }

    QString at(const QString& relative) const { return tree.path(relative); }

    // Must be declared before home, whose initializer creates a folder in it; members are
    // initialized in the order of their declaration.
    test::TemporaryFolder tree;
    QString home = tree.make("home/");
    std::shared_ptr<CountingSubfolders> folders = std::make_shared<CountingSubfolders>();
    VirtualClock clock;
};

} // namespace

TEST(FolderPaths, ParsesTypedFolderPaths) {
    struct Case {
        const char* text;
        std::optional<FolderPaths::Typed> expected;
    };
    const auto typed = [](Kind kind, QString name, QStringList middle, QString last) {
        return std::optional(FolderPaths::Typed{.start = {kind, name}, .middle = middle, .last = last});
    };
    // Empty and "." parts disappear while ".." stays for the walk to resolve. "/usr//local/./b"
    // becomes the root, the middle parts usr and local, and the unfinished last part b. A text
    // ending in a slash has an empty last part, which asks for everything in the folder. A single
    // word without a slash is no path.
    for (const Case& c : std::initializer_list<Case>{
             {"~", typed(Kind::home, {}, {}, {})},
             {"~/", typed(Kind::home, {}, {}, {})},
             {"  ~/x \n", typed(Kind::home, {}, {}, "x")},
             {"~/code/app", typed(Kind::home, {}, {"code"}, "app")},
             {"~/code/", typed(Kind::home, {}, {"code"}, {})},
             {"/usr//local/./b", typed(Kind::root, {}, {"usr", "local"}, "b")},
             {"/a/../b/.", typed(Kind::root, {}, {"a", "..", "b"}, {})},
             {"/", typed(Kind::root, {}, {}, {})},
             {"/..", typed(Kind::root, {}, {}, "..")},
             {"proj/src/ma", typed(Kind::named, "proj", {"src"}, "ma")},
             {"proj/", typed(Kind::named, "proj", {}, {})},
             {"./x", std::nullopt},
             {"../x", std::nullopt},
             {"x", std::nullopt},
             {"~me/x", std::nullopt},
             {"~me", std::nullopt},
             {"", std::nullopt},
             {"   ", std::nullopt},
         })
        EXPECT_EQ(FolderPaths::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(FolderPaths, ChoiceIdentifiers) {
    EXPECT_EQ(FolderChoice::noSessions("/opt/code/").id(), "none:/opt/code");
    EXPECT_EQ(FolderChoice::create("/opt/new").id(), "create:/opt/new");
    // The identifier uses the cleaned path, so two spellings of one folder give the same row.
    EXPECT_EQ(FolderChoice::sessions(hitAt("/opt/./x/", 1), std::nullopt).id(), "sessions:/opt/x");
    const MachineID machine = MachineID::fromIdentity("other");
    // The machine is part of the identifier, which keeps equal paths on two computers apart.
    EXPECT_EQ(FolderChoice::sessions(hitAt("/opt/x", 1, false, machine), std::nullopt).id(),
              "sessions:" + machine.rawValue() + ":/opt/x");
}

TEST_F(FolderCompletion, HomeListsItselfThenItsVisibleSubfolders) {
    tree.make("home/code/");
    tree.make("home/Docs/");
    tree.make("home/.config/");
    tree.make("home/notes.txt", "x");
    // Home comes first, then code before Docs, so the order ignores case. The hidden folder and
    // the file are left out.
    const QList<FolderChoice> listed{FolderChoice::noSessions(home),
                                     FolderChoice::noSessions(at("home/code")),
                                     FolderChoice::noSessions(at("home/Docs"))};
    EXPECT_EQ(complete("~"), listed);
    EXPECT_EQ(complete("~/"), listed);
    // Typing the dot brings hidden folders in. No folder is called exactly ".con", so making one
    // is offered last.
    EXPECT_EQ(complete("~/.con"), (QList<FolderChoice>{FolderChoice::noSessions(at("home/.config")),
                                                       FolderChoice::create(at("home/.con"))}));
    EXPECT_EQ(complete("~/code/.."), QList<FolderChoice>{FolderChoice::noSessions(home)});
    EXPECT_EQ(complete("~/code/."), complete("~/code/"));

    // This reads the real root of the computer running the test, so only properties that hold for
    // any root are checked.
    const QList<FolderChoice> root = complete("/");
    ASSERT_FALSE(root.isEmpty());
    for (const FolderChoice& choice : root)
        EXPECT_NE(choice.path(), "/") << "no row for the root itself";
    const QList<FolderChoice> up = complete("/..");
    ASSERT_FALSE(up.isEmpty());
    // Here the root is the folder that ".." leads to, so it does get a row, unlike for "/" above.
    EXPECT_EQ(up.front(), FolderChoice::noSessions("/"));
}

TEST_F(FolderCompletion, OffersToMakeWhatDoesNotExistFromTheTopOnly) {
    tree.make("home/app/");
    tree.make("home/app2/");
    tree.make("home/application/");
    tree.make("home/notes.txt", "x");
    struct Case {
        const char* text;
        QList<FolderChoice> expected;
    };
    // A row for making a folder appears only when nothing has the typed name: app exists, and
    // notes.txt is a file in the way. "~/APPL" finds application regardless of case and still
    // offers the name as typed. For "~/new/sub/leaf" one row covers the whole missing chain, while
    // "~/a/.." offers nothing because there is no folder a to go up from.
    for (const Case& c : std::initializer_list<Case>{
             {"~/app",
              {FolderChoice::noSessions(at("home/app")), FolderChoice::noSessions(at("home/app2")),
               FolderChoice::noSessions(at("home/application"))}},
             {"~/APPL",
              {FolderChoice::noSessions(at("home/application")), FolderChoice::create(at("home/APPL"))}},
             {"~/zz", {FolderChoice::create(at("home/zz"))}},
             {"~/notes.txt", {}},
             {"~/new/sub/", {FolderChoice::create(at("home/new/sub"))}},
             {"~/new/sub/leaf", {FolderChoice::create(at("home/new/sub/leaf"))}},
             {"~/app/new", {FolderChoice::create(at("home/app/new"))}},
             {"~/a/..", {}},
         })
        EXPECT_EQ(complete(c.text), c.expected) << c.text;

    // A relative text finds "work" as an ancestor of a session folder, and never offers to make one.
    tree.make("home/work/proj/");
    // The only known folder is work/proj; its parent work is no session folder itself and so comes
    // back as a plain one.
    const QList<FolderHit> hits{hitAt(at("home/work/proj"), 10)};
    EXPECT_EQ(complete("work/", hits),
              (QList<FolderChoice>{FolderChoice::noSessions(at("home/work")),
                                   FolderChoice::sessions(hits[0], at("home/work/proj"))}));
    EXPECT_EQ(complete("work/zz", hits), QList<FolderChoice>{});
}

TEST_F(FolderCompletion, RanksSessionFoldersFirstThenInFileManagerOrder) {
    for (const char* name : {"b10/", "B9/", "b-old/", "b-new/", "b-far/", "elsewhere/"})
        tree.make(QStringLiteral("home/") + name);
    // The name b-link matches the typed b, while the session is recorded under elsewhere, so
    // finding it means following the link.
    tree.link("home/b-link", at("home/elsewhere"));
    const QList<FolderHit> hits{
        hitAt(at("home/b-old"), 100),
        hitAt(at("home/b-new"), 200),
        hitAt(at("home/elsewhere"), 150),
        // Recorded on another computer, or gone: never offered as sessions by the walk.
        hitAt(at("home/b-far"), 300, false, MachineID::fromIdentity("other")),
        hitAt(at("home/B9"), 400, true),
    };
    // The expected rows are the same for every locale, so the order must not depend on the user's
    // default one.
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        // Sessions come first, latest activity first: 200, 150, 100. The remaining folders are
        // sorted without regard to case and with numbers by value, which puts B9 before b10. The
        // offer to make "b" closes the list. b-far and B9 have hits but appear as plain folders.
        EXPECT_EQ(complete("~/b", hits), (QList<FolderChoice>{
                                             FolderChoice::sessions(hits[1], at("home/b-new")),
                                             FolderChoice::sessions(hits[2], at("home/b-link")),
                                             FolderChoice::sessions(hits[0], at("home/b-old")),
                                             FolderChoice::noSessions(at("home/b-far")),
                                             FolderChoice::noSessions(at("home/B9")),
                                             FolderChoice::noSessions(at("home/b10")),
                                             FolderChoice::create(at("home/b")),
                                         }));
    }
    // The link and its destination lead to one session folder, offered once.
    const QList<FolderChoice> all = complete("~/", hits);
    // Listing all of home meets both elsewhere and b-link, which lead to the same hit.
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [&](const FolderChoice& c) { return c.hit() == hits[2]; }), 1);
}

TEST_F(FolderCompletion, FallsBackToTheKnownFoldersThatTheWordsMatch) {
    const QList<FolderHit> hits{hitAt("/srv/widgets", 10),
                                hitAt("/srv/widgets-old", 5, false, MachineID::fromIdentity("other"))};
    // Home has no widgets folder, so the walk finds nothing and the word is looked up among the
    // known folders. Here the folder on the other computer is offered too, which the walk doesn't
    // do.
    EXPECT_EQ(complete("~/widgets/..", hits),
              (QList<FolderChoice>{FolderChoice::sessions(hits[0], std::nullopt),
                                   FolderChoice::sessions(hits[1], std::nullopt)}));
    EXPECT_EQ(complete("~/a/..", hits), QList<FolderChoice>{}) << "no word of two characters";
}

TEST_F(FolderCompletion, StopsReadingAtTheBudgetAndTheCap) {
    // Six names that fold alike at every level, so that each level carries six places.
    const QStringList alike{"a", "A", "á", "Á", "à", "À"};
    // Gives the same six subfolders for any path, so the tree has no end and only the limits can
    // stop the reading.
    folders->reader = [&](const QString& path) {
        QList<FolderEntries::Folder> list;
        for (const QString& name : alike)
            list.append(FolderEntries::Folder(name, std::nullopt));
        return std::optional(FolderEntries(list, {}, path));
    };
    complete("~/a/a/a/a/a/x");
    // Home takes one read and the next two levels six each, 13 in all. Another full level would
    // make 19, so the cap of 16 cuts in partway through it.
    EXPECT_EQ(folders->asked.size(), 16);
    // Sixteen distinct paths mean that no read was spent on the same folder twice.
    EXPECT_EQ(QSet<QString>(folders->asked.begin(), folders->asked.end()).size(), 16);

    // Each read takes 0.6 s of a 1.5 s budget: the third read starts at 1.2 s, a fourth would at 1.8 s.
    auto slow = std::make_shared<CountingSubfolders>();
    // Keeps the endless tree, so that time is what ends this walk, well before the cap of 16.
    slow->reader = folders->reader;
    slow->clock = &clock;
    slow->eachRead = 600ms;
    complete("~/a/a/", {}, slow);
    EXPECT_EQ(slow->asked.size(), 3);

    auto cancelled = std::make_shared<CountingSubfolders>();
    CancellationSource source;
    source.cancel();
    const auto typed = FolderPaths::parse("~/a/");
    // The token is cancelled before the call, so even the first folder must stay unread.
    test::runTask(FolderPaths::choices(*typed, {}, home, cancelled, 8, source.token(), &clock));
    EXPECT_TRUE(cancelled->asked.isEmpty());
}
