/*
 * Feeds byte streams to a RemoteWatchRecordParser and checks the ticks it hands out and the number
 * of lines it counts as malformed. A stream opens with the start mark, then holds tab-separated
 * records, and a "#tick" line closes the records before it into one tick. The helpers build such a
 * stream and run it through a new parser, so no state passes from one stream to the next. The
 * tests of held-back lines, long lines and kept lists feed a parser of their own step by step, as
 * there the result of each call matters.
 */
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace parsertests {

// A stream that holds only the beginning of this text, such as the line "CORVANE_WATCH_0" in the
// first test, must not start the parser.
const QString mark = QStringLiteral("CORVANE_WATCH_0123456789abcdef");

// What one parser gave for a whole stream: the ticks of all chunks in order, and the malformed
// count read after the last chunk.
struct Fed {
    QList<RemoteWatchTick> ticks;
    qint64 malformed = 0;
};

// Each call makes a new parser, so the stream has to bring its own start mark before its records.
Fed feedIn(const QList<QByteArray>& chunks) {
    RemoteWatchRecordParser parser(mark);
    Fed fed;
    for (const QByteArray& chunk : chunks) fed.ticks += parser.feed(chunk);
    fed.malformed = parser.malformedLines();
    return fed;
}

// Fed whole, a byte at a time and cut in two at every position, the stream gives the same ticks.
Fed feedEveryWay(const QByteArray& stream) {
    const Fed whole = feedIn({stream});
    QList<QByteArray> bytes;
    // Chunks of one byte split every record, and every character that takes more than one byte in
    // UTF-8.
    for (char byte : stream) bytes.append(QByteArray(1, byte));
    const Fed single = feedIn(bytes);
    EXPECT_EQ(single.ticks, whole.ticks);
    EXPECT_EQ(single.malformed, whole.malformed);
    // The cuts run from 1 to size - 1, as a cut at either end would leave one chunk empty. A
    // stream of n bytes is parsed n + 1 times in all, so this suits short streams; the test of
    // long lines picks a few chunk sizes instead.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        const Fed halves = feedIn({stream.left(cut), stream.mid(cut)});
        EXPECT_EQ(halves.ticks, whole.ticks) << "cut at " << cut;
        EXPECT_EQ(halves.malformed, whole.malformed) << "cut at " << cut;
    }
    return whole;
}

// The line feed ends the mark's line, so the first record starts on a line of its own.
QByteArray started(const QByteArray& records) {
    return mark.toUtf8() + '\n' + records;
}

// Records reach the reader only inside a tick, so tests put this line last to bring out what the
// parser kept. It is complete, names no failed section and has no "dirs=" and "files=" fields, so
// its tick has no watched part.
const QByteArray endOfTick = "#tick\t3\tfull=0\tcomplete=1\tdropped=0\tfailed=\n";

