/*
 * Checks that TranscriptReader can answer for a session on another computer from a mirrored copy.
 * The fixture fills a MirrorTable with one copied and one merely listed transcript, wraps it in a
 * MirrorFileSystem and registers that under the far machine. A session key naming that machine
 * then leads the reader to the table: the copied transcript yields metadata, the other a pending
 * error.
 */
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Mirror/MirrorFileSystem.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneModel/Files/MirrorError.h"
#include "support/MinimalProvider.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvane {
namespace mirrortranscripttests {

using namespace test;

const MachineID farComputer = MachineID::fromIdentity(QStringLiteral("mirrored"));

// The landed reader asks another computer's registration for a transcript's metadata: with the mirror's
// file system as that registration's, it answers from the copy as it would from a local file.
class MirroredTranscriptTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        MirrorState state = MirrorState::fresh(farComputer.rawValue());
        state.roots = {{"claude", "/transcripts", {{".", 1, "*.jsonl", "appendOnly"}}}};
        state.hasCompleteListing = true;
        state.listedSinceLoad = true;
        const QByteArray bytes = "{\"type\":\"user\"}\n";
        // The bytes go where copyName places the remote path, inside the folder the table is
        // opened on below.
        MirrorFiles::write(bytes, copies.path() + "/mirror/" + MirrorPath::copyName("/transcripts/far.jsonl"),
                           0, true);
        MirrorState::Entry entry{"appendOnly"};
        entry.listed = MirrorState::Stat{5, bytes.size(), 1700000000};
        MirrorState::Copy copy;
        copy.bytes = bytes.size();
        copy.remoteInode = 5;
        // Inode and time differ between listing and copy (5 against 77, whole second against .5),
        // so the metadata test can tell which one was used.
        copy.modified = 1700000000.5;
        copy.localInode = 77;
        entry.copy = copy;
        state.files.insert("/transcripts/far.jsonl", entry);
        // Listed but given no copy, which is the case that must answer pending.
        MirrorState::Entry waiting{"appendOnly"};
        waiting.listed = MirrorState::Stat{6, 10, 1700000000};
        state.files.insert("/transcripts/later.jsonl", waiting);
        table = std::make_shared<MirrorTable>(copies.path() + "/mirror", state);

        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{
                std::make_shared<MinimalProvider>(ProviderID::claudeCode)},
            ProviderRegistry::MachinePorts{std::make_shared<SystemFileSystem>(), nullptr, nullptr,
                                           std::nullopt});
        // Both registrations share the provider ID, so only the machine in the ProviderInstance
        // tells the mirror's file system from the local one.
        registry->add(ProviderInstance{farComputer, ProviderID::claudeCode},
                      std::make_shared<MinimalProvider>(ProviderID::claudeCode),
                      {std::make_shared<MirrorFileSystem>(table), nullptr, nullptr, std::nullopt});
        // The fixture keeps ownership of the store; the empty deleter stops the reader's shared
        // pointer from freeing it a second time.
        reader = std::make_unique<TranscriptReader>(
            registry, std::shared_ptr<SessionStore>(store.get(), [](SessionStore*) {}));
    }
    // The reader's pointer does not keep the store alive, so the reader is let go first.
    void TearDown() override { reader.reset(); }

    // Stores a session under the same text the tests pass to key(): for "far", claude:far@
    // followed by the far machine's raw value.
    void session(const QString& id) {
        applyBatch({discovered("claude:" + id + "@" + farComputer.rawValue())}, {}, {},
                   ProviderInstance{farComputer, ProviderID::claudeCode});
    }

    // Declared first and so destroyed last among these members, which keeps the folder on disk
    // while the table and reader exist.
    QTemporaryDir copies;
    std::shared_ptr<MirrorTable> table;
    std::shared_ptr<ProviderRegistry> registry;
    std::unique_ptr<TranscriptReader> reader;
};

TEST_F(MirroredTranscriptTest, theReaderGetsTheCopysMetadataByTheRemotePath) {
    session("far");
    const auto metadata = runTask(reader->metadata(key("claude:far@" + farComputer.rawValue())));
    ASSERT_TRUE(metadata);
    // 77 is the copy's local inode, not the remote 5; 16 is the length of the JSON line with its
    // newline; the half second comes from the copy's own time.
    EXPECT_EQ(*metadata, (FileMetadata{77, 16, Date::fromUnix(1700000000.5), 0}));

    session("later");
    // A try block lets the error's kind be checked as well as its type; any other exception
    // escapes and fails the test.
    try {
        runTask(reader->metadata(key("claude:later@" + farComputer.rawValue())));
        ADD_FAILURE() << "a transcript not copied yet answered";
    } catch (const MirrorError& error) {
        EXPECT_EQ(error.kind(), MirrorError::Kind::pending);
    }
}

} // namespace mirrortranscripttests
} // namespace corvane
