#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneProviders/Reading/JSONLFile.h"
#include "support/FakeFileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Reader {
    QString path;
    std::shared_ptr<test::FakeFileSystem> fileSystem = std::make_shared<test::FakeFileSystem>();
    qint64 pieceSize = JSONLFile::defaultPieceSize;

    // Every line of one pass, and the pass's mode and cursor.
    struct Outcome {
        QList<QByteArray> lines;
        QueryChunk::Mode mode;
        IngestCursor cursor;
    };
    std::optional<Outcome> pass(const std::optional<IngestCursor>& after, qsizetype stopAfter = -1) const {
        std::optional<JSONLFile::Pass> pass = JSONLFile{path, fileSystem, pieceSize}.read(after);
        if (!pass) return std::nullopt;
        Outcome outcome{{}, pass->mode(), {}};
        while (stopAfter < 0 || outcome.lines.size() < stopAfter) {
            const auto line = pass->nextLine();
            if (!line) break;
            outcome.lines.append(line->toByteArray());
        }
        outcome.cursor = pass->cursor();
        return outcome;
    }
};

QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.isEmpty()) lines.append(line);
    return lines;
}

} // namespace

TEST(JSONLines, FirstNewlineSearchesFromTheGivenIndex) {
    const QByteArray data("ab\ncd\n");
    EXPECT_EQ(JSONLines::firstNewline(data, 0), 2);
    EXPECT_EQ(JSONLines::firstNewline(data, 3), 5);
    EXPECT_EQ(JSONLines::firstNewline(data, 6), std::nullopt);
    EXPECT_EQ(JSONLines::firstNewline(QByteArray("abc"), 0), std::nullopt);
}

// The file is written in slices, one pass after each: whatever the cut points, the lines handed out
// over all passes are the file's lines, each once, in order.
TEST(JSONLFile, AppendedSlicesYieldEveryLineExactlyOnce) {
    const QByteArray content = "{\"n\":1}\n\n{\"n\":2}\r\n{\"n\":3,\"text\":\"" + QByteArray(300, 'x') +
                               "\"}\n\n\n{\"n\":4}\n{\"n\":5}\n";
    const QList<QList<qsizetype>> cutTables{
        {},                              // written whole
        {3},                             // inside the first line
        {8, 9},                          // at a line end, then an empty line
        {1, 2, 3, 4, 5, 6, 7},           // byte by byte at the start
        {20, 100, 200, 330, 340},        // inside the long line
        {qsizetype(content.size()) - 1}, // all but the last line feed
    };
    const QList<qint64> pieceSizes{JSONLFile::defaultPieceSize, 7, 0};
    for (const qint64 pieceSize : pieceSizes) {
        for (const QList<qsizetype>& cuts : cutTables) {
            test::TemporaryHome home;
            Reader reader{home.filePath("t.jsonl")};
            reader.pieceSize = pieceSize;
            QList<QByteArray> seen;
            std::optional<IngestCursor> cursor;
            qsizetype written = 0;
            QList<qsizetype> points = cuts;
            points.append(content.size());
            for (const qsizetype point : points) {
                test::appendFile(reader.path, content.mid(written, point - written));
                written = point;
                const auto outcome = reader.pass(cursor);
                ASSERT_TRUE(outcome);
                EXPECT_EQ(outcome->mode, cursor ? QueryChunk::Mode::append : QueryChunk::Mode::replaceAll);
                seen.append(outcome->lines);
                cursor = outcome->cursor;
                EXPECT_EQ(cursor->byteOffset, quint64(point));
            }
            EXPECT_EQ(seen, linesOf(content)) << "piece size " << pieceSize << ", " << cuts.size() << " cuts";
            EXPECT_TRUE(seen[1].endsWith('\r')) << "the carriage return stays part of its line";
            EXPECT_TRUE(cursor->partialLine.isEmpty());
        }
    }
}

TEST(JSONLFile, HalfWrittenLastLineWaitsInTheCursor) {
    test::TemporaryHome home;
    Reader reader{home.filePath("t.jsonl")};
    test::writeFile(reader.path, "{\"a\":1}\n{\"b\":");
    const auto first = reader.pass(std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lines, QList<QByteArray>{"{\"a\":1}"});
    EXPECT_EQ(first->cursor.partialLine, QByteArray("{\"b\":"));
    EXPECT_EQ(first->cursor.byteOffset, 13u);

    test::appendFile(reader.path, "2}\n");
    const auto second = reader.pass(first->cursor);
    EXPECT_EQ(second->mode, QueryChunk::Mode::append);
    EXPECT_EQ(second->lines, QList<QByteArray>{"{\"b\":2}"});
}

