/*
 * Exercises the remote file scripts from two sides: real runs in a shell, and hand-written answers
 * given straight to the parsers. The parameterised tests first lay out files and links in the
 * fixture's `folder`, then run the listing, stat, peek, resolve or entry-check script and compare
 * what comes back with what was made. The plain tests need no shell, so they can fix the exact
 * bytes of an answer, including ones cut short or malformed. Refusals on both sides surface as
 * `ProjectFileError`, whose kind and text are compared. Layout must be finished before the script
 * runs, since an answer describes the folder at that moment.
 */
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "RemoteFileScriptRun.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <variant>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
namespace Scripts = corvane::RemoteFileScripts;

namespace {

// Returns a pointer into `listing.entries`, so it holds while that listing lives and is not
// modified; null when the name was not listed. Callers keep the listing in a named variable for
// that reason.
const FolderListing::Entry* entryNamed(const FolderListing& listing, const QString& name) {
    for (const auto& entry : listing.entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

} // namespace

TEST_P(RemoteFileScriptRun, listsHostileNamesLinksAndLeavesOutWhatItShould) {
    ASSERT_TRUE(QDir().mkpath(folder + "/z"));
    ASSERT_TRUE(QDir().mkpath(folder + "/.git"));
    make("A2");
    make("a10");
    make(".DS_Store");
    make(".hidden");
    // 32 hex digits between the prefix and `.part` give the shape of a save's temporary file. This
    // name and the `.tmp.` one below stay out of both listings, even the one that shows hidden
    // entries.
    make(".corvane-save-" + QString("0123456789abcdef").repeated(2) + ".part");
    make("notes.txt.tmp.1a2b3c4d");
    link("z", "to-z");
    link("nowhere", "dangling");
    // The two links lead to each other, so following either one never reaches a file.
    link("loop-b", "loop-a");
    link("loop-a", "loop-b");
    link("target\nwith feed", "odd-link");

    const FolderListing shown = list(folder, false);
    EXPECT_TRUE(shown.isWritable);
    // One unshowable name is enough to make the listing incomplete. Its bytes 377 and 376 octal
    // cannot occur in UTF-8, so it is reported apart from the entries, with those bytes escaped.
    EXPECT_FALSE(shown.isComplete);
    EXPECT_EQ(shown.unshowableCount, 1);
    EXPECT_EQ(shown.unshowableNames, QStringList{"bad\\377\\376byte"}) << "named as `ls -b` writes it";
    EXPECT_EQ(shown.notice, "1 name can't be shown");
    for (const QString& name : HostileNames::texts()) {
        const auto* entry = entryNamed(shown, name);
        ASSERT_NE(entry, nullptr) << name.toStdString();
        EXPECT_EQ(entry->path, folder + u'/' + name);
        // An entry that is not a link resolves to its path as listed, joined from the folder as it
        // was asked for. A followed link, such as `to-z` below, gets a canonical path instead.
        EXPECT_EQ(entry->resolvedPath, entry->path);
        EXPECT_EQ(entry->stat.kind, FileStat::Kind::regular);
    }
    for (const char* absent : {".git", ".DS_Store", ".hidden", "notes.txt.tmp.1a2b3c4d"})
        EXPECT_EQ(entryNamed(shown, absent), nullptr) << absent;
    for (const auto& entry : shown.entries) EXPECT_FALSE(entry.name.startsWith(".corvane-save-"));

    // Folders first, a link to one among them; then names in the local order.
    ASSERT_GE(shown.entries.size(), 2);
    const auto* toZ = entryNamed(shown, "to-z");
    ASSERT_NE(toZ, nullptr);
    EXPECT_EQ(toZ->stat.kind, FileStat::Kind::folder);
    // Kind and resolved path come from what the link leads to, while `symlinkTarget` keeps the
    // text stored in the link, here the relative `z`.
    EXPECT_EQ(toZ->stat.symlinkTarget, "z");
    EXPECT_EQ(toZ->resolvedPath, QFileInfo(folder + "/z").canonicalFilePath());
    // Just two folders are shown, `z` and the link to it, because `.git` is left out; index 2 is
    // therefore the first entry that is not a folder.
    EXPECT_TRUE(shown.entries[0].isFolder() && shown.entries[1].isFolder());
    EXPECT_FALSE(shown.entries[2].isFolder());
    const auto position = [&](const QString& name) {
        for (qsizetype i = 0; i < shown.entries.size(); ++i)
            if (shown.entries[i].name == name) return i;
        // Written as `qsizetype(-1)` because the lambda's return type is deduced, and both returns
        // must agree with the type of `i`.
        return qsizetype(-1);
    };
    // With case ignored and digits compared one at a time, `a10` would come first, as 1 sorts
    // before 2. The expected order reads the digits as the numbers 2 and 10.
    EXPECT_LT(position("A2"), position("a10"));

    // A link with nothing behind it and a link in a loop are both still listed, as `missing` and
    // without a resolved path, rather than being dropped.
    for (const char* name : {"dangling", "loop-a"}) {
        const auto* entry = entryNamed(shown, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->stat.kind, FileStat::Kind::missing) << name;
        EXPECT_EQ(entry->resolvedPath, std::nullopt) << name;
    }
    EXPECT_EQ(entryNamed(shown, "dangling")->stat.symlinkTarget, "nowhere");
    EXPECT_EQ(entryNamed(shown, "odd-link")->stat.symlinkTarget, "target\nwith feed");

    const FolderListing withHidden = list(folder, true);
    const auto* hidden = entryNamed(withHidden, ".hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->isHidden);
    for (const char* absent : {".git", ".DS_Store"}) EXPECT_EQ(entryNamed(withHidden, absent), nullptr) << absent;
    // The exact count shows that `.hidden` is the one entry gained; the temporary names are still
    // left out, though two of them are never looked up by name here.
    EXPECT_EQ(withHidden.entries.size(), shown.entries.size() + 1);
}

TEST_P(RemoteFileScriptRun, refusalsAndAnswersThatNeverBegan) {
    make("plain");
    const struct {
        QString path;
        QString words;
    } cases[] = {
        {folder + "/absent", "No such file or directory"},
        {folder + "/plain", "Not a directory"},
    };
    for (const auto& c : cases) {
        try {
            list(c.path, false);
            // Reached only when the listing returned instead of throwing, which would otherwise
            // let the case pass unnoticed.
            ADD_FAILURE() << c.path.toStdString();
        } catch (const ProjectFileError& error) {
            EXPECT_EQ(error.kind(), ProjectFileError::Kind::denied);
            EXPECT_EQ(error.text(), c.words);
        }
    }
    // The path must be absolute; a relative one is refused rather than taken from whatever
    // directory the remote shell starts in.
    EXPECT_THROW(list("relative/path", false), ProjectFileError);

    const auto dialect = listingDialect(true);
    // Gives the error's text, or a null string when the output parsed, so an answer that is
    // wrongly accepted fails the comparison with the expected words.
    const auto failure = [&](const QByteArray& output) {
        try {
            Scripts::parseList(RemoteRunResult{.output = output}, folder, false, "S", dialect);
            return QString();
        } catch (const ProjectFileError& error) {
            EXPECT_EQ(error.kind(), ProjectFileError::Kind::failed);
            return error.text();
        }
    };
    EXPECT_EQ(failure(""), "the folder's listing stopped before it began");
    // A login banner ahead of the answer is refused, even though a proper `folder` line follows
    // it: that line has to come first.
    EXPECT_EQ(failure("Welcome to the machine!\nfolder\tw\n"), "the folder's listing began with something else");
}

TEST_P(RemoteFileScriptRun, cutAtTheEntryLimitAndAtTheOutputLimit) {
    const QString big = base + "/big";
    ASSERT_TRUE(QDir().mkpath(big));
    // The `<=` makes one file more than the limit, from `f0` up to `f` followed by the limit,
    // which is the smallest folder that must be cut.
    for (int i = 0; i <= FolderListing::limit; ++i) {
        QFile file(big + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const FolderListing capped = list(big, false);
    EXPECT_EQ(capped.entries.size(), FolderListing::limit);
    EXPECT_FALSE(capped.isComplete);
    ASSERT_TRUE(capped.notice);
    EXPECT_TRUE(capped.notice->startsWith("Only the first ")) << capped.notice->toStdString();

    // Here the output is cut at 4096 bytes, well before the entry limit. The records read before
    // the cut are kept. 200 entries would leave about 20 bytes each, too few for the fields and
    // name of one record.
    const FolderListing cut = list(big, false, 4096);
    EXPECT_FALSE(cut.isComplete);
    EXPECT_GT(cut.entries.size(), 0);
    EXPECT_LT(cut.entries.size(), 200);
}

TEST(RemoteListingReader, emptyFolderIsCompleteAndShortRecordsAreDropped) {
    RemoteFileDialect dialect;
    const auto parse = [&](const QByteArray& output) {
        return Scripts::parseList(RemoteRunResult{.output = output}, "/f", false, "S", dialect);
    };
    // The length is passed because the answer holds zero bytes; built from the literal alone, the
    // array would end at the first of them. The `-` after `folder` is what makes the folder not
    // writable.
    const FolderListing empty = parse(QByteArray("folder\t-\n#links\0#end\0", 22));
    EXPECT_TRUE(empty.isComplete);
    EXPECT_FALSE(empty.isWritable);
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_EQ(empty.notice, std::nullopt);

    // A record short of fields drops its entry; a name "#links" at a name position is a name.
    const QByteArray good("w\tf\tf\t7\t3\t5.5\t644\t1\t0\t0\t");
    // Records and names alternate, each ended by a zero byte, and `#links` closes the list only
    // where a record is due. The first `#links` follows a record, so it is a name; the second
    // stands at a record's place. The record for `short` has three fields, so its entry goes and
    // the listing counts as incomplete.
    const QByteArray answer = "folder\tw\n" + good + '\0' + "#links" + '\0' + QByteArray("w\tf\t1\0short\0", 12) +
                              QByteArray("#links\0#end\0", 12);
    const FolderListing read = parse(answer);
    EXPECT_FALSE(read.isComplete);
    ASSERT_EQ(read.entries.size(), 1);
    EXPECT_EQ(read.entries[0].name, "#links");
    EXPECT_EQ(read.entries[0].stat.inode, 7u);
    // The fraction is scaled to nanoseconds: `5.5` becomes 5 seconds and 500000000 nanoseconds.
    // The mode `644` on the next line is read as octal.
    EXPECT_EQ(read.entries[0].stat.modified, (FileTime{5, 500000000}));
    EXPECT_EQ(read.entries[0].stat.mode, 0644);
}

TEST(RemoteListingReader, recordWordsAndLinkRecordsAsTheyCome) {
    RemoteFileDialect dialect;
    const QByteArray own("w\tf\tf\t7\t3\t5.5\t644\t1\t0\t0\t");
    // Ten pieces, with no tab after the last. An entry's own record has an eleventh for the link
    // target, empty for a plain file, and the cases below accept a followed record in either form.
    const QByteArray target("w\td\td\t9\t4096\t6\t755\t2\t0\t0");
    const struct {
        const char* what;
        QByteArray record;
        QByteArray linkRecord; // empty: none
        // A number that cannot be read drops the whole entry, while an unreadable type keeps it as
        // `other`. A short link record drops nothing: the entry stays as `missing` and keeps the
        // link's own inode, 8, instead of the target's 9.
        std::optional<FileStat::Kind> kind; // nothing: the entry is dropped
        std::optional<quint64> inode = std::nullopt;
    } cases[] = {
        {"plain", own, {}, FileStat::Kind::regular, 7},
        {"a digit that is not ASCII", "w\tf\tf\t\xd9\xa3\t3\t5\t644\t1\t0\t0\t", {}, std::nullopt},
        {"a size that is not UTF-8", "w\tf\tf\t7\t\xff\t5\t644\t1\t0\t0\t", {}, std::nullopt},
        {"a type that is not UTF-8", "w\t\xff\tf\t7\t3\t5\t644\t1\t0\t0\t", {}, FileStat::Kind::other, 7},
        {"a link followed, its record of ten pieces", "w\tl\td\t8\t1\t5\t777\t1\t0\t0\tz", target,
         FileStat::Kind::folder, 9},
        {"a link followed, its record of eleven", "w\tl\td\t8\t1\t5\t777\t1\t0\t0\tz", target + '\t',
         FileStat::Kind::folder, 9},
        {"a link whose record is short", "w\tl\td\t8\t1\t5\t777\t1\t0\t0\tz", "w\td\td\t9\t4096\t6\t755\t2\t0",
         FileStat::Kind::missing, 8},
    };
    for (const auto& c : cases) {
        // `#links` has six letters, so a length of 7 takes in the literal's terminating zero,
        // which serves as the separator after the marker.
        QByteArray answer = "folder\tw\n" + c.record + '\0' + "name" + '\0' + QByteArray("#links", 7);
        if (!c.linkRecord.isEmpty()) answer += c.linkRecord + '\0' + "name" + '\0';
        // The `#real` section gives `name` the resolved path `/real/z` in every case. The checks
        // below show that it counts for a followed link and is ignored for a plain file or a
        // missing target.
        answer += QByteArray("#real\0/S/name\0/real/z\0#end\0", 27);
        const FolderListing read =
            Scripts::parseList(RemoteRunResult{.output = answer}, "/f", false, "S", dialect);
        if (!c.kind) {
            EXPECT_TRUE(read.entries.isEmpty()) << c.what;
            // Dropping an entry has to show in the listing, so that a caller does not take the
            // rest for the full folder.
            EXPECT_FALSE(read.isComplete) << c.what;
            continue;
        }
        ASSERT_EQ(read.entries.size(), 1) << c.what;
        EXPECT_TRUE(read.isComplete) << c.what;
        const auto& entry = read.entries[0];
        EXPECT_EQ(entry.stat.kind, *c.kind) << c.what;
        EXPECT_EQ(entry.stat.inode, c.inode) << c.what;
        const bool isLink = c.record.startsWith("w\tl");
        EXPECT_EQ(entry.stat.symlinkTarget, isLink ? std::optional<QString>("z") : std::nullopt) << c.what;
        // Three outcomes: a plain entry joins folder and name to `/f/name`, a link without a
        // readable target has no resolved path, and a followed link takes the path from the
        // `#real` section.
        EXPECT_EQ(entry.resolvedPath, !isLink                                ? std::optional<QString>("/f/name")
                                      : *c.kind == FileStat::Kind::missing ? std::nullopt
                                                                            : std::optional<QString>("/real/z"))
            << c.what;
    }
}

// Each parameterised test runs four times, with dash and busybox and with the flag on and off.
// This also covers the tests defined further down, since GoogleTest pairs suites and
// instantiations when the program starts. The names must be unique and usable within a test name.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteFileScriptRun,
                         ::testing::Values(ListingCase{"dash", "/usr/bin/dash", true},
                                           ListingCase{"dashShellResolver", "/usr/bin/dash", false},
                                           ListingCase{"busybox", "/bin/busybox", true},
                                           ListingCase{"busyboxShellResolver", "/bin/busybox", false}),
                         [](const auto& info) { return info.param.name; });

namespace {

// The failure of a call, or none.
template <typename Call>
std::optional<std::pair<ProjectFileError::Kind, QString>> failureOf(Call call) {
    // Any other type of exception passes through and fails the test that made the call.
    try {
        call();
        return std::nullopt;
    } catch (const ProjectFileError& error) {
        return std::pair{error.kind(), error.text()};
    }
}

} // namespace

// Times before 1970 with a fraction, listed and stat'ed there, are the times the file system keeps.
TEST_P(RemoteFileScriptRun, timesBefore1970AreTheFileSystemsOwn) {
    // Nanoseconds count forward from the second, also before 1970: {-1, 250000000} is 0.75 seconds
    // before it, and {-61, 999000000} is 60.001 seconds before. A reader that splits the sign from
    // the fraction would give a different pair. `whole` covers a negative time without a fraction.
    const struct {
        QString name;
        timespec time;
    } cases[] = {{"quarter", {-1, 250000000}}, {"minute", {-61, 999000000}}, {"whole", {-5, 0}}};
    for (const auto& c : cases) {
        make(c.name);
        // `utimensat` takes the access time first and the modification time second; both are set
        // alike, and the second is the one compared.
        const timespec times[2] = {c.time, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + u'/' + c.name).constData(), times, 0), 0);
    }
    const FolderListing listing = list(folder, false);
    for (const auto& c : cases) {
        const FileTime expected{c.time.tv_sec, qint32(c.time.tv_nsec)};
        const auto* entry = entryNamed(listing, c.name);
        ASSERT_NE(entry, nullptr) << c.name.toStdString();
        EXPECT_EQ(entry->stat.modified, expected) << c.name.toStdString();
        // The single stat is a separate script with its own answer format, so it is held to the
        // same expected time as the listing.
        const auto stat = run(Scripts::stat(folder + u'/' + c.name, dialect()));
        ASSERT_TRUE(stat) << c.name.toStdString();
        EXPECT_EQ(stat->modified, expected) << c.name.toStdString();
    }
}

TEST_P(RemoteFileScriptRun, statPeekAndResolveThroughLinks) {
    // Longer than the 8000 bytes a peek returns, so the cut of the head can be seen.
    const QByteArray tenThousand(10000, 'x');
    make("big", tenThousand);
    make("empty");
    make("closed", "secret");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    link("big", "to-big");
    link("nowhere", "dangling");
    link("self", "self");
    link("target\n", "feed-link");
    const auto stat = [&](const QString& name) { return run(Scripts::stat(folder + u'/' + name, dialect())); };
    const auto peek = [&](const QString& name) { return run(Scripts::peek(folder + u'/' + name, dialect())); };

    const auto big = stat("big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->kind, FileStat::Kind::regular);
    EXPECT_EQ(big->size, 10000);
    EXPECT_EQ(big->symlinkTarget, std::nullopt);
    EXPECT_TRUE(big->isWritable);
    const auto toBig = stat("to-big");
    ASSERT_TRUE(toBig);
    EXPECT_EQ(toBig->kind, FileStat::Kind::regular);
    // The inode matches that of `big`, so the link was followed; the target text still comes from
    // the link itself.
    EXPECT_EQ(toBig->inode, big->inode);
    EXPECT_EQ(toBig->symlinkTarget, "big");
    // A link that exists but leads nowhere gives a stat of kind `missing`. That differs from
    // `absent` below, where the path itself is not there and no stat comes back.
    for (const char* dangling : {"dangling", "self"}) {
        const auto missing = stat(dangling);
        ASSERT_TRUE(missing) << dangling;
        EXPECT_EQ(missing->kind, FileStat::Kind::missing) << dangling;
        EXPECT_FALSE(missing->isWritable) << dangling;
    }
    // The final line feed is part of the target. Shell command substitution strips trailing line
    // feeds, so the script has to carry the text in a way that protects them.
    EXPECT_EQ(stat("feed-link")->symlinkTarget, "target\n");
    EXPECT_EQ(stat("absent"), std::nullopt);
    // A path below a regular file counts as absent, not as a refusal. A loop on the way to the
    // path, as in `self/below`, is a refusal.
    EXPECT_EQ(stat("big/below"), std::nullopt);
    EXPECT_EQ(failureOf([&] { stat("self/below"); }),
              (std::pair{ProjectFileError::Kind::denied, QStringLiteral("Too many levels of symbolic links")}));
    // No `run` here: a relative path is refused while the script is being built, before anything
    // reaches the shell.
    EXPECT_EQ(failureOf([&] { Scripts::stat("rel", dialect()); })->first, ProjectFileError::Kind::failed);

    EXPECT_EQ(peek("big")->head, tenThousand.first(8000));
    EXPECT_EQ(peek("to-big")->head, tenThousand.first(8000));
    // A folder, an empty file and a dangling link still give a peek, with an empty head; just a
    // path that is not there gives none.
    for (const char* headless : {"sub", "empty", "dangling"}) {
        const auto peeked = peek(headless);
        ASSERT_TRUE(peeked) << headless;
        EXPECT_TRUE(peeked->head.isEmpty()) << headless;
    }
    EXPECT_EQ(peek("absent"), std::nullopt);

    // Resolved paths are canonical, so the expected ones must start from the canonical folder in
    // case a link lies above it.
    const QString real = QFileInfo(folder).canonicalFilePath();
    // Parts that do not exist are kept as written after the part that does, so a path about to be
    // created can be resolved too.
    EXPECT_EQ(run(Scripts::resolve(folder + "/sub/b/c", dialect())), real + "/sub/b/c");
    EXPECT_EQ(run(Scripts::resolve(folder + "/to-big", dialect())), real + "/big");
    EXPECT_EQ(run(Scripts::resolve(folder + "/dangling", dialect())), real + "/nowhere");
    EXPECT_EQ(run(Scripts::resolve(folder + "/sub/name\n", dialect())), real + "/sub/name\n");
    EXPECT_EQ(failureOf([&] { run(Scripts::resolve(folder + "/self", dialect())); }),
              (std::pair{ProjectFileError::Kind::failed, QStringLiteral("the path could not be resolved")}));

    const auto all = run(Scripts::resolveAll({folder + "/to-big", folder + "/self", folder + "/x"}, dialect()));
    // In a batch the loop leaves an empty place instead of throwing as the single resolve does, so
    // the other answers survive and keep their positions.
    EXPECT_EQ(all, (QList<std::optional<QString>>{real + "/big", std::nullopt, real + "/x"}));
    EXPECT_TRUE(run(Scripts::resolveAll({}, dialect())).isEmpty());

    const auto batch = run(Scripts::stats({folder + "/big", folder + "/absent", folder + "/self/below"}, dialect()));
    ASSERT_EQ(batch.size(), 3);
    EXPECT_EQ(std::get<std::optional<FileStat>>(batch[0])->size, 10000);
    EXPECT_EQ(std::get<std::optional<FileStat>>(batch[1]), std::nullopt);
    // A refused path holds its error at its own index and does not end the batch. The variant
    // separates three outcomes: a stat, an empty optional for an absent path, and an error.
    EXPECT_EQ(std::get<ProjectFileError>(batch[2]).kind(), ProjectFileError::Kind::denied);

    // One batch answers every path as a stat of that path alone would, whatever lies between them: links,
    // refusals, hostile names, a glob, a path twice, and names that begin with another of the batch's names.
    make("pre");
    make("pre\nfix");
    make("pre fix");
    make("pre*");
    QStringList paths{folder + "/pre*", folder + "/to-big", folder + "/pre", folder + "/dangling", folder + "/absent",
                      folder + "/pre\nfix", folder + "/self", folder + "/feed-link", folder + "/pre fix",
                      folder + "/big/below", folder + "/sub", folder + "/sub/", folder + "/pre", folder + "/self/below"};
    for (const QString& name : HostileNames::texts()) paths.append(folder + u'/' + name);
    const auto together = run(Scripts::stats(paths, dialect()));
    ASSERT_EQ(together.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Starts out as the optional alternative so that the variant has a definite value; the
        // call below replaces it with the stat, the absence or the error.
        Scripts::StatResult alone = std::optional<FileStat>();
        try {
            alone = run(Scripts::stat(paths[i], dialect()));
        } catch (const ProjectFileError& error) {
            alone = error;
        }
        EXPECT_TRUE(together[i] == alone) << paths[i].toStdString();
    }
}

TEST(RemoteStatReader, answersCutOrMalformed) {
    RemoteFileDialect gnu;
    const QStringList marks{"M_0", "M_1", "M_2"};
    // Each answer stands between its mark and an `end` line. The third breaks off inside `stat`,
    // so it alone becomes an error, and the two finished ones are kept.
    const QByteArray answer = "M_0\nnone\nend\nM_1\nstat\tw f f 3 10 7.5 644 1 0 0 -\nend\nM_2\nst";
    const auto results = Scripts::parseStats(RemoteRunResult{.output = answer}, marks, gnu);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(std::get<std::optional<FileStat>>(results[0]), std::nullopt);
    EXPECT_EQ(std::get<std::optional<FileStat>>(results[1])->size, 10);
    EXPECT_EQ(std::get<ProjectFileError>(results[2]).text(), "the stat stopped part way");

    const auto read = [&](const QByteArray& output) {
        return failureOf([&] { Scripts::parseStat(RemoteRunResult{.output = output}, gnu); });
    };
    // Fields are separated by exactly one space. The doubled space makes an empty field, and the
    // record is refused rather than read with its values shifted.
    EXPECT_EQ(read("stat\tw f f 3  10 7.5 644 1 0 0 -\nend\n")->second, "the stat did not read");
    // The last field is `-` for no link target and Base64 otherwise, which keeps spaces and line
    // feeds out of the record; `!!` is neither.
    EXPECT_EQ(read("stat\tw f f 3 10 7.5 644 1 0 0 !!\nend\n")->second, "the stat did not read");
    EXPECT_EQ(read("stat\tw f f 3 10 7.5 644 1 0 0 -\n")->second, "the stat stopped part way");
    EXPECT_EQ(read("denied\nend\n")->second, "Permission denied");

    RemoteFileDialect bsd;
    bsd.flavour = RemoteFileDialect::Flavour::bsd;
    const auto link = Scripts::statRecord("- o120755 9 4 1.5 755 1 501 20 " + QString::fromLatin1(QByteArray("t\n").toBase64()), bsd);
    ASSERT_TRUE(link);
    // The mode `o120755` still describes a link, so nothing was found behind it. Its Base64 target
    // decodes to `t` and a line feed, and this flavour's reader drops that final line feed.
    EXPECT_EQ(link->kind, FileStat::Kind::missing);
    EXPECT_EQ(link->symlinkTarget, "t");
    const QStringList words{"o100644", "9", "4", "1.5", "644", "1", "501", "20"};
    // This flavour works out writability from mode 644, owner 501 and group 20. User 501 gets the
    // owner's 6, which includes writing; user 502 in group 20 gets the group's 4, which does not.
    // User 0 may write regardless, and an unknown user is taken as unable to.
    EXPECT_TRUE(Scripts::bsdStat(words, 501u, {})->isWritable);
    EXPECT_FALSE(Scripts::bsdStat(words, 502u, {20})->isWritable);
    EXPECT_TRUE(Scripts::bsdStat(words, 0u, {})->isWritable);
    EXPECT_FALSE(Scripts::bsdStat(words, std::nullopt, {})->isWritable);

    EXPECT_EQ(failureOf([&] { Scripts::parseResolveAll(RemoteRunResult{.output = "resolved\n/a"}, 1); })->second,
              "the resolved path was cut off");
    // Even a request for no paths must bring an answer, so empty output is not mistaken for an
    // empty result.
    EXPECT_EQ(failureOf([&] { Scripts::parseResolveAll(RemoteRunResult{.output = ""}, 0); })->second,
              "the resolve stopped part way");
}

// A peek's first bytes are read only where the script writes them: lines elsewhere, such as an "end" before the
// answer's own, are refused rather than read as a shorter answer.
TEST(RemotePeekReader, headOnlyInItsPlace) {
    RemoteFileDialect gnu;
    const QByteArray stat = "stat\tw f f 3 3 7.5 644 1 0 0 -\n";
    const struct {
        QByteArray answer;
        // The bytes when the answer is accepted, the error's text when it is refused.
        std::variant<QByteArray, QString> read;
    } cases[] = {
        {stat + "end\n", QByteArray()},
        {stat + "head\n#\nend\n", QByteArray()},
        {stat + "head\nQUJD\n#\nend\n", QByteArray("ABC")},
        {stat + "head\nQU\nJD\n#\nend\n", QByteArray("ABC")},
        {stat + "head\nQUJD\nend\n", QString("the file's first bytes were cut off")},
        {stat + "head\nend\n", QString("the file's first bytes were cut off")},
        {stat + "#\nend\nhead\nQUJD\n#\nend\n", QString("the file's first bytes did not read")},
        {stat + "noise\nhead\nQUJD\n#\nend\n", QString("the file's first bytes did not read")},
        {stat + "head\nQUJD\n#\nnoise\nend\n", QString("the file's first bytes were cut off")},
        {stat + "head\nQUJD\n#\nend\nhead\nQUJD\n#\nend\n", QString("the file's first bytes did not read")},
        {stat + "head\n!!\n#\nend\n", QString("the file's first bytes did not read")},
    };
    for (const auto& c : cases) {
        std::variant<QByteArray, QString> read;
        try {
            const auto peek = Scripts::parsePeek(RemoteRunResult{.output = c.answer}, gnu);
            ASSERT_TRUE(peek) << c.answer.toStdString();
            read = peek->head;
        } catch (const ProjectFileError& error) {
            read = error.text();
        }
        EXPECT_EQ(read, c.read) << c.answer.toStdString();
    }
}

TEST(RemoteProtectedPatterns, rootsBecomeCaseAlternatives) {
    // A root becomes two `case` alternatives, the root itself and whatever lies below it, with its
    // trailing slash removed first so that both match.
    EXPECT_EQ(Scripts::protectedPatterns({"/srv/data/"}, false), "'/srv/data'|'/srv/data'/*");
    // `/` covers any absolute path by itself, and the relative root is skipped.
    EXPECT_EQ(Scripts::protectedPatterns({"/", "relative"}, false), "/*");
    // With no roots there must still be a valid pattern. This one does not start with a slash, so
    // no absolute path can match it.
    EXPECT_EQ(Scripts::protectedPatterns({}, false), "'\nnothing protected'");
    EXPECT_EQ(Scripts::patternLiteral("/Users/x", true), "'/'[uU][sS][eE][rR][sS]'/'[xX]");
    // Case folding turns ASCII letters into bracket pairs and leaves `é` quoted as it is. The
    // apostrophe closes the quotes, is escaped, and reopens them.
    EXPECT_EQ(Scripts::patternLiteral("/é'a", true), "'/é'\\'''[aA]");
}

TEST_P(RemoteFileScriptRun, entryChecksRefuseProtectedEntries) {
    const QString root = folder + "/Data";
    ASSERT_TRUE(QDir().mkpath(root + "/inner"));
    link(QFile::encodeName(root), "to-data");
    make("free");
    const QString home = sshd->home();
    const QString own = home + "/.corvane-own";
    RemoteFileDialect checked = dialect();
    checked.home = home;
    checked.corvaneFolder = own;
    const auto check = [&](const QString& path, const RemoteFileDialect& with) {
        // `ok` is printed last, so it appears only if the checks did not end the script before it.
        // An expected answer of just `protected` therefore also shows that the script stopped
        // there.
        const RemoteScript script = Scripts::script(Scripts::resolveFunction(with) +
                                                    Scripts::entryChecks(path, {root}, with) +
                                                    QStringLiteral("printf ok\n"));
        return runTask(runner->run(script, 60s, 65536), 90s).output;
    };
    // Protection works in both directions: a path inside a root is refused, and so is a folder
    // that holds a root or the home, such as `folder` itself. For `to-data/inner` the link is
    // followed on the way, which puts the entry inside the root.
    const struct {
        QString path;
        QByteArray answer;
    } cases[] = {
        {root, "protected\n"},
        {root + "/inner", "protected\n"},
        {folder + "/to-data/inner", "protected\n"},
        {home, "protected\n"},
        {QFileInfo(home).path(), "protected\n"},
        {own, "protected\n"},
        {folder, "protected\n"},
        {folder + "/free", "ok"},
        {folder + "/not/there/x", "ok"},
        // A link goes alone: what it leads to, a root or the home's folder, stays.
        {folder + "/to-data", "ok"},
        {folder + "/to-home-folder", "ok"},
    };
    // Made after the table but before the checks run, which is when the link has to exist.
    link(QFile::encodeName(QFileInfo(home).path()), "to-home-folder");
    for (const auto& c : cases) EXPECT_EQ(check(c.path, checked), c.answer) << c.path.toStdString();
    // A held path written under a file is under it, though no folder is there.
    RemoteFileDialect underFile = checked;
    underFile.corvaneFolder = folder + "/free/own";
    EXPECT_EQ(check(folder + "/free", underFile), "protected\n");

    RemoteFileDialect folding = checked;
    folding.isCaseSensitive = false;
    // No entry is called `dAtA`, so the match rests on the path's text. Where case matters, on the
    // next line, it is an unrelated name and is allowed.
    EXPECT_EQ(check(folder + "/dAtA/x", folding), "protected\n");
    EXPECT_EQ(check(folder + "/dAtA/x", checked), "ok");
    EXPECT_EQ(check(folder + "/FREE", folding), "ok");
    EXPECT_EQ(check(folder + "/to-data", folding), "ok");
}

TEST(RemoteListingReader, bsdAnswersWithFlagsLinksAndIds) {
    RemoteFileDialect bsd;
    bsd.flavour = RemoteFileDialect::Flavour::bsd;
    const QString body = Scripts::listBody("/it's", false, 20000, "S", bsd);
    EXPECT_TRUE(body.startsWith("vq_d='/it'\\''s'\n"));
    // The ids are needed because this flavour reports owner, group and mode, and the reader
    // derives writability from them.
    EXPECT_TRUE(body.contains("printf 'ids\\t%s\\t%s\\n' \"$(id -u)\" \"$(id -G)\"\n"));
    // The cap is one line above the limit of 20000, so a folder with more entries can be told from
    // one that just fits.
    EXPECT_TRUE(body.contains("xargs -0 stat -f 'S_Fo%pS_F%iS_F%zS_F%FmS_F%LpS_F%lS_F%uS_F%gS_F%fS_F%NS_F%YS_F' "
                              "-- 2>/dev/null | head -n 20001\n"));
    EXPECT_TRUE(body.endsWith("printf '%s\\n' 'S_Send'\n"));

    // Builds one record in the field order of the `stat` format above, with `S_F` before each
    // field and once more at the end. `last` is the link's target in the main section and the
    // resolved path in the links section.
    const auto record = [](const QByteArray& mode, const QByteArray& owner, const QByteArray& flags,
                           const QByteArray& name, const QByteArray& last) {
        QByteArray out;
        for (const QByteArray& field : {mode, QByteArray("9"), QByteArray("4"), QByteArray("1.5"),
                                        mode.right(3), QByteArray("1"), owner, QByteArray("20"), flags,
                                        "./" + name, last})
            out += "S_F" + field;
        return out + "S_F\n";
    };
    // The user is 501 in groups 20 and 12. `to-dir` has a second record after `S_Slinks` and so
    // becomes a folder; `gone` has none and becomes missing. `line` and `feed` lie on two lines,
    // but the record ends at its closing mark and not at the line feed.
    const QByteArray answer = "folder\tw\nids\t501\t20 12\n" + record("o100644", "501", "0", "mine", "") +
                              record("o100644", "0", "32768", "flagged", "") +
                              record("o100640", "0", "0", "line\nfeed", "") +
                              record("o120755", "501", "0", "to-dir", "sub") +
                              record("o120755", "501", "0", "gone", "nowhere") + "S_Slinks\n" +
                              record("o040755", "501", "0", "to-dir", "/real/sub") + "S_Send\n";
    const FolderListing listing =
        Scripts::parseList(RemoteRunResult{.output = answer}, "/f", false, "S", bsd);
    EXPECT_TRUE(listing.isComplete);
    ASSERT_EQ(listing.entries.size(), 4) << "the flagged entry is hidden";
    EXPECT_EQ(listing.entries[0].name, "to-dir");
    EXPECT_EQ(listing.entries[0].stat.kind, FileStat::Kind::folder);
    EXPECT_EQ(listing.entries[0].resolvedPath, "/real/sub");
    EXPECT_EQ(listing.entries[0].stat.symlinkTarget, "sub");
    const auto* mine = entryNamed(listing, "mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->stat.isWritable);
    // Owned by 0 but in group 20, whose share of mode 640 is 4, reading without writing.
    EXPECT_FALSE(entryNamed(listing, "line\nfeed")->stat.isWritable);
    EXPECT_EQ(entryNamed(listing, "gone")->stat.kind, FileStat::Kind::missing);
    EXPECT_EQ(entryNamed(listing, "gone")->resolvedPath, std::nullopt);
    // With hidden entries asked for, the flagged one returns and makes five.
    EXPECT_TRUE(Scripts::parseList(RemoteRunResult{.output = answer}, "/f", true, "S", bsd)
                    .entries.size() == 5);

    // A record the line cap cut in two is not read.
    const QByteArray cut = "folder\t-\n" + record("o100644", "501", "0", "a", "").chopped(4);
    EXPECT_FALSE(Scripts::parseList(RemoteRunResult{.output = cut}, "/f", false, "S", bsd).isComplete);
}
