#pragma once

#include "CorvaneUI/Editors/EditorPlace.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Files/EditorPages.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

namespace corvane {

class EditorBuffer;
class EditorView;
class LineNumberRuler;

// One laid-out view of one buffer: its own text view on the buffer's shared document, with its ruler, its
// colouring and its find bar, and what was remembered when it was last put away, so that coming back to
// its tab shows the same scroll origin and selection without laying the file out again. The page's sheet
// (the text view over its find bar) goes into an editor view while shown and is kept out of any window
// while put away. Main thread only.
class EditorPage final : public EditorPages::Page {
public:
    // A page of the buffer for a host of the given size; editable exactly when the buffer has no
    // read-only reason, always selectable, the caret at the start.
    EditorPage(EditorBuffer& buffer, QSize size);
    ~EditorPage() override;
    EditorPage(const EditorPage&) = delete;
    EditorPage& operator=(const EditorPage&) = delete;

    // Set on every page's sheet.
    static constexpr char sheetProperty[] = "corvaneEditorSheet";

    // EditorPages::Page.
    const EditorBuffer* buffer() const override;
    qint64 topOffset() const override;
    EditorPlace place() const override;
    void putAt(const EditorPlace& place) override;
    void tearDown() override;

    EditorBuffer* shownBuffer() const;
    // None once torn down.
    QWidget* sheet() const { return m_sheet; }
    EditorTextView* textView() const { return m_textView; }
    LineNumberRuler* ruler() const;
    EditorColouring* colouring() const { return m_colouring; }
    TextFindBar* findBar() const { return m_findBar; }
    bool isTornDown() const { return m_isTornDown; }

    // The view whose host holds the sheet now.
    QPointer<EditorView> holder;

    // Remembers where the page stands as it leaves its host; a place still waiting to be applied is kept
    // as the saved place instead of the view's own, and then the scroll origin may not be reused.
    void rememberPutAway(const std::optional<EditorPlace>& waiting);
    // The scroll origin as put away still shows the same text at the same place: it was saved, and the
    // width, the buffer's layout width and the font are those of then.
    bool isLaidOutAsPutAway() const;
    // Scrolls back to the origin put away.
    void scrollToOrigin();

    const std::optional<EditorPlace>& savedPlace() const { return m_savedPlace; }
    bool hasOrigin() const { return m_hasOrigin; }
    QPoint origin() const { return m_origin; }
    // The buffer's text revision when put away; -1 before.
    qint64 revision() const { return m_revision; }

private:
    QPointer<EditorBuffer> m_buffer;
    QPointer<QWidget> m_sheet;
    QPointer<EditorTextView> m_textView;
    QPointer<EditorColouring> m_colouring;
    QPointer<TextFindBar> m_findBar;

    QPoint m_origin;
    bool m_hasOrigin = false;
    int m_width = 0;
    std::optional<int> m_layoutWidth;
    std::optional<QFont> m_font;
    std::optional<EditorPlace> m_savedPlace;
    qint64 m_revision = -1;
    bool m_isTornDown = false;
};

} // namespace corvane
