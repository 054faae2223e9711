/*
 * Checks the registry that maps an agent on a computer to its adapter and that computer's ports.
 * Each registration gets the next generation number, and the tests use these numbers to tell a
 * current entry from one that was replaced or removed. Changes are also published to streams,
 * which the helpers turn into short strings so that content and order can be compared in one step.
 * A test has to subscribe before the change it wants to see, because a stream does not repeat
 * earlier ones.
 */
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "support/Coroutines.h"
#include "support/MinimalProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

using Change = ProviderRegistry::Change;

using FakeProvider = MinimalProvider;

// Makes a new adapter on each call, so comparing pointers shows which registration an entry holds.
std::shared_ptr<const SessionProvider> claude() {
    return std::make_shared<FakeProvider>(ProviderID::claudeCode);
}
std::shared_ptr<const SessionProvider> codex() {
    return std::make_shared<FakeProvider>(ProviderID::codex);
}

// Creates new port objects on each call and no link, so two sets can be told apart by their
// pointers.
ProviderRegistry::MachinePorts ports() {
    return {std::make_shared<SystemFileSystem>(), nullptr, std::make_shared<SystemProcessInspector>(),
            std::nullopt};
}

// Two computers besides the local one, whose instances carry no machine.
const MachineID builder = MachineID::fromIdentity(QStringLiteral("builder"));
const MachineID laptop = MachineID::fromIdentity(QStringLiteral("laptop"));

ProviderInstance on(const MachineID& machine, ProviderID provider) {
    return {machine, provider};
}

// "<instance> <generation>" for each entry.
QStringList described(const QList<ProviderRegistry::Entry>& entries) {
    // A local instance shows just its agent, as in "claude 3", while one elsewhere adds the
    // computer's raw value after an @, before the number.
    QStringList result;
    for (const auto& entry : entries)
        result.append(entry.instance.description() + QLatin1Char(' ') + QString::number(entry.generation));
    return result;
}

QString described(const Change& change) {
    if (const auto* added = std::get_if<ProviderRegistry::Added>(&change))
        return QStringLiteral("added ") + added->entry.instance.description() + QLatin1Char(' ') +
               QString::number(added->entry.generation);
    // std::get throws when the change holds another alternative, so a new kind of change needs a
    // branch of its own here.
    return QStringLiteral("removed ") + std::get<ProviderRegistry::Removed>(change).instance.description();
}

QCoro::Task<QStringList> nextChanges(Channel<Change>* channel, int count) {
    QStringList result;
    for (int i = 0; i < count; ++i) {
        auto next = channel->next();
        const std::optional<Change> change = co_await std::move(next);
        // An ended stream gives an empty change, which makes the result shorter than the count
        // asked for instead of waiting on.
        if (!change) break;
        result.append(described(*change));
    }
    co_return result;
}

// Takes a pointer, which is copied into the coroutine, so just the counter itself has to outlive
// the task.
QCoro::Task<> count(int* calls) {
    ++*calls;
    co_return;
}

// Blocks until that many changes have come or the stream has ended, for at most five seconds. Ask
// an open stream for no more changes than were published, or the wait runs out.
QStringList take(Channel<Change>& channel, int count) {
    return runTask(nextChanges(&channel, count), std::chrono::seconds(5));
}

TEST(ProviderRegistry, EmptyRegistryAnswersAbsent) {
    const ProviderRegistry registry({}, ports());
    EXPECT_TRUE(registry.all().isEmpty());
    EXPECT_TRUE(registry.local().isEmpty());
    // The registry was given ports for this computer, yet lists no inspector, because ports count
    // through the instances registered with them.
    EXPECT_TRUE(registry.processInspectors().empty());
    EXPECT_FALSE(registry.ports(builder));
    EXPECT_FALSE(registry.entry(ProviderInstance::local(ProviderID::claudeCode)));
    EXPECT_EQ(registry.provider(ProviderInstance::local(ProviderID::codex)), nullptr);
}

