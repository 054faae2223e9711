/*
 * Gives tests a buffer store that works on real files in a temporary folder and on a fake second
 * computer. Local access goes through a wrapper that passes calls on and counts whole reads, so a
 * test can tell whether the store read a file again. Helpers write a file, open it through the
 * store and wait for the resulting buffer.
 */
#pragma once

#include "BufferFixture.h"

#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "support/MachinesWorld.h"

#include <QDir>
#include <QUuid>

#include <atomic>
#include <memory>

namespace corvane::test {

// This computer's files, counting the store's reads.
class CountingFileSystem final : public ProjectFileSystem {
public:
    // Takes its own copy of the local file system; the fixture's copy stays usable without being
    // counted.
    explicit CountingFileSystem(LocalProjectFileSystem inner)
        : m_inner(std::move(inner)) {}

    int reads() const { return m_reads->load(); }

    std::optional<MachineID> machine() const override { return std::nullopt; }
    QString home() const override { return m_inner.home(); }
    // A fixed answer, not the inner one, so that path comparison does not depend on the disk the
    // tests run on.
    bool isCaseSensitive() const override { return true; }
    QStringList protectedRoots() const override { return m_inner.protectedRoots(); }
    QCoro::Task<FolderListing> list(QString path, bool hidden) const override {
        return m_inner.list(path, hidden);
    }
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override { return m_inner.stat(path); }
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override { return m_inner.peek(path); }
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override {
        // Counts at the call, before the inner read starts, so failed reads count as well. stat
        // and peek are passed on uncounted.
        ++*m_reads;
        return m_inner.read(path, limit);
    }
    QCoro::Task<QString> resolve(QString path) const override { return m_inner.resolve(path); }
    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting, bool splitting,
                                  bool dropping) const override {
        return m_inner.save(data, path, expecting, splitting, dropping);
    }
    QCoro::Task<FileStat> createEmpty(QString path) const override { return m_inner.createEmpty(path); }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool hidden) const override {
        return m_inner.listProject(path, hidden);
    }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override {
        return m_inner.eventsUnder(folders);
    }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsFiles(QStringList files) const override {
        return m_inner.eventsFiles(files);
    }
    QCoro::Task<FileMove> moveEntry(QString path, QString destination) const override {
        return m_inner.moveEntry(path, destination);
    }
    QCoro::Task<FileRemoval> removeEntry(QString path) const override { return m_inner.removeEntry(path); }

private:
    LocalProjectFileSystem m_inner;
    // Behind a pointer, so that the const read method can raise the count and copies of the
    // wrapper share it; atomic, so that it may be read and raised from different threads.
    std::shared_ptr<std::atomic<int>> m_reads = std::make_shared<std::atomic<int>>(0);
};

// A store over real files in a temporary folder (its real path, so that keys are plain) and over the
// fake computer of BufferFixture.
class StoreFixture : public BufferFixture {
public:
    // Without watching, the local file system gets a null watcher; with it, a system watcher set
    // to 20 ms. The initialisers build on each other: base needs the folder of BufferFixture,
    // counting copies local, and the store asks storeFileSystems(), which reads local. The order
    // in which the members are declared has to stay the same.
    explicit StoreFixture(bool watching = false, FakeProjectFileSystem::Setup there = {})
        : BufferFixture(std::move(there))
        , base(QDir(folder.path()).canonicalPath())
        , local(LocalProjectFileSystem::Setup{
              .watcher =
                  watching ? std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(20)) : nullptr,
              .home = QDir::homePath()})
        , counting(std::make_shared<CountingFileSystem>(local))
        , store(std::make_unique<BufferStore>(storeFileSystems())) {
        // Only this store gets the counting wrapper, and it does so before any file is opened. A
        // store that a test builds from storeFileSystems() uses the plain local files and leaves
        // the count alone.
        store->setLocalFileSystem(counting);
        store->setClock(&clock);
    }

    // Keeps the base fixture's access to the fake computer and replaces just the local side.
    FileSystems storeFileSystems() const {
        FileSystems systems = fileSystems();
        systems.local = local;
        return systems;
    }

    QString real(const QString& name) const { return base + QLatin1Char('/') + name; }
    // Writes the bytes and returns the full path, so that a call can stand directly inside an
    // open.
    QString put(const QString& name, const QByteArray& bytes) const {
        writeFile(real(name), bytes);
        return real(name);
    }

    // Expects text: if the store answers with something else, such as a card, the test fails and
    // the result is null. The default holder is a new id at each call, so two opens of one file
    // count as two holders.
    std::shared_ptr<EditorBuffer> openText(const QString& path, const QUuid& holder = QUuid::createUuid()) {
        OpenedFile opened = runTask(store->open(QUrl::fromLocalFile(path), holder));
        auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
        EXPECT_TRUE(buffer) << path.toStdString();
        return buffer ? *buffer : nullptr;
    }
    // The same for a path on the fake computer, which goes in as a location with a machine instead
    // of a URL.
    std::shared_ptr<EditorBuffer> openThere(const QString& path, const QUuid& holder = QUuid::createUuid()) {
        OpenedFile opened = runTask(store->open(FileLocation{remote->machine(), path}, holder));
        auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
        EXPECT_TRUE(buffer) << path.toStdString();
        return buffer ? *buffer : nullptr;
    }

    // The canonical form of the temporary folder; real() builds on it, so paths made there match
    // resolved ones.
    QString base;
    LocalProjectFileSystem local;
    std::shared_ptr<CountingFileSystem> counting;
    std::unique_ptr<BufferStore> store;
};

} // namespace corvane::test
