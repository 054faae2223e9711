/*
 * Drives the store that gives every window opening the same file the same buffer, from opening
 * through holding and releasing to the store's own end. An open starts as soon as it is called and
 * is finished by runTask, so two can overlap; each names its holder by an id. The fake other
 * computer can hold its reads, which lets a test decide what happens while an open is midway.
 * Dirty buffers are kept without holders, and several tests turn on that rule.
 */
#include "StoreFixture.h"

#include "support/Coroutines.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

using test::StoreFixture;

TEST(BufferStoreOpening, OpensOfOneFileShareOneReadAndOneBuffer) {
    StoreFixture files;
    const QString path = files.put("a.txt", "alpha\n");
    QFile::link(path, files.real("link.txt"));
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    // Both opens are started before either is finished, and the second goes through a link, so it
    // has to be recognised as the same file and join the first.
    auto opening = files.store->open(QUrl::fromLocalFile(path), first);
    auto joining = files.store->open(QUrl::fromLocalFile(files.real("link.txt")), second);
    const OpenedFile a = test::runTask(std::move(opening));
    const OpenedFile b = test::runTask(std::move(joining));
    const auto buffer = std::get<std::shared_ptr<EditorBuffer>>(a);
    EXPECT_EQ(std::get<std::shared_ptr<EditorBuffer>>(b), buffer);
    EXPECT_EQ(files.counting->reads(), 1);
    EXPECT_EQ(files.store->holders(buffer->id()), (QSet<QUuid>{first, second}));
    // The buffer is known by the path of the file itself, not by that of the link.
    EXPECT_EQ(buffer->id(), (FileKey{std::nullopt, path}));
    EXPECT_EQ(buffer->text(), QStringLiteral("alpha\n"));

    // Open already: nothing read by the store, and the buffer looks at its file at once.
    test::writeFile(path, "changed\n");
    EXPECT_EQ(files.openText(path), buffer);
    EXPECT_EQ(files.counting->reads(), 1);
    EXPECT_TRUE(test::runUntil([&] { return buffer->text() == QStringLiteral("changed\n"); }));
}