TEST(RemoteWatchRecordParserTests, readsTicksAfterTheMarkHoweverTheBytesAreCut) {
    // The greeting and the cut-off mark come before the real mark, so they are passed over and not
    // counted as malformed. The é takes two bytes and the € three, so some of the cuts fall inside
    // a character.
    const QByteArray stream = "Welcome to the box\nCORVANE_WATCH_0\n" + started(
        "#loop\t4242\tSat Mar  1 10:00:00 2025\n#pace\t9\t2.5e0\n+dir\t/w/caf\xc3\xa9\tf 1 2 3.25\n"
        "#denied\t/locked\n#folder\t/w\n#resolved\t/link\t/real\n+file\t/t.jsonl\t1 2 3\n-pane\t%1\n"
        "#tick\t1\tfull=1\tcomplete=0\tdropped=2\tfailed=pane,fd\n"
        "+small\t/s\t\xe2\x82\xac\n#tick\t2\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=5\tfiles=6\n");
    const Fed fed = feedEveryWay(stream);
    EXPECT_EQ(fed.malformed, 0);
    ASSERT_EQ(fed.ticks.size(), 2);

    const RemoteWatchTick& first = fed.ticks[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_TRUE(first.isFull);
    EXPECT_FALSE(first.isComplete);
    EXPECT_EQ(first.dropped, 2);
    EXPECT_EQ(first.failed, (QSet<RemoteWatchSection>{RemoteWatchSection::pane, RemoteWatchSection::fd}));
    // The failed sections are weighed by group: without pane and fd the processes are incomplete,
    // while the listing still counts as complete.
    EXPECT_FALSE(first.processesAreComplete());
    EXPECT_TRUE(first.listingIsComplete());
    // Changes keep the order of their lines across sections. The "#" records between them go to
    // fields of their own and leave no gap here.
    EXPECT_EQ(first.changes,
              (QList<RemoteWatchChange>{RemoteWatchChange::set(RemoteWatchSection::dir, "/w/café", "f 1 2 3.25"),
                                        RemoteWatchChange::set(RemoteWatchSection::file, "/t.jsonl", "1 2 3"),
                                        RemoteWatchChange::removed(RemoteWatchSection::pane, "%1")}));
    EXPECT_EQ(first.denied, QStringList{"/locked"});
    EXPECT_EQ(first.folders, QStringList{"/w"});
    EXPECT_EQ(first.resolved, (QMap<QString, QString>{{"/link", "/real"}}));
    EXPECT_EQ(first.loop, (RemoteWatchLoop{4242, "Sat Mar  1 10:00:00 2025"}));
    // The interval may be written with an exponent: "2.5e0" is read as 2.5.
    EXPECT_EQ(first.pace, (RemoteWatchPace{9, 2.5}));
    EXPECT_FALSE(first.watched);

    const RemoteWatchTick& second = fed.ticks[1];
    EXPECT_TRUE(second.isComplete);
    EXPECT_TRUE(second.failed.isEmpty());
    EXPECT_EQ(second.changes, QList<RemoteWatchChange>{RemoteWatchChange::set(RemoteWatchSection::small, "/s", "€")});
    // Loop and pace belong to the tick that closes them. The second tick has no such records, so
    // both are empty and not carried over from the first.
    EXPECT_FALSE(second.loop || second.pace);
    // Asserted, not just expected, because the next lines read through the optional.
    ASSERT_TRUE(second.watched);
    EXPECT_EQ(second.watched->dirsGeneration, 5u);
    EXPECT_EQ(second.watched->filesGeneration, 6u);
}

TEST(RemoteWatchRecordParserTests, keepsOnlyTheMarksLengthBeforeItAndNothingUntilALineEnds) {
    RemoteWatchRecordParser parser(mark);
    // Without a line end or a mark nothing comes out, however much is fed.
    EXPECT_TRUE(parser.feed(QByteArray(100000, 'x')).isEmpty());
    EXPECT_FALSE(parser.hasStarted());
    // The mark follows straight after the 100000 bytes, with no line feed between, so it is found
    // in the middle of a line too. The "#tick" line has no end yet and is held back until the line
    // feed below.
    EXPECT_TRUE(parser.feed(started("#tick\t1\tfull=0\tcomplete=1\tdropped=0")).isEmpty());
    EXPECT_TRUE(parser.hasStarted());
    EXPECT_EQ(parser.feed("\n").size(), 1);
    // Bytes before the mark are not records, so the long run of "x" adds nothing to the count.
    EXPECT_EQ(parser.malformedLines(), 0);
}

// Each line is followed by a good "#tick": whether it counts, and whether the tick kept the records before it.
TEST(RemoteWatchRecordParserTests, countsLinesThatDoNotParseAndKeepsTheTicksOtherRecords) {
    // The pairs mark the edges of what is accepted. A pace interval must be above 0 and at most
    // 86400, so 86400 passes and 86401 does not; a loop's process number runs from 2 and must stay
    // below 2147483648, which is 2 to the power of 31; a base of 0 is fine and -1 is not. Numbers
    // take no leading space, and an empty line counts as malformed too.
    const struct {
        QByteArray line;
        bool malformed;
    } cases[] = {
        {"", true},
        {"+file\t/a", true},
        {"\t", true},
        {"\t#tick\t1", true},
        {"-file\t/a\tx", true},
        {"+folder\t/a\tx", true},
        {"+File\t/a\tx", true},
        {"#nothing\tx", true},
        {"?\tx", true},
        {"#denied\t", true},
        {"#denied\t/a\tfile", true},
        {"#denied\t/a\tfiles", false},
        {"#folder\t/a\tb", true},
        {"#resolved\t/a\t", true},
        {"#dirbase\t/a\t-1", true},
        {"#dirbase\t/a\t0", false},
        {"#dircount\t\t3", true},
        {"#dirmissing\t", true},
        {"#unwatched\t/a\tfile", true},
        {"#pace\t1\t0", true},
        {"#pace\t1\tinf", true},
        {"#pace\t1\t1e999", true},
        {"#pace\t1\tnan", true},
        {"#pace\t1\t86401", true},
        {"#pace\t1\t86400", false},
        {"#pace\t-1\t5", true},
        {"#pace\t1\t 5", true},
        {"#loop\t1\tstart", true},
        {"#loop\t2\tstart", false},
        {"#loop\t2147483648\tstart", true},
    };
    for (const auto& [line, malformed] : cases) {
        // The "+small" record comes first, so it stays at index 0 whether or not the line under
        // test adds a change after it.
        const Fed fed = feedIn({started("+small\t/kept\tv\n" + line + '\n' + endOfTick)});
        EXPECT_EQ(fed.malformed, malformed ? 1 : 0) << line.toStdString();
        ASSERT_EQ(fed.ticks.size(), 1) << line.toStdString();
        // value(0) gives a default change when the list is empty, so a lost record fails the
        // comparison and does not stop the test program.
        EXPECT_EQ(fed.ticks[0].changes.value(0), RemoteWatchChange::set(RemoteWatchSection::small, "/kept", "v"))
            << line.toStdString();
    }
}

TEST(RemoteWatchRecordParserTests, takesATickLineOnlyInItsShapes) {
    // The three fields "full", "complete" and "dropped" are all required but may come in another
    // order. Only the value 1 means true, so "full=2" and "complete=7" read as false. The failed
    // list has to agree with "complete": names beside "complete=1", or an empty list beside
    // "complete=0", make the line malformed. The "dirs" and "files" numbers come as a pair, in
    // that order, after "failed", and neither may be negative.
    const struct {
        QByteArray line;
        bool taken;
        // The defaults let a refused line give only its text and false, as none of the fields
        // below is compared for it.
        bool full = false;
        bool complete = false;
        // The number of failed sections. "complete=0" without a "failed" field counts eight of
        // them, while "failed=,dir,," counts one, as empty names between commas are skipped.
        int failed = 0;
        bool watched = false;
    } cases[] = {
        {"#tick\t1\tfull=1\tcomplete=1\tdropped=0", true, true, true, 0},
        {"#tick\t1\tfull=0\tcomplete=0\tdropped=0", true, false, false, 8},
        {"#tick\t1\tdropped=0\tcomplete=1\tfull=2", true, false, true, 0},
        {"#tick\t1\tfull=0\tcomplete=7\tdropped=0\tfailed=file", true, false, false, 1},
        {"#tick\t1\tfull=0\tcomplete=0\tdropped=0\tfailed=,dir,,", true, false, false, 1},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=0", true, false, true, 0, true},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=\tfiles=0", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tfiles=1\tdirs=0", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=-1\tfiles=0", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=pane", false},
        {"#tick\t1\tfull=0\tcomplete=0\tdropped=0\tfailed=", false},
        {"#tick\t1\tfull=0\tcomplete=0\tdropped=0\tfailed=disk", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tnope=", false},
        {"#tick\tone\tfull=0\tcomplete=1\tdropped=0", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=x", false},
        {"#tick\t1\tfull=0\tcomplete=1", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tx\ty\tz", false},
        {"#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=1\tx", false},
        {"#tick\t1\tfull=0\tcomplete=0\tdropped=0\tfailed=fil\xc3\xa9", false},
        {"#tick\t+1\tfull=0\tcomplete=1\tdropped=-2", true, false, true, 0},
        {"#tick", false},
    };
    // The records before the line: refused, the tick's reset throws them away before the next tick.
    for (const auto& c : cases) {
        // A change and a base go before the line, so one stream shows both what a taken line
        // carries and what a refused one throws away.
        const Fed fed = feedIn({started("+small\t/a\tb\n#dirbase\t/w\t3\n" + c.line + '\n' + endOfTick)});
        // A taken line gives tick 1 and the closing line gives tick 3. A refused line gives no
        // tick, so index 0 is then the closing one.
        ASSERT_EQ(fed.ticks.size(), c.taken ? 2 : 1) << c.line.toStdString();
        EXPECT_EQ(fed.malformed, c.taken ? 0 : 1) << c.line.toStdString();
        if (!c.taken) {
            // The "+small" record must not slip into the closing tick, where it would look like a
            // change of a tick it was not sent for.
            EXPECT_TRUE(fed.ticks[0].changes.isEmpty());
            continue;
        }
        const RemoteWatchTick& tick = fed.ticks[0];
        EXPECT_EQ(tick.isFull, c.full) << c.line.toStdString();
        EXPECT_EQ(tick.isComplete, c.complete) << c.line.toStdString();
        EXPECT_EQ(tick.failed.size(), c.failed) << c.line.toStdString();
        EXPECT_EQ(tick.watched.has_value(), c.watched) << c.line.toStdString();
        // The "#dirbase" record is sent in every case but can be seen only here, because bases are
        // handed out inside the watched part, which needs "dirs=" and "files=".
        if (c.watched) { EXPECT_EQ(tick.watched->baselines, (QMap<QString, qint64>{{"/w", 3}})); }
        // A watched part does not carry over: the closing line has no "dirs=" and "files=", so its
        // tick has none, whatever the tick before it had.
        EXPECT_FALSE(fed.ticks[1].watched);
    }
}

TEST(RemoteWatchRecordParserTests, repeatedRecordsKeepTheLastAndAnEmptyLoopStartClears) {
    // Each kind of record is sent twice. Single values and maps keep the last one, so "/w" ends
    // with a count of 2.
    const Fed fed = feedIn({started("#loop\t5\ta\n#loop\t6\t\n#pace\t1\t2\n#pace\t2\t3\n#resolved\t/a\t/b\n"
                                    "#resolved\t/a\t/c\n#dircount\t/w\t1\n#dircount\t/w\t2\n#dirmissing\t/m\n"
                                    "#dirmissing\t/m\n#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=1\n")});
    ASSERT_EQ(fed.ticks.size(), 1);
    const RemoteWatchTick& tick = fed.ticks[0];
    // The second "#loop" has an empty start, which takes back the first and leaves no loop, not
    // one with number 6.
    EXPECT_FALSE(tick.loop);
    EXPECT_EQ(tick.pace, (RemoteWatchPace{2, 3}));
    EXPECT_EQ(tick.resolved.value("/a"), "/c");
    EXPECT_EQ(tick.watched->counts, (QMap<QString, qint64>{{"/w", 2}}));
    // Missing folders are a plain list, so a repeated line gives a repeated entry. A reader must
    // not take the length as a number of folders.
    EXPECT_EQ(tick.watched->missing, (QStringList{"/m", "/m"}));
}

TEST(RemoteWatchRecordParserTests, anEntryNameThatIsNotTextMarksItsFolderUnframedOnce) {
    // The first two lines both fall in "/w", which is noted once though one sets and one removes.
    // The entry "/top\xff" sits directly in the root, so its folder is "/". Such lines give no
    // change and are not malformed either.
    const Fed fed = feedEveryWay(started(
        "+dir\t/w/a\xff\tf 1 2 3\n-dir\t/w/b\xfe\n+dir\t/top\xff\tf 1 2 3\n+dir\tno-slash\xff\tf 1 2 3\n"
        "+dir\t/bad\xff/x\xff\tf 1 2 3\n"
        "#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=1\n"));
    // The line without a "/" is read as text (and is an ordinary record); so is the one whose folder is not text.
    EXPECT_EQ(fed.malformed, 0);
    ASSERT_EQ(fed.ticks.size(), 1);
    EXPECT_EQ(fed.ticks[0].watched->unframed, (QStringList{"/w", "/"}));
    // Just the two lines read as text are left as changes; the three others were turned into
    // unframed folders.
    ASSERT_EQ(fed.ticks[0].changes.size(), 2);
    // Reading bad bytes as text puts a replacement character in their place, so the expected key
    // goes through the same conversion.
    EXPECT_EQ(fed.ticks[0].changes[0].key(), QString::fromUtf8("no-slash\xff"));
}

TEST(RemoteWatchRecordParserTests, aLineLongerThanTheLimitCountsOnceAndTheNextTickParses) {
    // The part before the "x" bytes, "+small\t/s\t", is 10 bytes long, so taking 10 off gives a
    // line of exactly lineLimit + 1 bytes.
    const QByteArray longLine = "+small\t/s\t" + QByteArray(RemoteWatchRecordParser::lineLimit + 1 - 10, 'x');
    ASSERT_EQ(longLine.size(), RemoteWatchRecordParser::lineLimit + 1);
    const QByteArray stream = started("+small\t/a\tb\n" + longLine + '\n' + endOfTick);
    // With small chunks the line passes the limit before its end has arrived; with the whole
    // stream at once its end is already there. Both ways have to count it once. The size 4099 puts
    // the cuts at other places than 65536 does.
    for (qsizetype chunk : {qsizetype(1) << 16, stream.size(), qsizetype(4099)}) {
        RemoteWatchRecordParser parser(mark);
        QList<RemoteWatchTick> ticks;
        // The last chunk is mostly shorter than the rest, and sliced() needs a range inside the
        // view, hence the min.
        for (qsizetype at = 0; at < stream.size(); at += chunk) ticks += parser.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        EXPECT_EQ(parser.malformedLines(), 1) << chunk;
        ASSERT_EQ(ticks.size(), 1) << chunk;
        // The one change is "/a", sent before the long line: dropping that line leaves the tick's
        // other records alone.
        EXPECT_EQ(ticks[0].changes.size(), 1);
    }
    // A line at the limit is still read.
    const QByteArray atLimit = "+small\t/s\t" + QByteArray(RemoteWatchRecordParser::lineLimit - 10, 'x');
    // The line's end arrives with the second chunk, so its length has to be judged over both.
    const Fed fed = feedIn({started(atLimit.left(500000)), atLimit.mid(500000) + '\n' + endOfTick});
    EXPECT_EQ(fed.malformed, 0);
    ASSERT_EQ(fed.ticks.size(), 1);
    EXPECT_EQ(fed.ticks[0].changes.size(), 1);
}

TEST(RemoteWatchRecordParserTests, readsEverySectionByItsExactName) {
    // The names come from the list of sections and toRaw(), so a section added there is tested
    // here without a new case.
    for (RemoteWatchSection section : allRemoteWatchSections) {
        const QByteArray raw = toRaw(section).toLatin1();
        const Fed fed = feedIn({started("+" + raw + "\tk\tv\n-" + raw + "\tk\n" + endOfTick)});
        EXPECT_EQ(fed.malformed, 0) << raw.toStdString();
        ASSERT_EQ(fed.ticks.size(), 1);
        // Setting and removing the same key in one tick stay two changes in their order; the
        // parser does not merge them.
        EXPECT_EQ(fed.ticks[0].changes,
                  (QList<RemoteWatchChange>{RemoteWatchChange::set(section, "k", "v"),
                                            RemoteWatchChange::removed(section, "k")}));
    }
    // Names a letter short or long, of another case, or empty.
    for (const char* raw :
         {"fil", "filez", "filess", "Dir", "di", "dirs", "pids", "f", "fdd", "smal", "agents", "pan", ""}) {
        // Names are matched whole: a beginning such as "fil", or a name with something after it
        // such as "filess", must not pass for a section.
        const Fed fed = feedIn({started(QByteArray("+") + raw + "\tk\tv\n" + endOfTick)});
        EXPECT_EQ(fed.malformed, 1) << raw;
        ASSERT_EQ(fed.ticks.size(), 1);
        EXPECT_TRUE(fed.ticks[0].changes.isEmpty()) << raw;
    }
}

// The text test of a "+dir" line reads its bytes eight at a time: a byte beyond ASCII is seen at every offset.
TEST(RemoteWatchRecordParserTests, tellsTextFromBytesAtEveryOffsetOfADirLine) {
    // Paddings from 0 to 19 move the byte through every place in a group of eight at least twice.
    for (int pad = 0; pad < 20; ++pad) {
        const QByteArray name = QByteArray(pad, 'a');
        // The "/w" name ends in a valid two-byte é and has to stay an ordinary change. The "/v"
        // name ends in a byte that is never valid UTF-8, so only its folder is reported.
        const QByteArray stream =
            started("+dir\t/w/" + name + "\xc3\xa9\tf 1 2 3\n+dir\t/v/" + name + "\xff\tf 1 2 3\n" +
                    "#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=1\tfiles=1\n");
        const Fed fed = feedIn({stream});
        EXPECT_EQ(fed.malformed, 0) << pad;
        ASSERT_EQ(fed.ticks.size(), 1) << pad;
        EXPECT_EQ(fed.ticks[0].changes,
                  (QList<RemoteWatchChange>{RemoteWatchChange::set(RemoteWatchSection::dir,
                                                                   QString::fromUtf8("/w/" + name + "\xc3\xa9"),
                                                                   "f 1 2 3")}))
            << pad;
        EXPECT_EQ(fed.ticks[0].watched->unframed, QStringList{"/v"}) << pad;
    }
}

// The parser refills the list it handed out once its reader let go of it; a reader that keeps one keeps it whole.
TEST(RemoteWatchRecordParserTests, aListOfTicksKeptStaysWhileTheNextChunksAreRead) {
    const QByteArray first = started("+file\t/a\t1 2 3\n#tick\t1\tfull=1\tcomplete=1\tdropped=0\tfailed=\n"
                                     "-pane\t%1\n#tick\t2\tfull=0\tcomplete=1\tdropped=0\tfailed=\n");
    const QByteArray second = "+agent\t7 args\tclaude\n#tick\t3\tfull=0\tcomplete=0\tdropped=1\tfailed=agent\n";
    const QByteArray third = "+small\t/s\tx\n#tick\t4\tfull=0\tcomplete=1\tdropped=0\tfailed=\n";
    // The expected ticks come from a separate parser: two from the first chunk and one from each
    // of the other three, five in all.
    const QList<RemoteWatchTick> expected = feedIn({first, second, third, second}).ticks;
    ASSERT_EQ(expected.size(), 5);

    RemoteWatchRecordParser parser(mark);
    // This list and the next are held to the end of the test, so the parser must leave them as
    // they are and fill another.
    const QList<RemoteWatchTick> kept = parser.feed(first);
    const QList<RemoteWatchTick> next = parser.feed(second);
    EXPECT_EQ(kept, expected.mid(0, 2));
    EXPECT_EQ(next, expected.mid(2, 1));
    // Let go of at once: the next chunk is read into the same list.
    EXPECT_EQ(parser.feed(third), expected.mid(3, 1));
    EXPECT_EQ(parser.feed(second), expected.mid(4, 1));
    // Compared again after two more chunks, since a list overwritten in place would have been
    // right at the first comparison and wrong now.
    EXPECT_EQ(kept, expected.mid(0, 2));
    EXPECT_EQ(next, expected.mid(2, 1));
    // A chunk without a finished line gives an empty list, not the ticks of the call before.
    EXPECT_TRUE(parser.feed("no line end yet").isEmpty());
}

TEST(RemoteWatchRecordParserTests, onlyTabLineFeedAndCarriageReturnBreakFraming) {
    // A tab would end a field and a line feed or carriage return would end or change a line, so a
    // name with one of them cannot be sent as a record.
    for (const char* name : {"a\tb", "\n", "end\r"}) EXPECT_TRUE(breaksFraming(QString::fromUtf8(name))) << name;
    // Other control characters are fine, and so is the last byte sequence, U+2028, which Unicode
    // calls a line separator but which does not split records here.
    for (const char* name : {"", "a\x01\x0b\x0c\x1b\x7f", "\xe2\x80\xa8", "sp ace"})
        EXPECT_FALSE(breaksFraming(QString::fromUtf8(name))) << name;
}

} // namespace parsertests
} // namespace corvane
