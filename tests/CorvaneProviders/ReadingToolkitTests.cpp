/*
 * Checks the reading helpers by running them over small made-up inputs and comparing results with
 * exact expected values. The transcript and lookup tests write real files into a temporary home
 * and go through a RecordingFileSystem, which passes calls on to the disk, notes the ranged reads
 * and throws for paths it was told to fail. Taking the recorded reads also empties the record, so
 * a later check in the same test sees only what was read after the previous take. The remaining
 * tests work purely in memory on waiting files, pasted text, stored usage readings and decoder
 * counts.
 */
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"
#include "CorvaneProviders/Reading/QueryRules.h"
#include "CorvaneProviders/Reading/TolerantDecoder.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"
#include "CorvaneProviders/Reading/WaitingFiles.h"
#include "ReadingSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A transcript of `size` bytes whose turns are lines "T<n>" placed at the given offsets from the
// end; everything else is filler lines.
QByteArray transcriptWithTurnsNearEnd(qint64 size, const QList<qint64>& turnOffsetsFromEnd) {
    // Filler lines are 1,000 bytes long, newline included, and start with "f", so decodeTurn turns
    // them down.
    QByteArray bytes(size, 'f');
    for (qint64 i = 999; i < size; i += 1000)
        bytes[i] = '\n';
    // The size need not be a multiple of 1,000, so the last byte is set by hand to end the file
    // with a finished line.
    bytes[size - 1] = '\n';
    int n = 0;
    for (const qint64 offset : turnOffsetsFromEnd) {
        // The leading newline cuts the filler line short so that "T" starts a line of its own.
        // Numbers follow the order of the list, so offsets must run from nearest to farthest for
        // T0 to be the newest turn.
        const QByteArray turn = "\nT" + QByteArray::number(n++) + "\n";
        // Replaces as many bytes as it inserts, which keeps the file at exactly `size` bytes. This
        // needs an offset no smaller than the length of `turn`.
        bytes.replace(size - offset, turn.size(), turn);
    }
    return bytes;
}

// Accepts only lines that start with "T" and keeps the whole line as text, so the first planted
// turn reads "T0".
std::optional<TranscriptTail::DecodedTurn> decodeTurn(QByteArrayView line) {
    if (!line.startsWith("T")) return std::nullopt;
    return TranscriptTail::DecodedTurn{ConversationTurn::Role::user, QString::fromUtf8(line), std::nullopt};
}

} // namespace

