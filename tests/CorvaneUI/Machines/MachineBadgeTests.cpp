// A computer's badge as its connection state stands.
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

using namespace corvane;

namespace {

// Builds a status around one fixed computer, so the connection state is the only thing that varies
// and the expected tooltips can all begin with "Studio". Each call gives the same machine id,
// which lets a test build the status again just to compare ids.
MachineStatus badgeStatus(MachineState state) {
    MachineStatus status{.machine = Machine(QStringLiteral("linux:badge:uid:1"), QStringLiteral("Studio"),
                                            QStringLiteral("studio"), QStringLiteral("server.rack"), true, {},
                                            Date()),
                         .state = std::move(state)};
    return status;
}

// The tooltips contain a time of day in the default locale's format, so the locale is fixed for
// each test. TearDown sets the system's locale again, because the default belongs to the whole
// process and later tests would inherit it.
class MachineBadgeTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(MachineBadgeTest, LookAndTooltipFollowEveryState) {
    using Look = MachineBadge::Look;
    using Kind = MachineAttention::Kind;
    const Date since = Date::fromQDateTime(QDateTime(QDate(2026, 3, 1), QTime(14, 5)));
    // A plain QLocale() is the default set in SetUp. The expected time is formatted with it
    // instead of being spelled out, so the test does not depend on how the locale writes 14:05.
    const QString at = QLocale().toString(QTime(14, 5), QLocale::ShortFormat);
    struct Case {
        MachineState state;
        Look look;
        QString tooltip;
    };
    // A detail follows a colon only when there is one: "timed out" gives "since " + at + ": timed
    // out", while an empty detail ends at the time. For signIn the detail is passed over in favour
    // of a fixed sentence.
    const Case cases[] = {
        {MachineState::off(), Look::dimmed, "Studio \u00B7 not connected"},
        {MachineState::connecting(), Look::plain, "Studio \u00B7 connecting"},
        {MachineState::connected(), Look::plain, "Studio"},
        {MachineState::unreachable(since, "timed out"), Look::dimmedWithBadge,
         "Studio \u00B7 unreachable since " + at + ": timed out"},
        {MachineState::unreachable(since, ""), Look::dimmedWithBadge, "Studio \u00B7 unreachable since " + at},
        {MachineState::needsYou({Kind::signIn, "ignored"}), Look::dimmedWithBadge,
         "Studio \u00B7 needs you to sign in"},
        {MachineState::needsYou({Kind::differentMachine, ""}), Look::dimmedWithBadge,
         "Studio \u00B7 Studio now reaches a different computer or account"},
        {MachineState::needsYou({Kind::unsafeControlFolder, "folder is shared"}), Look::dimmedWithBadge,
         "Studio \u00B7 needs you: folder is shared"},
        {MachineState::needsYou({Kind::unsupported, ""}), Look::dimmedWithBadge, "Studio \u00B7 needs you"},
    };
    for (const Case& c : cases) {
        const MachineBadge badge = MachineBadge::of(badgeStatus(c.state));
        EXPECT_EQ(badge.look, c.look) << c.tooltip.toStdString();
        EXPECT_EQ(badge.tooltip, c.tooltip);
        EXPECT_EQ(badge.state, c.state);
        EXPECT_EQ(badge.name, "Studio");
        EXPECT_EQ(badge.icon, "server.rack");
        EXPECT_EQ(badge.machine, badgeStatus(c.state).machine.id());
    }
}

TEST_F(MachineBadgeTest, TheStateTakesPartInEqualityAndTheUnknownBadgeHasNone) {
    // The same minute, so the tooltips agree and only the state's time tells them apart.
    const Date since = Date::fromQDateTime(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 0)));
    const MachineBadge first = MachineBadge::of(badgeStatus(MachineState::unreachable(since, "x")));
    // One second later is 14:05:01, which the short format still shows as the same minute.
    const MachineBadge later = MachineBadge::of(badgeStatus(MachineState::unreachable(Date(since.secondsSinceReference() + 1), "x")));
    EXPECT_EQ(first.tooltip, later.tooltip);
    EXPECT_NE(first, later);
    // Unequal values may share a hash in general; this asks for more, so that the state
    // demonstrably goes into the hash.
    EXPECT_NE(qHash(first), qHash(later));

    const MachineBadge unknown = MachineBadge::unknown(first.machine);
    EXPECT_FALSE(unknown.state.has_value());
    // An empty optional never equals a value, so an unknown badge cannot pass for a connected one.
    EXPECT_FALSE(unknown.state == MachineState::connected());
}
