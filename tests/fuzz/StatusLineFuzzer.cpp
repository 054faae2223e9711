// Feeds arbitrary bytes, as the status-line relay writes them to a launch folder's report, to the reader
// of Claude Code's status-line input and the session report made from it. Besides crashes and sanitizer
// reports it stops on a reading that differs the second time and a report that does not say what it
// says itself.

#include "CorvaneProviders/Claude/ClaudeStatusLineReport.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const auto input = ClaudeStatusLineInput::decode(bytes);
    if (!input) return 0;
    check(ClaudeStatusLineInput::decode(bytes) == input, "second reading", bytes);
    const SessionReport report = input->report(Date::fromUnix(1767000000));
    check(report.limits.size() <= 2, "limits", bytes);
    check(report.saysTheSame(report), "report differs from itself", bytes);
    (void)qHash(report);
    return 0;
}