TEST(TranscriptTail, ReadsGrowingWindowsFromTheEnd) {
    struct Case {
        const char* name;
        qint64 size;
        QList<qint64> turnOffsets;
        // Without a value the whole file is read, however long it is.
        std::optional<qint64> limit;
        QList<std::pair<quint64, qint64>> reads; // from, length
        qsizetype turns;
        bool complete;
    };
    // The windows add up to 1, 4 and 16 MiB from the end. A limited search gives up there, even
    // with 3 of 10 turns found; an unlimited one goes on with up to 16 MiB at a time, so 40 MiB is
    // read as 1 + 3 + 12 + 16 + 8. The start of the file clips a window: at 3 MiB the second read
    // is 2 MiB, not 3. In the second case nine turns lie in the last 900 bytes and the tenth just
    // before the first window, which forces exactly one more read.
    const QList<Case> cases{
        {"3 MiB, every turn", 3 * MiB, {100, 2 * MiB}, 50, {{2 * MiB, MiB}, {0, 2 * MiB}}, 2, true},
        {"40 MiB, last turns near the end",
         40 * MiB,
         {100, 200, 300, 400, 500, 600, 700, 800, 900, MiB + 500},
         10,
         {{39 * MiB, MiB}, {36 * MiB, 3 * MiB}},
         10,
         false},
        {"40 MiB, stops at the ceiling",
         40 * MiB,
         {100, 200, 300},
         10,
         {{39 * MiB, MiB}, {36 * MiB, 3 * MiB}, {24 * MiB, 12 * MiB}},
         3,
         false},
        {"40 MiB without a limit",
         40 * MiB,
         {100, 200, 39 * MiB},
         std::nullopt,
         {{39 * MiB, MiB}, {36 * MiB, 3 * MiB}, {24 * MiB, 12 * MiB}, {8 * MiB, 16 * MiB}, {0, 8 * MiB}},
         3,
         true},
    };
    for (const Case& c : cases) {
        test::TemporaryHome home;
        const QString path = home.filePath("t.jsonl");
        test::writeFile(path, transcriptWithTurnsNearEnd(c.size, c.turnOffsets));
        test::RecordingFileSystem fileSystem;
        const ConversationTurns turns = TranscriptTail::turns(path, fileSystem, c.limit, decodeTurn);
        EXPECT_EQ(turns.turns.size(), c.turns) << c.name;
        EXPECT_EQ(turns.isComplete, c.complete) << c.name;
        const auto reads = fileSystem.takeReads();
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(reads.size(), size_t(c.reads.size())) << c.name;
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].from, c.reads[qsizetype(i)].first) << c.name << " read " << i;
            EXPECT_EQ(reads[i].upTo, c.reads[qsizetype(i)].second) << c.name << " read " << i;
        }
        if (!turns.turns.isEmpty()) {
            EXPECT_EQ(turns.turns[0].text, "T0") << "newest first";
            // Counts turns, not bytes: T0 was planted 100 bytes before the end and still has
            // offset 0.
            EXPECT_EQ(turns.turns[0].offsetFromEnd, 0);
        }
    }
}

TEST(TranscriptTail, LineCutByAWindowBorderIsDecodedWholeOnce) {
    test::TemporaryHome home;
    const QString path = home.filePath("t.jsonl");
    // A line of about 2,000 bytes straddling the border of the first 1 MiB window.
    QByteArray bytes(3 * MiB, 'f');
    for (qint64 i = 999; i < bytes.size(); i += 1000)
        bytes[i] = '\n';
    const qint64 border = bytes.size() - MiB;
    const QByteArray straddling = "\nTstraddle" + QByteArray(2000, 's') + "\n";
    // The border is at 2 MiB. The line itself starts 999 bytes before it and runs 1,010 bytes past
    // it, so neither window holds it whole.
    bytes.replace(border - 1000, straddling.size(), straddling);
    bytes[bytes.size() - 1] = '\n';
    test::writeFile(path, bytes);
    test::RecordingFileSystem fileSystem;
    QList<QByteArray> seen;
    // The visitor returns false to keep the scan going; the scan itself answers true here, having
    // gone through the whole file.
    EXPECT_TRUE(TranscriptTail::scanBackward(path, quint64(bytes.size()), fileSystem, MiB, std::nullopt,
                                             [&](QByteArrayView line) {
                                                 if (line.startsWith("T")) seen.append(line.toByteArray());
                                                 return false;
                                             }));
    ASSERT_EQ(seen.size(), 1);
    // "Tstraddle" is 9 bytes, followed by 2,000 of "s". A line decoded in pieces would show up as
    // the 999 bytes before the border, since the rest starts with "s" and is not collected.
    EXPECT_EQ(seen[0].size(), 2000 + 9);
}

