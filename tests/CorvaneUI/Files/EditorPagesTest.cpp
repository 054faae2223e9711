/*
 * Checks which editor pages are kept for which tabs, and when a page is torn down. Test pages
 * carry a fake buffer address and a scroll offset and count their tear-downs, so no real editor is
 * needed. One test fills the limit of six and follows the page that has to go; the other removes
 * pages in every other way shown here, none of which may call the let-go callback.
 */
#include "CorvaneUI/Files/EditorPages.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A page as the keeping sees it: a buffer's identity, a place and a count of tear-downs.
class CountedPage final : public EditorPages::Page {
public:
    CountedPage(const EditorBuffer* buffer, qint64 top, int* tornDown)
        : m_buffer(buffer)
        , m_top(top)
        , m_tornDown(tornDown) {}
    const EditorBuffer* buffer() const override { return m_buffer; }
    qint64 topOffset() const override { return m_top; }
    EditorPlace place() const override { return m_saved.value_or(EditorPlace{{m_top, 0}, m_top}); }
    void putAt(const EditorPlace& place) override { m_saved = place; }
    void tearDown() override {
        // Counts a page once however often it is torn down, so the total is the number of pages
        // gone.
        if (!m_down) ++*m_tornDown;
        m_down = true;
    }

private:
    const EditorBuffer* m_buffer;
    qint64 m_top;
    int* m_tornDown;
    std::optional<EditorPlace> m_saved;
    bool m_down = false;
};

// Gives distinct addresses, such as 0x1010 for 1 and 0x1020 for 2. No buffer lives there: they
// serve for comparing identity and must not be read through.
const EditorBuffer* bufferNumber(int n) {
    return reinterpret_cast<const EditorBuffer*>(quintptr(0x1000 + 16 * n));
}

TEST(EditorPages, TheSeventhTabLetsGoOfTheOneShownLongestAgo) {
    EditorPages pages;
    QList<std::pair<QUuid, EditorPlace>> letGo;
    pages.setOnLetGo([&](const QUuid& tab, const EditorPlace& place) { letGo.append({tab, place}); });
    int tornDown = 0;
    QList<QUuid> tabs;
    for (int i = 0; i < 7; ++i)
        tabs.append(QUuid::createUuid());
    for (int i = 0; i < 6; ++i)
        pages.keep(std::make_shared<CountedPage>(bufferNumber(i), 10 * i, &tornDown), tabs[i]);
    // Showing one of the six again only moves it to the front.
    pages.keep(pages.page(tabs[0], *bufferNumber(0)), tabs[0]);
    EXPECT_EQ(tornDown, 0);
    pages.keep(std::make_shared<CountedPage>(bufferNumber(6), 60, &tornDown), tabs[6]);
    ASSERT_EQ(letGo.size(), 1);
    // After six pages the order, newest first, is 5 4 3 2 1 0. Showing 0 again makes it 0 5 4 3 2
    // 1, so the seventh pushes out 1, whose place is 10 * 1 = 10.
    EXPECT_EQ(letGo[0].first, tabs[1]);
    EXPECT_EQ(letGo[0].second, (EditorPlace{{10, 0}, 10}));
    EXPECT_EQ(tornDown, 1);
    EXPECT_EQ(pages.count(), 6);
    EXPECT_EQ(pages.order().first(), tabs[6]);
}

TEST(EditorPages, DroppingAndAnotherBufferTearDownWithoutTelling) {
    EditorPages pages;
    int told = 0;
    pages.setOnLetGo([&](const QUuid&, const EditorPlace&) { ++told; });
    int tornDown = 0;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    pages.keep(std::make_shared<CountedPage>(bufferNumber(1), 0, &tornDown), a);
    pages.keep(std::make_shared<CountedPage>(bufferNumber(2), 0, &tornDown), b);
    pages.keep(std::make_shared<CountedPage>(bufferNumber(3), 0, &tornDown), c);

    // The tab shows another file now.
    EXPECT_FALSE(pages.page(a, *bufferNumber(9)));
    EXPECT_EQ(tornDown, 1);
    EXPECT_TRUE(pages.page(b, *bufferNumber(2)));
    // A new page for a tab replaces its old one.
    pages.keep(std::make_shared<CountedPage>(bufferNumber(2), 0, &tornDown), b);
    EXPECT_EQ(tornDown, 2);
    pages.drop(b);
    EXPECT_EQ(tornDown, 3);
    pages.dropAll();
    // Pages a and b are gone by now, so c is the one left and the count rises by one.
    EXPECT_EQ(tornDown, 4);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_TRUE(pages.order().isEmpty());
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace corvane::test
