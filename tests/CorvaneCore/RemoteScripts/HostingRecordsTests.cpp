/*
 * Checks the records derived from what a connect reported about another computer: the person's own
 * tmux, the listing of hosted sessions, launch folders, exit statuses and pending clears. The
 * tests build their input in memory and compare whole values, so no shell, ssh or tmux runs. Much
 * of what they pin down is the line between a value that is absent, one that is empty and one that
 * cannot be used.
 */
#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// An argument left as nullopt puts nothing into the report, while an empty string is stored as it
// is, so a case can tell a missing entry from an empty one.
RemoteConnectReport reportWith(std::optional<QString> tmuxPath, std::optional<QString> version,
                               std::optional<QString> tmpdir = std::nullopt) {
    RemoteConnectReport report;
    if (tmuxPath) report.toolPaths.insert(QStringLiteral("tmux"), *tmuxPath);
    report.tmuxVersion = std::move(version);
    if (tmpdir) report.environment.insert(QStringLiteral("TMUX_TMPDIR"), *tmpdir);
    return report;
}

// One failed step gives nullopt for the whole record; no half-filled tmux comes back.
TEST(RemotePersonsTmux, IsReadFromTheReportOnlyWhenEveryStepPasses) {
    const QString tmux = QStringLiteral("/usr/bin/tmux");
    struct Case {
        const char* what;
        RemoteConnectReport report;
        std::optional<RemotePersonsTmux> expected;
    };
    // The lower bound lies between "3.2", refused, and "3.2a", taken. The "tmux " in front is
    // dropped, yet "next-3.4" keeps its prefix in the stored version. A space in TMUX_TMPDIR is
    // kept, a quote or line feed refuses the whole record, and an empty value counts as not set.
    const std::vector<Case> cases{
        {"3.2 is too old", reportWith(tmux, "tmux 3.2"), std::nullopt},
        {"3.1c is too old", reportWith(tmux, "tmux 3.1c"), std::nullopt},
        {"3.2a", reportWith(tmux, "tmux 3.2a"), RemotePersonsTmux{tmux, "3.2a", std::nullopt, std::nullopt}},
        {"3.3a", reportWith(tmux, "tmux 3.3a"), RemotePersonsTmux{tmux, "3.3a", std::nullopt, std::nullopt}},
        {"next-3.4", reportWith(tmux, "tmux next-3.4"), RemotePersonsTmux{tmux, "next-3.4", std::nullopt, std::nullopt}},
        {"no version", reportWith(tmux, std::nullopt), std::nullopt},
        {"unreadable version", reportWith(tmux, "tmux master"), std::nullopt},
        {"no tmux", reportWith(std::nullopt, "tmux 3.4"), std::nullopt},
        {"empty path", reportWith(QString(), "tmux 3.4"), std::nullopt},
        {"a quote in the path", reportWith("/opt/it's/tmux", "tmux 3.4"), std::nullopt},
        {"TMUX_TMPDIR kept", reportWith(tmux, "tmux 3.4", "/run/t m p"),
         RemotePersonsTmux{tmux, "3.4", std::nullopt, "/run/t m p"}},
        {"TMUX_TMPDIR with a line feed", reportWith(tmux, "tmux 3.4", "/tmp\nx"), std::nullopt},
        {"TMUX_TMPDIR with a quote", reportWith(tmux, "tmux 3.4", "/tmp/'"), std::nullopt},
        {"empty TMUX_TMPDIR is absent", reportWith(tmux, "tmux 3.4", ""),
         RemotePersonsTmux{tmux, "3.4", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(RemotePersonsTmux::fromReport(c.report), c.expected) << c.what;
}

// The report holds vq-1 throughout, but it reaches the listing only in the HostedListed state.
TEST(RemoteHostedListing, FollowsTheHostedState) {
    RemoteConnectReport report;
    report.hosted = {RemoteHostedSession{.session = QStringLiteral("vq-1"), .pid = 7}};

    report.hostedState = RemoteConnectReport::HostedListed{};
    EXPECT_EQ(RemoteHostedListing::fromReport(report),
              (RemoteHostedListing{.isComplete = true, .sessions = report.hosted}));
    // No server still makes a complete listing, one with no sessions, whereas the two states after
    // it leave isComplete unset and give a shortfall.
    report.hostedState = RemoteConnectReport::HostedNoServer{};
    EXPECT_EQ(RemoteHostedListing::fromReport(report), RemoteHostedListing{.isComplete = true});
    report.hostedState = RemoteConnectReport::HostedNoTmux{};
    EXPECT_EQ(RemoteHostedListing::fromReport(report),
              (RemoteHostedListing{.shortfall = QStringLiteral("tmux is not there"), .hasNoTmux = true}));
    report.hostedState = RemoteConnectReport::HostedFailed{QStringLiteral("tmux timed out")};
    EXPECT_EQ(RemoteHostedListing::fromReport(report),
              RemoteHostedListing{.shortfall = QStringLiteral("tmux timed out")});
}

// The id is given in capitals and braces and must come out in small letters without them, since
// the folder name has to match exactly on a file system that tells case apart.
TEST(RemoteHostLink, LaunchFolderIsUnderLaunchesByLowerCaseUUID) {
    RemoteHostLink link{.machine = MachineID::fromIdentity(QStringLiteral("linux:abc:uid:1000"))};
    link.runtimeFolder = QStringLiteral("/home/dev/.cache/corvane/7f3a");
    const ExecutionID id(QUuid(QStringLiteral("{0C5E1D2A-3B4C-4D5E-8F60-718293A4B5C6}")));
    EXPECT_EQ(link.launchFolder(id),
              QStringLiteral("/home/dev/.cache/corvane/7f3a/launches/0c5e1d2a-3b4c-4d5e-8f60-718293a4b5c6"));
}

// A number in the signal text is taken as it stands on either system, after trimming: " 15 " gives
// 15. A name is looked up in the system's own table, with or without "SIG" and in either case.
// Text that yields no signal, such as "NOSUCH", "0" or blanks, falls back to the status, and
// without a status the result is unknown.
TEST(RemoteExit, ReadsTheSignalBySystemThenTheStatus) {
    struct Case {
        std::optional<qint32> status;
        std::optional<QString> signal;
        RemoteSystem system;
        ExitStatus expected;
    };
    const auto linux = RemoteSystem::linux;
    const auto darwin = RemoteSystem::darwin;
    const std::vector<Case> cases{
        {std::nullopt, " 15 ", linux, ExitStatus::signalled(15)},
        {std::nullopt, "10", linux, ExitStatus::signalled(10)},
        {std::nullopt, "10", darwin, ExitStatus::signalled(10)},
        {std::nullopt, "16", linux, ExitStatus::signalled(16)},
        {std::nullopt, "TERM", linux, ExitStatus::signalled(15)},
        {std::nullopt, "sigterm", darwin, ExitStatus::signalled(15)},
        // USR1 differs between the two tables.
        {std::nullopt, "SIGUSR1", linux, ExitStatus::signalled(10)},
        {std::nullopt, "usr1", darwin, ExitStatus::signalled(30)},
        {2, "NOSUCH", linux, ExitStatus::exited(2)},
        {std::nullopt, "0", linux, ExitStatus::unknown()},
        {3, "0", darwin, ExitStatus::exited(3)},
        {0, "  ", linux, ExitStatus::exited(0)},
        {1, std::nullopt, linux, ExitStatus::exited(1)},
        {std::nullopt, std::nullopt, darwin, ExitStatus::unknown()},
    };
    // The -1 is only for the failure text and stands for a missing status.
    for (const auto& c : cases)
        EXPECT_EQ(RemoteExit::status(c.status, c.signal, c.system), c.expected)
            << c.signal.value_or("(none)").toStdString() << " status " << c.status.value_or(-1);
}

// The item goes in with endsSession false and comes back with true, while its id and pid are kept.
// The session name is handed in again by the caller.
TEST(RemotePendingClear, TurnsBackIntoAClearThatEndsTheSession) {
    const RemoteClearItem item{.session = QStringLiteral("vq-a"), .endsSession = false, .id = ExecutionID(), .pid = 42};
    const RemotePendingClear pending = RemotePendingClear::from(item);
    EXPECT_EQ(pending.item(QStringLiteral("vq-a")),
              (RemoteClearItem{.session = QStringLiteral("vq-a"), .endsSession = true, .id = item.id, .pid = 42}));
}

} // namespace
} // namespace corvane