TEST(ProviderRegistry, LocalProvidersKeepTheirOrderAndNumberFromOne) {
    const auto first = claude();
    const auto second = claude();
    // The adapters take the numbers 1, 2 and 3 in turn. The second claude ends up with 3 but sits
    // where the first one was, ahead of codex with 2.
    ProviderRegistry registry({first, codex(), second}, ports());
    // A later adapter of the same agent replaces the earlier one in its place.
    EXPECT_EQ(described(registry.all()), QStringList({"claude 3", "codex 2"}));
    EXPECT_EQ(registry.provider(ProviderInstance::local(ProviderID::claudeCode)), second);
    EXPECT_EQ(described(registry.local()), described(registry.all()));

    // The numbers run on across computers: the next one after the three local adapters is 4.
    registry.add(on(builder, ProviderID::codex), codex(), ports());
    EXPECT_EQ(described(registry.all()),
              QStringList({"claude 3", "codex 2", "codex@" + builder.rawValue() + " 4"}));
    EXPECT_EQ(described(registry.local()), QStringList({"claude 3", "codex 2"}));
    ASSERT_TRUE(registry.entry(on(builder, ProviderID::codex)));
    EXPECT_EQ(registry.entry(on(builder, ProviderID::codex))->machine(), builder);
}

TEST(ProviderRegistry, ReplacingAnInstanceRemovesItFirstAndMovesItToTheEnd) {
    ProviderRegistry registry({claude(), codex()}, ports());
    Channel<Change> changes = registry.changes();
    // A copy, so it still holds generation 1 after the registry has replaced the instance.
    const ProviderRegistry::Entry before = *registry.entry(ProviderInstance::local(ProviderID::claudeCode));
    ASSERT_TRUE(registry.isCurrent(before));

    const auto replacement = claude();
    registry.add(ProviderInstance::local(ProviderID::claudeCode), replacement, ports());
    EXPECT_EQ(take(changes, 2), QStringList({"removed claude", "added claude 3"}));
    // Unlike a repeated agent in the constructor's list, one added later does not keep the earlier
    // place.
    EXPECT_EQ(described(registry.all()), QStringList({"codex 2", "claude 3"}));
    const ProviderRegistry::Entry after = *registry.entry(ProviderInstance::local(ProviderID::claudeCode));
    EXPECT_EQ(after.provider, replacement);
    // Both copies name the same instance, so the generation is what makes the earlier one stale.
    EXPECT_FALSE(registry.isCurrent(before));
    EXPECT_TRUE(registry.isCurrent(after));
}

TEST(ProviderRegistry, RemovedEntriesStayStaleWhenTheInstanceComesBack) {
    ProviderRegistry registry({claude()}, ports());
    Channel<Change> changes = registry.changes();
    const ProviderInstance remote = on(builder, ProviderID::claudeCode);
    // Gets generation 2, as the local claude took 1.
    registry.add(remote, claude(), ports());
    const ProviderRegistry::Entry first = *registry.entry(remote);

    registry.remove(remote);
    EXPECT_FALSE(registry.isCurrent(first));
    EXPECT_FALSE(registry.entry(remote));
    // The removed instance was the last on that computer, so its ports go with it.
    EXPECT_FALSE(registry.ports(builder));
    // Unknown instances are removed silently: the next change the stream carries is the re-registration.
    registry.remove(remote);
    registry.remove(on(laptop, ProviderID::codex));
    registry.add(remote, claude(), ports());
    // The instance comes back as 3 and does not reuse 2, which is why the first copy stays stale.
    // The two removals of unknown instances leave no trace between the second and third change.
    EXPECT_EQ(take(changes, 3), QStringList({"added claude@" + builder.rawValue() + " 2",
                                             "removed claude@" + builder.rawValue(),
                                             "added claude@" + builder.rawValue() + " 3"}));
    EXPECT_FALSE(registry.isCurrent(first));
    EXPECT_TRUE(registry.isCurrent(*registry.entry(remote)));
}

TEST(ProviderRegistry, RemovingAComputerRemovesItsInstancesInOrder) {
    ProviderRegistry registry({claude(), codex()}, ports());
    // The three get the numbers 3, 4 and 5, with the laptop's between the two of the builder.
    registry.add(on(builder, ProviderID::codex), codex(), ports());
    registry.add(on(laptop, ProviderID::claudeCode), claude(), ports());
    registry.add(on(builder, ProviderID::claudeCode), claude(), ports());
    // Subscribed after the additions, so the removals are the first things on this stream.
    Channel<Change> changes = registry.changes();

    registry.removeMachine(builder);
    EXPECT_EQ(take(changes, 2),
              QStringList({"removed codex@" + builder.rawValue(), "removed claude@" + builder.rawValue()}));
    // The remaining entries keep their numbers; the laptop's is still 4 after its neighbours have
    // gone.
    EXPECT_EQ(described(registry.all()),
              QStringList({"claude 1", "codex 2", "claude@" + laptop.rawValue() + " 4"}));
    EXPECT_FALSE(registry.ports(builder));
    EXPECT_TRUE(registry.ports(laptop));
}

