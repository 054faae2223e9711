/*
 * Checks the shell scripts that remote file work is done with, from two sides. The parameterized
 * tests build a request with a Scripts function, hand it to the fixture's run(), and compare both
 * the parsed answer and what then lies on disk under folder. The plain tests feed hand-written
 * answer bytes straight to the parsers, to reach cut, malformed and refused answers that a real
 * run seldom gives. Refusals travel as thrown ProjectFileError values, either while a request is
 * built or when its answer is parsed, and refusalFrom turns them into something comparable.
 * Several tests end by asking leftovers() for an empty list, so a script must also tidy up after a
 * refusal.
 */
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include "RemoteFileScriptRun.h"

#include <QCryptographicHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
namespace Scripts = corvane::RemoteFileScripts;

namespace {

// Packs test streams with the gzip program, so the parsers are given real gzip framing with its
// trailing checksum. The packed bytes are what reading() and parseRead() take as a file's stream.
QByteArray gzipped(const QByteArray& plain) {
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-1")});
    gzip.waitForStarted();
    gzip.write(plain);
    // gzip reads until its input ends, so without this close it would go on waiting and
    // waitForFinished would run into its timeout.
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return gzip.readAllStandardOutput();
}

// The refusal a call throws, or none.
template <typename Call>
std::optional<ProjectFileError> refusalFrom(Call call) {
    // Another exception type is not caught and fails the test by itself. A call that throws
    // nothing gives nullopt, which equals no ProjectFileError, so a refusal that fails to come
    // also fails the comparison.
    try {
        call();
    } catch (const ProjectFileError& error) {
        return error;
    }
    return std::nullopt;
}

// A file that cannot be opened gives a marker instead of an empty array, so a missing file is not
// mistaken for an empty one when a test expects "".
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The bytes are flushed when the QFile closes at the end of the function. A failed assertion
// leaves just this helper, not the calling test, which is why it must return void.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// lstat looks at the entry itself, so a link would show its own mode and not its target's. The
// zeroed struct makes a failed call answer 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a regular
    // file with 0100644 compares as 0644.
    return info.st_mode & 07777;
}

