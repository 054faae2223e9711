/*
 * Checks the pieces that turn a remote fetch's output into judged chunks. Raw bytes pass through a
 * stream that skips login noise up to a start mark, inflates gzip members or reads plain frames,
 * and emits begin, bytes, end and record events. A collector joins those events into chunks, and a
 * request compares a chunk with what it asked for. The feed wraps this path for callers that work
 * a slice at a time or receive bytes from another thread. Most tests cut one known output into
 * pieces of several sizes, because transport boundaries must not change the result.
 */
#include "CorvaneCore/Mirror/GzipStreamDecoder.h"
#include "CorvaneCore/Mirror/RemoteFetchRequest.h"
#include "CorvaneCore/Mirror/RemoteFetchFeed.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"

#include "FetchTestSupport.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "support/Coroutines.h"

#include <QRandomGenerator>

#include <thread>

#include <gtest/gtest.h>

namespace corvane {
namespace remotefetchtests {

using namespace test;
using Reason = RemoteFetchVerdict::Reason;
using Stream = RemoteFetchStream;
using Failure = RemoteFetchStream::Failure;

// Ends in digits and holds no tab or newline, so it can stand alone on the line before the
// compressed data. Tests that skip the mark build their stream with afterStartMark instead.
const QString mark = "CORVANE_FETCH_0123";

TEST(RemoteFetchRequestTests, requestsAndTheJudgeFollowTheirRules) {
    const QByteArray copyEnd = QByteArray(64, 'e');
    const auto fourMiB = qint64(4) << 20;
    // The given tail is 164 bytes, but the request keeps its last 64. It therefore starts at 5000
    // - 64 = 4936 and asks for 6000 - 4936 = 1064 bytes, 64 of overlap and 1000 of growth.
    const auto grown =
        RemoteFetchRequest::append("/p", 5000, QByteArray(100, 'x') + copyEnd, 6000, 9, fourMiB);
    EXPECT_EQ(grown, (RemoteFetchRequest{"/p", 4936, 1064, 9, copyEnd}));
    // A copy shorter than 64 bytes overlaps in full: 10 - 10 = 0, so the request runs from the
    // start of the file to 20.
    const auto tenBytes = RemoteFetchRequest::append("/p", 10, "0123456789", 20, 9, fourMiB);
    EXPECT_EQ(tenBytes, (RemoteFetchRequest{"/p", 0, 20, 9, QByteArray("0123456789")}));
    // With no tail there is nothing to step back over, so the offset stays 10. The growth is 20 -
    // 10 = 10 bytes, and the limit of 4 cuts the length to 4.
    const auto noTail = RemoteFetchRequest::append("/p", 10, {}, 20, 9, 4);
    EXPECT_EQ(noTail, (RemoteFetchRequest{"/p", 10, 4, 9, QByteArray()}));
    // A whole fetch has no tail at all, which is a different value from the empty tail above. Its
    // length is the smaller of size and limit: 30 of 100 here, 10 of 10 below.
    EXPECT_EQ(RemoteFetchRequest::whole("/p", 100, 9, 30),
              (RemoteFetchRequest{"/p", 0, 30, 9, std::nullopt}));
    EXPECT_EQ(RemoteFetchRequest::whole("/p", 10, 9, 30).length, 10);

    const QByteArray fresh(1000, 'n');
    struct Case {
        const char* name;
        RemoteFetchRequest request;
        RemoteFetchChunk chunk;
        RemoteFetchVerdict verdict;
    };
    // The noTail request covers bytes 10 to 14, so a reported size of 14 passes and 13 means the
    // file shrank. A differing overlap is the one case that asks for a whole fetch; a chunk that
    // fails another check is discarded with its reason. The fourth chunk field must equal the
    // request's 9: another number means replaced, none means gone. An empty body with neither
    // number would fit both short and gone, and short wins.
    const QList<Case> cases{
        {"1,000 bytes grown keep after the overlap",
         grown,
         {"/p", 4936, copyEnd + fresh, 9, 6000},
         RemoteFetchVerdict::keep(fresh, 5000)},
        {"an empty tail never compares",
         noTail,
         {"/p", 10, "abcd", 9, 14},
         RemoteFetchVerdict::keep("abcd", 10)},
        {"a differing overlap",
         grown,
         {"/p", 4936, QByteArray(64, 'E') + fresh, 9, 6000},
         RemoteFetchVerdict::fetchWhole()},
        {"size equal to the end", noTail, {"/p", 10, "abcd", 9, 14}, RemoteFetchVerdict::keep("abcd", 10)},
        {"one byte shrank", noTail, {"/p", 10, "abcd", 9, 13}, RemoteFetchVerdict::discard(Reason::shrank)},
        {"another offset", noTail, {"/p", 11, "abcd", 9, 14}, RemoteFetchVerdict::discard(Reason::notAsked)},
        {"another path", noTail, {"/q", 10, "abcd", 9, 14}, RemoteFetchVerdict::discard(Reason::notAsked)},
        {"rule 2 before rule 3",
         noTail,
         {"/p", 10, {}, std::nullopt, std::nullopt},
         RemoteFetchVerdict::discard(Reason::short_)},
        {"gone after the read",
         noTail,
         {"/p", 10, "abcd", std::nullopt, 14},
         RemoteFetchVerdict::discard(Reason::gone)},
        {"replaced", noTail, {"/p", 10, "abcd", 8, 14}, RemoteFetchVerdict::discard(Reason::replaced)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.request.judge(c.chunk), c.verdict) << c.name;
    // The enumerator carries an underscore because short is a C++ keyword; the raw text drops it.
    EXPECT_EQ(toRaw(Reason::short_), "short");
}

// Two gzip members in a row must inflate as one stream, so the end of the first cannot be taken as
// the end of the data. One-byte pieces also split the headers and trailers of both members.
TEST(GzipStreamDecoderTests, inflatesMembersBackToBackInAnyPieces) {
    const QByteArray first(300000, 'a');
    const QByteArray second = "second member\n";
    const QByteArray input = gzipped(first) + gzipped(second, "-6");
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), input.size()}) {
        GzipStreamDecoder decoder;
        QByteArray output;
        // The last piece may be shorter than the others, since mid stops at the end of the input.
        for (qsizetype at = 0; at < input.size(); at += piece)
            output += decoder.decode(input.mid(at, piece));
        EXPECT_EQ(output, first + second) << piece;
        EXPECT_TRUE(decoder.isAtEnd());
        EXPECT_NO_THROW(decoder.finish());
    }
    // A cut stream raises nothing while it is decoded, because more bytes could still come. Only
    // finish can tell that none will, so a caller that leaves finish out would take a partial
    // output for a whole one.
    GzipStreamDecoder cut;
    cut.decode(input.left(input.size() / 2));
    EXPECT_FALSE(cut.isAtEnd());
    EXPECT_THROW(cut.finish(), GzipStreamDecoder::Failure);
    GzipStreamDecoder damaged;
    // Bytes without a gzip header fail in decode itself, as no later piece could repair them.
    try {
        damaged.decode("not gzip at all");
        FAIL() << "no failure";
    } catch (const GzipStreamDecoder::Failure& failure) {
        EXPECT_EQ(failure.kind(), GzipStreamDecoder::Failure::Kind::corrupt);
        EXPECT_TRUE(failure.description().startsWith("the fetch's gzip stream is damaged: "));
    }
    // Dropped with its zlib stream open: AddressSanitizer sees the end.
    auto open = std::make_unique<GzipStreamDecoder>();
    open->decode(input.left(100));
    open.reset();
}

