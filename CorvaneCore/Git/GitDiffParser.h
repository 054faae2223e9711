#pragma once

#include "CorvaneCore/Git/GitWriteOutcomes.h"

#include <QByteArray>

namespace corvane {

// Reads the unified diff of one path, as git prints it without colour, external tools or renames, into
// the hunks the diff tab draws. Works on bytes and decodes only the lines it keeps; never fails:
// anything it does not recognise is skipped.
namespace GitDiffParser {

// `isTruncated`: the runner cut the output at its limit. `limit`: the most added plus removed lines
// accepted before the answer is `tooLarge`.
GitDiffOutcome parse(const QByteArray& output, bool isTruncated, int limit);

} // namespace GitDiffParser

} // namespace corvane