TEST(ProviderRegistry, TheFirstInstanceOfAComputerDecidesItsPorts) {
    const ProviderRegistry::MachinePorts here = ports();
    ProviderRegistry registry({claude(), codex()}, here);
    ProviderRegistry::MachinePorts first = ports();
    int refreshes = 0;
    // Holds a reference to the counter, which therefore has to outlive each copy of the ports that
    // carries this closure.
    auto refresh = [&refreshes] { return count(&refreshes); };
    first.link = ProviderRegistry::MachineLink{refresh, nullptr};
    const ProviderRegistry::MachinePorts second = ports();
    registry.add(on(builder, ProviderID::codex), codex(), first);
    registry.add(on(builder, ProviderID::claudeCode), claude(), second);

    const auto inspectors = registry.processInspectors();
    // Four instances but two computers: the inspectors are listed once per computer, the local one
    // under the empty key.
    ASSERT_EQ(inspectors.size(), 2u);
    EXPECT_EQ(inspectors.at(std::nullopt), here.processInspector);
    EXPECT_EQ(inspectors.at(builder), first.processInspector);

    const std::optional<ProviderRegistry::MachinePorts> found = registry.ports(builder);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileSystem, first.fileSystem);
    ASSERT_TRUE(found->link);
    // Running the closure found through the registry raises this test's counter, which proves that
    // the link is the one registered first.
    runTask(found->link->refresh());
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(registry.local().front().ports.link);

    // Once the first is gone, the next one decides.
    registry.remove(on(builder, ProviderID::codex));
    EXPECT_EQ(registry.processInspectors().at(builder), second.processInspector);
    EXPECT_EQ(registry.ports(builder)->fileSystem, second.fileSystem);
}

TEST(ProviderRegistry, RefusesAnAdapterOfAnotherAgent) {
    ProviderRegistry registry({claude()}, ports());
    // The codex adapter does not match the claude instance it is registered for, and the next call
    // has no adapter at all. Both are ignored without an exception, and the existing entry stays
    // as it was.
    registry.add(on(builder, ProviderID::claudeCode), codex(), ports());
    registry.add(on(builder, ProviderID::codex), nullptr, ports());
    EXPECT_EQ(described(registry.all()), QStringList({"claude 1"}));
}

TEST(ProviderRegistry, EachSubscriberGetsTheChangesMadeAfterItSubscribed) {
    ProviderRegistry registry({}, ports());
    Channel<Change> early = registry.changes();
    registry.add(ProviderInstance::local(ProviderID::codex), codex(), ports());
    Channel<Change> late = registry.changes();
    registry.remove(ProviderInstance::local(ProviderID::codex));

    EXPECT_EQ(take(early, 2), QStringList({"added codex 1", "removed codex"}));
    // The late stream starts with the removal; the earlier addition is not replayed to it.
    EXPECT_EQ(take(late, 1), QStringList({"removed codex"}));
}

TEST(ProviderRegistry, ADroppedStreamIsForgotten) {
    ProviderRegistry registry({claude()}, ports());
    Channel<Change> kept = registry.changes();
    {
        Channel<Change> dropped = registry.changes();
        EXPECT_EQ(registry.subscriberCount(), 2);
        // A change published before the unsubscription reaches the dead stream harmlessly.
    }
    registry.remove(ProviderInstance::local(ProviderID::claudeCode));
    // The registry may learn of a dropped stream only when events are handled, so the count is
    // waited for instead of being read at once.
    EXPECT_TRUE(runUntil([&] { return registry.subscriberCount() == 1; }));
    EXPECT_EQ(take(kept, 1), QStringList({"removed claude"}));
}

TEST(ProviderRegistry, StreamsEndWithTheRegistry) {
    auto registry =
        std::make_unique<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{claude()}, ports());
    Channel<Change> changes = registry->changes();
    registry->remove(ProviderInstance::local(ProviderID::claudeCode));
    registry.reset();
    // Asks for three and gets one: what was published before the registry went is still delivered,
    // then the stream ends. Without that end the call would wait until its time runs out.
    EXPECT_EQ(take(changes, 3), QStringList({"removed claude"}));
}

} // namespace