// The 18-byte login line comes before the mark and must leave no event. The body has to come out
// the same however it was split, so the test joins the byte events before it compares them.
TEST(RemoteFetchStreamTests, framesArriveAsEventsWhateverThePieces) {
    const QByteArray body = "0123456789abcdefghij";
    const QByteArray plain = frame("/r/a b", 0, body, "12", "20") + frame("/r/empty", 5, {}, "-", "-");
    const QByteArray output = "Last login: noise\n" + mark.toUtf8() + '\n' + gzipped(plain);
    // The third size is 18 / 2 + 19 = 28, so its first piece holds the whole login line and 10
    // bytes of the mark. The stream must remember a partly seen mark between calls to feed.
    for (const qsizetype piece :
         {qsizetype(1), qsizetype(3), qsizetype(mark.size() / 2 + 19), output.size()}) {
        Stream stream(mark);
        RemoteFetchCollector collector;
        QList<Stream::Event> events;
        QList<RemoteFetchChunk> chunks;
        for (qsizetype at = 0; at < output.size(); at += piece) {
            const auto fed = stream.feed(output.mid(at, piece));
            events += fed;
            chunks += collector.add(fed);
        }
        ASSERT_NO_THROW(stream.finish()) << piece;
        QByteArray joined;
        int bodies = 0;
        for (const auto& event : events)
            if (const auto* bytes = std::get_if<Stream::Bytes>(&event)) {
                joined += bytes->data;
                ++bodies;
            }
        EXPECT_EQ(joined, body);
        // One-byte input has to give the body in several events, which shows that a frame is
        // passed on as it arrives and not held until its trailer.
        if (piece == 1) {
            EXPECT_GT(bodies, 2);
        }
        EXPECT_EQ(std::get<Stream::Begin>(events.first()), (Stream::Begin{"/r/a b", 0, 20}));
        // The empty frame: begin, then end, no bytes between.
        EXPECT_EQ(std::get<Stream::Begin>(events[events.size() - 2]), (Stream::Begin{"/r/empty", 5, 0}));
        EXPECT_EQ(std::get<Stream::End>(events.last()),
                  (Stream::End{"/r/empty", std::nullopt, std::nullopt}));
        // A dash in the trailer becomes an absent value, not zero, so a file with no size stays
        // distinct from an empty one.
        EXPECT_EQ(chunks, (QList<RemoteFetchChunk>{{"/r/a b", 0, body, 12, 20},
                                                   {"/r/empty", 5, {}, std::nullopt, std::nullopt}}));
    }
}

