// Feeds arbitrary lines to the readers of Codex's rollouts and thread index past the line scanner: the
// session header, prompt events, the preview's records, token counts, turn records with the turn they
// move, and the mirror's slimming. Besides crashes and sanitizer reports it stops on a reader that fails
// otherwise than with a DecodingError, a reading that differs the second time, and a slimmed line that
// grew or no longer scans.

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"
#include "CorvaneProviders/Codex/CodexTokenCount.h"
#include "CorvaneProviders/Codex/CodexTurn.h"
#include "CorvaneProviders/Reading/CodexRolloutSlimming.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

// Decodes the line twice; none when it does not decode.
template <class Record>
std::optional<Record> decoded(const QByteArray& line) {
    try {
        Record record = Record::decode(line);
        check(Record::decode(line) == record, "second reading", line);
        return record;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<Date> dateOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return CodexDates::date(*text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray line = fuzz::bytesOf(data, size);

    if (const auto meta = decoded<CodexSessionMeta>(line)) {
        (void)meta->isHeader();
        (void)meta->isSubagentThread();
        if (meta->payload) {
            (void)sessionOrigin(meta->payload->source);
            (void)dateOf(meta->payload->timestamp);
        }
        (void)dateOf(meta->timestamp);
    }
    if (const auto event = decoded<CodexEventRecord>(line)) {
        (void)event->userMessage();
        if (event->payload && event->payload->item) (void)event->payload->item->text();
    }
    if (const auto preview = decoded<CodexPreviewRecord>(line)) {
        (void)preview->role();
        if (const auto text = preview->text()) (void)CodexPreviewRecord::isInjected(*text);
        (void)dateOf(preview->timestamp);
    }
    if (const auto index = decoded<CodexIndexRecord>(line)) {
        (void)index->namesThread();
        (void)dateOf(index->updated_at);
    }
    if (const auto count = decoded<CodexTokenCount>(line)) {
        (void)count->isTokenCount();
        (void)dateOf(count->timestamp);
    }
    if (CodexTurn::mentionsMarker(line)) {
        if (const auto record = decoded<CodexTurnRecord>(line)) {
            CodexTurn turn;
            turn.apply(*record);
            turn.apply(*record);
            (void)turn.activity(std::nullopt);
            (void)turn.activity(Date::fromUnix(1740000000));
            (void)record->isTurnBoundary();
        }
    }

    static const CodexRolloutSlimming slimming;
    if (const auto slimmed = slimming.slimmed(line)) {
        check(slimmed->size() <= line.size(), "slimmed line grew", line);
        if (JSONLine::scan(line)) check(JSONLine::scan(*slimmed).has_value(), "slimmed line no longer scans", line);
    }
    (void)CodexDates::date(QString::fromUtf8(line.left(64)));
    return 0;
}
