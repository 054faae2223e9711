/*
 * Feeds small hand-written JSON lines and values to the Claude decoders and checks which malformed
 * members throw, which quietly become empty, and what is derived from the good ones. The first
 * half covers one record at a time: transcript, preview, history and Artifact call. The second
 * half covers what builds up over many lines, namely the tally, the title, the queue of prompts
 * and the states saved between passes, where the order of the calls decides the result. Each test
 * builds its own values, so nothing is shared between them except the two helpers that turn a
 * thrown DecodingError into false.
 */
#include "CorvaneProviders/Claude/ClaudeArtifactCalls.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"
#include "CorvaneProviders/Claude/ClaudeHistoryRecord.h"
#include "CorvaneProviders/Claude/ClaudeIndexState.h"
#include "CorvaneProviders/Claude/ClaudePreviewRecord.h"
#include "CorvaneProviders/Claude/ClaudeProjectFolder.h"
#include "CorvaneProviders/Claude/ClaudeQueuedPrompts.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Drops the decoded record and reports only whether decoding threw. Only DecodingError is caught,
// so any other exception still fails the calling test.
bool decodes(const QByteArray& line) {
    try {
        ClaudeTranscriptRecord::decode(line);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Same check as decodes, but through the preview decoder, so that one line can be put to both and
// their strictness compared.
bool decodesAsPreview(const QByteArray& line) {
    try {
        ClaudePreviewRecord::decode(line);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

TEST(ClaudeTranscriptRecord, StrictAndTolerantMembers) {
    // The same line passes one decoder and fails the other: the transcript decoder accepts an
    // assistant's message of any shape here, while the preview decoder needs it to be well formed.
    EXPECT_TRUE(decodes(R"({"type":"assistant","message":5})")) << "an assistant's message is not read";
    EXPECT_FALSE(decodesAsPreview(R"({"type":"assistant","message":5})"));
    // For a user record the message must be an object and sessionId a string. A null sessionId is
    // accepted further down, so null counts as absent while a number is an error.
    EXPECT_FALSE(decodes(R"({"type":"user","message":"text"})"));
    EXPECT_FALSE(decodes(R"({"type":"user","sessionId":5})"));
    EXPECT_FALSE(decodes(R"([1,2])"));
    EXPECT_FALSE(decodes("not json"));

    // Members of a wrong type that must not cost the whole record. The numeric version and the
    // unreadable timestamp become nullopt. The string toolUseResult becomes a result that is
    // present but empty, and the content 7 becomes content that is present but has no blocks.
    const auto record = ClaudeTranscriptRecord::decode(
        R"({"type":"user","version":5,"timestamp":"yesterday","sessionId":null,"toolUseResult":"Error: no","message":{"content":7}})");
    EXPECT_EQ(record.version, std::nullopt);
    EXPECT_EQ(record.timestamp, std::nullopt);
    ASSERT_TRUE(record.toolUseResult);
    EXPECT_EQ(*record.toolUseResult, ClaudeToolUseResult{});
    ASSERT_TRUE(record.message && record.message->content);
    EXPECT_TRUE(record.message->content->blocks.isEmpty());
    EXPECT_EQ(record.message->content->typedText(), std::nullopt);
    // An empty block list must not count as image-only, although no block in it is anything other
    // than an image.
    EXPECT_FALSE(record.message->content->isImageOnly());

    // The object here is well formed, yet it is not kept: a system record gives no toolUseResult,
    // unlike the user record above, where even a string left an empty one.
    EXPECT_EQ(
        ClaudeTranscriptRecord::decode(R"({"type":"system","toolUseResult":{"url":"x"}})").toolUseResult,
        std::nullopt);
    // Timestamps are accepted both with and without fractional seconds.
    EXPECT_TRUE(ClaudeTranscriptRecord::date(u"2025-03-04T05:06:07.123Z"));
    EXPECT_TRUE(ClaudeTranscriptRecord::date(u"2025-03-04T05:06:07Z"));
}

TEST(ClaudeTranscriptRecord, ContentTextsImagesAndToolResults) {
    // Places the JSON value as the content of a user record and returns the decoded content.
    // value() throws when the content is absent, so a helper call cannot pass unnoticed without
    // one.
    const auto content = [](const char* json) {
        return ClaudeTranscriptRecord::decode(QByteArray(R"({"type":"user","message":{"content":)") + json +
                                              "}}")
            .message->content.value();
    };
    // Text blocks are joined with a newline and the image between them leaves no gap, so a, image,
    // b gives "a\nb".
    EXPECT_EQ(
        content(R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}])").typedText(),
        "a\nb");
    EXPECT_TRUE(content(R"([{"type":"image"}])").isImageOnly());
    // The second block has no type, only a text, and that is enough for the content not to be
    // image-only.
    EXPECT_FALSE(content(R"([{"type":"image"},{"text":"x"}])").isImageOnly());
    // An empty string is typed text of length zero. It differs from nullopt, which stands for no
    // typed text at all, as with the tool result below.
    EXPECT_EQ(content(R"("")").typedText(), QString());
    const auto results = content(R"([{"type":"tool_result","tool_use_id":"t1","is_error":true}])");
    EXPECT_EQ(results.typedText(), std::nullopt);
    EXPECT_EQ(results.blocks[0].toolUseID, "t1");
    EXPECT_EQ(results.blocks[0].isError, true);
    EXPECT_TRUE(content(R"([{"type":"text","text":5}])").blocks.isEmpty())
        << "a malformed block empties the list";

    // Asks only whether the record counts as typed by the user. An explicit isMeta of false must
    // behave like a missing one, while a true isMeta or isSidechain rules the record out.
    const auto typed = [](const char* json) {
        return ClaudeTranscriptRecord::decode(json).isTypedUserRecord();
    };
    EXPECT_TRUE(typed(R"({"type":"user","isMeta":false})"));
    EXPECT_FALSE(typed(R"({"type":"user","isMeta":true})"));
    EXPECT_FALSE(typed(R"({"type":"user","isSidechain":true})"));

    // The command is recognised inside a text block and after leading spaces and newlines.
    EXPECT_TRUE(
        ClaudeTranscriptRecord::decode(
            R"({"type":"user","message":{"content":[{"type":"text","text":" \n <command-name>/clear</command-name>"}]}})")
            .isClearCommand());
    // The same command text in an assistant's record is not a clear command, so the record type
    // matters as well as the text.
    EXPECT_FALSE(ClaudeTranscriptRecord::decode(
                     R"({"type":"assistant","message":{"content":"<command-name>/clear</command-name>"}})")
                     .isClearCommand());

    // Entrypoints are matched by exact case: "cli" is interactive but "CLI" is unknown. "sdk-py"
    // is automated while the bare "sdk" is not, and a missing entrypoint is unknown rather than an
    // error.
    EXPECT_EQ(sessionOriginFromClaudeEntrypoint(QStringLiteral("cli")), SessionOrigin::interactive);
    EXPECT_EQ(sessionOriginFromClaudeEntrypoint(QStringLiteral("sdk-py")), SessionOrigin::automated);
    EXPECT_EQ(sessionOriginFromClaudeEntrypoint(QStringLiteral("CLI")), SessionOrigin::unknown);
    EXPECT_EQ(sessionOriginFromClaudeEntrypoint(QStringLiteral("sdk")), SessionOrigin::unknown);
    EXPECT_EQ(sessionOriginFromClaudeEntrypoint(std::nullopt), SessionOrigin::unknown);
}

TEST(ClaudePreviewRecord, InjectedTextsAndRoles) {
    // Leading spaces are skipped and the tag may carry attributes. The tag must be one of the
    // known ones, so <b> does not count, and it must open the text, so a tag after "run " does not
    // count either.
    EXPECT_TRUE(ClaudePreviewRecord::isInjected("  <command-name>/model</command-name>"));
    EXPECT_TRUE(ClaudePreviewRecord::isInjected("<system-reminder data=\"1\">x"));
    EXPECT_FALSE(ClaudePreviewRecord::isInjected("<b>bold</b>"));
    EXPECT_FALSE(ClaudePreviewRecord::isInjected("run <bash-input>ls</bash-input>"));
    // A sidechain record decodes without error but has no role, although its type is user.
    EXPECT_EQ(ClaudePreviewRecord::decode(R"({"type":"user","isSidechain":true})").role(), std::nullopt);
    EXPECT_EQ(ClaudePreviewRecord::decode(R"({"type":"assistant"})").role(),
              ConversationTurn::Role::assistant);
}

TEST(ClaudeHistoryRecord, PastesByNumber) {
    // Four pastes, two of which survive. Key "2" is itself the number. "k" is not a number, so its
    // id 3 is used and its text is looked up by hash. "name" has neither a numeric key nor an id,
    // and the hash of "m" is not found, so both are dropped without failing the record.
    const auto record = ClaudeHistoryRecord::decode(
        R"({"display":"x","timestamp":1.5e12,"pastedContents":{"2":{"content":"two"},"name":{"content":"dropped"},"k":{"id":3,"contentHash":"h3"},"m":{"id":4,"contentHash":"unknown"}}})");
    // Stands in for the store of pasted texts: it knows one hash and answers nullopt for the rest.
    const auto pastes = record.pastes([](const QString& hash) -> std::optional<QString> {
        if (hash == "h3") return QStringLiteral("three");
        return std::nullopt;
    });
    EXPECT_EQ(pastes, (QHash<qint64, QString>{{2, "two"}, {3, "three"}}));
    EXPECT_EQ(record.timestamp, 1.5e12);
    // Unlike a bad paste, a timestamp of the wrong type fails the whole record.
    test::expectDecodingError([] { ClaudeHistoryRecord::decode(R"({"timestamp":"now"})"); },
                              DecodingError::Kind::typeMismatch);
}

TEST(ClaudeArtifactCalls, FindsPublishCallsOnly) {
    // mayName works on the raw bytes, so a space after the colon is enough for it to answer false.
    // The compact spelling in the line below is recognised.
    EXPECT_FALSE(ClaudeArtifactCalls::mayName(R"({"name": "Artifact"})"));
    // One block for each rule. a publishes outright, and d has an input without an action, which
    // counts as publishing too. b has another action, c is an asset, e has no input, f differs in
    // case and g is not a tool_use. Only a and d remain, in the order of the line.
    const QByteArray line =
        R"({"type":"assistant","message":{"content":[)"
        R"({"type":"tool_use","id":"a","name":"Artifact","input":{"action":"publish"}},)"
        R"({"type":"tool_use","id":"b","name":"Artifact","input":{"action":"list"}},)"
        R"({"type":"tool_use","id":"c","name":"Artifact","input":{"action":"publish","asset":true}},)"
        R"({"type":"tool_use","id":"d","name":"Artifact","input":{}},)"
        R"({"type":"tool_use","id":"e","name":"Artifact"},)"
        R"({"type":"tool_use","id":"f","name":"artifact","input":{}},)"
        R"({"type":"tool_result","id":"g","name":"Artifact","input":{}}]}})";
    EXPECT_TRUE(ClaudeArtifactCalls::mayName(line));
    EXPECT_EQ(ClaudeArtifactCalls::decode(line).publishes, (QStringList{"a", "d"}));
    test::expectDecodingError([] { ClaudeArtifactCalls::decode(R"({"message":{"content":"text"}})"); },
                              DecodingError::Kind::typeMismatch);
}

TEST(ClaudeToolUseResult, PagesOfTheVendorsWebApplication) {
    const QString page = "https://claude.ai/public/artifacts/1";
    // The title is trimmed, and the date passed in becomes the date of the page.
    EXPECT_EQ(ClaudeToolUseResult({page, "  Report ", std::nullopt, false, true}).page(Date(3)),
              (PublishedArtifact{QUrl(page), "Report", Date(3), true}));
    // A title of spaces is empty once trimmed and gets the placeholder. A missing date does not
    // prevent the page.
    EXPECT_EQ(ClaudeToolUseResult({page, "  ", std::nullopt, false, true}).page(std::nullopt)->title,
              "Untitled page");
    // The third and fifth members decide here. With the third absent and the fifth false there is
    // no page, while a third member that is present makes one even when its value is false.
    EXPECT_EQ(ClaudeToolUseResult({page, "t", std::nullopt, false, false}).page(Date(3)), std::nullopt);
    EXPECT_TRUE(ClaudeToolUseResult({page, "t", false, false, false}).page(Date(3)));
    // The address is checked as well: with all three flags set, a page on another host is still
    // refused.
    EXPECT_EQ(ClaudeToolUseResult({"https://example.com/x", "t", true, true, true}).page(Date(3)),
              std::nullopt);
}

TEST(ClaudeTranscriptTally, ProblemsAndPublishCalls) {
    // A short transcript without prompts is not yet suspicious: 19 lines give no problem, 25 lines
    // do.
    ClaudeTranscriptTally tally;
    tally.lines = 19;
    EXPECT_EQ(tally.problem(), std::nullopt);
    tally.lines = 25;
    EXPECT_EQ(tally.problem(), "none of 25 lines in a transcript is a prompt or a reply Corvane can find");

    // The tally is reset before each case, so that the problem reported comes from the one counter
    // set here and not from the lines counted above.
    tally = {};
    tally.userLinesFailed = 4;
    EXPECT_EQ(tally.problem(), "4 of the prompts and replies in a transcript could not be read");
    tally = {};
    tally.userRecords = 6;
    EXPECT_EQ(tally.problem(), "none of 6 prompts and replies in a transcript has content Corvane can read");

    tally = {};
    // One record with content silences the complaint about unreadable content, which leaves only
    // the Artifact calls to report on.
    tally.userRecords = tally.userRecordsWithContent = 1;
    // Results are matched to the waiting calls by id. Only an explicit false keeps a call from
    // being counted, so a, c and d count and b does not, which gives 3.
    tally.sawPublishCalls({"a", "b", "c", "d"});
    tally.sawResult("a", std::nullopt);
    tally.sawResult("b", false);
    tally.sawResult("c", true);
    tally.sawResult("d", std::nullopt);
    EXPECT_EQ(tally.artifactPublishes, 3);
    EXPECT_EQ(tally.problem(), "none of 3 pages a transcript published with the Artifact tool could be read");
    // A single page that could be read is enough to clear the problem, even though three were
    // published.
    tally.artifactPages = 1;
    EXPECT_EQ(tally.problem(), std::nullopt);

    ClaudeTranscriptTally many;
    QStringList ids;
    for (int i = 0; i < 40; ++i)
        ids.append(QString::number(i));
    // The calls waiting for a result are capped, so 40 ids leave 32. This bounds what the saved
    // state can grow to when results do not arrive.
    many.sawPublishCalls(ids);
    EXPECT_EQ(many.artifactCallsWaiting->size(), 32);
    many.sawResult("3", false);
    // A result of false counts nothing, and the counter stays unset rather than becoming 0.
    EXPECT_EQ(many.artifactPublishes, std::nullopt);
}

TEST(ClaudeTranscriptTitle, OpeningClearAndCustomTitles) {
    ClaudeTranscriptTitle plain;
    // The custom title arrives before the first prompt. As that prompt is not a clear command, the
    // title belongs to this session and is kept.
    plain.sawCustomTitle("A");
    plain.sawFirstPrompt(false);
    EXPECT_EQ(plain.title(), "A");

    // After an opening clear command, a title seen before it is taken as carried over from the
    // earlier session and hidden. Repeating A does not bring it back. B is different and is shown,
    // and from then on even A counts as a new choice.
    ClaudeTranscriptTitle cleared;
    cleared.sawCustomTitle("A");
    cleared.sawFirstPrompt(true);
    EXPECT_EQ(cleared.title(), std::nullopt);
    cleared.sawCustomTitle("A");
    EXPECT_EQ(cleared.title(), std::nullopt);
    cleared.sawCustomTitle("B");
    EXPECT_EQ(cleared.title(), "B");
    cleared.sawCustomTitle("A");
    EXPECT_EQ(cleared.title(), "A");

    // A generated title is shown only until a custom one is seen.
    ClaudeTranscriptTitle generated;
    generated.generated = "X";
    EXPECT_EQ(generated.title(), "X");
    generated.sawFirstPrompt(false);
    generated.sawCustomTitle("Y");
    EXPECT_EQ(generated.title(), "Y");
}

TEST(ClaudeTranscriptState, StoredFormsAndRestoring) {
    // Sets a member in each part of the state, so that the round trip covers the title, the tally
    // and the date.
    ClaudeTranscriptState state;
    state.title.generated = "g";
    state.tally->version = "2.0";
    state.tally->sawPublishCalls({"x"});
    state.lastSeen = Date(12.5);
    EXPECT_EQ(test::roundTrip(state), state);
    // Unset optionals are left out of the stored object instead of being written as null.
    const QJsonObject fresh = toJson(ClaudeTranscriptState::fresh()).toObject();
    EXPECT_FALSE(fresh.contains("lastSeen"));
    EXPECT_FALSE(fresh.value("tally").toObject().contains("artifactPages"));

    // Without stored bytes there is no state to restore, and the caller gets nullopt rather than a
    // fresh state.
    IngestCursor cursor;
    EXPECT_EQ(ClaudeTranscriptState::from(cursor), std::nullopt);
    // A stored form that holds just the title's members at the top level. It still restores, with
    // the tally left as nullopt so that it cannot be mistaken for a tally of zero lines.
    cursor.providerState = QByteArray(R"({"isPastOpening":true,"openedByClear":false,"custom":"T"})");
    const auto titleOnly = ClaudeTranscriptState::from(cursor);
    ASSERT_TRUE(titleOnly);
    EXPECT_EQ(titleOnly->title.custom, "T");
    EXPECT_EQ(titleOnly->tally, std::nullopt);
    // Bytes that do not parse give nullopt like missing ones; no exception reaches the caller.
    cursor.providerState = QByteArray("garbage");
    EXPECT_EQ(ClaudeTranscriptState::from(cursor), std::nullopt);
}

TEST(ClaudeIndexState, DecodingIsStrictExceptForWaitingHistory) {
    // Wraps the JSON in an index cursor. The date is the same throughout, so the differences come
    // from the bytes alone.
    const auto restore = [](const char* json) {
        return ClaudeIndexState::from(IndexCursor{Date(0), QByteArray(json)});
    };
    // Missing bytes, bytes that are not JSON and a member of the wrong type all give the default
    // state, which means indexing starts from the beginning.
    EXPECT_EQ(ClaudeIndexState::from(IndexCursor{Date(0), std::nullopt}), ClaudeIndexState{});
    EXPECT_EQ(restore("not json"), ClaudeIndexState{});
    EXPECT_EQ(restore(R"({"backfillComplete":"yes"})"), ClaudeIndexState{});

    // Each waiting entry lacks one of its two dates. That empties waitingHistory but leaves
    // backfillComplete true, so a damaged entry does not cause the whole backfill to be repeated.
    const auto state =
        restore(R"({"backfillComplete":true,"waitingHistory":{"s1":{"lastSeen":1},"s2":{"firstSeen":1}}})");
    EXPECT_TRUE(state.backfillComplete);
    EXPECT_TRUE(state.waitingHistory.isEmpty());
    EXPECT_TRUE(state.waiting.names.isEmpty());

    // Fills the optional members and the waiting collections, so that a member lost in encoding
    // would break the equality below.
    ClaudeIndexState full;
    full.history =
        IngestCursor{.inode = 1, .size = 2, .modifiedAt = Date(3), .byteOffset = 2, .partialLine = "x"};
    full.enrichedThrough = ClaudeIndexState::Frontier{Date(4), "/p"};
    full.waiting.names = {"n"};
    full.waitingHistory.insert("s", {QStringLiteral("/w"), Date(1), Date(2), {"/w", "/v"}});
    EXPECT_EQ(ClaudeIndexState::from(IndexCursor{Date(0), full.encoded()}), full);
    const QJsonObject plain = coding::parse(*ClaudeIndexState{}.encoded()).toObject();
    EXPECT_FALSE(plain.contains("history"));
    EXPECT_FALSE(plain.contains("enrichedThrough"));
}

TEST(ClaudeProjectFolder, EncodesAndFindsTheHomeFolder) {
    // Slash, space and dot all become a dash, so the name cannot be turned back into a path.
    EXPECT_EQ(ClaudeProjectFolder::name("/Users/me/my project.beta"), "-Users-me-my-project-beta");
    // Replacement goes by UTF-16 unit. The accented letter is one unit and gives one dash; the
    // emoji is a surrogate pair, so with the slash it gives three.
    EXPECT_EQ(ClaudeProjectFolder::name(QString::fromUtf8("/caf\u00e9")), "-caf-");
    EXPECT_EQ(ClaudeProjectFolder::name(QString::fromUtf8("/\U0001F600")), "---");
    // The slash and 199 letters make exactly 200 characters, the longest name kept whole.
    const QString exact = "/" + QString(199, 'x');
    EXPECT_EQ(ClaudeProjectFolder::name(exact).size(), 200);
    EXPECT_EQ(ClaudeProjectFolder::name(exact + "x"), "-" + QString(199, 'x') + "-d0i18x")
        << "201 characters are cut";
    // Shares its first 200 characters with the case above and still gets another suffix, so the
    // suffix depends on the full path and keeps long paths apart.
    EXPECT_EQ(ClaudeProjectFolder::name("/" + QString(201, 'x')), "-" + QString(199, 'x') + "-mr599l");

    // As the name cannot be decoded, home looks for the folder on the given path whose own
    // encoding equals the name. The result ends in a slash whether or not the input did, and is
    // nullopt when no folder matches.
    const QString name = ClaudeProjectFolder::name("/Users/me/app");
    EXPECT_EQ(ClaudeProjectFolder::home("/Users/me/app/src", name), "/Users/me/app/");
    EXPECT_EQ(ClaudeProjectFolder::home("/Users/me/app/src/", name), "/Users/me/app/");
    EXPECT_EQ(ClaudeProjectFolder::home("/Users/me/app/src", "-nothing"), std::nullopt);
}

TEST(ClaudeQueuedPrompts, ReplaysTheQueue) {
    // The views point into lines, which has to stay alive while fold reads them.
    const auto fold = [](const QList<QByteArray>& lines) {
        QList<QByteArrayView> views(lines.cbegin(), lines.cend());
        return ClaudeQueuedPrompts::fold(views);
    };
    // Builds one queue operation by hand. Content and the sidechain mark are written only when
    // given, so an operation without content can be tested too.
    const auto op = [](const char* operation, const char* content = nullptr, bool sidechain = false) {
        QByteArray line = R"({"type":"queue-operation","operation":")" + QByteArray(operation) + "\"";
        if (content) line += R"(,"content":")" + QByteArray(content) + "\"";
        if (sidechain) line += R"(,"isSidechain":true)";
        return line + R"(,"timestamp":"2025-01-01T00:00:00Z"})";
    };
    // a, b and c are queued and the two removals take a and b between them, the second without
    // naming any content. The broken line is skipped rather than ending the replay, and the
    // sidechain prompt is not queued, so c remains.
    const auto remaining = fold({op("enqueue", "a"), op("enqueue", "b"), op("enqueue", "c"),
                                 op("dequeue", "b"), op("remove"), "{broken", op("enqueue", "s", true)});
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_EQ(remaining[0].text, "c");
    EXPECT_EQ(remaining[0].position, 0);
    EXPECT_TRUE(remaining[0].queuedAt);
    // popAll empties the queue as it stands at that point; b, queued later, is not affected.
    const auto afterPop = fold({op("enqueue", "a"), op("popAll"), op("enqueue", "b")});
    ASSERT_EQ(afterPop.size(), 1);
    EXPECT_EQ(afterPop[0].text, "b");
}

