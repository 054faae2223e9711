/*
 * Exercises two layers of subfolder reading: LocalSubfolders, which runs reads on queues and gives
 * up on them at a deadline, and RememberedSubfolders, which wraps another reader and keeps its
 * answers. One test reads a real temporary folder; those about hanging and remembering put in
 * scripted readers, so that the test decides when a read ends and can see which reads ran. An ask
 * begins when it is made and runTask waits for its answer, which lets a test have two asks under
 * way at once.
 */
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/ProjectFiles/RememberedSubfolders.h"

#include "ProjectFilesTestSupport.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QTimer>

#include <condition_variable>
#include <mutex>

using namespace corvane;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Holds the reads that wait on it until it opens.
class Gate {
public:
    // The predicate is checked under the lock, so a read that arrives after open() passes at once
    // and a spurious wake-up lets none through.
    void wait() {
        std::unique_lock guard(m_lock);
        m_opened.wait(guard, [this] { return m_open; });
    }
    // Nothing sets m_open back to false: one call lets through the waiting reads and those still
    // to come.
    void open() {
        const std::lock_guard guard(m_lock);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

// The path asked for becomes the real path of the answer, so comparing answers also shows which
// path was read.
FolderEntries entriesNamed(const QString& path) {
    return FolderEntries({{QStringLiteral("sub"), std::nullopt}}, {}, path);
}

// Reads that answer at once, except those of paths beginning "/hang", which wait for the gate.
struct ScriptedFolders {
    // The reader function holds its own reference to this state, so a read still hanging on
    // another thread keeps the gate and the list alive when the ScriptedFolders has gone.
    struct Shared {
        Gate gate;
        std::mutex lock;
        QStringList ran;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    LocalSubfolders::FolderReader reader() const {
        return [shared = shared](const QString& path) -> std::optional<FolderEntries> {
            {
                // Noted before the gate, so a hung read counts as run and a path that is not in
                // the list never began.
                const std::lock_guard guard(shared->lock);
                shared->ran.append(path);
            }
            // The lock is already released here. Waiting with it held would block ran() and the
            // other reads.
            if (path.startsWith(u"/hang")) shared->gate.wait();
            return entriesNamed(path);
        };
    }
    QStringList ran() const {
        const std::lock_guard guard(shared->lock);
        return shared->ran;
    }
};

// Writes a link as "name -> target", so one comparison checks both the names and where the links
// lead.
QStringList folderNames(const FolderEntries& entries) {
    QStringList names;
    for (const auto& folder : entries.folders)
        names.append(folder.name + (folder.target ? " -> " + *folder.target : QString()));
    return names;
}

} // namespace

TEST(LocalSubfolders, ReadsFoldersAndLinksThatLeadToFolders) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.make("real/.git/");
    folder.make("real/src/");
    folder.make("real/file", "x");
    folder.make("elsewhere/");
    folder.link("real/to-folder", folder.path("elsewhere"));
    folder.link("real/to-file", "file");
    folder.link("real/broken", "gone");
    const QString via = folder.link("via", real);

    // Asked through a link and with a slash at the end; the real path must still be that of the
    // folder itself.
    const auto entries = LocalSubfolders::readFolder(via + "/");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->realPath, real);
    QStringList folders = folderNames(*entries);
    folders.sort();
    EXPECT_EQ(folders, QStringList({".git", "src", "to-folder -> " + folder.path("elsewhere")}));
    // A link counts as a folder only if it leads to one. The link to a file and the one that leads
    // nowhere belong here.
    QStringList others = entries->others;
    others.sort();
    EXPECT_EQ(others, QStringList({"broken", "file", "to-file"}));
    EXPECT_TRUE(entries->foldedOthers.contains("file"));

    EXPECT_EQ(LocalSubfolders::readFolder(folder.path("missing")), std::nullopt);
    EXPECT_EQ(LocalSubfolders::readFolder(QStringLiteral("/net/somewhere")), std::nullopt);
    // /bin is a link on systems that have merged it into /usr; where it is a real folder there is
    // nothing to check.
    if (QFileInfo(QStringLiteral("/bin")).isSymLink()) {
        const auto root = LocalSubfolders::readFolder(QStringLiteral("/"));
        ASSERT_TRUE(root);
        EXPECT_TRUE(
            folderNames(*root).contains("bin -> " + QFileInfo(QStringLiteral("/bin")).canonicalFilePath()))
            << "a link in the root is resolved from the root and its name, without a doubled slash";
    }
}

TEST(LocalSubfolders, KeystrokeBudgets) {
    // The values fit the larger of the deadline and 1500 ms: 500 ms gives 1500 ms, 3 s stays 3 s.
    // The remembering reader passes on the budget of the reader it wraps.
    EXPECT_EQ(LocalSubfolders(500ms).keystrokeBudget(), 1500ms);
    EXPECT_EQ(LocalSubfolders(3s).keystrokeBudget(), 3s);
    EXPECT_EQ(RememberedSubfolders(std::make_shared<LocalSubfolders>(2s)).keystrokeBudget(), 2s);
}

