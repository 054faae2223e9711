#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/EditorPlace.h"
#include "CorvaneUI/FileViews/EditorPalette.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace corvane {

class EditorBuffer;
class EditorPage;
class EditorPages;
class EditorTextView;

// The text editor of a window's editor pane: shows the selected tab's buffer in that tab's page (kept in
// the window's pages, so coming back to a tab reuses its layout, scroll origin and selection), paints it
// with the editor theme, and serves the files model's requests: taking the keyboard, a find command and
// a go-to-line request, each request once by its serial. Escape in the text (not while an input method
// composes) goes to `onEscape`. The view is the host of the page it shows; a kept page outlives it.
class EditorView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::shared_ptr<EditorBuffer> buffer;
        TerminalTheme theme = TerminalTheme::corvaneLight();
        // The editor is asked to take the keyboard; `onFocused` is called once that was handled.
        bool focuses = false;
        std::function<void()> onFocused;
        // The latest find command; one present when the view is made is not performed.
        std::optional<WorkspaceFiles::FindRequest> findRequest;
        // The latest go-to-line request; one addressed to another tab is ignored.
        std::optional<WorkspaceFiles::LineRequest> lineRequest;
        std::function<void(int serial)> onLineShown;
        std::function<void()> onEscape;
        // The tab shown; pages are kept per tab. Without a tab or pages, the page goes when put away.
        std::optional<QUuid> tab;
        EditorPages* pages = nullptr;
        // Where a new page puts its selection and top line, on the next turn.
        std::optional<EditorPlace> place;
    };

    explicit EditorView(Inputs inputs, QWidget* parent = nullptr);
    ~EditorView() override;

    // Every change of the inputs: shows another tab's or buffer's page, follows the read-only reason, the
    // theme and the font, and serves new requests.
    void setInputs(Inputs inputs);

    // The page shown now; none once put away.
    EditorPage* page() const { return m_page.get(); }
    EditorTextView* textView() const;
    const EditorPalette& palette() const { return m_palette; }
    const std::optional<QUuid>& tab() const { return m_tab; }
    int findSerial() const { return m_findSerial; }
    int lineSerial() const { return m_lineSerial; }
    // A place waiting for the next turn.
    const std::optional<EditorPlace>& placeToRestore() const { return m_placeToRestore; }

    // Takes the page out of the view, remembering where it stood; a page without a tab or pages is torn
    // down.
    void putAway();

    // What Edit › Undo and Redo act on while an editor view holds the keyboard: its buffer's history
    // (none in the preview or a diff page, where they are disabled) and whether its text may be edited.
    struct UndoTarget {
        QPointer<QUndoStack> stack;
        bool editable = false;
    };
    // None when the widget with the keyboard is not an editor's (then the window's own history applies).
    // The find bar's action for a request of the files; a bar that cannot replace shows Find for Replace.
    static TextFindAction findBarAction(WorkspaceFiles::FindAction action);
    static std::optional<UndoTarget> undoTarget(const QWidget* focused);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(const std::shared_ptr<EditorBuffer>& buffer, const std::optional<QUuid>& tab,
              const std::optional<EditorPlace>& place);
    void goBack(const std::shared_ptr<EditorPage>& page);
    void restore(const EditorPlace& place);
    void paint(const EditorPalette& wanted);
    void takeKeyboard(std::function<void()> then);
    void perform(WorkspaceFiles::FindAction action);
    void showLine(const TextLocation& location, std::function<void()> then);
    void placeSheet();

    std::shared_ptr<EditorPage> m_page;
    EditorPalette m_palette;
    int m_findSerial = 0;
    int m_lineSerial = 0;
    std::function<void()> m_onEscape;
    std::optional<QUuid> m_tab;
    EditorPages* m_pages = nullptr;
    std::optional<EditorPlace> m_placeToRestore;
};

} // namespace corvane
