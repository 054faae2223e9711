#pragma once

#include "CorvaneCore/Git/GitWorktreeLocation.h"
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// git's status in porcelain version 2 with NUL-terminated records, branch headers and no renames, read
// into one value. A pure function of the bytes: records it cannot read are skipped, it never fails.
struct GitPorcelain {
    // Absent for "(initial)" or without the header.
    std::optional<QString> commit;
    // Absent for "(detached)" or without the header.
    std::optional<QString> branch;
    // Absent without an upstream header, even when ahead and behind were read.
    std::optional<GitUpstream> upstream;
    GitChangeCounts counts;
    GitChangeList changeList;

    // `isTruncated`: the output was cut at the runner's limit, so its last record may be cut too.
    static GitPorcelain parse(const QByteArray& output, bool isTruncated);
    // A path of git's NUL-terminated output as text, and whether the text is exact (the bytes were
    // UTF-8); one that is not reads escaped, as `ls -b` writes it (`EscapedName::of`).
    static std::pair<QString, bool> pathText(QByteArrayView bytes);

    // The head the changes panel lists.
    GitListedHead listedHead() const;
    // Whether this status describes the HEAD of the service's HEAD check.
    bool agrees(const GitHeadAnswer& answer) const;

    bool operator==(const GitPorcelain&) const = default;
};

size_t qHash(const GitPorcelain& porcelain, size_t seed = 0) noexcept;

} // namespace corvane
