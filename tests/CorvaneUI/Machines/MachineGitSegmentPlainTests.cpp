// Git's words and a repository's name in the other computer's git segment show as their text.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Machines/MachineGitSegment.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MachineGitSegmentPlain, MarkupAndControlCharactersAreShownAsText) {
    VirtualClock clock(Date(100));
    MachineGitSegment segment(clock, MachineGitSegment::Wording{});
    const GitStatus status{.repositoryName = "<b>app</b>",
                           .worktreeRoot = "/home/me/app",
                           .gitDirectory = "/home/me/app/.git",
                           .commonGitDirectory = "/home/me/app/.git",
                           .head = GitHead::branch("<i>x</i>\x1b[31m"),
                           .changes = ChangeState::clean()};
    const SessionSummary session(SessionSummary::Fields{.key = *SessionKey::fromRaw("claude:a@0a1b2c3d4e5f"),
                                                        .project = ProjectRef{.path = "/home/me/app"}});
    segment.show({std::nullopt, GitObservation::refused("fatal: <b>dubious</b> &amp;"), session, "Studio"});
    EXPECT_EQ(segment.toolTip(), PlainText::toolTip("fatal: <b>dubious</b> &amp;"));
    segment.show({std::nullopt, GitObservation::repository(status), session, "Studio"});
    const QList<QLabel*> labels = segment.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(segment.shown().text.contains("<i>x</i>"));
    EXPECT_EQ(segment.toolTip(), PlainText::toolTip(segment.shown().help));
}

} // namespace
} // namespace corvane
