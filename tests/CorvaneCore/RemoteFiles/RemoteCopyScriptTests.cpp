#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include "RemoteFileScriptRun.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
namespace Scripts = corvane::RemoteFileScripts;

namespace {

template <typename Call>
std::optional<ProjectFileError> copyRefusal(Call call) {
    try {
        call();
    } catch (const ProjectFileError& error) {
        return error;
    }
    return std::nullopt;
}

QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray bytesAt(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t permissionsOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

const QString aStagingName = QStringLiteral(".corvane-save-0123456789abcdef0123456789abcdef.part");

RemoteCopyStep folderStep(const QString& path) { return {RemoteCopyStep::Folder{path}}; }
RemoteCopyStep linkStep(const QString& path, const QString& target) { return {RemoteCopyStep::Link{path, target}}; }
RemoteCopyStep bytesStep(const QString& path, const QByteArray& data, bool first) {
    return {RemoteCopyStep::Bytes{path, data, first}};
}
RemoteCopyStep sealStep(const QString& path, const QByteArray& whole, quint16 mode) {
    return {RemoteCopyStep::Seal{path, digestOf(whole), mode, whole.size()}};
}

RemoteFileDialect writableDialect() {
    RemoteFileDialect dialect;
    dialect.digest = RemoteFileTools::Digest::sha256sum;
    dialect.base64Decode = QStringLiteral("-d");
    return dialect;
}

} // namespace

TEST(RemoteCopyScripts, refusesWhatCouldLeaveTheStagingFolderBeforeBuilding) {
    const RemoteFileDialect with = writableDialect();
    const QString notStaging = QStringLiteral("not a staging folder");
    const QString names[] = {
        ".corvane-save-0123456789abcdef0123456789abcde.part",    // 31 digits
        ".corvane-save-0123456789abcdef0123456789abcdef0.part",  // 33
        ".corvane-save-0123456789ABCDEF0123456789abcdef.part",   // upper case
        ".corvane-keep-0123456789abcdef0123456789abcdef.part",
        ".corvane-save-0123456789abcdef0123456789abcdef.partx",
    };
    for (const QString& name : names) {
        EXPECT_EQ(copyRefusal([&] { Scripts::copyBegin("/w/t", name, false, {}, with); }),
                  ProjectFileError::failed("the copy had no staging name"))
            << name.toStdString();
        EXPECT_EQ(copyRefusal([&] { Scripts::copyChunk({folderStep("t")}, "/w/" + name, with); }),
                  ProjectFileError::failed(notStaging));
        EXPECT_EQ(copyRefusal([&] { Scripts::copyFinish("/w/" + name, "/w/t", false, {}, {}, with); }),
                  ProjectFileError::failed(notStaging));
        EXPECT_EQ(copyRefusal([&] { Scripts::copyAbandon("/w/" + name); }), ProjectFileError::failed(notStaging));
    }
    const QString staging = "/w/" + aStagingName;
    const QString outside = QStringLiteral("a copy step names a path outside its staging folder");
    for (const QString& path : {QString("../x"), QString("/x"), QString("a//b"), QString(), QString("t/./x"), QString("t/.."),
                                QString("t/")}) {
        for (const RemoteCopyStep& step : {folderStep(path), linkStep(path, "x"), bytesStep(path, "b", true),
                                           sealStep(path, "b", 0644)})
            EXPECT_EQ(copyRefusal([&] { Scripts::copyChunk({folderStep("t"), step}, staging, with); }),
                      ProjectFileError::failed(outside))
                << path.toStdString();
        EXPECT_EQ(copyRefusal([&] { Scripts::copyFinish(staging, "/w/t", false, {{path, 0755}}, {}, with); }),
                  ProjectFileError::failed(outside))
            << path.toStdString();
    }
    // A link's target is its own text, not a path in the staging folder.
    EXPECT_NO_THROW(Scripts::copyChunk({linkStep("t", "../../x")}, staging, with));

    for (const QString& target : {QString("w/t"), QString("/w/t/"), QString("/w/../t"), QString("/")})
        EXPECT_EQ(copyRefusal([&] { Scripts::copyBegin(target, aStagingName, false, {}, with); })->kind(),
                  ProjectFileError::Kind::failed)
            << target.toStdString();
    RemoteFileDialect noDigest = with;
    noDigest.digest.reset();
    RemoteFileDialect noDecoder = with;
    noDecoder.base64Decode.reset();
    EXPECT_EQ(copyRefusal([&] { Scripts::copyChunk({}, staging, noDigest); }),
              ProjectFileError::readOnlyFileSystem("sha256sum, shasum or openssl was not found"));
    EXPECT_EQ(copyRefusal([&] { Scripts::copyChunk({}, staging, noDecoder); }),
              ProjectFileError::readOnlyFileSystem("base64 cannot decode there"));

    // The chunk's time grows with its base64 text and with the bytes it seals.
    EXPECT_EQ(Scripts::copyChunk({folderStep("t")}, staging, with).timeout, 20s);
    const QByteArray mebibytes(1572864, 'm');
    const RemoteCopyStep big{RemoteCopyStep::Seal{"t", digestOf(""), 0644, 3 * 52428800LL}};
    EXPECT_EQ(Scripts::copyChunk({bytesStep("t", mebibytes, true), big}, staging, with).timeout, 20s + 4s + 3s);
}

TEST(RemoteCopyScripts, readsEveryAnswer) {
    const struct {
        QByteArray output;
        std::optional<ProjectFileError> error;
    } steps[] = {
        {"ok\n", std::nullopt},
        {"corrupt\n", ProjectFileError::corrupt()},
        {"gone\n", ProjectFileError::failed("the copy’s folder there was removed while it was being written")},
        {"denied\t" + QByteArray("File exists").toBase64() + "\n", ProjectFileError::denied("File exists")},
        {"ok", ProjectFileError::failed("the copy did not answer")},
        {"", ProjectFileError::failed("the copy did not answer")},
        {"Welcome\n", ProjectFileError::failed("the copy answered something else")},
    };
    for (const auto& c : steps)
        EXPECT_EQ(copyRefusal([&] { Scripts::parseCopyStep(c.output); }), c.error) << c.output.toStdString();

    const QByteArray nul(1, '\0');
    EXPECT_EQ(Scripts::parseCopyFinish("copied\treplaced\n/w/t" + nul), (RemoteCopyLanding{"/w/t", true}));
    EXPECT_EQ(Scripts::parseCopyFinish("copied\t\n/w/t\n" + nul), (RemoteCopyLanding{"/w/t\n", false}));
    const struct {
        QByteArray output;
        ProjectFileError error;
    } finishes[] = {
        {"copied\treplaced", ProjectFileError::failed("the copy was done, but its answer was cut off")},
        {"copied\t\nw/t" + nul, ProjectFileError::failed("the copy was done, but its answer is not a path")},
        {"copied\t\n/\xff" + nul, ProjectFileError::failed("the copy was done, but its answer is not a path")},
        {"gone\n", ProjectFileError::failed("the copy’s folder there was removed before it could be put in place")},
        {"exists\n", ProjectFileError::exists()},
        {"protected\n", ProjectFileError::protectedPath()},
        {"nofolder\n", ProjectFileError::failed("the folder it would go into is not there")},
        {"denied\t\n", ProjectFileError::denied("Permission denied")},
        {"copied\n/w/t" + nul, ProjectFileError::failed("the copy answered something else")},
        {"", ProjectFileError::failed("the copy did not answer")},
    };
    for (const auto& c : finishes)
        EXPECT_EQ(copyRefusal([&] { Scripts::parseCopyFinish(c.output); }), c.error) << c.output.toStdString();
}

TEST(RemoteCopyScripts, countsAScriptsBytesAsTheyAreSent) {
    QString surrogates;
    surrogates += QChar(0xD800);
    surrogates += u'x';
    surrogates += QChar(0xDC00);
    surrogates += QChar(0xD83D);
    QStringList bodies{"", "x", "x\n", "\n\n", HostileNames::texts().join(u'\n'), surrogates, "tail " + surrogates + "\n"};
    bodies << Scripts::copyChunk({folderStep("t"), bytesStep("t/é", "\xff", true)}, "/w/" + aStagingName, writableDialect())
                  .script.body;
    for (const QString& body : bodies) {
        const RemoteScript script{RemoteToken::make("CORVANE_"), body};
        EXPECT_EQ(Scripts::sentBytes(script), script.data().size()) << body.left(40).toStdString();
    }
}

class RemoteCopyScriptRun : public RemoteFileScriptRun {
protected:
    QString real() const { return QFileInfo(folder).canonicalFilePath(); }
    QString begin(const QString& target, bool replacing = false, const QStringList& roots = {}) {
        return run(Scripts::copyBegin(target, aStagingName, replacing, roots, fileDialect()));
    }
    void chunk(const QString& staging, const QList<RemoteCopyStep>& steps) {
        run(Scripts::copyChunk(steps, staging, fileDialect()));
    }
    RemoteCopyLanding finish(const QString& staging, const QString& target, bool replacing = false,
                             const QList<std::pair<QString, quint16>>& modes = {}) {
        return run(Scripts::copyFinish(staging, target, replacing, modes, {}, fileDialect()));
    }
    // A staged copy of one small file at the target's name.
    QString staged(const QString& target, const QByteArray& bytes, bool replacing = false) {
        const QString staging = begin(target, replacing);
        const QString name = target.mid(target.lastIndexOf(u'/') + 1);
        chunk(staging, {bytesStep(name, bytes, true), sealStep(name, bytes, 0640)});
        return staging;
    }
};

TEST_P(RemoteCopyScriptRun, copiesATreeWithHostileNamesWhole) {
    const QString name = QString::fromUtf8(HostileNames::hostileFolderName()) + " -copy";
    const QString target = folder + u'/' + name;
    const QString staging = begin(target);
    EXPECT_EQ(staging, real() + u'/' + aStagingName);
    EXPECT_EQ(permissionsOf(staging), 0700u);
    EXPECT_FALSE(QFileInfo::exists(target));

    QList<RemoteCopyStep> steps{folderStep(name)};
    QByteArray nonText = "bytes \xff\xfe and a line\n";
    for (const QString& entry : HostileNames::texts()) {
        const QString path = name + u'/' + entry;
        steps << folderStep(path) << linkStep(path + "/link", "../" + entry)
              << bytesStep(path + "/f", entry.toUtf8(), true) << bytesStep(path + "/f", nonText, false)
              << sealStep(path + "/f", entry.toUtf8() + nonText, 0600);
    }
    steps << bytesStep(name + "/empty", {}, true) << bytesStep(name + "/empty", {}, false)
          << sealStep(name + "/empty", {}, 0644) << bytesStep(name + "/tool", "#!/bin/sh\n", true)
          << RemoteCopyStep{RemoteCopyStep::Seal{name + "/tool", digestOf("#!/bin/sh\n"), 0104755, 10}};
    chunk(staging, steps);
    const RemoteCopyLanding landed = finish(staging, target, false, {{name + u'/' + HostileNames::texts().front(), 0750}, {name, 0755}});
    EXPECT_EQ(landed, (RemoteCopyLanding{real() + u'/' + name, false}));

    EXPECT_FALSE(QFileInfo::exists(staging));
    for (const QString& entry : HostileNames::texts()) {
        const QString path = target + u'/' + entry;
        EXPECT_EQ(bytesAt(path + "/f"), entry.toUtf8() + nonText) << entry.toStdString();
        EXPECT_EQ(permissionsOf(path + "/f"), 0600u);
        EXPECT_EQ(QFileInfo(path + "/link").symLinkTarget(), QFileInfo(target + u'/' + entry).absoluteFilePath());
    }
    EXPECT_EQ(permissionsOf(target + u'/' + HostileNames::texts().front()), 0750u);
    EXPECT_EQ(permissionsOf(target), 0755u);
    EXPECT_EQ(bytesAt(target + "/empty"), QByteArray());
    EXPECT_EQ(permissionsOf(target + "/empty"), 0644u);
    EXPECT_EQ(permissionsOf(target + "/tool"), 0755u);
    EXPECT_EQ(leftovers(), QStringList());

    // The look-only check after the finish; abandoning what is no longer there.
    EXPECT_EQ(run(Scripts::copyLanded(staging, target, fileDialect())), real() + u'/' + name);
    EXPECT_TRUE(run(Scripts::copyAbandon(staging)));
}

TEST_P(RemoteCopyScriptRun, piecesOfEverySizeAndGatheredSealsLandWithTheirModes) {
    QByteArray everyByte;
    for (int i = 0; i < 512; ++i) everyByte += char(i);
    QByteArray large(40000, '\0');
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 7919) >> 2);
    // What printf or the quotes would read, first of all a leading "-".
    const QByteArray awkward = "-%s%%\\'\n" + QByteArray(1, '\0') + "-" + QByteArray(16370, 'p');
    const QList<QString> hostile = HostileNames::texts();
    const QList<quint16> modes{0600, 0755, 0104755, 0640};

    for (const auto tool : {RemoteFileTools::Digest::sha256sum, RemoteFileTools::Digest::shasum,
                            RemoteFileTools::Digest::openssl}) {
        RemoteFileDialect dialect = fileDialect();
        dialect.digest = tool;
        const QString target = folder + "/t" + QString::number(int(tool));
        const QString staging = run(Scripts::copyBegin(target, aStagingName, false, {}, dialect));
        const QString top = QFileInfo(target).fileName();
        // Each file: its pieces, and the mode it is sealed with.
        struct File {
            QString path;
            QList<QByteArray> pieces;
            quint16 mode;
        };
        QList<File> files{
            {top + "/every byte", {everyByte}, 0600},
            {top + "/awkward", {awkward}, 0644},
            // The largest piece printf writes, then the smallest base64 decodes, and back.
            {top + "/split", {QByteArray(16384, 'a'), QByteArray(16385, 'b'), "c"}, 0700},
            {top + "/decoded first", {large, QByteArray(10, 'd')}, 0604},
            {top + "/empty", {{}}, 0444},
        };
        int index = 0;
        for (const QString& name : hostile) {
            files.append({top + "/h/" + name, {name.toUtf8() + " \xff"}, modes[index % modes.size()]});
            ++index;
        }
        // Longest names, more of them than one command line of the digest tool or chmod takes.
        for (int i = 0; i < 150; ++i)
            files.append({top + "/long/" + QString(250, u'n') + QString::number(i), {QByteArray::number(i)}, 0640});

        QList<RemoteCopyStep> steps{folderStep(top), folderStep(top + "/h"), folderStep(top + "/long")};
        for (const File& file : files) {
            QByteArray whole;
            for (qsizetype at = 0; at < file.pieces.size(); ++at) {
                steps << bytesStep(file.path, file.pieces[at], at == 0);
                whole += file.pieces[at];
            }
            steps << RemoteCopyStep{RemoteCopyStep::Seal{file.path, digestOf(whole), file.mode, whole.size()}};
        }
        // A file whose bytes end one chunk and whose seal begins the next, under a hostile name.
        const QString edge = top + "/h/" + hostile[5] + " edge";
        steps << bytesStep(edge, large, true);
        chunk(staging, steps);
        chunk(staging, {bytesStep(edge, "tail", false), sealStep(edge, large + "tail", 0751), folderStep(top + "/last")});
        const QList<std::pair<QString, quint16>> folderModes{
            {top + "/last", 0700}, {top + "/long", 0750}, {top + "/h", 0750}, {top, 0705}};
        EXPECT_EQ(finish(staging, target, false, folderModes).path, real() + u'/' + top);
        for (const auto& [path, mode] : folderModes)
            EXPECT_EQ(permissionsOf(folder + u'/' + path), mode) << path.toStdString();

        for (const File& file : files) {
            QByteArray whole;
            for (const QByteArray& piece : file.pieces) whole += piece;
            const QString at = folder + u'/' + file.path;
            EXPECT_EQ(bytesAt(at), whole) << file.path.left(80).toStdString();
            EXPECT_EQ(permissionsOf(at), file.mode & 0777u) << file.path.left(80).toStdString();
        }
        EXPECT_EQ(bytesAt(folder + u'/' + edge), large + "tail");
        EXPECT_EQ(permissionsOf(folder + u'/' + edge), 0751u);
        EXPECT_TRUE(QFileInfo(target + "/last").isDir());
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_P(RemoteCopyScriptRun, aSealThatDiffersAnywhereInAChunkSetsNoMode) {
    // Names a digest tool writes on one line, and ones it escapes or breaks, which are digested apart.
    const QStringList names{"a", "line\nfeed", "-b", "back\\slash", "c d", "cr\rname", "last"};
    const QString target = folder + "/t";
    for (qsizetype wrong = 0; wrong < names.size(); ++wrong) {
        const QString staging = begin(target);
        QList<RemoteCopyStep> steps{folderStep("t")};
        for (const QString& name : names) {
            const QByteArray bytes = name.toUtf8() + (name.size() > 3 ? QByteArray(20000, 'x') : QByteArray());
            steps << bytesStep("t/" + name, bytes, true)
                  << sealStep("t/" + name, names.indexOf(name) == wrong ? bytes + "!" : bytes, 0700);
        }
        EXPECT_EQ(copyRefusal([&] { chunk(staging, steps); }), ProjectFileError::corrupt()) << wrong;
        for (const QString& name : names)
            EXPECT_NE(permissionsOf(staging + "/t/" + name), 0700u) << wrong << ' ' << name.toStdString();
        EXPECT_TRUE(run(Scripts::copyAbandon(staging)));
    }

    // A first piece never writes over what is there, whichever way it travels.
    const QString staging = begin(target);
    chunk(staging, {folderStep("t"), bytesStep("t/small", "one", true), bytesStep("t/large", QByteArray(20000, 'l'), true)});
    for (const QString& name : {QString("small"), QString("large")}) {
        const auto again = copyRefusal([&] { chunk(staging, {bytesStep("t/" + name, QByteArray(20000, 'z'), true)}); });
        ASSERT_TRUE(again) << name.toStdString();
        EXPECT_EQ(again->kind(), ProjectFileError::Kind::denied);
        EXPECT_TRUE(again->text().contains("exists")) << again->text().toStdString();
        const auto small = copyRefusal([&] { chunk(staging, {bytesStep("t/" + name, "z", true)}); });
        ASSERT_TRUE(small);
        EXPECT_EQ(small->kind(), ProjectFileError::Kind::denied);
    }
    EXPECT_EQ(bytesAt(staging + "/t/small"), "one");
    EXPECT_EQ(bytesAt(staging + "/t/large"), QByteArray(20000, 'l'));
    EXPECT_TRUE(run(Scripts::copyAbandon(staging)));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(RemoteCopyScriptRun, beginsOnlyWhereACopyMayGo) {
    make("taken", "old");
    link("nowhere", "dangling");
    const QString root = folder + "/Data";
    ASSERT_TRUE(QDir().mkpath(root));
    const struct {
        QString target;
        bool replacing;
        ProjectFileError error;
    } refusals[] = {
        {folder + "/taken", false, ProjectFileError::exists()},
        {folder + "/dangling", false, ProjectFileError::exists()},
        {folder + "/missing/t", false, ProjectFileError::failed("the folder it would go into is not there")},
        {folder + "/taken/t", false, ProjectFileError::failed("the folder it would go into is not there")},
        {root + "/t", false, ProjectFileError::protectedPath()},
        {root, true, ProjectFileError::protectedPath()},
        {sshd->home(), true, ProjectFileError::protectedPath()},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(copyRefusal([&] { begin(c.target, c.replacing, {root}); }), c.error) << c.target.toStdString();
    EXPECT_EQ(leftovers(), QStringList());

    // Replacing goes ahead and leaves the target as it is until the finish.
    const QString staging = begin(folder + "/taken", true);
    EXPECT_TRUE(QFileInfo(staging).isDir());
    EXPECT_EQ(bytesAt(folder + "/taken"), "old");
    EXPECT_TRUE(run(Scripts::copyAbandon(staging)));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(RemoteCopyScriptRun, chunkAndFinishRefusals) {
    const QString target = folder + "/t";
    const QString staging = begin(target);
    chunk(staging, {bytesStep("t", "first", true)});
    // A repeated first piece must not overwrite what is there.
    const auto repeated = copyRefusal([&] { chunk(staging, {bytesStep("t", "again", true)}); });
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->kind(), ProjectFileError::Kind::denied);
    EXPECT_FALSE(repeated->text().isEmpty());
    EXPECT_EQ(bytesAt(staging + "/t"), "first");

    // A seal whose digest differs sets no mode.
    ::chmod(QFile::encodeName(staging + "/t").constData(), 0600);
    EXPECT_EQ(copyRefusal([&] { chunk(staging, {sealStep("t", "other", 0755)}); }), ProjectFileError::corrupt());
    EXPECT_EQ(permissionsOf(staging + "/t"), 0600u);
    // Not landed while the entry is still staged.
    EXPECT_EQ(run(Scripts::copyLanded(staging, target, fileDialect())), std::nullopt);

    // The staged entry missing, the staging folder missing or turned into a link.
    const QString missing = QStringLiteral("the copy’s folder there was removed before it could be put in place");
    EXPECT_EQ(copyRefusal([&] { finish(staging, folder + "/other"); }), ProjectFileError::failed(missing));
    EXPECT_TRUE(run(Scripts::copyAbandon(staging)));
    const QString written = QStringLiteral("the copy’s folder there was removed while it was being written");
    EXPECT_EQ(copyRefusal([&] { chunk(staging, {folderStep("t")}); }), ProjectFileError::failed(written));
    EXPECT_EQ(copyRefusal([&] { finish(staging, target); }), ProjectFileError::failed(missing));
    ASSERT_TRUE(QDir().mkpath(folder + "/elsewhere/t"));
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(staging).constData()), 0);
    EXPECT_EQ(copyRefusal([&] { chunk(staging, {folderStep("x")}); }), ProjectFileError::failed(written));
    EXPECT_EQ(copyRefusal([&] { finish(staging, target); }), ProjectFileError::failed(missing));
    EXPECT_FALSE(QFileInfo::exists(folder + "/elsewhere/x"));
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_TRUE(QFile::remove(staging));

    // Something showed up at the target meanwhile: never overwritten.
    const QString second = staged(target, "mine");
    make("t", "theirs");
    EXPECT_EQ(copyRefusal([&] { finish(second, target); }), ProjectFileError::exists());
    EXPECT_EQ(bytesAt(target), "theirs");
    EXPECT_TRUE(run(Scripts::copyAbandon(second)));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(RemoteCopyScriptRun, replacingSetsTheOldEntryAsideUntilTheCopyIsIn) {
    // A folder replaced by a file, and a file by a folder.
    ASSERT_TRUE(QDir().mkpath(folder + "/was-folder/inner"));
    make("was-folder/inner/f", "old");
    const QString first = staged(folder + "/was-folder", "now a file", true);
    EXPECT_EQ(finish(first, folder + "/was-folder", true), (RemoteCopyLanding{real() + "/was-folder", true}));
    EXPECT_EQ(bytesAt(folder + "/was-folder"), "now a file");

    make("was-file", "old");
    const QString second = begin(folder + "/was-file", true);
    chunk(second, {folderStep("was-file"), bytesStep("was-file/in", "x", true), sealStep("was-file/in", "x", 0644)});
    EXPECT_EQ(finish(second, folder + "/was-file", true, {{"was-file", 0700}}), (RemoteCopyLanding{real() + "/was-file", true}));
    EXPECT_EQ(bytesAt(folder + "/was-file/in"), "x");
    EXPECT_EQ(leftovers(), QStringList());

    // The move into place fails after the old entry was set aside: the old entry comes back as it was.
    const QString tools = base + "/tools";
    ASSERT_TRUE(QDir().mkpath(tools));
    writeProgram(tools + "/mv", "#!/bin/sh\n"
                                "n=$(cat \"$0.count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$0.count\"\n"
                                "if [ $n = 2 ]; then echo 'mv: refused here' >&2; exit 1; fi\n"
                                "exec /usr/bin/mv \"$@\"\n");
    const QByteArray old(70000, 'o');
    make("keep", old);
    const QString third = staged(folder + "/keep", "new", true);
    auto request = Scripts::copyFinish(third, folder + "/keep", true, {}, {}, fileDialect());
    request.script.body = "PATH=" + RemoteQuoting::singleQuoted(tools) + ":$PATH\n" + request.script.body;
    EXPECT_EQ(copyRefusal([&] { run(request); }), ProjectFileError::denied("refused here"));
    EXPECT_EQ(bytesAt(folder + "/keep"), old);
    EXPECT_EQ(bytesAt(tools + "/mv.count").trimmed(), "3");
    EXPECT_EQ(bytesAt(third + "/keep"), "new");
    EXPECT_TRUE(run(Scripts::copyAbandon(third)));
    EXPECT_EQ(bytesAt(folder + "/keep"), old);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(RemoteCopyScriptRun, aCopyInArrivesWholeUnderThisShell) {
    const ConnectScript connect = ConnectScript::make("0123456789ab", std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                      "/nonexistent/sshd_config");
    const RemoteRunResult ran = runTask(runner->run(connect.script, 60s, 8 << 20), 90s);
    const RemoteConnectReport report = connect.report(connect.script.startMark.toUtf8() + '\n' + ran.output);
    auto files = std::make_shared<RemoteProjectFileSystem>(MachineID::fromIdentity("copy under a shell"), nullptr, nullptr,
                                                           [] { return std::optional(MachineState::connected()); });
    files->connected(runner, report, {});
    ASSERT_EQ(files->readOnlyCause(), std::nullopt);

    QTemporaryDir local;
    const QString tree = local.path() + "/tree";
    for (const QString& name : HostileNames::texts()) {
        ASSERT_TRUE(QDir().mkpath(tree + u'/' + name));
        QFile file(tree + u'/' + name + "/f");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes \xff\n" + name.toUtf8());
        file.close();
        ASSERT_EQ(::symlink(QFile::encodeName("../" + name).constData(),
                            QFile::encodeName(tree + u'/' + name + "/link").constData()), 0);
    }
    QFile(tree + "/empty").open(QIODevice::WriteOnly);
    const QString target = folder + "/-arrived $(touch PWNED)";
    const FileCopy copied = runTask(files->copyIn(tree, target, false, {}), 120s);
    EXPECT_EQ(copied.to, real() + "/-arrived $(touch PWNED)");
    QProcess diff;
    diff.setProcessChannelMode(QProcess::MergedChannels);
    diff.start("diff", {"-r", "--no-dereference", tree, target});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAll().left(2000).constData();
    EXPECT_EQ(leftovers(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Shells, RemoteCopyScriptRun,
                         ::testing::Values(ListingCase{"dash", "/usr/bin/dash", true},
                                           ListingCase{"busybox", "/bin/busybox", false}),
                         [](const auto& info) { return info.param.name; });