// A writer the test runs beside a read: it keeps appending to the file until stopped.
class BusyWriter {
public:
    // The path goes in as $1 and is quoted where it is used, with "writer" filling $0, so no
    // character in it can be read as shell code. The script first creates the ".writing" marker
    // and then loops without end.
    explicit BusyWriter(const QString& path) {
        const QString loop = QStringLiteral("while :; do printf 'line of a log\\n' >> \"$1\"; done");
        m_process.start(QStringLiteral("/usr/bin/dash"),
                        {QStringLiteral("-c"), QStringLiteral(": > \"$1.writing\"; ") + loop, QStringLiteral("writer"), path});
        m_process.waitForStarted();
        // Under way once it said so.
        EXPECT_TRUE(runUntil([&] { return QFileInfo::exists(path + QStringLiteral(".writing")); }));
    }
    // The loop has no end of its own, so it is killed. Waiting afterwards makes sure that nothing
    // is appended any more once the object is gone, and that QProcess is not destroyed while its
    // child runs.
    ~BusyWriter() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

// Covers the outcomes of a read: whole, cut to its head, absent, refused, and refused before a
// script exists.
TEST_P(RemoteFileScriptRun, readsWholeHeadsAndRefusals) {
    const RemoteFileDialect with = fileDialect();
    const QByteArray five(5000, 'f');
    make("five", five);
    make("exact", QByteArray(8000, 'e'));
    make("over", QByteArray(8001, 'o'));
    make("empty");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    link("nowhere", "dangling");
    link("five", "to-five");
    link("self", "self");

    // The rows sit on the edges of the limit. 8000 bytes under a limit of 8000 are whole, 8001
    // bytes under 8000 come back as 8000 and not whole, and 8001 under 8001 are whole again. The
    // 5000 bytes of "five" arrive whole even with limits of 100 and -5, so a small or negative
    // limit is raised and not taken literally.
    const struct {
        QString name;
        qint64 limit;
        qint64 bytes;
        bool whole;
    } readings[] = {
        {"five", 100, 5000, true}, {"exact", 8000, 8000, true}, {"over", 8000, 8000, false},
        {"over", 8001, 8001, true}, {"empty", 100, 0, true}, {"five", -5, 5000, true},
    };
    for (const auto& c : readings) {
        const auto read = run(Scripts::read(folder + u'/' + c.name, c.limit, with));
        ASSERT_TRUE(read) << c.name.toStdString();
        EXPECT_EQ(read->data.size(), c.bytes) << c.name.toStdString() << " " << c.limit;
        EXPECT_EQ(read->isWhole, c.whole) << c.name.toStdString() << " " << c.limit;
        // The stat tells the file's full size even when the data is cut: "over" read with 8000
        // gives 8000 bytes of data beside a size of 8001.
        EXPECT_EQ(read->stat.size, QFileInfo(folder + u'/' + c.name).size());
        EXPECT_EQ(read->stat.kind, FileStat::Kind::regular);
    }
    // A missing file is an answer without a value, not an error. A folder and a link that leads
    // nowhere are there but hold no file to read, so they are refused.
    EXPECT_EQ(run(Scripts::read(folder + "/absent", 100, with)), std::nullopt);
    for (const char* odd : {"sub", "dangling"})
        EXPECT_EQ(refusalFrom([&] { run(Scripts::read(folder + "/" + odd, 100, with)); }), ProjectFileError::notRegular())
            << odd;
    for (const QString& name : HostileNames::texts()) {
        // Each file holds its own name, so reading a neighbour through wrong quoting would show up
        // as different bytes.
        writeBytes(folder + u'/' + name, name.toUtf8());
        const auto read = run(Scripts::read(folder + u'/' + name, 100, with));
        ASSERT_TRUE(read) << name.toStdString();
        EXPECT_EQ(read->data, name.toUtf8());
    }

    // Opening follows a link and reads where it leads; a missing file still tells where it would be.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const auto opened = run(Scripts::openRead(folder + "/to-five", 100, with));
    EXPECT_TRUE(opened.isLink);
    EXPECT_EQ(opened.resolved, real + "/five");
    ASSERT_TRUE(std::holds_alternative<std::optional<FileReading>>(opened.reading));
    EXPECT_EQ(std::get<std::optional<FileReading>>(opened.reading)->data, five);
    // The path is told even without a file: the reading holds an empty optional, which is distinct
    // from the variant's other side, a refusal.
    const auto missing = run(Scripts::openRead(folder + "/sub/absent", 100, with));
    EXPECT_FALSE(missing.isLink);
    EXPECT_EQ(missing.resolved, real + "/sub/absent");
    EXPECT_EQ(missing.reading, (std::variant<std::optional<FileReading>, ProjectFileError>(std::optional<FileReading>())));
    // Here the refusal is carried inside the answer beside the resolved path. It is not thrown, as
    // it is for the link to itself below, where there is no resolved path to give.
    const auto folderOpened = run(Scripts::openRead(folder + "/sub", 100, with));
    EXPECT_EQ(folderOpened.reading, (std::variant<std::optional<FileReading>, ProjectFileError>(ProjectFileError::notRegular())));
    EXPECT_EQ(refusalFrom([&] { run(Scripts::openRead(folder + "/self", 100, with)); }),
              ProjectFileError::failed("the path could not be resolved"));

    // Nothing is built without a runtime folder, nor for a relative path.
    RemoteFileDialect bare = with;
    // These calls are not passed to run(): the refusal comes while the request is built, before a
    // shell is started.
    bare.runtimeFolder.reset();
    const auto noRuntime = ProjectFileError::failed("the computer has no runtime folder to read files through");
    EXPECT_EQ(refusalFrom([&] { Scripts::read(folder + "/five", 100, bare); }), noRuntime);
    EXPECT_EQ(refusalFrom([&] { Scripts::openRead(folder + "/five", 100, bare); }), noRuntime);
    EXPECT_EQ(refusalFrom([&] { Scripts::read("five", 100, with); })->kind(), ProjectFileError::Kind::failed);
    EXPECT_EQ(leftovers(), QStringList());
}

// A file that is being written to would normally count as changed between the looks before and
// after the copy. A log longer than the limit must still give its head, since appending does not
// alter those bytes.
TEST_P(RemoteFileScriptRun, aGrowingLogGivesItsHead) {
    const RemoteFileDialect with = fileDialect();
    const QString log = folder + "/growing.log";
    // 20000 bytes are well past the limit of 8000, so the head is made of 'l' alone however much
    // the writer adds behind it.
    make("growing.log", QByteArray(20000, 'l'));
    {
        // The inner block ends the writer before the leftovers are looked at, so nothing is
        // running in the folder by then.
        BusyWriter writer(log);
        const auto read = run(Scripts::read(log, 8000, with));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->data, QByteArray(8000, 'l'));
        EXPECT_FALSE(read->isWhole);
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// Feeds reading(), parseRead() and parseOpenRead() with streams written by hand. Data counts as a
// reading only if the end marker came, the try closed with "#same", the stats before and after
// agree, and the byte count fits the size.
TEST(RemoteReadAnswer, cutOffAndMalformedStreamsAreNeverReadings) {
    RemoteFileDialect gnu;
    const QByteArray stat = "#stat\tw f f 7 3 5.5 644 1 0 0 -\n";
    // The length in the "#fetch" line tells where the data stops. The "#post" marker follows "abc"
    // with no line break between them, so contents that look like a marker or lack a final newline
    // do no harm.
    const QByteArray frame = "#fetch\t-\t0\t3\nabc#post\t-\t7\t3\n";
    // Packs a plain stream, parses it and gives back the refusal, or nullopt if the stream was
    // accepted.
    const auto outcome = [&](const QByteArray& plain, qint64 limit = 8000) {
        return refusalFrom([&] { Scripts::reading(gzipped(plain), limit, gnu); });
    };
    const auto read = Scripts::reading(gzipped(stat + frame + "#same\n#end\n"), 8000, gnu);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, "abc");
    EXPECT_TRUE(read->isWhole);
    EXPECT_EQ(read->stat.inode, 7u);
    // A file removed right after its copy: the second try finds nothing.
    EXPECT_EQ(Scripts::reading(gzipped(stat + "#fetch\t-\t0\t3\nabc#post\t-\t-\t-\n#changed\n#none\n#end\n"), 8000, gnu),
              std::nullopt);
    // Only the last try counts.
    EXPECT_EQ(Scripts::reading(gzipped(stat + frame + "#changed\n" + stat + frame + "#same\n#end\n"), 8000, gnu)->data,
              "abc");

    // Each row spoils one thing. A "#post" inode of 8 against 7 in the stat is a change although
    // the stream says "#same"; two bytes fetched for a size of 3 are not the whole file; and a
    // size of "x" makes the stat unreadable. Without "#end" the stream is cut off, even when
    // "#same" did arrive.
    const struct {
        QByteArray plain;
        QString text;
    } failures[] = {
        {stat + frame + "#same\n", "the read was cut off"},
        {stat + frame + "#end\n", "the read did not say how it ended"},
        {stat + frame + "#changed\n#end\n", "changed while being read twice"},
        {stat + "#fetch\t-\t0\t3\nabc#post\t-\t8\t3\n#same\n#end\n", "changed while being read twice"},
        {stat + "#fetch\t-\t0\t2\nab#post\t-\t7\t3\n#same\n#end\n", "the file could not be read whole"},
        {stat + frame + "#capped\n#end\n", "the file could not be read whole"},
        {"#stat\tw f f 7 x 5.5 644 1 0 0 -\n" + frame + "#same\n#end\n", "the read's stat did not read"},
    };
    for (const auto& c : failures)
        EXPECT_EQ(outcome(c.plain), ProjectFileError::failed(c.text)) << c.plain.toStdString();
    EXPECT_EQ(outcome(stat + "#notregular\n#end\n"), ProjectFileError::notRegular());
    EXPECT_EQ(outcome(stat + "#denied\n#end\n"), ProjectFileError::denied("Permission denied"));
    // The system's message comes as base64, so it cannot break the line format. The part before
    // the last colon, here "x", is dropped and the reason is kept.
    EXPECT_EQ(outcome("#denied\t" + QByteArray("x: Too many levels of symbolic links").toBase64() + "\n#end\n"),
              ProjectFileError::denied("Too many levels of symbolic links"));
    // A gzip stream ends with eight bytes of checksum and length. Taking off six leaves the
    // compressed data complete and spoils just that trailer, and the read still has to count as
    // cut off.
    EXPECT_TRUE(refusalFrom([&] { Scripts::reading(gzipped(stat + frame + "#same\n#end\n").chopped(6), 8000, gnu); })
                    ->text()
                    .startsWith("the read was cut off: "));
    EXPECT_TRUE(refusalFrom([&] { Scripts::reading("not gzip at all", 8000, gnu); })->text().startsWith("the read was cut off: "));

    // Builds an answer as a finished run would leave it, a header with the resolved path followed
    // by the packed stream, and lets a case mark the output as truncated.
    const auto opened = [&](const QByteArray& output, bool truncated = false) {
        return Scripts::parseOpenRead(RemoteRunResult{.output = output, .isTruncated = truncated}, 8000, gnu);
    };
    const QByteArray stream = gzipped(stat + frame + "#same\n#end\n");
    // The path ends at a NUL, not at a line break, so a name that itself ends in a newline comes
    // back intact. The NUL is appended as a one-byte array because a literal would stop in front
    // of it.
    EXPECT_EQ(opened("resolved\t1\n/r\n" + QByteArray(1, '\0') + stream).resolved, "/r\n");
    // Output that passed its limit spoils the bytes but not the path, so the refusal sits in the
    // reading. parseRead, which has no path to save, throws the same refusal at the end of this
    // test.
    EXPECT_EQ(opened("resolved\t1\n/r" + QByteArray(1, '\0') + stream, true).reading,
              (std::variant<std::optional<FileReading>, ProjectFileError>(
                  ProjectFileError::failed("the file's bytes passed what may be read"))));
    // Without the closing NUL a path may be just the front part of the real one, so "/r" is
    // refused though it looks complete. A path must also start with a slash and be valid UTF-8,
    // which "r" and the byte 0xff are not.
    const struct {
        QByteArray output;
        QString text;
    } unopened[] = {
        {"resolved\t0\n/r", "the resolved path was cut off"},
        {"resolved\t0", "the resolved path was cut off"},
        {"resolved\t0\nr" + QByteArray(1, '\0'), "the resolved path is not text"},
        {"resolved\t0\n/\xff" + QByteArray(1, '\0'), "the resolved path is not text"},
        {"unresolved\n", "the path could not be resolved"},
        {"Welcome!\n", "the computer did not say where the path leads"},
    };
    for (const auto& c : unopened)
        EXPECT_EQ(refusalFrom([&] { opened(c.output); }), ProjectFileError::failed(c.text)) << c.output.toStdString();
    EXPECT_EQ(refusalFrom([&] { Scripts::parseRead(RemoteRunResult{.output = stream, .isTruncated = true}, 8000, gnu); }),
              ProjectFileError::failed("the file's bytes passed what may be read"));
}

namespace {

// Lowercase hex, the form in which the digests stand in the save script.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

SaveExpectation expectingNone() { return SaveExpectation::contents(std::nullopt); }
// Empty bytes still mean that a file is there and holds nothing, which differs from expectingNone,
// where no file may be there.
SaveExpectation expectingBytes(const QByteArray& bytes) { return SaveExpectation::contents(bytes); }

} // namespace

// Shortens a save to the arguments a test cares about: it builds the request with the given
// dialect, or the fixture's own, and runs it at once. Tests that need to look at or alter a
// request before it runs call Scripts::save themselves.
class RemoteSaveScriptRun : public RemoteFileScriptRun {
protected:
    // Streamed, as over ssh, unless a test asks for the here-document.
    RemoteSaveAnswer save(const QByteArray& contents, const QString& target, const SaveExpectation& expecting,
                          bool splitting = false, bool dropping = false, const QStringList& roots = {},
                          std::optional<RemoteFileDialect> with = std::nullopt) {
        // 8388608 is 8 * 1024 * 1024, the most that is brought back of a file that changed, so the
        // contents in these tests fit well below it. The last argument picks streaming and is the
        // inverse of hereDocument.
        const auto request = Scripts::save(contents, target, expecting, splitting, dropping, roots, 8388608,
                                           with.value_or(fileDialect()), !hereDocument);
        return run(request);
    }
    // Looked at on each save, so a test can switch between two saves. googletest makes a new
    // fixture object per test, so the value does not carry over.
    bool hereDocument = false;
};

// Walks one target through its states and then through the cases where the expectation fails. The
// expectation is what keeps a save from replacing someone else's bytes.
TEST_P(RemoteSaveScriptRun, savesThroughAStagingFileOnlyWhatIsExpected) {
    const auto saved = SaveOutcome::saved({});
    // A new file, the same bytes, other bytes, no bytes.
    const QString target = folder + "/new 'one' $(touch PWNED)";
    const auto made = save("first", target, expectingNone());
    EXPECT_EQ(made.outcome, saved);
    EXPECT_EQ(fileBytes(target), "first");
    ASSERT_TRUE(made.staged && made.stat);
    // The same inode before and after shows that the staging file was renamed onto the target and
    // not copied into it, so a reader sees the old file or the new one and no half-written state.
    EXPECT_EQ(made.staged->inode, made.stat->inode);
    EXPECT_EQ(made.staged->size, 5);
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(save("first", target, expectingBytes("first")).outcome, saved);
    EXPECT_EQ(save("second", target, expectingBytes("first")).outcome, saved);
    EXPECT_EQ(fileBytes(target), "second");
    EXPECT_EQ(save("", target, expectingBytes("second")).outcome, saved);
    EXPECT_EQ(fileBytes(target), "");

    // What the caller expects no longer holds.
    make("there", "someone else's");
    // The refusal to overwrite brings the present bytes along, so the caller can show or compare
    // them without a second read.
    EXPECT_EQ(save("mine", folder + "/there", expectingNone()).outcome, SaveOutcome::changedOnDisk("someone else's"));
    EXPECT_EQ(save("mine", folder + "/there", expectingBytes("old")).outcome,
              SaveOutcome::changedOnDisk("someone else's"));
    EXPECT_EQ(fileBytes(folder + "/there"), "someone else's");
    // With the parent folder missing, the answer depends on the expectation. A new file cannot be
    // made there, which is a denial with the system's reason. A file that was expected to exist is
    // simply gone, so that counts as a change.
    EXPECT_EQ(refusalFrom([&] { save("x", folder + "/no/folder/f", expectingNone()); }),
              ProjectFileError::denied("No such file or directory"));
    EXPECT_EQ(save("x", folder + "/no/folder/f", expectingBytes("old")).outcome, SaveOutcome::changedOnDisk(std::nullopt));
    EXPECT_EQ(save("x", folder + "/absent", expectingBytes("old")).outcome, SaveOutcome::changedOnDisk(std::nullopt));
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    EXPECT_EQ(refusalFrom([&] { save("x", folder + "/sub", expectingNone()); }), ProjectFileError::notRegular());
    EXPECT_EQ(refusalFrom([&] { save("x", folder + "/sub", expectingBytes("x")); }), ProjectFileError::notRegular());

    // Protected, also through a link.
    const QString root = folder + "/Data";
    ASSERT_TRUE(QDir().mkpath(root));
    // The second path does not begin with the protected root as text, so it is refused only if the
    // script resolves the link before it compares.
    link(QFile::encodeName(root), "to-data");
    for (const QString& path : {root + "/f", folder + "/to-data/f"})
        EXPECT_EQ(refusalFrom([&] { save("x", path, expectingNone(), false, false, {root}); }),
                  ProjectFileError::protectedPath())
            << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/f"));

    // Hostile names, each written whole.
    for (const QString& name : HostileNames::texts()) {
        // Empty contents are expected here, not a missing file, so these names must already stand
        // in the folder as empty files.
        EXPECT_EQ(save(name.toUtf8(), folder + u'/' + name, expectingBytes({})).outcome, saved) << name.toStdString();
        EXPECT_EQ(fileBytes(folder + u'/' + name), name.toUtf8());
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// A save replaces the file by renaming, which gives the name a new inode. What belonged to the old
// inode, such as other names, mode and access list, has to be carried over, or the caller has to
// agree to lose it.
TEST_P(RemoteSaveScriptRun, keepsLinksModesAndAsksBeforeLosingThem) {
    // Two hard links: asked first, then split; the other name keeps the old bytes.
    make("one", "shared");
    // link() gives the same inode a second name, so its link count is 2, the number the answer
    // carries. The first save below must change nothing, and the same save with splitting allowed
    // goes through.
    ASSERT_EQ(::link(QFile::encodeName(folder + "/one").constData(), QFile::encodeName(folder + "/two").constData()), 0);
    EXPECT_EQ(save("new", folder + "/one", expectingBytes("shared")).outcome, SaveOutcome::splitsHardLink(2));
    EXPECT_EQ(fileBytes(folder + "/one"), "shared");
    EXPECT_EQ(save("new", folder + "/one", expectingBytes("shared"), true).outcome, SaveOutcome::saved({}));
    EXPECT_EQ(fileBytes(folder + "/one"), "new");
    EXPECT_EQ(fileBytes(folder + "/two"), "shared");

    // An executable stays one, with the GNU copier and without it.
    make("tool.sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(folder + "/tool.sh").constData(), 0755);
    EXPECT_EQ(save("#!/bin/sh\necho\n", folder + "/tool.sh", expectingBytes("#!/bin/sh\n")).outcome, SaveOutcome::saved({}));
    EXPECT_EQ(modeOf(folder + "/tool.sh"), 0755u);
    // Turning off copiesAttributes makes the script keep the mode without cp's help. The access
    // list cases further down use the same dialect.
    RemoteFileDialect plain = fileDialect();
    plain.copiesAttributes = false;
    EXPECT_EQ(save("#!/bin/sh\n", folder + "/tool.sh", expectingBytes("#!/bin/sh\necho\n"), false, false, {}, plain).outcome,
              SaveOutcome::saved({}));
    EXPECT_EQ(modeOf(folder + "/tool.sh"), 0755u);

    // A link is written through: the file it leads to changes and the link stays a link.
    ASSERT_TRUE(QDir().mkpath(folder + "/real"));
    writeBytes(folder + "/real/target", "old");
    link("real/target", "via");
    // The request is built but not yet run, so its staging path can be looked at first. It still
    // names the link's own folder and path, because where the link leads is not known until the
    // script runs.
    const auto request = Scripts::save("new", folder + "/via", expectingBytes("old"), false, false, {}, 8388608, fileDialect());
    ASSERT_TRUE(request.stagingFile);
    EXPECT_EQ(request.stagingFile->target, folder + "/via");
    EXPECT_TRUE(request.stagingFile->path.startsWith(folder + "/.corvane-save-"));
    EXPECT_TRUE(RemoteStagingFile::isStagingName(QFileInfo(request.stagingFile->path).fileName()));
    EXPECT_EQ(run(request).outcome, SaveOutcome::saved({}));
    EXPECT_TRUE(QFileInfo(folder + "/via").isSymLink());
    EXPECT_EQ(fileBytes(folder + "/real/target"), "new");

    // A staging name someone else holds is neither written into nor removed.
    make("held", "kept");
    // The staging name is settled when the request is built, so a foreign file can be put at that
    // very path before the run. The script has to create its staging file only if nothing is
    // there, and must not tidy away a file it did not make.
    const auto clashing = Scripts::save("new", folder + "/held", expectingBytes("kept"), false, false, {}, 8388608, fileDialect());
    writeBytes(clashing.stagingFile->path, "not ours");
    EXPECT_EQ(refusalFrom([&] { run(clashing); })->kind(), ProjectFileError::Kind::denied);
    EXPECT_EQ(fileBytes(folder + "/held"), "kept");
    EXPECT_EQ(fileBytes(clashing.stagingFile->path), "not ours");
    // The script rightly left this file alone, so the test removes it itself before it asks for
    // leftovers.
    QFile::remove(clashing.stagingFile->path);

    // An access list: asked about without the GNU copier, kept by it.
    make("listed", "acl");
    // The extra user entry is what turns plain mode bits into an access list. A missing or failing
    // setfacl is reported as a failure but does not end the test, so the leftovers are still
    // checked.
    if (QProcess::execute("setfacl", {"-m", "u:65534:r", folder + "/listed"}) != 0) {
        ADD_FAILURE() << "setfacl is needed (package acl)";
    } else {
        // First asked and nothing written, then saved with dropping allowed, where the outcome
        // names attributes as lost.
        EXPECT_EQ(save("x", folder + "/listed", expectingBytes("acl"), false, false, {}, plain).outcome,
                  SaveOutcome::asksAboutACL());
        EXPECT_EQ(fileBytes(folder + "/listed"), "acl");
        EXPECT_EQ(save("x", folder + "/listed", expectingBytes("acl"), false, true, {}, plain).outcome,
                  SaveOutcome::saved(SaveLoss::attributes));
        // The first file has lost its list by now, so the copier that keeps lists gets a new one.
        make("listed2", "acl");
        QProcess::execute("setfacl", {"-m", "u:65534:r", folder + "/listed2"});
        EXPECT_EQ(save("x", folder + "/listed2", expectingBytes("acl")).outcome, SaveOutcome::saved({}));
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// Needs no shell: it looks at what a request is made of, and then at how parseSave reads answers.
TEST(RemoteSaveRequest, refusesComputersItCannotWriteToAndReadsEveryAnswer) {
    // The three fields set here are the ones a save cannot do without. Taking them away one at a
    // time below gives a read-only refusal with its own reason.
    RemoteFileDialect with;
    with.digest = RemoteFileTools::Digest::sha256sum;
    with.base64Decode = "-d";
    with.runtimeFolder = "/run/rt";
    EXPECT_EQ(refusalFrom([&] { Scripts::save("x", "/a/./b", expectingNone(), false, false, {}, 0, with); })->kind(),
              ProjectFileError::Kind::failed);
    const struct {
        void (*strip)(RemoteFileDialect&);
        QString why;
    } missing[] = {
        {[](RemoteFileDialect& d) { d.digest.reset(); }, "sha256sum, shasum or openssl was not found"},
        {[](RemoteFileDialect& d) { d.base64Decode.reset(); }, "base64 cannot decode there"},
        {[](RemoteFileDialect& d) { d.runtimeFolder.reset(); }, "Corvane's runtime folder there could not be made"},
    };
    for (const auto& c : missing) {
        // A new copy for each row, so one missing tool does not hide the next.
        RemoteFileDialect stripped = with;
        c.strip(stripped);
        EXPECT_EQ(refusalFrom([&] { Scripts::save("x", "/a/b", expectingNone(), false, false, {}, 0, stripped); }),
                  ProjectFileError::readOnlyFileSystem(c.why));
    }

    // The upload is the here-document of base64 lines of 76, also when there is nothing to send.
    const QByteArray sent = QByteArray(120, 'q');
    // 120 bytes make 160 base64 characters, which fill two lines of 76 and leave 8 for the third.
    const QString upload = Scripts::save(sent, "/a/b", expectingNone(), false, false, {}, 0, with).script.body;
    const qsizetype tag = upload.indexOf("<<'CORVANE_EOF_");
    ASSERT_GE(tag, 0);
    // Skips the three characters <<' and takes the tag: 12 characters of "CORVANE_EOF_" and 32
    // that belong to this request. The quotes around the tag keep the shell from expanding
    // anything in the body.
    const QString tagName = upload.mid(tag + 3, 12 + 32);
    const QByteArray encoded = sent.toBase64();
    EXPECT_TRUE(upload.contains("2>/dev/null <<'" + tagName + "'\n" + encoded.left(76) + "\n" + encoded.mid(76, 76) +
                                "\n" + encoded.mid(152) + "\n" + tagName + "\n"));
    const QString empty = Scripts::save({}, "/a/b", expectingNone(), false, false, {}, 0, with).script.body;
    const QString emptyTag = empty.mid(empty.indexOf("<<'CORVANE_EOF_") + 3, 12 + 32);
    // With nothing to send, a single empty line stands between the two tags, so base64 still gets
    // an input and decodes it to no bytes.
    EXPECT_TRUE(empty.contains("2>/dev/null <<'" + emptyTag + "'\n\n" + emptyTag + "\n"));
    EXPECT_TRUE(empty.startsWith(Scripts::preamble));

    // 3 << 20 is 3145728 bytes. The limit of 100 is raised to 8000, as the output limit below
    // shows: 2 * 8000 + 1048576 = 1064576.
    const auto request = Scripts::save(QByteArray(3 << 20, 'z'), "/top", expectingBytes("e"), false, false, {}, 100, with);
    EXPECT_EQ(request.stagingFile->target, "/top");
    // The parent of "/top" is the root itself, so the staging path must begin with one slash, not
    // two.
    EXPECT_TRUE(request.stagingFile->path.startsWith("/.corvane-save-"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(20 + 2 * 4));
    EXPECT_EQ(request.outputLimit, 2 * 8000 + 1048576);
    // The script carries digests of the old and the new bytes. It can tell whether the file is
    // still the expected one without being sent the old contents, and whether the upload arrived
    // whole.
    EXPECT_TRUE(request.script.body.contains(sha("e")));
    EXPECT_TRUE(request.script.body.contains(sha(QByteArray(3 << 20, 'z'))));
    // "/.corvane-save-" has 15 characters, so the 32 after it are the request's token. Its first
    // 16 also name the part file in the runtime folder, which ties both temporary files to one
    // request.
    const QString token = request.stagingFile->path.mid(15, 32);
    EXPECT_TRUE(request.script.body.contains("VQ_X='/run/rt/fetch." + token.left(16) + ".read.part'"));

    const auto parsed = [&](const QByteArray& output, bool truncated = false) {
        return Scripts::parseSave(RemoteRunResult{.output = output, .isTruncated = truncated}, 8000, with);
    };
    const QByteArray statLine = "stat\tw f f 7 3 5.5 644 1 0 0 -\n";
    // The losses are a set: the doubled "attributes" and the extra blank do not matter. The staged
    // line becomes a stamp, with 5.5 split into 5 seconds and 500000000 nanoseconds.
    const auto full = parsed("saved\t attributes group attributes\n" + statLine + "staged\tw f f 7 3 5.5 600 1 0 0 -\nend\n");
    EXPECT_EQ(full.outcome, SaveOutcome::saved(SaveLoss{SaveLoss::group, SaveLoss::attributes}));
    EXPECT_EQ(full.stat->inode, 7u);
    EXPECT_EQ(full.staged, (FileStamp{7, 3, {5, 500000000}}));
    // "none" and "-" say that there is no stat and no staged stamp, and the save still counts as
    // done.
    const auto bare = parsed("saved\nnone\nstaged\t-\n");
    EXPECT_EQ(bare.outcome, SaveOutcome::saved({}));
    EXPECT_FALSE(bare.stat);
    EXPECT_FALSE(bare.staged);
    // A staged line that describes a folder is not taken as a stamp of the saved file.
    EXPECT_FALSE(parsed("saved\t\n" + statLine + "staged\tw d d 7 3 5.5 600 1 0 0 -\n").staged);
    // An answer that cannot be understood gives unknown and no refusal, because the file may or
    // may not have been replaced by then. That holds for "saved" without its line break, for a
    // count that is no number, and for "denied" without the tab that the refusals below have.
    const struct {
        QByteArray output;
        SaveOutcome outcome;
    } outcomes[] = {
        {"gone\n", SaveOutcome::changedOnDisk(std::nullopt)},
        {"acl\n", SaveOutcome::asksAboutACL()},
        {"hardlink\t3\n", SaveOutcome::splitsHardLink(3)},
        {"hardlink\tmany\n", SaveOutcome::unknown()},
        {"denied\n", SaveOutcome::unknown()},
        {"Welcome!\n", SaveOutcome::unknown()},
        {"saved", SaveOutcome::unknown()},
        {"", SaveOutcome::unknown()},
        {"changed\n" + gzipped("#none\n#end\n"), SaveOutcome::changedOnDisk(std::nullopt)},
        {"changed\n" + gzipped("#stat\tw f f 7 3 5.5 644 1 0 0 -\n#fetch\t-\t0\t3\nnew#post\t-\t7\t3\n#same\n#end\n"),
         SaveOutcome::changedOnDisk("new")},
    };
    for (const auto& c : outcomes) EXPECT_EQ(parsed(c.output).outcome, c.outcome) << c.output.toStdString();
    // These throw instead of returning an outcome. The last row is a changed file of 9000 bytes
    // against the limit of 8000: it is capped, so there are no complete contents to hand back as
    // the other version.
    const struct {
        QByteArray output;
        ProjectFileError error;
        bool truncated;
    } refusals[] = {
        {"notregular\n", ProjectFileError::notRegular(), false},
        {"protected\n", ProjectFileError::protectedPath(), false},
        {"corrupt\n", ProjectFileError::corrupt(), false},
        {"denied\t\n", ProjectFileError::denied("Permission denied"), false},
        {"denied\t" + QByteArray("mv: cannot move: Read-only file system").toBase64() + "\n",
         ProjectFileError::denied("Read-only file system"), false},
        {"changed\nxx", ProjectFileError::failed("changed there, and its contents passed what may be read"), true},
        {"changed\n" + gzipped("#stat\tw f f 7 9000 5.5 644 1 0 0 -\n#fetch\t-\t0\t0\n#post\t-\t7\t9000\n#capped\n#end\n"),
         ProjectFileError::failed("the file could not be read whole"), false},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(refusalFrom([&] { parsed(c.output, c.truncated); }), c.error) << c.output.toStdString();
}

// Runs the save with contents of 3 MiB over both ways of sending, and checks that changed contents
// come back complete and not as a head.
TEST_P(RemoteSaveScriptRun, megabytesAreSavedAndComparedWhole) {
    // Large enough that their digests are taken beside the base64; every byte value, in no repeating order.
    const auto bytes = [](quint32 seed) {
        QByteArray made(3 << 20, Qt::Uninitialized);
        // The arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such
        // a generator repeat quickly. With seed 1 the first step gives 1015568748, whose top byte
        // is 60. The same seed gives the same bytes on every run.
        for (char& c : made) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        return made;
    };
    const QByteArray old = bytes(1), next = bytes(2);
    const QString target = folder + "/big $(touch PWNED)";
    // Streamed after the script, and in a here-document.
    for (const bool inScript : {false, true}) {
        hereDocument = inScript;
        // The second pass must start without a file again, or the first save would meet the bytes
        // the first pass left. On the first pass there is nothing to remove.
        QFile::remove(target);
        EXPECT_EQ(save(old, target, expectingBytes(next)).outcome, SaveOutcome::changedOnDisk(std::nullopt));
        EXPECT_EQ(save(old, target, expectingNone()).outcome, SaveOutcome::saved({}));
        EXPECT_EQ(fileBytes(target), old);
        EXPECT_EQ(save(next, target, expectingBytes(old)).outcome, SaveOutcome::saved({}));
        EXPECT_EQ(fileBytes(target), next);
        EXPECT_EQ(save(next, target, expectingBytes(next)).outcome, SaveOutcome::saved({}));
        EXPECT_EQ(save(old, target, expectingBytes(old)).outcome, SaveOutcome::changedOnDisk(next));
        EXPECT_EQ(fileBytes(target), next);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// Half an upload is what a connection that drops would leave. Its bytes cannot match the digest in
// the script, so the staging file is thrown away before it reaches the target.
TEST_P(RemoteSaveScriptRun, aStreamedUploadCutShortIsNeverSaved) {
    make("kept", "old");
    auto request = Scripts::save(QByteArray(300000, 'n'), folder + "/kept", expectingBytes("old"), false, false, {},
                                 8388608, fileDialect(), true);
    // The request keeps the streamed bytes apart from the script, so they can be cut without
    // touching the script or its digests.
    ASSERT_TRUE(request.upload);
    request.upload->truncate(request.upload->size() / 2);
    EXPECT_EQ(refusalFrom([&] { run(request); }), ProjectFileError::corrupt());
    EXPECT_EQ(fileBytes(folder + "/kept"), "old");
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(RemoteSaveScriptRun, aChangedFileTooLargeToCompareIsNotTakenForItsHead) {
    make("big", QByteArray(9000, 'b'));
    // The limit of 100 is raised to 8000 and the file has 9000 bytes. Its first 8000 could pass
    // for the whole of the other version, so the save refuses and returns no contents.
    const auto request = Scripts::save("x", folder + "/big", expectingBytes("old"), false, false, {}, 100, fileDialect());
    EXPECT_EQ(refusalFrom([&] { run(request); }), ProjectFileError::failed("changed there, and is now too large to compare"));
    EXPECT_EQ(leftovers(), QStringList());
}

// Shared by the tests for creating, moving and removing.
class RemoteChangeScriptRun : public RemoteFileScriptRun {
protected:
    // The change scripts answer with links resolved, so expected paths are built from this and not
    // from folder. It is empty if the folder does not exist.
    QString real() const { return QFileInfo(folder).canonicalFilePath(); }
};

// Creating makes missing parents but must not touch a name that is already in use, whatever kind
// of entry holds it.
TEST_P(RemoteChangeScriptRun, createsEmptyFilesAndFolders) {
    const RemoteFileDialect with = fileDialect();
    const FileStat file = run(Scripts::createEmpty(folder + "/new.txt", {}, with));
    EXPECT_EQ(file.kind, FileStat::Kind::regular);
    EXPECT_EQ(file.size, 0);
    EXPECT_TRUE(QFileInfo(folder + "/new.txt").isFile());
    const FileStat deep = run(Scripts::createEmpty(folder + "/a/b/c/new.txt", {}, with));
    EXPECT_EQ(deep.kind, FileStat::Kind::regular);
    EXPECT_TRUE(QFileInfo(folder + "/a/b/c").isDir());
    EXPECT_EQ(run(Scripts::createFolder(folder + "/made", {}, with)).kind, FileStat::Kind::folder);

    link("nowhere", "dangling");
    ASSERT_TRUE(QDir().mkpath(folder + "/dir"));
    // The dangling link counts as taken though it leads to nothing. Writing through it would make
    // "nowhere", and the check after the loop shows that this did not happen.
    for (const char* taken : {"dangling", "dir", "new.txt"}) {
        EXPECT_EQ(refusalFrom([&] { run(Scripts::createEmpty(folder + "/" + taken, {}, with)); }), ProjectFileError::exists())
            << taken;
        EXPECT_EQ(refusalFrom([&] { run(Scripts::createFolder(folder + "/" + taken, {}, with)); }), ProjectFileError::exists())
            << taken;
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/nowhere"));
    make("plain");
    // Here a file stands where a folder is needed. The reason's wording comes from the system, so
    // just the kind is compared.
    EXPECT_EQ(refusalFrom([&] { run(Scripts::createEmpty(folder + "/plain/below/x", {}, with)); })->kind(),
              ProjectFileError::Kind::denied);
    EXPECT_EQ(refusalFrom([&] { run(Scripts::createFolder(folder + "/Data/x", {folder + "/Data"}, with)); }),
              ProjectFileError::protectedPath());
    // A path with ".." is refused while the request is built, so nothing runs.
    EXPECT_EQ(refusalFrom([&] { Scripts::createEmpty(folder + "/x/../y", {}, with); })->kind(), ProjectFileError::Kind::failed);
    for (const QString& name : HostileNames::texts()) {
        const QString path = folder + "/made/" + name;
        EXPECT_EQ(run(Scripts::createFolder(path, {}, with)).kind, FileStat::Kind::folder) << name.toStdString();
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
}

TEST_P(RemoteChangeScriptRun, makesEveryMissingFolderOnTheWayWhateverLiesThere) {
    const RemoteFileDialect with = fileDialect();
    // Five folders deep under hostile names, a folder and a file each.
    for (const QString& name : HostileNames::texts()) {
        // The name occurs in the middle of the path as well as at its end, so every step of making
        // parents has to quote it, not just the last one.
        const QString deep = folder + "/deep/" + name + "/a/" + name + "/b";
        EXPECT_EQ(run(Scripts::createFolder(deep + "/" + name, {}, with)).kind, FileStat::Kind::folder)
            << name.toStdString();
        EXPECT_TRUE(QFileInfo(deep + "/" + name).isDir()) << name.toStdString();
        EXPECT_EQ(run(Scripts::createEmpty(folder + "/files/" + name + "/c/" + name, {}, with)).kind,
                  FileStat::Kind::regular)
            << name.toStdString();
        EXPECT_TRUE(QFileInfo(folder + "/files/" + name + "/c/" + name).isFile()) << name.toStdString();
    }
    // Through a link to a folder, and through a dangling link, whose target is made.
    ASSERT_TRUE(QDir().mkpath(folder + "/dir"));
    link("dir", "toDir");
    EXPECT_EQ(run(Scripts::createFolder(folder + "/toDir/p/q/r", {}, with)).kind, FileStat::Kind::folder);
    EXPECT_TRUE(QFileInfo(real() + "/dir/p/q/r").isDir());
    // As a folder on the way, a dangling link is followed and its target is made, with "gone"
    // before "gone/x". As the last name of the path, the same kind of link would count as taken.
    link("gone/x", "dangling");
    EXPECT_EQ(run(Scripts::createFolder(folder + "/dangling/y/z", {}, with)).kind, FileStat::Kind::folder);
    EXPECT_TRUE(QFileInfo(real() + "/gone/x/y/z").isDir());
    // A file in the way, a folder already there at the end, and a protected folder below missing ones.
    make("file");
    EXPECT_EQ(refusalFrom([&] { run(Scripts::createFolder(folder + "/file/a/b", {}, with)); })->kind(),
              ProjectFileError::Kind::denied);
    EXPECT_EQ(refusalFrom([&] { run(Scripts::createFolder(folder + "/toDir/p/q/r", {}, with)); }),
              ProjectFileError::exists());
    // The protected path is below a folder that does not exist yet. The refusal has to come before
    // the first parent is made, which the missing "Data" proves.
    EXPECT_EQ(refusalFrom([&] { run(Scripts::createFolder(folder + "/Data/x/y", {real() + "/Data/x"}, with)); }),
              ProjectFileError::protectedPath());
    EXPECT_FALSE(QFileInfo::exists(folder + "/Data"));
}

TEST_P(RemoteChangeScriptRun, movesAndRefusesMovesThatCannotBe) {
    const RemoteFileDialect with = fileDialect();
    make("a", "A");
    ASSERT_TRUE(QDir().mkpath(folder + "/dir/sub"));
    const QString home = sshd->home();
    // Moving a file onto itself is answered as a done move, not as a target that exists, and the
    // contents stay.
    EXPECT_EQ(run(Scripts::move(folder + "/a", folder + "/a", {}, with)), (FileMove{real() + "/a", real() + "/a"}));
    EXPECT_EQ(fileBytes(folder + "/a"), "A");
    // A rename in a folder reached through a link answers the real paths.
    make("dir/r", "R");
    link("dir", "to-dir");
    EXPECT_EQ(run(Scripts::move(folder + "/to-dir/r", folder + "/to-dir/s", {}, with)),
              (FileMove{real() + "/dir/r", real() + "/dir/s"}));
    EXPECT_EQ(fileBytes(folder + "/dir/s"), "R");

    // Hostile names as sources and targets: each moves into the folder and back.
    for (const QString& name : HostileNames::texts()) {
        const QString to = folder + "/dir/" + name;
        EXPECT_EQ(run(Scripts::move(folder + u'/' + name, to, {}, with)),
                  (FileMove{real() + u'/' + name, real() + "/dir/" + name}));
        EXPECT_TRUE(QFileInfo::exists(to)) << name.toStdString();
        // Moving back empties the subfolder again and puts the name where the next test step
        // expects it.
        EXPECT_EQ(run(Scripts::move(to, folder + u'/' + name, {}, with)).to, real() + u'/' + name);
    }

    make("b", "B");
    const QString root = folder + "/Data";
    ASSERT_TRUE(QDir().mkpath(root + "/in"));
    // The home folder is refused as a source although the roots list only "Data". The last row
    // would move the folder that holds "Data", and the protected root would go along with it.
    const struct {
        QString from;
        QString to;
        ProjectFileError error;
    } refusals[] = {
        {folder + "/a", folder + "/b", ProjectFileError::exists()},
        {folder + "/dir", folder + "/dir/sub/dir", ProjectFileError::failed("a folder can't be moved into itself")},
        {folder + "/a", folder + "/missing/a", ProjectFileError::failed("the folder it would go into is not there")},
        {folder + "/gone", folder + "/c", ProjectFileError::failed("it is no longer there")},
        {folder + "/a", root + "/a", ProjectFileError::protectedPath()},
        {folder + "/a", root + "/in/a", ProjectFileError::protectedPath()},
        {home, folder + "/home", ProjectFileError::protectedPath()},
        {folder, base + "/elsewhere", ProjectFileError::protectedPath()},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(refusalFrom([&] { run(Scripts::move(c.from, c.to, {root}, with)); }), c.error)
            << c.from.toStdString() << " -> " << c.to.toStdString();
    EXPECT_EQ(fileBytes(folder + "/b"), "B");

    // A computer that folds case renames the same entry in place; here the disk keeps case, so it is a move.
    RemoteFileDialect folding = with;
    // On such a disk the target name finds the source itself, so a plain test for existence would
    // refuse a change from "Readme.md" to "README.md". The script therefore accepts an existing
    // target if it has the same parent and the same identity as the source.
    folding.isCaseSensitive = false;
    make("Readme.md", "r");
    const auto rename = Scripts::move(folder + "/Readme.md", folder + "/README.md", {}, folding);
    EXPECT_TRUE(rename.script.body.contains(
        "if [ -e \"$vq_t\" ] || [ -h \"$vq_t\" ]; then\n"
        "  if [ \"${vq_f%/*}\" = \"${vq_t%/*}\" ] && [ \"$(vq_id \"$vq_f\")\" = \"$(vq_id \"$vq_t\")\" ]; then vq_same=1; "
        "else printf 'exists\\n'; exit 0; fi\nfi\n"));
    EXPECT_EQ(run(rename).to, real() + "/README.md");
    EXPECT_EQ(fileBytes(folder + "/README.md"), "r");
    // "a" and "b" differ by more than case, so the exception is left out of the script and an
    // existing target is refused as usual.
    EXPECT_FALSE(Scripts::move(folder + "/a", folder + "/b", {}, folding).script.body.contains("vq_same=1"));
    EXPECT_EQ(refusalFrom([&] { run(Scripts::move(folder + "/dir", folder + "/dir/sub/x", {}, folding)); }),
              ProjectFileError::failed("a folder can't be moved into itself"));

    // The look-only check: landed only when the source is gone and the target is there.
    EXPECT_EQ(run(Scripts::moveLanded(folder + "/a", folder + "/b", with)), std::nullopt);
    // "b" was there before any move, so this tells the state of the disk and not who brought it
    // about. It fits a move whose answer was lost and is asked about afterwards.
    EXPECT_EQ(run(Scripts::moveLanded(folder + "/gone", folder + "/b", with)), (FileMove{real() + "/gone", real() + "/b"}));
    EXPECT_EQ(run(Scripts::moveLanded(folder + "/gone", folder + "/nothing", with)), std::nullopt);
}

// Removing acts on the entry named: a link goes and its target stays, while a folder goes with
// everything below it.
TEST_P(RemoteChangeScriptRun, removesEntriesNeverWhatALinkLeadsTo) {
    const RemoteFileDialect with = fileDialect();
    make("target", "t");
    link("target", "to-target");
    EXPECT_EQ(run(Scripts::remove(folder + "/to-target", {}, with)),
              (FileRemoval{FileRemoval::Kind::deleted, real() + "/to-target"}));
    EXPECT_EQ(fileBytes(folder + "/target"), "t");
    ASSERT_TRUE(QDir().mkpath(folder + "/tree/a/b"));
    make("tree/a/b/f");
    EXPECT_EQ(run(Scripts::remove(folder + "/tree", {}, with)).path, real() + "/tree");
    EXPECT_FALSE(QFileInfo::exists(folder + "/tree"));
    EXPECT_EQ(refusalFrom([&] { run(Scripts::remove(folder + "/tree", {}, with)); }),
              ProjectFileError::failed("it is no longer there"));
    // What remove() refuses as no longer there, this check counts as success, because it is asked
    // after a removal whose result is unknown. An entry that still exists gives nullopt.
    EXPECT_EQ(run(Scripts::removeLanded(folder + "/tree", with)), (FileRemoval{FileRemoval::Kind::deleted, real() + "/tree"}));
    EXPECT_EQ(run(Scripts::removeLanded(folder + "/target", with)), std::nullopt);
    EXPECT_EQ(refusalFrom([&] { run(Scripts::remove(sshd->home(), {}, with)); }), ProjectFileError::protectedPath());
    for (const QString& name : HostileNames::texts()) {
        EXPECT_EQ(run(Scripts::remove(folder + u'/' + name, {}, with)).path, real() + u'/' + name);
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + name)) << name.toStdString();
    }
}

// Gives the parsers for moves, removals and creations answers written by hand. Once the first line
// says that the change was made, later trouble must not read as if nothing had happened.
TEST(RemoteChangeAnswers, cutAndRefusedAnswers) {
    RemoteFileDialect gnu;
    // Adds the closing NUL by hand, since a C string cannot carry it. Each path ends that way, so
    // the line break in "/b\n" stays part of the name.
    const auto nul = [](const char* text) { return QByteArray(text) + '\0'; };
    EXPECT_EQ(Scripts::changedPaths("renamed\n" + nul("/a") + nul("/b\n"), "renamed", 2, "move"), QStringList({"/a", "/b\n"}));
    // Three groups of answers. After "renamed" and its line break the move is done, and a missing
    // second path, a missing NUL, a relative path or bad UTF-8 spoils just the answer. Without the
    // line break nothing was answered. The other words are refusals, and "denied" needs no message
    // here.
    const struct {
        QByteArray output;
        ProjectFileError error;
    } moves[] = {
        {"renamed\n" + nul("/a"), ProjectFileError::failed("the move was done, but its answer was cut off")},
        {"renamed\n" + nul("/a") + "/b", ProjectFileError::failed("the move was done, but its answer was cut off")},
        {"renamed\n" + nul("a") + nul("/b"), ProjectFileError::failed("the move was done, but its answer is not a path")},
        {"renamed\n" + nul("/\xff") + nul("/b"), ProjectFileError::failed("the move was done, but its answer is not a path")},
        {"", ProjectFileError::failed("the move did not answer")},
        {"renamed", ProjectFileError::failed("the move did not answer")},
        {"exists\n", ProjectFileError::exists()},
        {"protected\n", ProjectFileError::protectedPath()},
        {"none\n", ProjectFileError::failed("it is no longer there")},
        {"nofolder\n", ProjectFileError::failed("the folder it would go into is not there")},
        {"inside\n", ProjectFileError::failed("a folder can't be moved into itself")},
        {"denied\n", ProjectFileError::denied("Permission denied")},
        {"denied\t" + QByteArray("rm: x: Directory not empty").toBase64() + "\n", ProjectFileError::denied("Directory not empty")},
        {"what\n", ProjectFileError::failed("the move answered something else")},
    };
    for (const auto& c : moves)
        EXPECT_EQ(refusalFrom([&] { Scripts::parseMove(RemoteRunResult{.output = c.output}); }), c.error)
            << c.output.toStdString();
    EXPECT_EQ(refusalFrom([&] { Scripts::parseRemove(RemoteRunResult{.output = "x\n"}); }),
              ProjectFileError::failed("the removal answered something else"));

    const auto create = [&](const QByteArray& output) {
        return refusalFrom([&] { Scripts::parseCreate(RemoteRunResult{.output = output}, gnu); });
    };
    EXPECT_EQ(create(""), ProjectFileError::failed("the create did not answer"));
    // The same text for a stat that is absent, "none", denied or malformed: the file exists by
    // then, so a caller who simply tried again would be told that the name is taken.
    const QString noStat = "the file was made, but its stat did not come back";
    for (const QByteArray& output : {QByteArray("created\n"), QByteArray("created\nnone\nend\n"),
                                     QByteArray("created\ndenied\t\nend\n"), QByteArray("created\nstat\tbad\nend\n")})
        EXPECT_EQ(create(output), ProjectFileError::failed(noStat)) << output.toStdString();
    EXPECT_EQ(create("exists\n"), ProjectFileError::exists());
    EXPECT_EQ(create("protected\n"), ProjectFileError::protectedPath());
    EXPECT_EQ(create("denied\t\n"), ProjectFileError::denied("Permission denied"));
    EXPECT_EQ(create("other\n"), ProjectFileError::failed("the create answered something else"));
    EXPECT_EQ(Scripts::parseCreate(RemoteRunResult{.output = "created\nstat\tw f f 7 0 5.5 644 1 0 0 -\nend\n"}, gnu).inode, 7u);
}

// googletest instantiates per fixture class, so the cases of the base class do not reach the
// derived ones by themselves. The last argument turns the case's name into the test's suffix,
// which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteSaveScriptRun,
                         ::testing::Values(ListingCase{"dash", "/usr/bin/dash", true},
                                           ListingCase{"busybox", "/bin/busybox", false}),
                         [](const auto& info) { return info.param.name; });
// Runs the change tests with the same two shells, so a script may not lean on something that just
// one of them offers.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteChangeScriptRun,
                         ::testing::Values(ListingCase{"dash", "/usr/bin/dash", true},
                                           ListingCase{"busybox", "/bin/busybox", false}),
                         [](const auto& info) { return info.param.name; });