// A body may span any number of inflated pieces. The trailer starts right after the last body byte
// with no newline between, so the header's length of 9 is what tells where the body ends.
TEST(RemoteFetchStreamTests, aBodyOverThreePiecesGivesThreeByteEvents) {
    Stream stream = Stream::afterStartMark({});
    GzipStreamDecoder unused;
    (void)unused;
    const QByteArray compressed = gzipped(frame("/f", 0, "aaabbbccc", "1", "9"));
    // Feeding the inflated stream a byte range at a time needs the plain frame split: compress each part as a
    // member of its own, which inflates as one stream.
    const QList<QByteArray> parts{"#fetch\t/f\t0\t9\naaa", "bbb", "ccc#post\t/f\t1\t9\n"};
    int bodies = 0;
    for (const QByteArray& part : parts)
        for (const auto& event : stream.feed(gzipped(part)))
            if (std::holds_alternative<Stream::Bytes>(event)) ++bodies;
    EXPECT_EQ(bodies, 3);
    EXPECT_NO_THROW(stream.finish());
    EXPECT_EQ(chunksOf(mark.toUtf8() + '\n' + compressed, mark),
              (QList<RemoteFetchChunk>{{"/f", 0, "aaabbbccc", 1, 9}}));
}

// The set passed to afterStartMark names the extra line tags the stream accepts, with their
// leading #. An accepted line arrives as its tag and its remaining tab-separated fields; a tag
// that was not named is a frame failure.
TEST(RemoteFetchStreamTests, recordLinesPassOnlyWhenAsked) {
    const QByteArray plain = "#stat\t/a\t1\n" + frame("/a", 0, "x", "1", "1");
    Stream tagged = Stream::afterStartMark({"#stat"});
    const auto events = tagged.feed(gzipped(plain));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(std::get<Stream::Record>(events.first()), (Stream::Record{"#stat", {"/a", "1"}}));
    Stream untagged = Stream::afterStartMark({});
    EXPECT_THROW(untagged.feed(gzipped(plain)), Failure);
}

