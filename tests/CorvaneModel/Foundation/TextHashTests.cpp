/*
 * Checks that equal texts and keys hash alike, that different ones come out apart, and that the
 * seed takes part in the result. The early tests call hashText on raw text views, and the later
 * ones go through qHash on MachineID, SessionKey and ActivityThread. hashedThreads supplies the
 * keys for the spread and seed tests, and hashSeeds supplies the seeds they share. Expectations
 * compare hashes with each other and never with fixed numbers, so the hash function may change as
 * long as these properties hold.
 */
#include "CorvaneModel/Foundation/TextHash.h"
#include "CorvaneModel/Lists/ActivityThread.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>

using namespace corvane;

namespace {

// These must stay distinct, since TheSeedChangesEveryHash expects as many different hashes as
// there are entries here. Zero and one differ in a single bit, and the last entry has every bit
// set.
const size_t hashSeeds[] = {0, 1, 0x5bd1e995, ~size_t{0}};

// The parse result is dereferenced unchecked, so raw must be a text that MachineID::fromRaw
// accepts.
MachineID hashedMachine(const char* raw) {
    return *MachineID::fromRaw(QString::fromUtf8(raw));
}

// Unlike the dereference in hashedMachine, value() throws when the text does not parse, so a
// mistyped key fails the test that uses it.
SessionKey hashedKey(const QString& text) {
    return SessionKey::fromRaw(text).value();
}

// Keys shaped like the list's: numbered and random identifiers, here and on two other computers, launch keys,
// and conversations with and without a computer.
QList<ActivityThread> hashedThreads(int count) {
    // The empty entry stands for this computer. Its index matters because the loop picks by i % 3:
    // with i = 4 the entry is 0a1b2c3d4e5f and the first key is claude:bench-4@0a1b2c3d4e5f.
    const std::optional<MachineID> machines[] = {std::nullopt, hashedMachine("0a1b2c3d4e5f"),
                                                 hashedMachine("1a2b3c4d5e6f")};
    QList<ActivityThread> threads;
    for (int i = 0; i < count; ++i) {
        const std::optional<MachineID>& on = machines[i % 3];
        const QString suffix = on ? u'@' + on->rawValue() : QString();
        // A version 5 UUID is computed from its name, so each run gets the same identifiers and a
        // failure can be repeated.
        const QString uuid = QUuid::createUuidV5(QUuid(), QString::number(i)).toString(QUuid::WithoutBraces);
        threads.append(ActivityThread::session(hashedKey(QStringLiteral("claude:bench-%1").arg(i) + suffix)));
        threads.append(ActivityThread::session(hashedKey(QStringLiteral("codex:") + uuid + suffix)));
        threads.append(ActivityThread::session(hashedKey(QStringLiteral("launch:") + uuid + suffix)));
        // A conversation takes the computer as a separate argument, while the session keys above
        // carry it as a suffix in their text.
        threads.append(ActivityThread::conversation(on, uuid));
        threads.append(ActivityThread::conversation(on, QString::number(i)));
    }
    return threads;
}

} // namespace

TEST(TextHash, HashesTheTextInTheViewAlone) {
    // Texts of every length up to three words, at every alignment inside a longer text, with other text after
    // them: the hash is the same as a copy's, and what lies beyond the view does not count.
    const QString whole = QStringLiteral("claude:0123456789abcdefghijklmnopqrstuvwxyz@0a1b2c3d4e5f");
    // The furthest unit touched is at index 3 + 24 = 27, well inside the text, so both the slice
    // and the changed unit after it exist. A longer range here needs a longer text.
    for (const size_t seed : hashSeeds)
        for (qsizetype from = 0; from < 4; ++from)
            for (qsizetype length = 0; length <= 24; ++length) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " from " << from << " length " << length);
                const QStringView view = QStringView(whole).sliced(from, length);
                QString changedAfter = whole;
                changedAfter[from + length] = u'#';
                // toString copies the view into a buffer of its own, so this hash comes from
                // another address and with other memory behind it.
                const size_t copied = hashText(view.toString(), seed);
                EXPECT_EQ(hashText(view, seed), copied);
                EXPECT_EQ(hashText(QStringView(changedAfter).sliced(from, length), seed), copied);
            }
}

TEST(TextHash, TellsApartTextsThatDifferOnlyInLengthOrTheirLastUnit) {
    // No two entries may be equal. The ones with trailing null characters catch a hash that pads a
    // short text with zeros and forgets its length: "abcd" and "abcd" plus a null would then
    // collide.
    const QString texts[] = {
        QString(),
        QString(QChar(0)),
        QString(2, QChar(0)),
        QStringLiteral("a"),
        QStringLiteral("b"),
        QStringLiteral("abc"),
        QStringLiteral("abcd"),
        QStringLiteral("abcde"),
        QStringLiteral("abcd") + QChar(0),
        QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefgi"),
        QStringLiteral("ébcdefgh"),
        QStringLiteral("abcdefghi"),
    };
    for (const size_t seed : hashSeeds) {
        QSet<size_t> hashes;
        for (const QString& text : texts)
            hashes.insert(hashText(text, seed));
        // Thirteen texts must leave thirteen hashes, and a single collision leaves twelve.
        EXPECT_EQ(hashes.size(), qsizetype(std::size(texts))) << "seed " << seed;
    }
}

