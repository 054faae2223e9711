/*
 * Checks Result through its whole surface: the state tests, access to value and error, the
 * fallback and equality, for text, void and move-only values.
 */
#include "CorvaneModel/Foundation/Result.h"
#include "support/TestSupport.h"

#include <memory>

using namespace corvane;

TEST(Result, HoldsAValueOrTheWordsOfAnError) {
    // A text value and an error with the same words are different outcomes.
    const struct {
        Result<QString> result;
        bool hasValue;
        QString text;
    } cases[] = {
        {QStringLiteral("out"), true, QStringLiteral("out")},
        {QString(), true, QString()},
        {Unexpected(QStringLiteral("out")), false, QStringLiteral("out")},
        {Unexpected(QString()), false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.result.has_value(), c.hasValue);
        EXPECT_EQ(bool(c.result), c.hasValue);
        EXPECT_EQ(c.hasValue ? *c.result : c.result.error(), c.text);
        EXPECT_EQ(c.result.value_or(QStringLiteral("fallback")),
                  c.hasValue ? c.text : QStringLiteral("fallback"));
        EXPECT_EQ(c.result == c.text, c.hasValue);
        EXPECT_EQ(c.result == Unexpected(c.text), !c.hasValue);
        // Asking for the value of a failed result throws, while error() above returns its words.
        if (c.hasValue)
            EXPECT_EQ(c.result.value(), c.text);
        else
            EXPECT_THROW(c.result.value(), BadResultAccess);
        // Compares every pair of cases, each result being equal to itself alone. An empty text and
        // an empty error must therefore differ too. Both loops bind references into the array, so
        // the addresses tell whether it is the same case.
        for (const auto& other : cases)
            EXPECT_EQ(c.result == other.result, &c == &other);
    }
}

TEST(Result, VoidResultsAndValuesThatOnlyMove) {
    const Result<void> done;
    const Result<void> failed = Unexpected(QStringLiteral("no server running"));
    EXPECT_TRUE(done);
    EXPECT_NO_THROW(done.value());
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), QStringLiteral("no server running"));
    EXPECT_THROW(failed.value(), BadResultAccess);
    EXPECT_NE(done, failed);
    EXPECT_EQ(failed, Unexpected(QStringLiteral("no server running")));

    Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    EXPECT_EQ(**owned, 7);
    // A unique_ptr cannot be copied, so this compiles only if value() on an rvalue hands the
    // pointer over by move.
    const std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);
    Result<std::unique_ptr<int>> missing = Unexpected(QStringLiteral("gone"));
    EXPECT_EQ(std::move(missing).error(), QStringLiteral("gone"));
}
