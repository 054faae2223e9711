/*
 * Checks the state that windows share through FileServices: settings, recent files and the news
 * that an entry was moved or removed. Files are opened and noted first, then a real file system
 * does the move or removal, and only then is FileServices told. It passes the news on to the
 * registered workspaces and updates its buffers and its recent list. Recording workspaces write
 * down each call, so the tests can check order and timing as well as the result.
 */
#include "StoreFixture.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "support/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::StoreFixture;

// A window's files model that writes down what reached it.
class RecordingWorkspace final : public FileServices::Workspace {
public:
    // The list of calls is borrowed and shared by several recorders, which is how the order
    // between them becomes visible; it has to outlive them all.
    explicit RecordingWorkspace(QString name, QStringList* calls)
        : m_name(std::move(name))
        , m_calls(calls) {}

    void entryRemoved(const FileRemoval&, const FileLocation&,
                      const QList<std::shared_ptr<EditorBuffer>>& buffers,
                      const ProjectFileSystem&) override {
        m_calls->append(m_name + QStringLiteral(" removed %1").arg(buffers.size()));
        // Counts the handed buffers that the store still holds during the call. This shows whether
        // the models hear of a removal before the store lets go. Without a store the count stays
        // 0.
        stillOpen = 0;
        for (const auto& buffer : buffers)
            if (store && store->buffers().value(buffer->id()) == buffer) ++stillOpen;
    }
    void entryMoved(const FileMove&, const FileLocation&, const FileLocation&,
                    const QHash<FileKey, std::shared_ptr<EditorBuffer>>& buffers,
                    const ProjectFileSystem&) override {
        m_calls->append(m_name + QStringLiteral(" moved %1").arg(buffers.size()));
    }

    BufferStore* store = nullptr;
    int stillOpen = 0;

private:
    QString m_name;
    QStringList* m_calls;
};

// Adds a FileServices with settings in a temporary file. Its buffers() are a separate store from
// the inherited one, so a buffer opened through openText is not among them. The members are
// declared in the order they depend on each other: folder, defaults, then the services that keep a
// pointer to the defaults.
class Services : public StoreFixture {
public:
    Services()
        : defaults(settings.filePath("defaults.json"))
        , services(storeFileSystems(), &defaults) {}

    QTemporaryDir settings;
    UserDefaults defaults;
    FileServices services;
};

TEST(FileServicesSettings, HiddenFilesAndTheTextSize) {
    struct Case {
        std::optional<QJsonValue> stored;
        bool shows;
    };
    // Hidden files are shown unless a real false is stored. A missing value and one of the wrong
    // type, such as the string "no", both count as true.
    for (const Case& each : {Case{std::nullopt, true}, Case{QJsonValue(false), false},
                             Case{QJsonValue(true), true}, Case{QJsonValue(QStringLiteral("no")), true}}) {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath("defaults.json"));
        if (each.stored) defaults.setValue(FileServices::showHiddenFilesKey(), *each.stored);
        EXPECT_EQ(FileServices(FileSystems(), &defaults).showsHiddenFiles(), each.shows);
    }

    Services files;
    // With the key removed the setting already reads as true. Setting it to true therefore sends
    // no signal, but the value is still written to the defaults.
    files.defaults.remove(FileServices::showHiddenFilesKey());
    QSignalSpy hidden(&files.services, &FileServices::showsHiddenFilesChanged);
    files.services.setShowsHiddenFiles(true);
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_EQ(files.defaults.value(FileServices::showHiddenFilesKey()), std::optional(QJsonValue(true)));

    int saved = 0;
    files.services.setOnTextSizeChange([&] { ++saved; });
    auto buffer = files.openText(files.put("a.txt", "a"));
    const qreal size = files.services.textSize();
    // Setting the current size again must not call the handler; only a real change does, and it
    // reaches the open store's font size too.
    files.services.setTextSize(size);
    EXPECT_EQ(saved, 0);
    files.services.setTextSize(size + 3);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(files.services.buffers().fontSize(), size + 3);
}

TEST(FileServicesRecent, OneEntryPerFileNewestFirst) {
    Services files;
    const QString real = files.put("a.txt", "a");
    QFile::link(real, files.real("link.txt"));
    // Noting reads the cache of resolved paths, which knows the link once a worker resolved it.
    test::runTask(ResolvedPaths::shared().resolving(files.real("link.txt")));
    files.services.noteOpened({std::nullopt, real});
    files.services.noteOpened({std::nullopt, files.put("b.txt", "b")});
    files.services.noteOpened({std::nullopt, files.real("link.txt")});
    // Three notes leave two entries, because the link resolves to a.txt. The entry moves to the
    // front and keeps the real path as its key, while its URL is the link that was opened last.
    EXPECT_EQ(files.services.recent().size(), 2);
    EXPECT_EQ(files.services.recent().first().key.path, real);
    EXPECT_EQ(files.services.recentFiles().first(), QUrl::fromLocalFile(files.real("link.txt")));

    // Exactly as many new files as the limit push out both earlier entries, so the oldest one left
    // is /srv/0.
    for (int i = 0; i < FileServices::recentLimit; ++i)
        files.services.noteOpened({files.remote->machine(), QStringLiteral("/srv/%1").arg(i)});
    EXPECT_EQ(files.services.recent().size(), FileServices::recentLimit);
    EXPECT_EQ(files.services.recent().last().key.path, QStringLiteral("/srv/0"));

    // Another computer's file keeps the key of its open buffer.
    Services opened;
    opened.remote->put("/srv/real.txt", "r");
    opened.remote->link("/srv/other.txt", "/srv/real.txt");
    auto buffer = std::get<std::shared_ptr<EditorBuffer>>(test::runTask(opened.services.buffers().open(
        FileLocation{opened.remote->machine(), "/srv/other.txt"}, QUuid::createUuid())));
    EXPECT_EQ(buffer->id().path, QStringLiteral("/srv/real.txt"));
    // The path is noted as the link, with a trailing slash. The entry still takes the key
    // /srv/real.txt from the open buffer, so the two cannot drift apart.
    opened.services.noteOpened({opened.remote->machine(), "/srv/other.txt/"});
    EXPECT_EQ(opened.services.recent().first().key, buffer->id());
}

