// Feeds arbitrary bytes to the readers of another computer's folder listings, as GNU find and BSD stat print
// them, and of the project list Open File reads (as sent, and gzip-compressed as the script sends it). Besides
// crashes, hangs and sanitizer reports it stops on:
// - an error other than a file error;
// - an entry whose name is empty or holds "/", whose path is not the folder's joined with its name, a hidden
//   entry in a listing without hidden ones, more entries than a listing carries;
// - a listing complete although the run's output was cut at its limit;
// - a listing without hidden entries that is not the one with them, less its hidden entries;
// - a cut answer read as a complete listing other than the whole one; a cut project list read as complete.

#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectList.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzGzip.h"

using namespace corvane;
using fuzz::check;

namespace {

const QString folder = QStringLiteral("/f");
const QString sentinel = QStringLiteral("S");
const QString token = QStringLiteral("CORVANE_LIST_0123");

RemoteRunResult resultOf(const QByteArray& output, bool truncated) {
    return RemoteRunResult{.exitStatus = 0, .output = output, .isTruncated = truncated};
}

std::optional<FolderListing> listingOf(const QByteArray& output, bool truncated, bool hidden,
                                       const RemoteFileDialect& dialect) {
    try {
        return RemoteFileScripts::parseList(resultOf(output, truncated), folder, hidden, sentinel, dialect);
    } catch (const ProjectFileError& error) {
        (void)error.text();
        return std::nullopt;
    }
}

void checkListing(const FolderListing& listing, bool hidden, const QByteArray& input) {
    (void)qHash(listing);
    check(listing.entries.size() <= FolderListing::limit, "more entries than a listing carries", input);
    check(listing.unshowableNames.size() <= FolderListing::namesKept, "more left-out names than are kept", input);
    for (const FolderListing::Entry& entry : listing.entries) {
        check(!entry.name.isEmpty() && !entry.name.contains(u'/'), "a name that is no name", input);
        check(entry.path == FolderListing::Entry::joinedPath(folder, entry.name), "a path not the folder's", input);
        check(hidden || !entry.isHidden, "a hidden entry shown", input);
    }
}

void readListing(const QByteArray& input, const RemoteFileDialect& dialect) {
    const auto shown = listingOf(input, false, true, dialect);
    const auto plain = listingOf(input, false, false, dialect);
    check(shown.has_value() == plain.has_value(), "hidden names changed whether the folder read", input);
    if (!shown) return;
    checkListing(*shown, true, input);
    checkListing(*plain, false, input);
    if (shown->entries.size() < FolderListing::limit) {
        QList<FolderListing::Entry> visible;
        for (const FolderListing::Entry& entry : shown->entries)
            if (!entry.isHidden) visible.append(entry);
        check(plain->entries == visible, "the listing without hidden names is another", input);
    }
    const auto cut = listingOf(input, true, true, dialect);
    check(cut && !cut->isComplete && cut->entries == shown->entries, "a listing cut at its limit read as whole",
          input);
    if (!shown->isComplete) return;
    for (const qsizetype length : fuzz::cuts(input)) {
        if (length == input.size()) continue;
        const auto prefix = listingOf(input.first(length), false, true, dialect);
        if (prefix && prefix->isComplete)
            check(*prefix == *shown, "a cut listing read as complete", input);
    }
}

std::optional<ProjectFileLister::Listing> projectListOf(const QByteArray& output, bool hidden) {
    try {
        return RemoteFileScripts::parseProjectList(resultOf(output, false), token, hidden);
    } catch (const ProjectFileError& error) {
        (void)error.text();
        return std::nullopt;
    }
}

void readProjectList(const QByteArray& input) {
    (void)projectListOf(input, true);
    const QByteArray sent = fuzz::gzipped(input);
    for (const bool hidden : {true, false}) {
        const auto listing = projectListOf(sent, hidden);
        if (!listing) continue;
        check(listing->isComplete != listing->notice.has_value(), "a notice without a cut, or a cut without one",
              input);
        for (const QString& path : listing->paths) check(!path.isEmpty(), "an empty path", input);
    }
    // Each cut inflates afresh: fewer of them.
    for (const qsizetype length : fuzz::cuts(sent, 96)) {
        if (length == sent.size()) continue;
        const auto cut = projectListOf(sent.first(length), true);
        check(!cut || !cut->isComplete, "a cut project list read as complete", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    RemoteFileDialect gnu;
    RemoteFileDialect bsd;
    bsd.system = RemoteConnectReport::Darwin{};
    bsd.flavour = RemoteFileDialect::Flavour::bsd;
    readListing(input, gnu);
    readListing(input, bsd);
    readProjectList(input);
    return 0;
}