TEST(JSONLFile, CursorThatNoLongerFitsStartsOver) {
    test::TemporaryHome home;
    Reader reader{home.filePath("t.jsonl")};
    test::writeFile(reader.path, "{\"a\":1}\n{\"b\":2}\n");
    const IngestCursor cursor = reader.pass(std::nullopt)->cursor;

    // Nothing new at the end: append, nothing read, same position.
    const auto unchanged = reader.pass(cursor);
    EXPECT_EQ(unchanged->mode, QueryChunk::Mode::append);
    EXPECT_TRUE(unchanged->lines.isEmpty());
    EXPECT_EQ(unchanged->cursor.byteOffset, cursor.byteOffset);

    // Rewritten in place to the same length or longer: its bytes before the cursor changed, so
    // everything again.
    for (const QByteArray& content : {QByteArray("{\"A\":1}\n{\"B\":2}\n"),
                                      QByteArray("{\"a\":1}\n{\"b\":3}\n{\"c\":4}\n")}) {
        SCOPED_TRACE(content.constData());
        test::writeFile(reader.path, "{\"a\":1}\n{\"b\":2}\n");
        const IngestCursor read = reader.pass(std::nullopt)->cursor;
        {
            QFile file(reader.path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(content);
        }
        const auto rewritten = reader.pass(read);
        EXPECT_EQ(rewritten->mode, QueryChunk::Mode::replaceAll);
        EXPECT_EQ(rewritten->lines, linesOf(content));
        // Lines appended after the rewrite are read on from there.
        test::appendFile(reader.path, "{\"d\":5}\n");
        const auto appended = reader.pass(rewritten->cursor);
        EXPECT_EQ(appended->mode, QueryChunk::Mode::append);
        EXPECT_EQ(appended->lines, QList<QByteArray>{"{\"d\":5}"});
    }

    // A cursor stored before fingerprints were kept still reads on.
    IngestCursor old = cursor;
    old.fingerprint.reset();
    old.device.reset();
    test::writeFile(reader.path, "{\"a\":1}\n{\"b\":2}\n{\"n\":1}\n");
    const auto fromOld = reader.pass(old);
    EXPECT_EQ(fromOld->mode, QueryChunk::Mode::append);
    EXPECT_EQ(fromOld->lines, QList<QByteArray>{"{\"n\":1}"});
    EXPECT_TRUE(fromOld->cursor.fingerprint.has_value());

    // Cut below the cursor: everything again.
    test::writeFile(reader.path, "{\"c\":3}\n");
    const auto truncated = reader.pass(cursor);
    EXPECT_EQ(truncated->mode, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(truncated->lines, QList<QByteArray>{"{\"c\":3}"});

    // Replaced by another file (another inode), even a longer one.
    const IngestCursor before = truncated->cursor;
    test::writeFile(home.filePath("new.jsonl"), "{\"d\":4}\n{\"e\":5}\n{\"f\":6}\n");
    ASSERT_TRUE(QDir().rename(reader.path, home.filePath("old.jsonl")));
    ASSERT_TRUE(QDir().rename(home.filePath("new.jsonl"), reader.path));
    const auto replaced = reader.pass(before);
    EXPECT_EQ(replaced->mode, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(replaced->lines.size(), 3);
}

TEST(JSONLFile, LineLongerThanAPieceIsHandedOutWhole) {
    test::TemporaryHome home;
    Reader reader{home.filePath("t.jsonl")};
    reader.pieceSize = 1024 * 1024;
    const QByteArray longLine = "{\"text\":\"" + QByteArray(10 * 1024 * 1024, 'y') + "\"}";
    test::writeFile(reader.path, longLine + "\n{\"n\":2}\n");
    const auto outcome = reader.pass(std::nullopt);
    ASSERT_EQ(outcome->lines.size(), 2);
    EXPECT_EQ(outcome->lines[0], longLine);
}

TEST(JSONLFile, StoppingEarlyCarriesTheRestWithoutReadingItAgain) {
    test::TemporaryHome home;
    Reader reader{home.filePath("t.jsonl")};
    test::writeFile(reader.path, "{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");
    const auto first = reader.pass(std::nullopt, 1);
    EXPECT_EQ(first->lines, QList<QByteArray>{"{\"a\":1}"});
    EXPECT_EQ(first->cursor.partialLine, QByteArray("{\"b\":2}\n{\"c\":3}\n"));
    reader.fileSystem->forget();

    const auto second = reader.pass(first->cursor);
    EXPECT_EQ(second->lines, (QList<QByteArray>{"{\"b\":2}", "{\"c\":3}"}));
    // Only the bytes the fingerprint covers are looked at again, to tell that they are still there.
    const quint64 end = first->cursor.byteOffset;
    EXPECT_EQ(reader.fileSystem->rangedReads(),
              (std::vector<test::FakeFileSystem::RangedRead>{{reader.path, 0, qint64(end)}}));
    EXPECT_EQ(second->mode, QueryChunk::Mode::append);
}

TEST(JSONLFile, MissingFileHasNoPassAndReadErrorsPropagate) {
    test::TemporaryHome home;
    Reader reader{home.filePath("absent.jsonl")};
    EXPECT_FALSE(reader.pass(std::nullopt));

    test::writeFile(reader.path, "{\"a\":1}\n");
    reader.fileSystem->fail(reader.path, test::FakeFileSystem::reading);
    std::optional<JSONLFile::Pass> pass = JSONLFile{reader.path, reader.fileSystem}.read(std::nullopt);
    ASSERT_TRUE(pass);
    EXPECT_THROW(pass->nextLine(), std::runtime_error);
    EXPECT_EQ(pass->cursor().byteOffset, 0u);
}

// A pass holds the file it opened: when the path is replaced between two pieces, the pass goes on
// reading the first file, and never hands out a line made of both.
TEST(JSONLFile, AFileReplacedDuringAPassDoesNotMixIntoIt) {
    test::TemporaryHome home;
    const QString path = home.filePath("t.jsonl");
    test::writeFile(path, "{\"old\":1}\n{\"old\":2}\n{\"old\":3}\n");
    const auto fileSystem = std::make_shared<SystemFileSystem>();
    std::optional<JSONLFile::Pass> pass = JSONLFile{path, fileSystem, 12}.read(std::nullopt);
    ASSERT_TRUE(pass);
    ASSERT_EQ(pass->nextLine()->toByteArray(), QByteArray("{\"old\":1}"));

    test::writeFile(home.filePath("new.jsonl"), "{\"new\":1}\n{\"new\":2}\n{\"new\":3}\n{\"new\":4}\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().rename(home.filePath("new.jsonl"), path));

    QList<QByteArray> rest;
    while (const auto line = pass->nextLine())
        rest.append(line->toByteArray());
    EXPECT_EQ(rest, (QList<QByteArray>{"{\"old\":2}", "{\"old\":3}"}));
}
