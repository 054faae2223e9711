#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QString>

#include <optional>

namespace corvane {

// The git state of a folder in words: for the status bar, the changes panel and the wording about other
// computers. Plain text throughout.
namespace GitPresentation {

struct Label {
    QString text;
    std::optional<QString> detail;
    bool operator==(const Label&) const = default;
};

// The working tree's changes as a sentence.
QString changes(const ChangeState& state);
// The short label for a folder git cannot show as a repository; none for a repository, and none for a
// missing folder that is not a repository.
std::optional<Label> label(const GitObservation& observation, bool folderIsMissing);
QString upstream(const GitUpstream& upstream);
// "name · branch", with "*" for changes when asked and " · worktree" for a linked worktree.
QString line(const GitStatus& status, bool showsChanges);
// The branch the session's transcript recorded, with its repository's name; none without a branch.
std::optional<QString> transcriptLine(const SessionSummary& session);
// Several lines: the head, the changes, the upstream, the worktree, and whether changes are watched.
QString detail(const GitStatus& status);

} // namespace GitPresentation

} // namespace corvane
