/*
 * Sorts one list of file names with StandardOrder under several default locales and expects the
 * same result in each. The default QLocale belongs to the whole process, so the fixture saves it
 * before a test and puts it back afterwards.
 */
#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

// Machines without a configured language run in the C locale, whose collation knows neither numbers nor case.
class StandardOrderInEveryLocale : public testing::TestWithParam<QLocale::Language> {
protected:
    void SetUp() override {
        m_before = QLocale();
        QLocale::setDefault(QLocale(GetParam()));
    }
    void TearDown() override { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

TEST_P(StandardOrderInEveryLocale, NumbersGoByValueAndCaseDecidesOnlyTies) {
    QStringList names{"file10", "File9", "file9", "README.md", "readme.md", "a2b", "a10b", "zeta"};
    std::sort(names.begin(), names.end(), StandardOrder::less);
    const QStringList expected{"a2b", "a10b", "File9", "file9", "file10", "README.md", "readme.md", "zeta"};
    EXPECT_EQ(names, expected);
    // compare calls these two equal, and std::sort promises no order among equals, so the list
    // above relies on less to part them.
    EXPECT_EQ(StandardOrder::compare("File9", "file9"), 0);
    EXPECT_LT(StandardOrder::compare("file9", "file10"), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, StandardOrderInEveryLocale,
                         testing::Values(QLocale::C, QLocale::English, QLocale::German));

} // namespace
} // namespace corvane