TEST(FileServicesRemovals, ModelsAreHeldOnceWeaklyAndInOrder) {
    Services files;
    QStringList calls;
    RecordingWorkspace left("left", &calls);
    auto right = std::make_unique<RecordingWorkspace>("right", &calls);
    files.services.registerWorkspace(left);
    files.services.registerWorkspace(*right);
    // Registering again does not add a second entry but moves the model to the end: left, right,
    // left is told as right, left.
    files.services.registerWorkspace(left);
    auto gone = std::make_unique<RecordingWorkspace>("gone", &calls);
    files.services.registerWorkspace(*gone);
    // The model is destroyed without being unregistered; the later call has to skip it.
    gone.reset();
    files.services.entryMoved(FileMove{"/srv/a", "/srv/b"}, {files.remote->machine(), "/srv/a"},
                              {files.remote->machine(), "/srv/b"}, files.remote);
    EXPECT_EQ(calls, (QStringList{"right moved 0", "left moved 0"}));
}

TEST(FileServicesRemovals, RemovingAFolderHandsItsBuffersToEveryModelFirst) {
    // Declared before the fixture, whose constructor reads QDir::homePath(), and so also destroyed
    // after it.
    test::TemporaryHome home;
    Services files;
    QStringList calls;
    RecordingWorkspace window("window", &calls);
    window.store = &files.services.buffers();
    files.services.registerWorkspace(window);
    const QString folder = files.real("p");
    const QString inside = files.put("p/x.txt", "x");
    const QString outside = files.put("q.txt", "q");
    auto buffer = std::get<std::shared_ptr<EditorBuffer>>(
        test::runTask(files.services.buffers().open(QUrl::fromLocalFile(inside), QUuid::createUuid())));
    // Makes the buffer dirty, to show that unsaved text does not keep it in the store once its
    // file is removed.
    test::typeInto(*buffer, 0, "unsaved ");
    auto kept = std::get<std::shared_ptr<EditorBuffer>>(
        test::runTask(files.services.buffers().open(QUrl::fromLocalFile(outside), QUuid::createUuid())));
    files.services.noteOpened({std::nullopt, inside});
    files.services.noteOpened({std::nullopt, outside});
    // The same path on another computer is a different file, and its entry has to survive the
    // local removal.
    files.services.noteOpened({files.remote->machine(), inside});

    auto local = std::make_shared<LocalProjectFileSystem>(files.local);
    const FileRemoval removal = test::runTask(local->removeEntry(folder));
    // The entry is already gone from disk when the services are told; this call only updates what
    // they hold.
    files.services.entryRemoved(removal, {std::nullopt, folder}, local);
    EXPECT_EQ(calls, QStringList{"window removed 1"});
    // The workspace saw the buffer while the store still held it. After the call only the file
    // outside the folder is left.
    EXPECT_EQ(window.stillOpen, 1);
    EXPECT_EQ(files.services.buffers().buffers().keys(), QList{kept->id()});
    QList<FileKey> recent;
    for (const auto& entry : files.services.recent())
        recent.append(entry.key);
    EXPECT_EQ(recent, (QList<FileKey>{{files.remote->machine(), inside}, {std::nullopt, outside}}));
}

TEST(FileServicesRemovals, RenamingAFolderRekeysItsBuffersAndRepointsRecentFiles) {
    Services files;
    const QString inside = files.put("p/x.txt", "x");
    const QString outside = files.put("q.txt", "q");
    const QUuid tab = QUuid::createUuid();
    auto buffer = std::get<std::shared_ptr<EditorBuffer>>(
        test::runTask(files.services.buffers().open(QUrl::fromLocalFile(inside), tab)));
    files.services.noteOpened({std::nullopt, inside});
    files.services.noteOpened({std::nullopt, outside});
    auto local = std::make_shared<LocalProjectFileSystem>(files.local);
    const FileMove move = test::runTask(local->moveEntry(files.real("p"), files.real("r")));
    files.services.entryMoved(move, {std::nullopt, files.real("p")}, {std::nullopt, files.real("r")}, local);
    // The buffer object stays the same and only its key changes from p/x.txt to r/x.txt, so
    // whoever holds it keeps the text and the tab stays its holder.
    EXPECT_EQ(buffer->id().path, files.real("r/x.txt"));
    EXPECT_EQ(files.services.buffers().holders(buffer->id()), QSet{tab});
    // Repointing is not opening: the renamed file stays second, behind the one noted later.
    EXPECT_EQ(files.services.recent()[0].key.path, outside);
    EXPECT_EQ(files.services.recent()[1].key.path, files.real("r/x.txt"));
    EXPECT_EQ(files.services.recent()[1].url, QUrl::fromLocalFile(files.real("r/x.txt")));
}

} // namespace
} // namespace corvane
