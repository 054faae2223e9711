/*
 * Keeps up to six editor pages, held by tab in m_pages and ranked in m_order by their latest
 * keep(). Looking a page up does not change its rank. Pages that leave are torn down, and those
 * pushed out by the limit are reported first.
 */
#include "CorvaneUI/Files/EditorPages.h"

namespace corvane {

EditorPages::~EditorPages() {
    dropAll();
}

std::shared_ptr<EditorPages::Page> EditorPages::page(const QUuid& tab, const EditorBuffer& showing) {
    const auto found = m_pages.constFind(tab);
    if (found == m_pages.constEnd()) return nullptr;
    if ((*found)->buffer() == &showing) return *found;
    drop(tab);
    return nullptr;
}

void EditorPages::keep(std::shared_ptr<Page> page, const QUuid& tab) {
    if (!page) return;
    const auto held = m_pages.constFind(tab);
    // Keeping the same page again only moves it to the front, so it must not be torn down here.
    if (held != m_pages.constEnd() && *held != page) (*held)->tearDown();
    m_pages.insert(tab, page);
    m_order.removeAll(tab);
    m_order.prepend(tab);
    while (m_order.size() > limit) {
        const QUuid last = m_order.takeLast();
        const std::shared_ptr<Page> evicted = m_pages.take(last);
        if (!evicted) continue;
        const EditorPlace place = evicted->place();
        // The callback may reach back into the pages; the page is already out of them.
        if (m_onLetGo) m_onLetGo(last, place);
        evicted->tearDown();
    }
}

void EditorPages::drop(const QUuid& tab) {
    m_order.removeAll(tab);
    if (const std::shared_ptr<Page> page = m_pages.take(tab)) page->tearDown();
}

void EditorPages::dropAll() {
    // Emptied first, so teardown code that reaches back finds no pages.
    const auto pages = std::exchange(m_pages, {});
    m_order.clear();
    for (const auto& page : pages)
        page->tearDown();
}

} // namespace corvane