TEST(ClaudeCodeProvider, MergesAbsorbedPromptsInOrder) {
    const QList<UserQuery> typed{UserQuery(0, "A"), UserQuery(1, "B")};
    using Absorbed = ClaudeCodePrivate::AbsorbedPrompt;
    // Collects the texts and checks on the way that the sequence numbers run 0, 1, 2 without gaps,
    // since an inserted prompt must shift the numbers of those behind it.
    const auto texts = [](const QList<UserQuery>& queries) {
        QStringList out;
        for (qsizetype i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(queries[i].sequence(), i);
            out.append(queries[i].previewText());
        }
        return out;
    };
    // The position counts typed prompts: C at 1 goes in after one of them, between A and B.
    EXPECT_EQ(texts(ClaudeCodePrivate::merging({Absorbed{"C", std::nullopt, 1}}, typed)),
              (QStringList{"A", "C", "B"}));
    // A repeats a typed prompt and the second D repeats the first, so only the D at position 0 is
    // added.
    EXPECT_EQ(
        texts(ClaudeCodePrivate::merging(
            {Absorbed{"A", std::nullopt, 1}, Absorbed{"D", std::nullopt, 0}, Absorbed{"D", std::nullopt, 2}},
            typed)),
        (QStringList{"D", "A", "B"}));
    // Position 2 equals the number of typed prompts and is still valid, so E goes to the end. F at
    // 5 lies beyond it, and G is lost with it although its own position would fit.
    EXPECT_EQ(
        texts(ClaudeCodePrivate::merging(
            {Absorbed{"E", std::nullopt, 2}, Absorbed{"F", std::nullopt, 5}, Absorbed{"G", std::nullopt, 2}},
            typed)),
        (QStringList{"A", "B", "E"}))
        << "the first prompt past the end stops the merge";
    EXPECT_EQ(texts(ClaudeCodePrivate::merging({Absorbed{"X", std::nullopt, 0}}, {})), QStringList{"X"});
}
