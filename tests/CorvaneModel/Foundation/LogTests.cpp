/*
 * Checks that each logging area has its own shared category, that private text is redacted by
 * default, and that an unimplemented operation ends the process with a message naming it.
 */
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/Unimplemented.h"
#include "support/TestSupport.h"

#include <set>

using namespace corvane;

TEST(Log, OneSharedCategoryPerArea) {
    using Category = const QLoggingCategory& (*)();
    const std::pair<Category, const char*> areas[] = {
        {Log::indexer, "indexer"},     {Log::store, "store"},
        {Log::process, "process"},     {Log::state, "state"},
        {Log::providers, "providers"}, {Log::git, "git"},
        {Log::files, "files"},         {Log::ui, "ui"},
        {Log::remote, "remote"},
    };
    // Collects addresses, so two areas returning the same category would leave fewer than nine.
    std::set<const QLoggingCategory*> distinct;
    for (const auto& [category, name] : areas) {
        EXPECT_EQ(&category(), &category());
        EXPECT_EQ(QString::fromUtf8(category().categoryName()),
                  Log::subsystem + u'.' + QString::fromUtf8(name));
        distinct.insert(&category());
    }
    EXPECT_EQ(distinct.size(), 9u);
}

TEST(Log, RedactsPrivateValuesUnlessSwitchedOn) {
    EXPECT_FALSE(Log::isPrivateLogging());
    EXPECT_EQ(Log::privateText(QStringLiteral("/home/me")), QStringLiteral("<private>"));
    Log::setPrivateLogging(true);
    EXPECT_EQ(Log::privateText(QStringLiteral("/home/me")), QStringLiteral("/home/me"));
    // The switch outlasts this test, so it is set back for later ones.
    Log::setPrivateLogging(false);
}

namespace {
// The function's own name is part of the expected message; renaming it breaks the test below.
void statuses() {
    unimplemented(QStringLiteral("hooks"));
}
} // namespace

TEST(Unimplemented, NamesTheOperationAndArea) {
    EXPECT_EQ(unimplementedMessage(QStringLiteral("hooks"), "statuses"),
              QStringLiteral("statuses is a hooks stub"));
    // The threadsafe style runs the test binary anew for the death check instead of only forking,
    // which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(statuses(), "statuses is a hooks stub");
}
