/*
 * Checks how LiveSurveyNames turns successive surveys into recorded remote control names. Each
 * test passes surveys to note with a ticket from begin, then looks at the fake store's list or at
 * the entries and names remembered. The first sighting of a name is learnt, a later change is
 * recorded, and the tickets decide which of two overlapping surveys prevails. The store is shared
 * with the object under test, so flipping its switches between notes steers the next record.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Launching/LiveSurveyNames.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Keeps successful records in the order they complete, not the order they were asked for. A failed
// one leaves no trace in the list.
class NameStore final : public RemoteControlNameStore {
public:
    struct Recorded {
        QString name;
        QString conversation;
        std::optional<MachineID> machine;
        bool replacing;
        bool operator==(const Recorded&) const = default;
    };

    QCoro::Task<std::optional<QString>> remoteControlName(QString, std::optional<MachineID>) override {
        co_return std::nullopt;
    }
    QCoro::Task<> recordRemoteControlName(QString name, QString conversation, std::optional<MachineID> machine, Date,
                                          bool replacing) override {
        // The pause is read once, on entry. A test can therefore set it to zero while one call is
        // waiting, and later calls overtake that one.
        if (pause.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(pause);
            co_await timer;
        }
        if (fails) throw std::runtime_error("disk full");
        recorded.append({name, conversation, machine, replacing});
    }

    QList<Recorded> recorded;
    bool fails = false;
    std::chrono::milliseconds pause{0};
};

struct NamesFixture {
    std::shared_ptr<NameStore> store = std::make_shared<NameStore>();
    std::unique_ptr<LiveSurveyNames> names =
        std::make_unique<LiveSurveyNames>(store, std::make_shared<VirtualClock>());

    // Takes a fresh ticket for each survey, so surveys noted through here are the newest at that
    // moment. Tests of overlap call begin themselves.
    void note(const LiveSurvey& survey) { runTask(names->note(survey, names->begin())); }
};

LiveSurvey namedSurvey(const QHash<RemoteControlEntry, QString>& chosen, QSet<RemoteControlEntry> more = {},
                       QSet<ProviderInstance> unanswered = {}) {
    LiveSurvey survey;
    // The entries end up as the union of both arguments, so the second one is for entries that are
    // live but have no chosen name.
    survey.entries = more;
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) survey.entries.insert(it.key());
    survey.chosenNames = chosen;
    survey.unanswered = std::move(unanswered);
    return survey;
}

const RemoteControlEntry here{std::nullopt, "bridge-a"};
const RemoteControlEntry there{otherMachine(), "bridge-b"};

TEST(LiveSurveyNames, RecordsOnlyNamesThatChangeWhileWatched) {
    NamesFixture f;
    f.note(namedSurvey({{here, "First"}, {there, "Far"}}));
    EXPECT_TRUE(f.store->recorded.isEmpty());
    EXPECT_EQ(f.names->seenEntries(), (QSet<RemoteControlEntry>{here, there}));

    f.note(namedSurvey({{here, "First"}, {there, "Far"}}));
    EXPECT_TRUE(f.store->recorded.isEmpty());

    f.note(namedSurvey({{here, "Renamed"}, {there, "Far"}}));
    EXPECT_EQ(f.store->recorded, (QList<NameStore::Recorded>{{"Renamed", "bridge-a", std::nullopt, true}}));

    // Losing the mark forgets the name but records nothing: the count stays at 1.
    f.note(namedSurvey({{there, "Far"}}, {here})); // the name is no longer marked chosen
    EXPECT_EQ(f.store->recorded.size(), 1);
    EXPECT_FALSE(f.names->seenChosen().contains(here));

    // A new entry with a name is only learnt.
    const RemoteControlEntry fresh{std::nullopt, "bridge-c"};
    f.note(namedSurvey({{fresh, "New"}, {there, "Far"}}, {here}));
    EXPECT_EQ(f.store->recorded.size(), 1);
}

TEST(LiveSurveyNames, KeepsEntriesOfSilentComputersAndRetriesFailedRecords) {
    NamesFixture f;
    f.note(namedSurvey({{here, "First"}, {there, "Far"}}));
    // The other computer does not answer: its entry is kept with its old name.
    f.note(namedSurvey({{here, "First"}}, {}, {ProviderInstance{otherMachine(), ProviderID::claudeCode}}));
    EXPECT_TRUE(f.names->seenEntries().contains(there));
    EXPECT_EQ(f.names->seenChosen().value(there), "Far");
    // This counts as a change only because "Far" survived the silent round. Had the entry been
    // dropped, "Nearer" would be a first sighting and go unrecorded.
    f.note(namedSurvey({{here, "First"}, {there, "Nearer"}}));
    EXPECT_EQ(f.store->recorded, (QList<NameStore::Recorded>{{"Nearer", "bridge-b", otherMachine(), true}}));

    f.store->fails = true;
    f.note(namedSurvey({{here, "Second"}, {there, "Nearer"}}));
    // The old name stays remembered after a failure, so the next survey still sees "First" become
    // "Second" and tries the record again.
    EXPECT_EQ(f.names->seenChosen().value(here), "First");
    f.store->fails = false;
    f.note(namedSurvey({{here, "Second"}, {there, "Nearer"}}));
    EXPECT_EQ(f.store->recorded.last(), (NameStore::Recorded{"Second", "bridge-a", std::nullopt, true}));
}

TEST(LiveSurveyNames, TheNewestSurveyWins) {
    NamesFixture f;
    f.note(namedSurvey({{here, "First"}}));
    // An older survey that reaches its noting after a newer one does nothing.
    const auto older = f.names->begin();
    const auto newer = f.names->begin();
    runTask(f.names->note(namedSurvey({{here, "Newer"}}), newer));
    runTask(f.names->note(namedSurvey({{here, "Older"}}), older));
    EXPECT_EQ(f.store->recorded.size(), 1);
    EXPECT_EQ(f.names->seenChosen().value(here), "Newer");

    // An older survey waiting on the store when a newer one begins noting stops after that wait.
    f.store->pause = std::chrono::milliseconds(30);
    const auto slow = f.names->begin();
    // The task starts at once and is already inside the store's 30 ms pause when the next line
    // clears it.
    auto slowNoting = f.names->note(namedSurvey({{here, "Slow"}}), slow);
    f.store->pause = std::chrono::milliseconds(0);
    runTask(f.names->note(namedSurvey({{here, "Quick"}}), f.names->begin()));
    runTask(std::move(slowNoting));
    EXPECT_EQ(f.names->seenChosen().value(here), "Quick");
    // The outdated name reached the store last; the next survey puts the current one back.
    EXPECT_EQ(f.store->recorded.last().name, "Slow");
    // The remembered name is "Quick" already, yet it must be written again because "Slow" landed
    // after it. That makes four records, and the same survey once more adds none.
    f.note(namedSurvey({{here, "Quick"}}));
    EXPECT_EQ(f.store->recorded.last().name, "Quick");
    const auto records = f.store->recorded.size();
    f.note(namedSurvey({{here, "Quick"}}));
    EXPECT_EQ(f.store->recorded.size(), records);
}

TEST(LiveSurveyNames, MayGoWhileARecordWaits) {
    NamesFixture f;
    f.note(namedSurvey({{here, "First"}}));
    f.store->pause = std::chrono::milliseconds(20);
    auto noting = f.names->note(namedSurvey({{here, "Second"}}), f.names->begin());
    // Destroys the object while its task waits in the store. The fixture still holds the store, so
    // the record completes, and the task must not touch the destroyed object when it resumes.
    f.names.reset();
    runTask(std::move(noting));
    EXPECT_EQ(f.store->recorded.size(), 1);
}

TEST(LiveSurveyNames, WithoutANameStoreNothingIsRecorded) {
    LiveSurveyNames names(nullptr, std::make_shared<VirtualClock>());
    runTask(names.note(namedSurvey({{here, "First"}}), names.begin()));
    runTask(names.note(namedSurvey({{here, "Second"}}), names.begin()));
    // Even the entries stay unlearnt without a store, not just the names.
    EXPECT_TRUE(names.seenEntries().isEmpty());
}

} // namespace
} // namespace corvane::test
