#include "CorvaneCore/Support/WholeFile.h"

#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/ProjectFiles/FileSaver.h"

#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Every write below stops at this many bytes into a file; what the tests write is larger, and smaller than
// the buffer a QIODevice keeps (16 KiB), where a failed flush used to go unseen.
constexpr qint64 sizeLimit = 1024;

QByteArray bytesOf(qsizetype size, char fill) {
    return QByteArray(size, fill);
}

// Every entry of a folder, hidden ones too, with their contents: what a failed write must leave as it was.
QMap<QString, QByteArray> entriesOf(const QString& folder) {
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        entries.insert(name, test::fileContents(dir.filePath(name)));
    return entries;
}

int modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray reported(const std::optional<FileWriteFailure>& failure) {
    if (!failure) return "written";
    return QJsonDocument(QJsonObject{{"step", failure->step},
                                     {"code", failure->code},
                                     {"description", failure->description()}})
        .toJson(QJsonDocument::Compact);
}

class UmaskOf {
public:
    explicit UmaskOf(mode_t mask)
        : m_before(::umask(mask)) {}
    ~UmaskOf() { ::umask(m_before); }

private:
    mode_t m_before;
};

// 8 KiB written whole to the file the argument names, under the limit.
const test::ChildBody cutShortWrite("WholeFile.cutShort", [](const QStringList& arguments) {
    const test::FileSizeLimit limit(sizeLimit);
    return reported(writeWholeFile(arguments.at(0), bytesOf(8 * 1024, 'n')));
});

TEST(WholeFile, AWriteCutShortLeavesTheOldFileAsItWasAndNothingBesideIt) {
    struct Row {
        const char* name;
        std::optional<QByteArray> old;
    };
    for (const Row& row : {Row{"replacing a file", QByteArray("the old file, whole\n")}, Row{"a new file", {}}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        if (row.old) test::writeFile(path, *row.old);
        const auto before = entriesOf(dir.path());
        const QByteArray bytes = bytesOf(8 * 1024, 'n');

        const std::optional<QByteArray> report = test::inChild("WholeFile.cutShort", {path});
        ASSERT_TRUE(report);
        const QJsonObject failure = QJsonDocument::fromJson(*report).object();
        // The write itself failed, part of the way through, not the open.
        EXPECT_EQ(failure.value("step").toString(), QStringLiteral("write")) << report->toStdString();
        EXPECT_EQ(failure.value("code").toInt(), EFBIG);
        EXPECT_EQ(failure.value("description").toString(),
                  QStringLiteral("could not write ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(entriesOf(dir.path()), before);

        // Once the bytes fit, the next write puts them all there.
        EXPECT_EQ(writeWholeFile(path, bytes), std::nullopt);
        EXPECT_EQ(test::fileContents(path), bytes);
        EXPECT_EQ(entriesOf(dir.path()).keys(), QStringList{QStringLiteral("settings.json")});
    }
}

TEST(WholeFile, TheModeIsTheOneAskedForOrTheOldFilesAndALinkIsFollowedOnlyWhenAsked) {
    const UmaskOf mask(022);
    struct Row {
        const char* name;
        std::optional<int> old;
        std::optional<mode_t> asked;
        int mode;
    };
    for (const Row& row : {Row{"asked, new", {}, 0600, 0600}, Row{"asked, over a wider one", 0644, 0600, 0600},
                           Row{"asked wider than the umask", {}, 0666, 0666},
                           Row{"kept from the old file", 0640, {}, 0640}, Row{"a new file", {}, {}, 0644}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        if (row.old) {
            test::writeFile(path, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(*row.old)), 0);
        }
        ASSERT_EQ(writeWholeFile(path, "new", {.mode = row.asked}), std::nullopt);
        EXPECT_EQ(test::fileContents(path), "new");
        EXPECT_EQ(modeOf(path), row.mode);
    }

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kept elsewhere"));
    const QString link = dir.filePath(QStringLiteral("link"));
    test::writeFile(target, "target");
    ASSERT_TRUE(QFile::link(QStringLiteral("kept elsewhere"), link));
    ASSERT_EQ(writeWholeFile(link, "through the link", {.followsLink = true}), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::fileContents(target), "through the link");
    ASSERT_EQ(writeWholeFile(link, "in its place"), std::nullopt);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::fileContents(link), "in its place");
    EXPECT_EQ(test::fileContents(target), "through the link");
}

// "new" written whole to the file the first argument names, as the account the second names (empty: this one).
const test::ChildBody writeAsAnother("WholeFile.asAnother", [](const QStringList& arguments) {
    if (!arguments.at(1).isEmpty()) {
        const auto account = arguments.at(1).toUInt();
        if (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0)
            return QByteArray("still root");
    }
    return reported(writeWholeFile(arguments.at(0), "new"));
});

TEST(WholeFile, AFileThatMayNotBeWrittenIsNotReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    test::writeFile(path, "kept read-only");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    // Root may write anything: the child writes as another account, which owns the folder and the file.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        for (const QString& owned : {dir.path(), path})
            ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);
    const std::optional<QByteArray> report =
        test::inChild("WholeFile.asAnother", {path, asRoot ? QStringLiteral("65534") : QString()});
    ASSERT_TRUE(report);
    const QJsonObject failure = QJsonDocument::fromJson(*report).object();
    EXPECT_EQ(failure.value("step").toString(), QStringLiteral("open")) << report->toStdString();
    EXPECT_EQ(failure.value("code").toInt(), EACCES);
    EXPECT_EQ(test::fileContents(path), "kept read-only");
    EXPECT_EQ(entriesOf(dir.path()).keys(), QStringList{QStringLiteral("settings.json")});
}

// A writer flushes the rename it made through whatever descriptor of the folder it holds, one opened only for
// its place (O_PATH, as folders opened without following links are) too, which the system cannot flush
// itself.
TEST(WholeFile, AFolderIsFlushedThroughAnyDescriptorOfIt) {
    QTemporaryDir dir;
    for (const int flags : {O_RDONLY, O_PATH}) {
        SCOPED_TRACE(flags);
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), flags | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        EXPECT_TRUE(syncFolder(folder)) << std::strerror(errno);
        ::close(folder);
    }
    EXPECT_FALSE(syncFolder(-1));
    EXPECT_EQ(errno, EBADF);
}

