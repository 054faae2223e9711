// A copy's progress line and the words of an unsettled computer's empty list.
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace corvane;

namespace {

const MachineID copyingStudio = *MachineID::fromRaw(QStringLiteral("5b0d10000000"));

class CopyingWordsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(CopyingWordsTest, TheLineCountsOnlyOnceTheTotalIsKnownInGroupedNumbers) {
    struct Case {
        int done;
        int total;
        QString line;
    };
    const Case cases[] = {
        {0, 0, "Copying studio's sessions\u2026"},
        {5, 0, "Copying studio's sessions\u2026"},
        {0, 1, "Copying studio's sessions\u2026 0 of 1"},
        {1200, 34567, "Copying studio's sessions\u2026 1,200 of 34,567"},
    };
    for (const Case& c : cases) {
        const MachineCopying copying{
            .machine = copyingStudio, .name = "studio", .done = c.done, .total = c.total};
        EXPECT_EQ(copying.line(), c.line) << c.done << " of " << c.total;
    }
    EXPECT_EQ((MachineCopying{.machine = copyingStudio, .name = "studio", .done = 3, .total = 9,
                              .stopped = "the agents' folders there could not be listed"}
                   .line()),
              "Copying studio's sessions stopped: the agents' folders there could not be listed");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ((MachineCopying{.machine = copyingStudio, .name = "s", .done = 1200, .total = 3400}.line()),
              "Copying s's sessions\u2026 1.200 of 3.400");
}

TEST_F(CopyingWordsTest, TheEmptyListSpeaksOfTheCopyThenTheFirstCopyThenTheState) {
    const QString arrive = "Its sessions appear here once they have been copied to this computer.";
    const MachineCopying counting{.machine = copyingStudio, .name = "studio", .done = 1500, .total = 2000};
    const MachineCopying starting{.machine = copyingStudio, .name = "studio"};
    struct Case {
        const char* name;
        std::optional<MachineState> state;
        std::optional<MachineCopying> copying;
        bool firstSyncDone;
        QString title;
        QString description;
    };
    const Case cases[] = {
        {"a copy with its total", MachineState::connected(), counting, true,
         "Copying studio's sessions\u2026", "1,500 of 2,000 copied. They appear here as they arrive."},
        {"a copy without a total", std::nullopt, starting, false, "Copying studio's sessions\u2026",
         "They appear here as they arrive."},
        {"a copy that stopped", MachineState::connected(),
         MachineCopying{.machine = copyingStudio, .name = "studio", .stopped = "the agents' folders there could not be listed"},
         false, "Copying studio's sessions stopped", "The agents' folders there could not be listed. " + arrive},
        {"the first copy done", MachineState::unreachable(Date(), {}), std::nullopt, true,
         "Reading studio's sessions\u2026", "Sessions copied from studio appear here as they are read."},
        {"needs the settings", MachineState::needsYou({MachineAttention::Kind::unsupported, {}}),
         std::nullopt, false, "studio needs you",
         "Settings \u203A Remote Computers says what it needs. " + arrive},
        {"needs a sign-in", MachineState::needsYou({MachineAttention::Kind::signIn, {}}), std::nullopt, false,
         "studio needs you to sign in", "Settings \u203A Remote Computers says what it needs. " + arrive},
        {"unreachable", MachineState::unreachable(Date(), {}), std::nullopt, false, "studio is unreachable",
         arrive},
        {"connecting", MachineState::connecting(), std::nullopt, false, "Connecting to studio\u2026", arrive},
        {"off", MachineState::off(), std::nullopt, false, "studio is not connected",
         "Connect it in Settings \u203A Remote Computers. " + arrive},
        {"no state", std::nullopt, std::nullopt, false, "studio is not connected",
         "Connect it in Settings \u203A Remote Computers. " + arrive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineWording::EmptyList words =
            MachineWording::emptyList("studio", c.state, c.copying, c.firstSyncDone);
        EXPECT_EQ(words.title, c.title);
        EXPECT_EQ(words.description, c.description);
    }
}