// A fault visible in the bytes must fail in feed, while a missing rest can fail only in finish.
// Each case says which of the two applies, so a stream that notices damage too late fails the test
// as well.
TEST(RemoteFetchStreamTests, everyBrokenStreamFailsWithItsCase) {
    const QByteArray good = frame("/a", 0, "xyz", "1", "3");
    const auto started = [](const QByteArray& compressed) { return mark.toUtf8() + '\n' + compressed; };
    struct Case {
        const char* name;
        QByteArray output;
        Failure::Kind kind;
        bool atFinish;
    };
    const QByteArray whole = started(gzipped(good + good));
    // A trailer must repeat its header's path, and both lines have a fixed number of fields. A
    // length below zero or an offset that is no number is refused, and nothing but a header may
    // follow a trailer, not even an empty line.
    QList<Case> cases{
        {"trailer of another path", started(gzipped("#fetch\t/a\t0\t1\nx#post\t/b\t1\t1\n")),
         Failure::Kind::frame, false},
        {"header of three fields", started(gzipped("#fetch\t/a\t0\n")), Failure::Kind::frame, false},
        {"length -1", started(gzipped("#fetch\t/a\t0\t-1\n")), Failure::Kind::frame, false},
        {"offset not a number", started(gzipped("#fetch\t/a\tx\t1\n")), Failure::Kind::frame, false},
        {"empty line between frames", started(gzipped(good + "\n" + good)), Failure::Kind::frame, false},
        {"trailer of five fields", started(gzipped("#fetch\t/a\t0\t0\n#post\t/a\t1\t1\tx\n")),
         Failure::Kind::frame, false},
        {"header line without end", started(gzipped(QByteArray(70000, 'h'))), Failure::Kind::frame, false},
        {"not gzip after the mark", started("plain text, not gzip"), Failure::Kind::gzip, false},
        {"no start mark", gzipped(good), Failure::Kind::noStartMark, true},
        {"header whose body never came", started(gzipped("#fetch\t/a\t0\t5\nab")), Failure::Kind::truncated,
         true},
        {"partial trailer", started(gzipped("#fetch\t/a\t0\t1\nx#post\t/a")), Failure::Kind::truncated, true},
    };
    // Cut at every place of the gzip stream: inside the stream, then (for the last bytes) the trailer.
    for (qsizetype cut = mark.size() + 1; cut < whole.size(); cut += 7)
        cases.append({"cut", whole.left(cut), Failure::Kind::truncated, true});
    // Uncompressed frames: only their end line tells a whole answer, even one cut between two frames.
    const QByteArray plain = started(good + good + "#ended\n");
    // Starts with one byte after the mark's line and stops one short of the whole, so the last
    // case holds #ended without its newline. Even that counts as cut off.
    for (qsizetype cut = mark.size() + 2; cut < plain.size(); ++cut)
        cases.append({"plain cut", plain.left(cut), Failure::Kind::truncated, true});
    // The end line closes a plain answer for good: neither a frame nor a second end line may
    // follow. Gzip marks its own end, so the same line inside a gzip stream is refused.
    cases.append({"plain frame after the end", started(good + "#ended\n" + good), Failure::Kind::frame, false});
    cases.append({"plain end twice", started(good + "#ended\n#ended\n"), Failure::Kind::frame, false});
    cases.append({"end line in a gzip stream", started(gzipped(good + "#ended\n")), Failure::Kind::frame, false});
    for (const Case& c : cases) {
        Stream stream(mark);
        try {
            stream.feed(c.output);
            EXPECT_TRUE(c.atFinish) << c.name << " failed only at finish";
            stream.finish();
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind) << c.name << ": " << failure.description().toStdString();
        }
    }
    try {
        eventsOf(started(gzipped("#fetch\t/a\t0\n")), mark);
    } catch (const Failure& failure) {
        // The message quotes the offending line with its tabs written as \t, so the field
        // boundaries stay visible in a log.
        EXPECT_EQ(failure.description(), "the fetch sent a frame it should not have: \"#fetch\\t/a\\t0\"");
    }
    try {
        eventsOf(started(gzipped(QByteArray(70000, 'h'))), mark);
    } catch (const Failure& failure) {
        // The failure keeps 256 of the 70,000 bytes, so a runaway line cannot flood a message.
        EXPECT_EQ(failure.line().size(), 256);
    }
    try {
        eventsOf(started(gzipped("#fetch\t/a\t0\t5\nab")), mark);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.description(), "the fetch was cut off");
    }
    EXPECT_NO_THROW(eventsOf(whole, mark));
    // Plain and gzip forms of the same two frames give equal events, so the end line itself
    // produces none.
    EXPECT_EQ(eventsOf(plain, mark), eventsOf(whole, mark));
    EXPECT_TRUE(eventsOf(started("#ended\n"), mark).isEmpty());
    // An empty request list's output: the mark and an empty gzip stream.
    EXPECT_TRUE(eventsOf(started(gzipped({})), mark).isEmpty());
}