TEST(WholeFile, AFixedStagingNameTakesTheLeftoverOfAnInterruptedWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    test::writeFile(elsewhere, "not the state");
    // A link where the new file is written goes; what it leads to is not written through.
    ASSERT_TRUE(QFile::link(elsewhere, path + QStringLiteral(".new")));
    ASSERT_EQ(writeWholeFile(path, "state", {.stagingName = QStringLiteral("state.json.new")}), std::nullopt);
    EXPECT_EQ(test::fileContents(path), "state");
    EXPECT_EQ(test::fileContents(elsewhere), "not the state");
    EXPECT_EQ(entriesOf(dir.path()).keys(), (QStringList{QStringLiteral("elsewhere"), QStringLiteral("state.json")}));
}

// Where the tests may mount one: a file system that is really full, so that the write fails with ENOSPC.
TEST(WholeFile, AFullFileSystemLeavesTheOldFileAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    struct Unmount {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    const QByteArray old = "the old file, whole\n";
    ASSERT_EQ(writeWholeFile(path, old), std::nullopt);
    // The rest of the room taken, a page at a time, until nothing more fits.
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(bytesOf(4096, 'f')) == 4096) {
        }
    }
    const auto before = entriesOf(dir.path());

    const std::optional<FileWriteFailure> failure = writeWholeFile(path, bytesOf(8 * 1024, 'n'));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ENOSPC);
    EXPECT_EQ(entriesOf(dir.path()), before);
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("filler"))));
    EXPECT_EQ(writeWholeFile(path, bytesOf(8 * 1024, 'n')), std::nullopt);
    EXPECT_EQ(test::fileContents(path), bytesOf(8 * 1024, 'n'));
}

const MachineID writersMachine = MachineID::fromIdentity(QStringLiteral("linux:0123abcd:uid:1000"));