// A cancelled reader stops before its next line and its next window: what it has read is all it reads.
TEST(TranscriptTail, CancellationStopsTheScanBeforeTheNextLineAndWindow) {
    test::TemporaryHome home;
    const QString path = home.filePath("t.jsonl");
    QByteArray bytes(3 * MiB, 'c');
    for (qint64 i = 99; i < bytes.size(); i += 100)
        bytes[i] = '\n';
    test::writeFile(path, bytes);
    test::RecordingFileSystem fileSystem;

    CancellationSource source;
    int visited = 0;
    EXPECT_THROW(TranscriptTail::scanBackward(
                     path, quint64(bytes.size()), fileSystem, MiB, std::nullopt,
                     [&](QByteArrayView) {
                         ++visited;
                         // Cancels from inside the first visit, while thousands of lines of the
                         // same window are still waiting to be visited.
                         source.cancel();
                         return false;
                     },
                     source.token()),
                 CancellationError);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(fileSystem.takeReads().size(), 1u);

    // Cancelled before it starts: nothing is read; the last-line search answers nothing.
    EXPECT_THROW(TranscriptTail::turns(path, fileSystem, 5, decodeTurn, source.token()), CancellationError);
    // Accepts whatever line it is given, so an empty answer below can come only from the cancelled
    // token and not from a failed match.
    const std::function<std::optional<int>(QByteArrayView)> any = [](QByteArrayView) { return 1; };
    EXPECT_EQ(TranscriptTail::lastLine<int>(path, quint64(bytes.size()), fileSystem, "c", MiB, 8 * MiB, any,
                                            source.token()),
              std::nullopt);
    EXPECT_TRUE(fileSystem.takeReads().empty());
}

TEST(TranscriptTail, EdgeCasesOfLimitsAndTexts) {
    test::TemporaryHome home;
    const QString empty = home.filePath("empty.jsonl");
    test::writeFile(empty, "");
    test::RecordingFileSystem fileSystem;
    // An empty file and an absent one give the same result, and neither throws.
    EXPECT_EQ(TranscriptTail::turns(empty, fileSystem, 5, decodeTurn), ConversationTurns::none());
    EXPECT_EQ(TranscriptTail::turns(home.filePath("absent"), fileSystem, 5, decodeTurn),
              ConversationTurns::none());

    const QString path = home.filePath("t.jsonl");
    test::writeFile(path, "T" + QByteArray(25000, 'a') + "\nTblank\n");
    const ConversationTurns none = TranscriptTail::turns(path, fileSystem, 0, decodeTurn);
    EXPECT_TRUE(none.turns.isEmpty());
    // With a limit of 0 the result is marked incomplete, as the file does hold turns that were not
    // returned.
    EXPECT_FALSE(none.isComplete);

    const ConversationTurns turns =
        TranscriptTail::turns(path, fileSystem, std::nullopt, [](QByteArrayView line) {
            // The decoder gives text of white space only, to show that such a turn is kept and not
            // dropped.
            if (line == "Tblank")
                return std::optional(TranscriptTail::DecodedTurn{ConversationTurn::Role::assistant, "   "});
            return decodeTurn(line);
        });
    ASSERT_EQ(turns.turns.size(), 2);
    EXPECT_EQ(turns.turns[0].text, "   ") << "white space alone comes back unchanged";
    // The line has 25,001 characters; 20,000 of them are kept and the ellipsis adds one.
    EXPECT_EQ(turns.turns[1].text.size(), 20001);
    EXPECT_TRUE(turns.turns[1].text.endsWith(QChar(0x2026)));
    EXPECT_TRUE(turns.isComplete);

    // Trimming comes before cutting: the two leading spaces do not use up any of the 5 characters.
    EXPECT_EQ(asTurnText("  hello world  ", 5), QStringLiteral("hello…"));
    // White space alone gives no text here, unlike the turn above, which kept its three spaces.
    EXPECT_EQ(asTurnText("   \n", 5), std::nullopt);
    // Only the ends are trimmed. The decomposed and the precomposed accent both stay as they were,
    // so the text is not normalised.
    EXPECT_EQ(asTurnText(" e\u0301t\u00e9 "), QStringLiteral("e\u0301t\u00e9"));
    // The letter and its combining accent count as one character. Counting code units would cut
    // the accent off.
    EXPECT_EQ(asTurnText("e\u0301e\u0301", 1), QStringLiteral("e\u0301…"))
        << "counted in user-perceived characters";
}

