/*
 * Runs buffers and a buffer store against a real SSH server and compares the result with what cat
 * prints there. The fixture wraps a connected remote file system either in a single buffer or in a
 * store. One test kills the master connection in the middle of a save and follows the buffer from
 * an unknown outcome to a confirmed one. The other checks the size limit for editing and that a
 * save is announced to followers.
 */
#include "BufferFixture.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/SaveCueWording.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include "CorvaneCore/RemoteFiles/RemoteFilesOverSsh.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

namespace corvane {
namespace {

using test::runTask;
using test::runUntil;
using Result = EditorBuffer::SaveResult;
using namespace std::chrono_literals;
using Cue = EditorBuffer::SaveCue;

// What `cat` on the computer gives for the file.
QByteArray catThere(test::LocalSshd& sshd, const QString& path) {
    // Runs a command of its own through the control socket of the current master, so it needs a
    // running master but bypasses the file system under test. A failed run gives a marker text
    // that matches none of the expected contents.
    const auto ran = sshd.runSsh({"-o", "ControlPath=" + sshd.controlPath(), "--", test::LocalSshd::host(),
                                  "cat " + RemoteQuoting::singleQuoted(path)});
    return ran ? ran->output : QByteArray("<no answer>");
}

class RemoteBuffers : public test::RemoteFilesOverSsh {
protected:
    // Serves just the test machine; any other id gets a null file system. The lambda shares
    // ownership of the files, so they live as long as the systems do.
    FileSystems systemsOver(std::shared_ptr<RemoteProjectFileSystem> files) const {
        return FileSystems(LocalProjectFileSystem(),
                           [files](MachineID machine) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                               if (machine != test::machineID) co_return std::shared_ptr<const ProjectFileSystem>();
                               co_return files;
                           });
    }

    // Builds the buffer by hand, without a store, from one whole read. A failed read is reported
    // by the expectation but does not stop the function, which goes on to use the result.
    std::unique_ptr<EditorBuffer> bufferOf(const std::shared_ptr<RemoteProjectFileSystem>& files, const QString& path) {
        const auto read = runTask(files->read(path, std::numeric_limits<qint64>::max()), 60s);
        EXPECT_TRUE(read && read->isWhole);
        auto buffer = std::make_unique<EditorBuffer>(EditorBuffer::Opening{
            .location = {test::machineID, path},
            .resolvedPath = path,
            .key = {test::machineID, path},
            .fileSystems = systemsOver(files),
            .fontSize = 12,
            .data = read->data,
            .decoded = TextFile::decode(read->data),
            .writable = true,
            .clock = &clock,
            .highlighter = {},
        });
        buffer->setMachineName([](const MachineID&) { return std::optional<QString>(QStringLiteral("Studio")); });
        // The stamp comes from the same read as the contents, so the buffer starts out in
        // agreement with the disk.
        buffer->setSeenOnDisk(FileStamp{read->stat.inode, read->stat.size, read->stat.modified});
        return buffer;
    }

    // A master killed with SIGKILL cannot remove its socket, and a leftover socket file would be
    // in the way of the next master. QDir::System is needed because Qt lists sockets only with
    // that filter.
    bool restartMaster() {
        for (const QString& name : QDir(sshd->controlFolder()).entryList(QDir::System | QDir::Files))
            QFile::remove(sshd->controlFolder() + "/" + name);
        return sshd->startMaster().has_value();
    }

