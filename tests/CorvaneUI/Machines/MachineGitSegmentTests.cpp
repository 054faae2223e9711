// The git segment of another computer's session: its cases and the kept reading's redraw.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/Machines/MachineGitSegment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = MachineGitSegment::Content::Kind;

GitStatus segmentStatus(ChangeState changes = ChangeState::clean()) {
    return GitStatus{.repositoryName = "app",
                     .worktreeRoot = "/home/me/app",
                     .gitDirectory = "/home/me/app/.git",
                     .commonGitDirectory = "/home/me/app/.git",
                     .head = GitHead::branch("main"),
                     .changes = std::move(changes)};
}

SessionSummary segmentSession(std::optional<QString> branch, bool projectMissing = false) {
    return SessionSummary(SessionSummary::Fields{
        .key = *SessionKey::fromRaw("claude:a@0a1b2c3d4e5f"),
        .project = ProjectRef{.path = "/home/me/app", .isMissing = projectMissing},
        .gitBranch = std::move(branch)});
}

const MachineGitSegment::Wording segmentWording{
    .kept = [](const GitKeptReading& kept, const QString& machine, Date now) {
        return machine + " kept " + kept.reason + " at " + QString::number(now.secondsSinceReference());
    },
    .detail = [](const GitStatus& status, const QString& machine) { return machine + " live " + status.repositoryName; }};

TEST(MachineGitSegmentContent, TheFirstCaseThatAppliesIsShown) {
    const GitKeptReading kept{.status = segmentStatus(ChangeState::dirty({1, 0, 0, 0, true})),
                              .lastReadAt = Date(5),
                              .reason = "Studio is not connected"};
    const struct {
        const char* name;
        MachineGitSegment::Inputs inputs;
        MachineGitSegment::Content content;
    } cases[] = {
        {"a kept reading, its changes not marked",
         {kept, GitObservation::unavailable("Studio is not connected"), segmentSession("main"), "Studio"},
         {Kind::kept, "app · main", "Studio kept Studio is not connected at 100"}},
        {"a live reading still checking",
         {std::nullopt, GitObservation::repository(segmentStatus(ChangeState::checking())), segmentSession("main"),
          "Studio"},
         {Kind::repository, "app · main", "Studio live app", true}},
        {"git refused", {std::nullopt, GitObservation::refused("dubious ownership"), segmentSession("main"), "Studio"},
         {Kind::label, "Git refused this repository", "dubious ownership"}},
        {"no repository", {std::nullopt, GitObservation::notARepository(), segmentSession("main"), "Studio"},
         {Kind::label, "No Git repository", ""}},
        // The transcript's branch may be long gone there: nothing read live, and nothing kept, shows none.
        {"no repository in a missing folder", {std::nullopt, GitObservation::notARepository(),
                                               segmentSession("master", true), "Studio"}, {}},
        {"git there broken", {std::nullopt, GitObservation::unavailable("Studio is unreachable"),
                              segmentSession("master"), "Studio"}, {}},
        {"git not found there", {std::nullopt, GitObservation::gitNotFound(), segmentSession("master"), "Studio"}, {}},
        {"still connecting", {std::nullopt, std::nullopt, segmentSession("master"), "Studio"}, {}},
        {"an empty branch and nothing live", {std::nullopt, std::nullopt, segmentSession(""), "Studio"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MachineGitSegment::content(c.inputs, Date(100), segmentWording), c.content) << c.name;
}

TEST(MachineGitSegmentView, AKeptReadingIsRedrawnEveryThirtySeconds) {
    VirtualClock clock(Date(100));
    auto segment = std::make_unique<MachineGitSegment>(clock, segmentWording);
    const GitKeptReading kept{.status = segmentStatus(), .lastReadAt = Date(5), .reason = "gone"};
    segment->show({kept, std::nullopt, segmentSession("main"), "Studio"});
    EXPECT_EQ(segment->redraws(), 1);
    clock.advance(std::chrono::seconds(29));
    QCoreApplication::processEvents();
    EXPECT_EQ(segment->redraws(), 1);
    clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(segment->redraws(), 2);
    EXPECT_EQ(segment->shown().help, "Studio kept gone at 130");

    // A live answer ends the redraws; a segment that goes while one waits is not touched.
    segment->show({std::nullopt, GitObservation::repository(segmentStatus()), segmentSession("main"), "Studio"});
    clock.advance(std::chrono::seconds(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(segment->redraws(), 2 + 1);
    segment->show({kept, std::nullopt, segmentSession("main"), "Studio"});
    segment.reset();
    clock.advance(std::chrono::seconds(60));
    QCoreApplication::processEvents();
}

} // namespace
} // namespace corvane
