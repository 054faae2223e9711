// Every input that once crashed a fuzz target, or made it report a fault, is kept under
// tests/fixtures/fuzz/<target>/ and fed to the same target here, built as the other tests are; so is every
// seed its .cmake file names, which the targets' own checks (chunking, banners, cut answers) read as they
// are.

#include "tests/FuzzReplay/FuzzEntries.h"
#include "support/FixturesDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace corvane::test;

namespace {

const FuzzEntry* entryNamed(const QString& name) {
    for (const FuzzEntry& candidate : fuzzEntries()) {
        if (name == QLatin1StringView(candidate.name)) return &candidate;
    }
    return nullptr;
}

// A buffer of exactly the input's size, as libFuzzer gives it, so that a read past its end is caught.
int fed(const FuzzEntry& entry, const QByteArray& bytes) {
    const auto data = std::make_unique<std::uint8_t[]>(std::max<qsizetype>(bytes.size(), 1));
    std::memcpy(data.get(), bytes.constData(), bytes.size());
    return entry.run(data.get(), std::size_t(bytes.size()));
}

} // namespace

TEST(FuzzReplay, EveryKeptInputRunsCleanly) {
    const QDir kept(QString::fromUtf8(fixturesDir()) + QStringLiteral("/fuzz"));
    ASSERT_TRUE(kept.exists());
    int replayed = 0;
    for (const QString& target : kept.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const FuzzEntry* entry = entryNamed(target);
        EXPECT_NE(entry, nullptr) << "fixtures/fuzz/" << target.toStdString() << " names no fuzz target";
        if (!entry) continue;
        const QDir folder(kept.filePath(target));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            const QByteArray bytes = file.readAll();
            SCOPED_TRACE(target.toStdString() + "/" + name.toStdString());
            EXPECT_EQ(fed(*entry, bytes), 0);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

// The seeds as scripts/fuzz.sh makes them from the listings the build writes: a file of "files" whole, each
// line of one of "lines" (its newline left out, empty ones skipped).
TEST(FuzzReplay, EverySeedRunsCleanly) {
    const QDir listings(QStringLiteral(CORVANE_FUZZ_SEEDS_DIR));
    const QStringList names = listings.entryList({QStringLiteral("*.seeds")}, QDir::Files);
    QStringList seeded;
    for (const QString& name : names) {
        const QString target = name.chopped(int(std::strlen(".seeds")));
        const FuzzEntry* entry = entryNamed(target);
        EXPECT_NE(entry, nullptr) << name.toStdString() << " names no fuzz target";
        if (!entry) continue;
        QFile listing(listings.filePath(name));
        ASSERT_TRUE(listing.open(QIODevice::ReadOnly)) << name.toStdString();
        for (const QByteArray& row : listing.readAll().split('\n')) {
            const qsizetype space = row.indexOf(' ');
            const QByteArray kind = row.left(space);
            if (space < 0 || (kind != "files" && kind != "lines")) continue;
            const QString path = QString::fromUtf8(row.mid(space + 1));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            const QList<QByteArray> seeds = kind == "files" ? QList<QByteArray>{bytes} : bytes.split('\n');
            for (qsizetype line = 0; line < seeds.size(); ++line) {
                if (kind == "lines" && seeds[line].isEmpty()) continue;
                SCOPED_TRACE(target.toStdString() + ": " + path.toStdString() +
                             (kind == "lines" ? ":" + std::to_string(line + 1) : std::string()));
                EXPECT_EQ(fed(*entry, seeds[line]), 0);
            }
            if (!seeded.contains(target)) seeded << target;
        }
    }
    // Each target's .cmake file lists its seeds, a dictionary alone as well.
    for (const FuzzEntry& entry : fuzzEntries())
        EXPECT_TRUE(names.contains(QLatin1StringView(entry.name) + QStringLiteral(".seeds")))
            << entry.name << " has no listing of seeds";
    EXPECT_TRUE(seeded.contains(QStringLiteral("RemoteConnectFuzzer")));
}