TEST(TranscriptTail, LastLineSkipsNonMatchingLinesAndSwallowsErrors) {
    test::TemporaryHome home;
    const QString path = home.filePath("t.jsonl");
    // Searched from the end: the last line lacks "token_count", the one before it is refused by
    // the matcher, and the next gives 2.
    const QByteArray bytes =
        "{\"token_count\":1}\n{\"token_count\":2}\n{\"token_count\":\"bad\"}\n{\"other\":3}\n";
    test::writeFile(path, bytes);
    test::RecordingFileSystem fileSystem;
    const std::function<std::optional<int>(QByteArrayView)> matches =
        [](QByteArrayView line) -> std::optional<int> {
        if (line.contains("bad")) return std::nullopt;
        // Takes the digit just before the closing brace. It would give 3 for the "other" line, so
        // an answer of 2 also shows that the marker is checked before the matcher's result counts.
        return line.at(line.size() - 2) - '0';
    };
    EXPECT_EQ(TranscriptTail::lastLine<int>(path, quint64(bytes.size()), fileSystem, "token_count",
                                            256 * 1024, 8 * MiB, matches),
              2);
    // From here the read throws, and the search must turn that into an empty answer.
    fileSystem.failReading(path);
    EXPECT_EQ(TranscriptTail::lastLine<int>(path, quint64(bytes.size()), fileSystem, "token_count",
                                            256 * 1024, 8 * MiB, matches),
              std::nullopt);
}

TEST(FileLookup, TellsGoneFromUnknown) {
    test::TemporaryHome home;
    test::RecordingFileSystem fileSystem;
    const QString file = home.filePath("plain.txt");
    test::writeFile(file, "x");
    EXPECT_EQ(lookup(fileSystem, file).kind, FileLookup::Kind::found);
    EXPECT_EQ(lookup(fileSystem, home.filePath("absent")).kind, FileLookup::Kind::gone);
    // The file is still on disk; only asking about it fails. That must not be reported as gone.
    fileSystem.failMetadata(file);
    EXPECT_EQ(lookup(fileSystem, file).kind, FileLookup::Kind::unknown);

    EXPECT_EQ(lookupFolder(fileSystem, home.path()).kind, FolderLookup::Kind::found);
    EXPECT_EQ(lookupFolder(fileSystem, home.filePath("absent")).kind, FolderLookup::Kind::gone);
    test::writeFile(home.filePath("other.txt"), "x");
    EXPECT_EQ(lookupFolder(fileSystem, home.filePath("other.txt")).kind, FolderLookup::Kind::unknown)
        << "a plain file cannot be listed but is there";
}

TEST(WaitingFiles, NotesFilesOfFoldersThatListAgain) {
    int listings = 0;
    // "/p/one-old" shares its first characters with "/p/one" without being inside it, which a
    // plain prefix comparison would get wrong.
    const WaitingFiles::Listed files{
        {"a", "/p/one"}, {"b", "/p/one/sub"}, {"c", "/p/one-old"}, {"d", "/p/two"}};
    // Counts its calls, so the test can tell that the listing is fetched only when it is needed.
    const auto listed = [&] {
        ++listings;
        return files;
    };
    WaitingFiles waiting;
    waiting.note({"x", "y"}, {}, listed);
    EXPECT_EQ(waiting.names, (QSet<QString>{"x", "y"}));
    EXPECT_TRUE(waiting.folders.isEmpty());
    EXPECT_EQ(listings, 0);

    // Both folders start waiting, and nothing has to be listed yet. The trailing slash of
    // "/p/one/" must not stop it from matching "/p/one" later.
    waiting.note({}, {"/p/one/", "/p/two"}, listed);
    // "/p/one" is no longer among the waiting folders, so its files "a" and "b" join the names,
    // including the one in a subfolder. "d" stays out because "/p/two" is still waiting.
    waiting.note({}, {"/p/two"}, listed);
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(waiting.names, (QSet<QString>{"x", "y", "a", "b"}))
        << "a sibling with the same start is not inside";
    EXPECT_EQ(waiting.folders, QSet<QString>{"/p/two"});

    EXPECT_EQ(test::roundTrip(waiting), waiting);
    // Names without folders are refused, not read as an empty set of folders.
    test::expectDecodingError([] { fromJson<WaitingFiles>(coding::parse(R"({"names":[]})")); },
                              DecodingError::Kind::keyNotFound);
}