// An End or Bytes event with no open Begin is dropped. The frame opened by the second call stays
// open until the third, and a record in between neither ends it nor adds to its data.
TEST(RemoteFetchStreamTests, collectorKeepsChunksAcrossFeedsAndIgnoresStrayEvents) {
    RemoteFetchCollector collector;
    EXPECT_TRUE(collector.add({Stream::End{"/a", 1, 1}, Stream::Bytes{"lost"}}).isEmpty());
    EXPECT_TRUE(collector.add({Stream::Begin{"/a", 3, 4}, Stream::Bytes{"ab"}}).isEmpty());
    EXPECT_EQ(collector.add({Stream::Bytes{"cd"}, Stream::Record{"#x", {}}, Stream::End{"/a", 7, 9}}),
              (QList<RemoteFetchChunk>{{"/a", 3, "abcd", 7, 9}}));
    EXPECT_FALSE(collector.current);
    // A second Begin discards the unfinished frame: /a and its z disappear, and the End closes /b
    // with an empty body.
    EXPECT_EQ(collector.add({Stream::Begin{"/a", 0, 1}, Stream::Bytes{"z"}, Stream::Begin{"/b", 0, 0},
                             Stream::End{"/b", std::nullopt, 0}}),
              (QList<RemoteFetchChunk>{{"/b", 0, {}, std::nullopt, 0}}));
    // A header's length is not trusted for room: a huge one with a short body still gives its bytes.
    EXPECT_TRUE(collector.add({Stream::Begin{"/h", 0, qint64(1) << 62}, Stream::Bytes{"x"}}).isEmpty());
    EXPECT_EQ(collector.add({Stream::Bytes{"y"}, Stream::End{"/h", 2, 2}}),
              (QList<RemoteFetchChunk>{{"/h", 0, "xy", 2, 2}}));
}

// Nothing is asserted here. The stream is destroyed with its input half fed and finish never
// called, and a leak would show only in a run under a memory checker.
TEST(RemoteFetchStreamTests, aStreamDroppedMidFrameFreesEverything) {
    auto stream = std::make_unique<Stream>(mark);
    const QByteArray output =
        mark.toUtf8() + '\n' + gzipped(frame("/a", 0, QByteArray(100000, 'q'), "1", "1"));
    stream->feed(output.left(output.size() / 2));
    stream.reset();
}

} // namespace remotefetchtests
} // namespace corvane

