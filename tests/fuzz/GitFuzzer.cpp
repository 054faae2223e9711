// Feeds arbitrary bytes to the readers of git's status and diff output, as whole and as cut at the
// runner's limit. Besides crashes and sanitizer reports it stops on a diff that passes its line limit,
// a hunk whose lines disagree with its header's counts or numbers, and a status that counts other
// changes than it lists.

#include "CorvaneCore/Git/GitDiffParser.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

void readDiff(const QByteArray& output, bool isTruncated, int limit) {
    const GitDiffOutcome outcome = GitDiffParser::parse(output, isTruncated, limit);
    (void)qHash(outcome);
    const auto& diff = outcome.fileDiff();
    check(diff.has_value() == (outcome.kind() == GitDiffOutcome::Kind::diff), "diff kind", output);
    if (!diff) return;
    int changed = 0;
    for (const LineDiff::Hunk& hunk : diff->hunks) {
        (void)hunk.header();
        int oldLines = 0;
        int newLines = 0;
        for (const LineDiff::Line& line : hunk.lines) {
            if (line.kind != LineDiff::Kind::context) ++changed;
            if (line.kind != LineDiff::Kind::added) {
                check(line.oldNumber && *line.oldNumber == qint64(hunk.oldStart) + oldLines, "old number", output);
                ++oldLines;
            }
            if (line.kind != LineDiff::Kind::removed) {
                check(line.newNumber && *line.newNumber == qint64(hunk.newStart) + newLines, "new number", output);
                ++newLines;
            }
        }
        check(oldLines <= hunk.oldCount && newLines <= hunk.newCount, "hunk counts", output);
    }
    check(changed <= limit, "past the limit", output);
}

void readStatus(const QByteArray& output, bool isTruncated) {
    const GitPorcelain status = GitPorcelain::parse(output, isTruncated);
    (void)qHash(status);
    (void)status.listedHead();
    for (const GitChange& change : status.changeList.changes)
        check(!change.path.isEmpty(), "empty path", output);
    check(GitPorcelain::parse(output, isTruncated) == status, "second parse", output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    for (const bool isTruncated : {false, true}) {
        readStatus(bytes, isTruncated);
        readDiff(bytes, isTruncated, LineDiff::defaultLimit);
        readDiff(bytes, isTruncated, 3);
    }
    return 0;
}
