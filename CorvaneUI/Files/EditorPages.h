#pragma once

#include "CorvaneUI/Editors/EditorPlace.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

namespace corvane {

class EditorBuffer;

// The editor's laid-out pages of a window's most recently shown tabs, one per tab, so that coming back to
// a tab shows it where it was without laying its file out again. The pages themselves are the editor
// view's; they are kept here through `Page`. Main thread only.
class EditorPages {
public:
    // One laid-out view of one buffer, as the keeping sees it.
    class Page {
    public:
        virtual ~Page() = default;
        // The buffer shown; compared as the object.
        virtual const EditorBuffer* buffer() const = 0;
        // The character at the top of what the page shows (0 for an empty text or a page never laid out).
        virtual qint64 topOffset() const = 0;
        // Where the page stands: its saved place, or the top of what it shows with its selection.
        virtual EditorPlace place() const = 0;
        // The place to show next time, which the page's kept scroll origin no longer overrides.
        virtual void putAt(const EditorPlace& place) = 0;
        // Dismantles the page; a second call does nothing.
        virtual void tearDown() = 0;
    };

    // Told the tab and the place of a page let go to keep the count.
    using LetGo = std::function<void(const QUuid& tab, const EditorPlace& place)>;

    static constexpr qsizetype limit = 6;

    EditorPages() = default;
    ~EditorPages();
    EditorPages(const EditorPages&) = delete;
    EditorPages& operator=(const EditorPages&) = delete;

    void setOnLetGo(LetGo onLetGo) { m_onLetGo = std::move(onLetGo); }

    // The tab's page when it shows that very buffer; a page of another buffer is dropped.
    std::shared_ptr<Page> page(const QUuid& tab, const EditorBuffer& showing);
    // Holds the page for the tab, most recent first; the page shown longest ago beyond the limit is let go.
    void keep(std::shared_ptr<Page> page, const QUuid& tab);
    // Tears the tab's page down without telling anyone.
    void drop(const QUuid& tab);
    void dropAll();

    // The tabs whose pages are held, most recently kept first.
    const QList<QUuid>& order() const { return m_order; }
    qsizetype count() const { return m_pages.size(); }

private:
    QHash<QUuid, std::shared_ptr<Page>> m_pages;
    QList<QUuid> m_order;
    LetGo m_onLetGo;
};

} // namespace corvane