TEST(BufferStoreOpening, AnotherComputersOpensJoinAndASecondOpenAsksNothing) {
    StoreFixture files;
    files.remote->put("/srv/a.txt", "alpha");
    files.remote->link("/srv/link.txt", "/srv/a.txt");
    files.remote->holdReads(true);
    auto opening =
        files.store->open(FileLocation{files.remote->machine(), "/srv/a.txt"}, QUuid::createUuid());
    auto joining =
        files.store->open(FileLocation{files.remote->machine(), "/srv/link.txt"}, QUuid::createUuid());
    // Here both opens get as far as reading on the other computer, and still have to end in one
    // buffer with two holders.
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 2; }));
    files.remote->holdReads(false);
    const auto a = std::get<std::shared_ptr<EditorBuffer>>(test::runTask(std::move(opening)));
    const auto b = std::get<std::shared_ptr<EditorBuffer>>(test::runTask(std::move(joining)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(files.store->holders(a->id()).size(), 2);

    // Found without asking the computer, which holds every read.
    files.remote->holdReads(true);
    // The trailing slash must not hide the match. If the store did ask the computer, the held read
    // would keep this open from finishing.
    EXPECT_EQ(files.openThere("/srv/a.txt/"), a);
    files.remote->holdReads(false);
}

TEST(BufferStoreOpening, CardsAndFailuresLeaveNothingInTheStore) {
    StoreFixture files;
    // One byte over the limit is enough to get a card with the file's size and date instead of a
    // buffer.
    const QString large = files.put("large.txt", QByteArray(EditorBuffer::openLimit + 1, 'a'));
    const QByteArray png =
        QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de");
    const QString image = files.put("picture.png", png);
    QDir(files.base).mkdir("folder");
    const QString fifo = files.real("pipe");
    // Opening a pipe for reading normally blocks until something writes to it, so the store has to
    // see what kind of file this is before it tries to read.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    const OpenedFile tooLarge =
        test::runTask(files.store->open(QUrl::fromLocalFile(large), QUuid::createUuid()));
    const auto& card = std::get<FileCard>(tooLarge);
    EXPECT_EQ(card.kind, FileContentKind::tooLarge);
    EXPECT_EQ(card.size, EditorBuffer::openLimit + 1);
    EXPECT_TRUE(card.modifiedAt.has_value());
    const OpenedFile picture =
        test::runTask(files.store->open(QUrl::fromLocalFile(image), QUuid::createUuid()));
    EXPECT_EQ(std::get<FileCard>(picture).kind, FileContentKind::binary);
    EXPECT_EQ(std::get<FileCard>(picture).typeDescription,
              std::optional<QString>(QStringLiteral("PNG image")));

    struct Case {
        FileLocation location;
        QString clause;
    };
    // The store does not follow the list of machines yet, so the first error can only say "its
    // computer". After follow() the same location is reported by the name "Build".
    const MachineID away = test::machineOf("away");
    test::ModelMachines machines;
    machines.publish({{.id = "away", .name = "Build", .state = MachineState::off()}});
    const QList<Case> cases = {
        {{std::nullopt, files.real("folder")}, QStringLiteral("it is a folder")},
        {{std::nullopt, files.real("missing.txt")}, QStringLiteral("it does not exist")},
        {{std::nullopt, fifo}, QStringLiteral("it is not a regular file")},
        {{away, QStringLiteral("/srv/x")}, QStringLiteral("its computer is not connected")},
    };
    for (const Case& each : cases) {
        const OpenedFile opened = test::runTask(files.store->open(each.location, QUuid::createUuid()));
        const auto* error = std::get_if<CorvaneError>(&opened);
        ASSERT_TRUE(error) << each.location.path.toStdString();
        EXPECT_EQ(error->kind(), CorvaneError::Kind::fileNotOpened);
        EXPECT_EQ(error->underlyingDescription(), std::optional(each.clause))
            << each.location.path.toStdString();
    }
    files.store->follow(&machines.model);
    const OpenedFile named =
        test::runTask(files.store->open(FileLocation{away, "/srv/x"}, QUuid::createUuid()));
    EXPECT_EQ(std::get<CorvaneError>(named).underlyingDescription(),
              std::optional(QStringLiteral("Build is not connected")));
    // Cards and errors are handed back to the caller only; neither may leave an entry behind.
    EXPECT_TRUE(files.store->buffers().isEmpty());
}

TEST(BufferStoreHolding, TheLastHolderOfACleanBufferForgetsItAndOfADirtyOneKeepsIt) {
    StoreFixture files;
    const QString clean = files.put("clean.txt", "one");
    const QString dirty = files.put("dirty.txt", "two");
    const QUuid tab = QUuid::createUuid();
    auto cleanBuffer = files.openText(clean, tab);
    auto dirtyBuffer = files.openText(dirty, tab);
    test::typeInto(*dirtyBuffer, 0, "x");
    files.store->release(cleanBuffer, tab);
    files.store->release(dirtyBuffer, tab);
    EXPECT_FALSE(files.store->buffers().contains(cleanBuffer->id()));
    // The dirty buffer stays although nobody holds it, so the typed text is not lost when its last
    // tab closes.
    EXPECT_EQ(files.store->unsavedBuffers(), QList{dirtyBuffer});
    EXPECT_EQ(files.store->unsavedKeys(), QSet{dirtyBuffer->id()});
    // Saving makes the buffer clean, and since it has no holder left the store drops it then,
    // without another release.
    EXPECT_EQ(test::runTask(dirtyBuffer->save()).kind, EditorBuffer::SaveResult::Kind::saved);
    EXPECT_TRUE(files.store->buffers().isEmpty());
}

TEST(BufferStoreHolding, ADiscardReloadsForTheOtherWindowsAndForgetsInTheOnlyOne) {
    StoreFixture files;
    const QString path = files.put("a.txt", "disk");
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    auto buffer = files.openText(path, left);
    files.openText(path, right);
    // Opening a buffer that is already open makes it look at its file. This lets that look end
    // before the typing, so that the two do not mix.
    test::spinLoop();
    test::typeInto(*buffer, 0, "edit ");
    // The right window still holds the buffer, so it cannot simply be dropped: its text goes back
    // to what is on disk.
    files.store->discard(buffer, left);
    EXPECT_TRUE(test::runUntil([&] { return !buffer->isDirty(); }));
    EXPECT_EQ(buffer->text(), QStringLiteral("disk"));
    EXPECT_TRUE(files.store->isHeldElsewhere(buffer, left));
    test::typeInto(*buffer, 0, "again ");
    // The left window let go with its own discard, so the right one is now the only holder, and
    // the buffer is forgotten along with its edit.
    files.store->discard(buffer, right);
    EXPECT_TRUE(files.store->buffers().isEmpty());
}

TEST(BufferStoreHolding, FontSizesReachEveryBufferAndUnsavedCountsOneComputer) {
    StoreFixture files;
    files.remote->put("/srv/a.txt", "a");
    auto here = files.openText(files.put("b.txt", "b"));
    auto there = files.openThere("/srv/a.txt");
    files.store->setFontSize(21);
    EXPECT_EQ(here->textFont().pointSizeF(), 21);
    // The size is remembered by the store as well, so a file opened after the change gets it too.
    EXPECT_EQ(files.openText(files.put("c.txt", "c"))->textFont().pointSizeF(), 21);
    test::typeInto(*here, 0, "x");
    // The edited buffer belongs to this computer and must not be counted for the other one.
    EXPECT_EQ(files.store->unsavedCount(*files.remote->machine()), 0);
    test::typeInto(*there, 0, "x");
    EXPECT_EQ(files.store->unsavedCount(*files.remote->machine()), 1);
    files.store->setUnsaveableAtQuit({here->id(), there->id()});
    // Forgetting a computer's files takes them out of the unsaved count and the list for quitting,
    // but both buffers remain in the store. This computer's entry in that list is untouched.
    files.store->forgetFiles(*files.remote->machine());
    EXPECT_EQ(files.store->unsavedCount(*files.remote->machine()), 0);
    EXPECT_EQ(files.store->buffers().size(), 2);
    EXPECT_EQ(files.store->unsaveableAtQuit(), QSet{here->id()});
}

TEST(BufferStoreHolding, LookupsByURLAndChecksOfAComputer) {
    StoreFixture files;
    const QString path = files.put("a.txt", "a");
    auto here = files.openText(path);
    EXPECT_EQ(files.store->buffer(QUrl::fromLocalFile(path)), here);
    // A lookup opens nothing: a path without a buffer gives null.
    EXPECT_EQ(files.store->buffer(QUrl::fromLocalFile(files.real("b.txt"))), nullptr);
    EXPECT_FALSE(files.store->isProtected(QUrl::fromLocalFile(path)));

    files.remote->put("/srv/a.txt", "a");
    auto there = files.openThere("/srv/a.txt");
    test::spinLoop();
    // Taken after the loop has run, so that reads belonging to the open itself are not mistaken
    // for those of the check.
    const int reads = files.remote->calls().reads;
    files.remote->put("/srv/a.txt", "changed");
    // The buffer is clean, so the check may replace its text with what the file now holds.
    files.store->checkFiles(*files.remote->machine());
    EXPECT_TRUE(test::runUntil([&] { return there->text() == QStringLiteral("changed"); }));
    EXPECT_GT(files.remote->calls().reads, reads);
}

TEST(BufferStoreLifetime, AStoreThatGoesWhileOpensWaitTouchesNothingFreed) {
    StoreFixture files;
    files.remote->put("/srv/a.txt", "a");
    files.remote->holdReads(true);
    auto waiting =
        files.store->open(FileLocation{files.remote->machine(), "/srv/a.txt"}, QUuid::createUuid());
    auto reading = files.store->open(QUrl::fromLocalFile(files.put("b.txt", "b")), QUuid::createUuid());
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 1; }));
    // The store goes while one open is parked in a held read and the other has not been collected.
    // Letting the reads go afterwards resumes the first with no store behind it, and both must end
    // as cancelled instead of delivering a buffer.
    files.store.reset();
    files.remote->holdReads(false);
    EXPECT_THROW(test::runTask(std::move(waiting)), CancellationError);
    EXPECT_THROW(test::runTask(std::move(reading)), CancellationError);
}

} // namespace
} // namespace corvane