namespace corvane {

// A batch's output is framed a slice at a time: each chunk is handed back by the call whose slice closed it,
// and a stream cut off later keeps the chunks handed back before.
TEST(RemoteFetchFeedTests, chunksComeBackWithTheSliceThatClosedThemAndACutKeepsTheEarlierOnes) {
    QList<QByteArray> bodies;
    QByteArray plain;
    for (int i = 0; i < 3; ++i) {
        // Each body is one and a half slices of random bytes, which gzip cannot shrink. The three
        // together give about 4.5 slices of output, enough to put each trailer in a slice of its
        // own.
        QByteArray body(3 * RemoteFetchFeed::slice / 2, Qt::Uninitialized);
        for (char& byte : body) byte = char(QRandomGenerator::global()->generate());
        bodies.append(body);
        plain += test::frame("/r/" + QByteArray::number(i), 0, body, "7", QByteArray::number(body.size()));
    }
    const QByteArray output = test::gzipped(plain);
    ASSERT_GT(output.size(), 4 * RemoteFetchFeed::slice) << "the random bodies do not compress";

    const auto decodeAll = [](const QByteArray& given, int* calls, int* mostAtOnce) {
        const auto decoding = RemoteFetchFeed::ofOutput(given);
        QList<RemoteFetchChunk> chunks;
        // A failure ends the loop just as a whole output does. It comes back through failure()
        // beside the chunks, not as an exception that would lose them.
        while (!decoding->isDone()) {
            const QList<RemoteFetchChunk> some = decoding->next();
            ++*calls;
            *mostAtOnce = std::max(*mostAtOnce, int(some.size()));
            chunks += some;
        }
        return std::pair{chunks, decoding->failure()};
    };
    int calls = 0;
    int mostAtOnce = 0;
    const auto [chunks, failure] = decodeAll(output, &calls, &mostAtOnce);
    EXPECT_FALSE(failure);
    ASSERT_EQ(chunks.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chunks[i].data, bodies[i]) << i;
    // Rounds up, since a last partial slice costs a call too: about 4.5 slices take 5 calls.
    EXPECT_EQ(calls, int((output.size() + RemoteFetchFeed::slice - 1) / RemoteFetchFeed::slice));
    EXPECT_EQ(mostAtOnce, 1) << "a slice of 1 MiB closes at most one of these chunks";

    calls = mostAtOnce = 0;
    // Leaving off half a slice removes the end of the third body and its trailer. The first two
    // chunks were closed well before that point, so they survive the failure.
    const auto [kept, cut] = decodeAll(output.left(output.size() - RemoteFetchFeed::slice / 2), &calls, &mostAtOnce);
    ASSERT_TRUE(cut);
    EXPECT_EQ(kept.size(), 2);
}


namespace {

// Awaits the feed's arrivals and frames each on a worker, as a batch does, until the stream is done.
QCoro::Task<QList<RemoteFetchChunk>> consumeFeed(std::shared_ptr<RemoteFetchFeed> feed, int* wakes) {
    // The feed is held by value, and the worker's lambda holds it again, so it outlives each
    // suspension. The wakes counter is a bare pointer and must outlive the task.
    QList<RemoteFetchChunk> chunks;
    while (!feed->isDone()) {
        auto arriving = feed->arrival();
        co_await std::move(arriving);
        ++*wakes;
        auto slicing = runOnWorker([feed] { return feed->next(); });
        chunks += co_await std::move(slicing);
    }
    co_return chunks;
}

} // namespace

// A run's output handed in from another thread while the consumer waits: what comes before the mark is
// skipped, pieces of any size make the same chunks, and a consumer that has left takes nothing more.
TEST(RemoteFetchFeedTests, piecesFromAnotherThreadWakeTheConsumerAndAreFramedInOrder) {
    const QByteArray plain = test::frame("/r/a", 0, "alpha\n", "7", "6") + test::frame("/r/b", 3, "", "-", "-") +
                             test::frame("/r/c", 0, QByteArray(300000, 'c'), "9", "300000");
    const QByteArray output = "motd noise\n" + remotefetchtests::mark.toUtf8() + '\n' + test::gzipped(plain);
    const auto feed = std::make_shared<RemoteFetchFeed>(remotefetchtests::mark);
    int wakes = 0;
    auto consuming = consumeFeed(feed, &wakes);
    // The thread uses the test's locals by reference, so it must be joined before they go out of
    // scope. The consumer can finish first, since close is what lets it see the end.
    std::thread reader([&] {
        // Uneven pieces, the first ending inside the mark.
        for (qsizetype at = 0, piece = 14; at < output.size(); at += piece, piece = piece * 2 + 1)
            feed->take(QByteArrayView(output).sliced(at, std::min(piece, output.size() - at)));
        feed->close();
    });
    const QList<RemoteFetchChunk> chunks = test::runTask(std::move(consuming));
    reader.join();
    EXPECT_FALSE(feed->failure());
    // The number of wakes depends on thread timing, as several pieces can arrive before one wake
    // is handled. Only the lower bound is certain.
    EXPECT_GE(wakes, 1);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0], (RemoteFetchChunk{"/r/a", 0, "alpha\n", 7, 6}));
    EXPECT_EQ(chunks[1], (RemoteFetchChunk{"/r/b", 3, {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(chunks[2].data, QByteArray(300000, 'c'));

    // Closed with nothing after the mark's line: not a fetch that started.
    const auto silent = std::make_shared<RemoteFetchFeed>(remotefetchtests::mark);
    // The feed is filled and closed before its consumer starts, so the consumer must notice an end
    // that has already happened instead of waiting for another arrival.
    silent->take("login banner\n");
    silent->close();
    int none = 0;
    EXPECT_TRUE(test::runTask(consumeFeed(silent, &none)).isEmpty());
    EXPECT_EQ(silent->failure(), RemoteFetchStream::Failure::noStartMark().description());

    const auto left = std::make_shared<RemoteFetchFeed>(remotefetchtests::mark);
    left->abandon();
    // This is the same output that gave three chunks above. After abandon it must leave no trace,
    // so the feed ends as if the mark had never come.
    left->take(output);
    left->close();
    EXPECT_TRUE(left->next().isEmpty());
    EXPECT_EQ(left->failure(), RemoteFetchStream::Failure::noStartMark().description()) << "nothing was kept after it was left";
}

} // namespace corvane