// A computer's record with a variable long enough to pass the limit.
ConnectRecord longRecord(char fill) {
    ConnectRecord connect;
    connect.identity = QStringLiteral("linux:0123abcd:uid:1000");
    connect.rootEnvironment = {{QStringLiteral("CODEX_HOME"), QString(4096, QLatin1Char(fill))}};
    return connect;
}

MirrorState longMirrorState(char fill) {
    MirrorState state = MirrorState::fresh(QStringLiteral("0123456789ab"));
    state.roots = {{QStringLiteral("claude"), QString(4096, QLatin1Char(fill)), {}}};
    return state;
}

// The program's other writers that replace a file whole, each in a folder with a fill byte.
struct WholeWriter {
    const char* name;
    // The file written, relative to the row's folder.
    QString file;
    std::function<void(const QString& folder, char fill)> write;
};

const QList<WholeWriter>& wholeWriters() {
    static const QList<WholeWriter> writers{
        {"a computer's connect.json",
         QStringLiteral("machines/") + writersMachine.rawValue() + QStringLiteral("/connect.json"),
         [](const QString& folder, char fill) { MachineFiles(folder).writeConnectRecord(longRecord(fill), writersMachine); }},
        {"a mirror's state file", QStringLiteral("machine/mirror-state.json"),
         [](const QString& folder, char fill) {
             if (const auto failure = Mirror::writeState(longMirrorState(fill), folder + QStringLiteral("/machine")))
                 throw std::runtime_error(failure->toStdString());
         }},
        {"a mirror's copy of a small file", QStringLiteral("mirror/register"),
         [](const QString& folder, char fill) {
             MirrorFiles::replace(folder + QStringLiteral("/mirror/register"), bytesOf(4096, fill));
         }},
        {"an editor's save", QStringLiteral("project/notes.md"),
         [](const QString& folder, char fill) {
             const QString path = folder + QStringLiteral("/project/notes.md");
             QDir().mkpath(QFileInfo(path).path());
             const std::optional<QByteArray> expected =
                 QFileInfo::exists(path) ? std::optional(test::fileContents(path)) : std::nullopt;
             const SaveOutcome outcome =
                 FileSaver::save(bytesOf(4096, fill), path, SaveExpectation::contents(expected), false);
             if (outcome.kind() != SaveOutcome::Kind::saved) throw std::runtime_error("not saved");
         }},
    };
    return writers;
}

// The writer of that index writing its file in that folder under the limit: "written", or why it failed.
const test::ChildBody wholeWriterCutShort("WholeFileWriters.cutShort", [](const QStringList& arguments) {
    const test::FileSizeLimit limit(sizeLimit);
    try {
        wholeWriters().at(arguments.at(0).toInt()).write(arguments.at(1), 'n');
    } catch (const std::exception& error) {
        return QByteArray("failed: ") + error.what();
    }
    return QByteArray("written");
});

// The program's other writers that replace a file whole, each through the one way: a write cut short is
// reported, the old file stays as it was, nothing is left beside it, and the next write that fits lands.
TEST(WholeFileWriters, AWriteCutShortIsAFailureAndLeavesTheOldFile) {
    for (qsizetype index = 0; index < wholeWriters().size(); ++index) {
        const WholeWriter& row = wholeWriters()[index];
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(row.file);
        row.write(dir.path(), 'o');
        const QByteArray old = test::fileContents(path);
        ASSERT_GT(old.size(), sizeLimit);
        const QString folder = QFileInfo(path).path();
        const auto before = entriesOf(folder);

        const std::optional<QByteArray> report =
            test::inChild("WholeFileWriters.cutShort", {QString::number(index), dir.path()});
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->startsWith("failed: ")) << report->toStdString();
        EXPECT_EQ(test::fileContents(path), old);
        EXPECT_EQ(entriesOf(folder), before);

        row.write(dir.path(), 'n');
        EXPECT_NE(test::fileContents(path), old);
        EXPECT_EQ(entriesOf(folder).keys(), before.keys());
    }
}

} // namespace