TEST(TextHash, EqualKeysHashAlikeWhicheverWayTheyWereMade) {
    const MachineID studio = hashedMachine("0a1b2c3d4e5f");
    const SessionKey parsed = hashedKey(QStringLiteral("claude:abc@0a1b2c3d4e5f"));
    const SessionKey built = SessionKey::session(ProviderInstance{studio, ProviderID::claudeCode},
                                                 ProviderSessionID(QStringLiteral("abc")));
    // The key starts without a computer and gains one, a third route to the text that was parsed
    // above.
    const SessionKey requalified = hashedKey(QStringLiteral("claude:abc")).qualifiedBy(studio);
    const ActivityThread conversation = ActivityThread::conversation(studio, QStringLiteral("c1"));
    const ActivityThread sameConversation =
        ActivityThread::conversation(parsed.machine(), QStringLiteral("xc1").sliced(1));
    for (const size_t seed : hashSeeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Equality is asserted first, because hashes need to agree only for keys that are equal.
        ASSERT_EQ(parsed, built);
        ASSERT_EQ(parsed, requalified);
        EXPECT_EQ(qHash(parsed, seed), qHash(built, seed));
        EXPECT_EQ(qHash(parsed, seed), qHash(requalified, seed));
        EXPECT_EQ(qHash(studio, seed), qHash(*parsed.machine(), seed));
        ASSERT_EQ(conversation, sameConversation);
        EXPECT_EQ(qHash(conversation, seed), qHash(sameConversation, seed));
        EXPECT_EQ(qHash(ActivityThread::session(parsed), seed), qHash(ActivityThread::session(built), seed));
    }
}

TEST(TextHash, SpreadsTheListsKeys) {
    // Each step of the helper adds five threads, so 3000 steps give the 15,000 keys that the
    // bucket limit below is based on.
    const QList<ActivityThread> threads = hashedThreads(3000);
    // The kinds of thread and their computers are told apart too.
    const QList<ActivityThread> alike = {
        ActivityThread::conversation(std::nullopt, QStringLiteral("claude:x")),
        ActivityThread::conversation(hashedMachine("0a1b2c3d4e5f"), QStringLiteral("claude:x")),
        ActivityThread::session(hashedKey(QStringLiteral("claude:x"))),
    };
    for (const size_t seed : hashSeeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        QSet<size_t> hashes;
        // A table's bucket comes from the low bits: 15,000 keys over 2^14 buckets fill each with about one.
        QList<int> buckets(1 << 14);
        for (const ActivityThread& thread : threads) {
            const size_t hash = qHash(thread, seed);
            hashes.insert(hash);
            // The mask is 16383 and keeps the low 14 bits, so the index stays within the 16384
            // counters.
            ++buckets[qsizetype(hash & ((1 << 14) - 1))];
        }
        EXPECT_EQ(hashes.size(), threads.size());
        // The average is 15000 / 16384, about 0.92, so ten keys in one bucket leaves room for
        // chance while a hash with weak low bits goes over.
        EXPECT_LE(*std::max_element(buckets.cbegin(), buckets.cend()), 10);
        QSet<size_t> alikeHashes;
        for (const ActivityThread& thread : alike)
            alikeHashes.insert(qHash(thread, seed));
        EXPECT_EQ(alikeHashes.size(), alike.size());
    }
    QHash<ActivityThread, qsizetype> places;
    for (qsizetype i = 0; i < threads.size(); ++i)
        places.insert(threads[i], i);
    // Inserting an equal key would overwrite the earlier place, so a full count shows that the
    // threads are pairwise unequal.
    ASSERT_EQ(places.size(), threads.size());
    // The fallback of -1 is no valid place, so a key that is not found cannot pass as the thread
    // at index 0.
    for (qsizetype i = 0; i < threads.size(); ++i)
        EXPECT_EQ(places.value(threads[i], -1), i);
}

TEST(TextHash, TheSeedChangesEveryHash) {
    const QList<ActivityThread> threads = hashedThreads(20);
    for (const ActivityThread& thread : threads) {
        QSet<size_t> hashes;
        for (const size_t seed : hashSeeds)
            hashes.insert(qHash(thread, seed));
        // Each of the 100 threads must give a different hash for each seed, so a type that drops
        // the seed on the way to its text fails here.
        EXPECT_EQ(hashes.size(), qsizetype(std::size(hashSeeds)));
    }
    QSet<size_t> keyHashes;
    for (const size_t seed : hashSeeds)
        keyHashes.insert(qHash(hashedKey(QStringLiteral("claude:a")), seed));
    EXPECT_EQ(keyHashes.size(), qsizetype(std::size(hashSeeds)));
}
