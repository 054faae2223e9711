// Feeds arbitrary lines to the readers of Claude Code's files past the line scanner: transcript records
// (with their message content and tool results), prompt-history records, the preview's records, and the
// mirror's slimming. Besides crashes and sanitizer reports it stops on a reader that fails otherwise
// than with a DecodingError, a reading that differs the second time, and a slimmed line that grew or no
// longer scans.

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneProviders/Claude/ClaudeHistoryRecord.h"
#include "CorvaneProviders/Claude/ClaudePreviewRecord.h"
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"
#include "CorvaneProviders/Reading/ClaudeTranscriptSlimming.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

void readTranscript(const QByteArray& line) {
    // Either reader refuses a line only with a DecodingError.
    try {
        (void)ClaudeRecordKind::decode(line);
    } catch (const DecodingError&) {
    }
    ClaudeTranscriptRecord record;
    try {
        record = ClaudeTranscriptRecord::decode(line);
    } catch (const DecodingError&) {
        return;
    }
    check(ClaudeTranscriptRecord::decode(line) == record, "second transcript reading", line);
    (void)record.isTypedUserRecord();
    (void)record.isClearCommand();
    (void)sessionOriginFromClaudeEntrypoint(record.entrypoint);
    if (record.message && record.message->content) {
        (void)record.message->content->typedText();
        (void)record.message->content->isImageOnly();
        (void)record.message->content->hasContent();
    }
    if (record.toolUseResult) (void)record.toolUseResult->page(record.timestamp);
    if (record.timestamp) (void)ClaudeTranscriptRecord::date(record.timestamp->toISO8601());
}

void readHistory(const QByteArray& line) {
    ClaudeHistoryRecord record;
    try {
        record = ClaudeHistoryRecord::decode(line);
    } catch (const DecodingError&) {
        return;
    }
    (void)record.pastes([](const QString&) { return std::nullopt; });
    (void)record.pastes([](const QString& hash) { return std::optional<QString>(hash + hash); });
}

void readPreview(const QByteArray& line) {
    ClaudePreviewRecord record;
    try {
        record = ClaudePreviewRecord::decode(line);
    } catch (const DecodingError&) {
        return;
    }
    (void)record.role();
    if (record.message && record.message->content) {
        if (const auto text = record.message->content->typedText())
            (void)ClaudePreviewRecord::isInjected(*text);
    }
}

void slim(const QByteArray& line) {
    static const ClaudeTranscriptSlimming slimming;
    const auto slimmed = slimming.slimmed(line);
    if (!slimmed) return;
    check(slimmed->size() <= line.size(), "slimmed line grew", line);
    if (JSONLine::scan(line))
        check(JSONLine::scan(*slimmed).has_value(), "slimmed line no longer scans", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray line = fuzz::bytesOf(data, size);
    readTranscript(line);
    readHistory(line);
    readPreview(line);
    slim(line);
    (void)ClaudeTranscriptRecord::date(QString::fromUtf8(line.left(64)));
    (void)ClaudePreviewRecord::isInjected(QString::fromUtf8(line));
    return 0;
}