    // Buffers and stores keep its address, so it belongs to the fixture and outlives those made in
    // a test.
    VirtualClock clock;
};

TEST_F(RemoteBuffers, editsOutliveAMasterKilledWhileTheySaveAndTheNextSaveLands) {
    folder("corvane-slow-3");
    const QString path = base + "/corvane-slow-3/notes.txt";
    file("corvane-slow-3/notes.txt", "one");
    auto files = connectedOne();
    auto buffer = bufferOf(files, path);
    test::typeInto(*buffer, 0, "x");

    // The master goes once the contents are there and the script moves them into place.
    const int started = test::slowStarts(3, "mv");
    auto saving = buffer->save();
    // Compares with the count taken before the save, so that only a move begun by this save ends
    // the wait.
    ASSERT_TRUE(runUntil([&] { return test::slowStarts(3, "mv") > started; }, 30s));
    ::kill(*sshd->masterPid(), SIGKILL);
    EXPECT_EQ(runTask(std::move(saving), 60s).kind, Result::Kind::unknown);
    ASSERT_TRUE(buffer->saveCue());
    EXPECT_EQ(MachineWording::saveCue(*buffer->saveCue(), "Studio", std::nullopt),
              "Studio didn't answer; checking whether the save landed");
    // An unknown outcome must not count as saved: the buffer stays dirty and keeps its text until
    // the disk has been checked.
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_EQ(buffer->text(), "xone");

    // The script went on without its connection; the check finds what it did.
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();
    // Waits for the move to finish first; a check made sooner could still find the old contents
    // "one".
    ASSERT_TRUE(runUntil([&] { return catThere(*sshd, path) == "xone"; }, 30s));
    runTask(buffer->checkDisk(), 60s);
    EXPECT_EQ(buffer->saveCue(), Cue::saved({}));
    EXPECT_FALSE(buffer->isDirty());

    // The confirmed save has to become the new base. Otherwise this save could take the buffer's
    // own earlier write for a foreign change.
    test::typeInto(*buffer, 0, "y");
    EXPECT_EQ(runTask(buffer->save(), 60s).kind, Result::Kind::saved);
    EXPECT_EQ(catThere(*sshd, path), "yxone");
    EXPECT_FALSE(buffer->isDirty());
}

TEST_F(RemoteBuffers, theStoreOpensALargeFileAsACardAndAnotherForEditing) {
    QByteArray line(99, 'a');
    line += '\n';
    // Each line is 100 bytes. 9 * 1048576 / 100 + 1000 is 95371 lines, or 9537100 bytes, which is
    // above 8 MiB (8388608). The second file has 10485 lines, or 1048500 bytes, and opens as text.
    file("nine.txt", line.repeated(9 * 1048576 / 100 + 1000));
    const QByteArray mid = line.repeated(1048576 / 100);
    file("one.txt", mid);
    auto files = connectedOne();
    BufferStore store(systemsOver(files));
    store.setClock(&clock);
    // Taken before the save, so that the write made below reaches it.
    auto follower = files->writes();

    const OpenedFile big = runTask(store.open(FileLocation{test::machineID, base + "/nine.txt"}, QUuid::createUuid()), 60s);
    const auto* card = std::get_if<FileCard>(&big);
    ASSERT_TRUE(card) << "a file over 8 MiB is shown as a card";
    EXPECT_EQ(card->kind, FileContentKind::tooLarge);

    const OpenedFile opened = runTask(store.open(FileLocation{test::machineID, base + "/one.txt"}, QUuid::createUuid()), 60s);
    const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
    ASSERT_TRUE(buffer);
    test::typeInto(**buffer, 0, "edited ");
    EXPECT_EQ(runTask((*buffer)->save(), 60s).kind, Result::Kind::saved);
    EXPECT_EQ(catThere(*sshd, base + "/one.txt"), "edited " + mid);

    // Serves as an end mark. The loop stops at it instead of waiting for more, and the exact list
    // then shows that the one save was announced once.
    files->publish("/after");
    QStringList written;
    // The lambda captures nothing and takes references as parameters, because a coroutine's
    // captures would be gone with the temporary lambda. Both objects outlive the runTask call.
    runTask([](Channel<QString>& channel, QStringList& into) -> QCoro::Task<void> {
        while (auto path = co_await channel.next()) {
            into.append(*path);
            if (*path == "/after") co_return;
        }
    }(follower, written));
    EXPECT_EQ(written, QStringList({base + "/one.txt", "/after"}));
}

} // namespace
} // namespace corvane