// The reader starts with one queue, and a hung read that began costs it that queue: 2 made after
// /hang/1, 3 after /hang/2, 4 after /hang/3. /hang/4 then blocks the last one for good, until the
// gate opens.
TEST(LocalSubfolders, HungReadsAreLeftBehindOnAtMostThreeNewQueues) {
    ScriptedFolders script;
    auto reader = std::make_unique<LocalSubfolders>(400ms, script.reader());
    const auto ask = [&](const char* path) { return reader->entries(FileLocation{std::nullopt, path}); };

    EXPECT_EQ(runTask(ask("/fast")), entriesNamed("/fast"));
    EXPECT_EQ(runTask(ask("/hang/1")), std::nullopt) << "nothing at the deadline";
    EXPECT_EQ(reader->queuesMade(), 2);
    EXPECT_EQ(runTask(ask("/after")), entriesNamed("/after")) << "a later ask runs on a fresh queue";

    // An ask made before the deadline waits behind the hung read and is answered with nothing,
    // without running; only the read that began replaces its queue.
    auto hung = ask("/hang/2");
    auto behind = ask("/behind");
    EXPECT_EQ(runTask(std::move(hung)), std::nullopt);
    EXPECT_EQ(runTask(std::move(behind)), std::nullopt);
    EXPECT_FALSE(script.ran().contains("/behind"));
    EXPECT_EQ(reader->queuesMade(), 3);

    EXPECT_EQ(runTask(ask("/hang/3")), std::nullopt);
    EXPECT_EQ(reader->queuesMade(), 4);
    EXPECT_EQ(runTask(ask("/hang/4")), std::nullopt);
    EXPECT_EQ(reader->queuesMade(), 4) << "no queue after the third replacement";
    EXPECT_EQ(runTask(ask("/stuck")), std::nullopt) << "later reads wait behind the hung one";

    EXPECT_EQ(runTask(reader->read<int>([] { return 7; })), std::nullopt) << "small file work too";
    script.shared->gate.open();
    EXPECT_EQ(runTask(ask("/free")), entriesNamed("/free")) << "reads go on once the hung ones end";
    EXPECT_FALSE(script.ran().contains("/stuck")) << "reads answered at their deadline are passed over";
    EXPECT_EQ(runTask(reader->read<int>([] { return 7; })), 7);

    // A reader that goes while a read hangs answers it at the deadline all the same.
    auto gate = std::make_shared<Gate>();
    // The function owns a share of the gate because it may still be waiting there after the
    // LocalSubfolders is destroyed.
    reader = std::make_unique<LocalSubfolders>(100ms, [gate](const QString&) {
        gate->wait();
        return std::optional<FolderEntries>();
    });
    auto orphan = ask("/x");
    reader.reset();
    EXPECT_EQ(runTask(std::move(orphan)), std::nullopt);
    // Opened only after the answer has arrived, which shows that the answer did not wait for the
    // read to end.
    gate->open();
}

namespace {

// Counts its reads; each answers after a turn of the event loop with what the test set for the path.
class CountedReading final : public SubfolderReading {
public:
    QHash<QString, int> reads;
    QHash<QString, std::optional<FolderEntries>> answers;

    QCoro::Task<std::optional<FolderEntries>> entries(FileLocation folder) override {
        // "/a/" and "/a" are counted as one path; the root "/" keeps its slash, as it would
        // otherwise be empty.
        const QString path =
            folder.path.size() > 1 && folder.path.endsWith(u'/') ? folder.path.chopped(1) : folder.path;
        ++reads[path];
        // The pause keeps the read unfinished while another ask comes in; without it no two asks
        // could overlap.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10ms);
        co_await timer;
        co_return answers.value(path);
    }
    std::chrono::milliseconds keystrokeBudget() const override { return 1500ms; }
};

} // namespace

TEST(RememberedSubfolders, OverlappingAsksShareOneReadAndAnswersAreRemembered) {
    auto counted = std::make_shared<CountedReading>();
    counted->answers.insert("/a", entriesNamed("/a"));
    RememberedSubfolders remembered(counted);
    const auto ask = [&](const char* path) { return remembered.entries(FileLocation{std::nullopt, path}); };

    // Both asks are under way before either is waited for, and they spell the folder differently,
    // yet they must share one read.
    auto first = ask("/a/");
    auto second = ask("/a");
    EXPECT_EQ(runTask(std::move(first)), entriesNamed("/a"));
    EXPECT_EQ(runTask(std::move(second)), entriesNamed("/a"));
    EXPECT_EQ(runTask(ask("/a")), entriesNamed("/a"));
    EXPECT_EQ(counted->reads.value("/a"), 1);

    EXPECT_EQ(runTask(ask("/none")), std::nullopt);
    EXPECT_EQ(runTask(ask("/none")), std::nullopt);
    EXPECT_EQ(counted->reads.value("/none"), 2) << "a folder that answered nothing is asked again";
    counted->answers.insert("/none", entriesNamed("/none"));
    EXPECT_EQ(runTask(ask("/none")), entriesNamed("/none"));
    EXPECT_EQ(runTask(ask("/none")), entriesNamed("/none"));
    // Two reads answered nothing and were not kept, the third brought entries, and the fourth ask
    // was met from memory.
    EXPECT_EQ(counted->reads.value("/none"), 3);

    // The reader may go while a read runs; its asker is answered all the same.
    auto orphan =
        std::make_unique<RememberedSubfolders>(counted)->entries(FileLocation{std::nullopt, "/a/b"});
    // The RememberedSubfolders was a temporary, destroyed at the end of the statement above. No
    // answer is set for /a/b, so nothing is the right result; the point is that the task still
    // finishes.
    EXPECT_EQ(runTask(std::move(orphan)), std::nullopt);
}