TEST(QueryRules, ExpandsKnownPastesOnly) {
    // The first paste contains the placeholder of the second. It must come out as it is: inserted
    // text is not expanded again.
    const QHash<qint64, QString> pastes{{2, "second"}, {1, "first [Pasted text #2]"}};
    EXPECT_EQ(QueryRules::expandingPastes("see [Pasted text #1 +12 lines] now", pastes),
              "see first [Pasted text #2] now");
    EXPECT_EQ(QueryRules::expandingPastes("[Pasted text #3] and [Pasted text #2]", pastes),
              "[Pasted text #3] and second");
    // This number does not fit into 64 bits, so it cannot be a key of `pastes` and the placeholder
    // stays as typed.
    EXPECT_EQ(QueryRules::expandingPastes("[Pasted text #99999999999999999999]", pastes),
              "[Pasted text #99999999999999999999]");
    EXPECT_EQ(QueryRules::expandingPastes("[Pasted text #1]", {}), "[Pasted text #1]");
}

TEST(PlanUsageFiles, KeepsReadingsByStamp) {
    PlanUsageFiles files;
    const FileMetadata stamp{7, 100, Date(5)};
    const PlanUsage usage(ProviderID::claudeCode, std::nullopt, {}, Date(5), PlanUsage::Source::response);
    EXPECT_EQ(files.reading("/a", stamp), std::nullopt);
    files.store(usage, "/a", stamp);
    // The outer optional tells whether the file is known under this stamp, the inner one whether
    // it gave a reading.
    EXPECT_EQ(files.reading("/a", stamp), std::optional<std::optional<PlanUsage>>(usage));
    // One differing value in the stamp, 101 for 100, is enough to make the stored reading not
    // count.
    EXPECT_EQ(files.reading("/a", FileMetadata{7, 101, Date(5)}), std::nullopt);
    // Asks by path alone, so it answers whatever the stamp is now.
    EXPECT_EQ(files.lastReading("/a"), usage);

    // Storing "no reading" is remembered too, and is distinct from a path that was never stored.
    files.store(std::nullopt, "/b", stamp);
    const auto known = files.reading("/b", stamp);
    ASSERT_TRUE(known.has_value());
    EXPECT_FALSE(known->has_value()) << "known to give no reading";

    // Keeping an empty set of paths drops the entries, and with them the last reading.
    files.keepOnly({});
    EXPECT_EQ(files.lastReading("/a"), std::nullopt);
}

TEST(TolerantDecoder, CountsFailuresAndSkips) {
    TolerantDecoder decoder;
    // A new decoder already counts one file, before anything is decoded.
    EXPECT_EQ(decoder.health.filesSeen, 1);
    // The DecodingError does not leave decode(): it is counted as one failed line and the result
    // is empty.
    const auto decoded =
        decoder.decode("x", [](QByteArrayView) -> int { throw DecodingError::corrupted("no"); });
    EXPECT_FALSE(decoded);
    decoder.skip(std::nullopt);
    decoder.skip(std::nullopt);
    decoder.skip(QStringLiteral("system"));
    EXPECT_EQ(decoder.health.linesFailedToDecode, 1);
    EXPECT_EQ(decoder.health.recordsSkippedByType.value(QStringLiteral("«no type»")), 2);
    // The two keys are «no type», holding both untyped skips, and "system". The failed line is
    // counted separately and adds no key.
    EXPECT_EQ(decoder.health.recordsSkippedByType.size(), 2);
}
