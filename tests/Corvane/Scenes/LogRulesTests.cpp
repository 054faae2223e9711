/*
 * Checks that the default log rules let warnings and critical messages through in four of the
 * program's categories while debug and info stay off, and that Qt's default category has info off
 * too.
 */
#include "Corvane/Scenes/LogRules.h"
#include "CorvaneModel/Foundation/Log.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LogRules, ByDefaultOnlyWarningsAndErrorsAreWritten) {
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) << "the default holds only without the variable";
    LogRules::applyDefault();
    for (const QLoggingCategory* category : {&Log::ui(), &Log::indexer(), &Log::store(), &Log::process()}) {
        SCOPED_TRACE(category->categoryName());
        EXPECT_FALSE(category->isDebugEnabled());
        EXPECT_FALSE(category->isInfoEnabled());
        EXPECT_TRUE(category->isWarningEnabled());
        EXPECT_TRUE(category->isCriticalEnabled());
    }
    EXPECT_FALSE(QLoggingCategory::defaultCategory()->isInfoEnabled());
    // Filter rules are process-wide, so they aren't left in place for later tests.
    QLoggingCategory::setFilterRules({});
}

} // namespace
} // namespace corvane
