// Every input that once crashed a fuzz target, or made it report a fault, is kept under
// tests/fixtures/fuzz/<target>/ and fed to the same target here, built as the other tests are.

#include "tests/FuzzReplay/FuzzEntries.h"
#include "support/FixturesDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace corvane::test;

TEST(FuzzReplay, EveryKeptInputRunsCleanly) {
    const QDir kept(QString::fromUtf8(fixturesDir()) + QStringLiteral("/fuzz"));
    ASSERT_TRUE(kept.exists());
    int replayed = 0;
    for (const QString& target : kept.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const FuzzEntry* entry = nullptr;
        for (const FuzzEntry& candidate : fuzzEntries()) {
            if (target == QLatin1StringView(candidate.name)) entry = &candidate;
        }
        EXPECT_NE(entry, nullptr) << "fixtures/fuzz/" << target.toStdString() << " names no fuzz target";
        if (!entry) continue;
        const QDir folder(kept.filePath(target));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            const QByteArray bytes = file.readAll();
            SCOPED_TRACE(target.toStdString() + "/" + name.toStdString());
            // A buffer of exactly the input's size, as libFuzzer gives it, so that a read past its end is caught.
            const auto data = std::make_unique<std::uint8_t[]>(std::max<qsizetype>(bytes.size(), 1));
            std::memcpy(data.get(), bytes.constData(), bytes.size());
            EXPECT_EQ(entry->run(data.get(), std::size_t(bytes.size())), 0);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
