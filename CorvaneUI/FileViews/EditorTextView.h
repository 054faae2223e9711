#pragma once

#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneUI/Editors/EditorPlace.h"
#include "CorvaneUI/Editors/EditorRange.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include <QBasicTimer>
#include <QColor>
#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <utility>

namespace corvane {

class EditorBuffer;

// A stretch [from, to) of the text drawn in a format of its own.
struct EditorTextColour {
    qint64 from = 0;
    qint64 to = 0;
    QTextCharFormat format;
    bool operator==(const EditorTextColour&) const = default;
};

// The text covered by the stretches that differ between two colourings ordered by start, matched from
// both ends: what is drawn anew when one replaces the other. None when they are alike.
std::optional<EditorRange> differingCover(std::span<const EditorTextColour> before,
                                          std::span<const EditorTextColour> after);

} // namespace corvane

// Its format is an implicitly shared handle: the colouring's lists move it as bytes.
Q_DECLARE_TYPEINFO(corvane::EditorTextColour, Q_RELOCATABLE_TYPE);

namespace corvane {

// The editor's text view: shows a buffer's document, attaching itself while it does, lays it out at the
// width of the narrowest view of the buffer, sends Undo and Redo to the buffer's history, and knows the
// text places (a line and column shown, a place taken and restored). Editing follows the buffer's read-only
// reason and its font.
class EditorTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit EditorTextView(QWidget* parent = nullptr);
    ~EditorTextView() override;

    // Shows another buffer, or none.
    void setBuffer(EditorBuffer* buffer);
    EditorBuffer* buffer() const;

    // Whether the keyboard is with an editor page.
    static bool isEditors(const QWidget* widget);
    // The selection and the line (without its break) of a location in a text.
    static std::pair<EditorRange, EditorRange> ranges(const TextLocation& location, const QString& text);

    using QPlainTextEdit::show;
    // Selects the location and scrolls its line to the middle when it is not in view; with a column, the
    // line is highlighted for a moment.
    void show(const TextLocation& location);
    // The selection and the character at the top of the visible area.
    EditorPlace place() const;
    // Selects and scrolls back to a place, clamped to the text.
    void restore(const EditorPlace& place);

    // Editable exactly while the buffer has no read-only reason; read-only text stays selectable.
    void followEditable();

    // Escape in the text, unless an input method is composing (Escape is the input method's then).
    std::function<void()> onEscape;

    // Undo and Redo of the buffer's history; nothing while the text may not be edited.
    void undo();
    void redo();
    // What Edit › Undo (or Redo) shows for this view: the history's name of the step, enabled only while
    // the text is editable and the history can.
    struct UndoItem {
        QString title;
        bool enabled = false;
        bool operator==(const UndoItem&) const = default;
    };
    UndoItem undoItem(bool redo) const;

    // The view's own colours, whichever theme another view of the buffer wears: text, background, caret
    // and selection.
    void setColours(const QColor& text, const QColor& background, const QColor& caret,
                    const QColor& selection);
    std::optional<QColor> caretColour() const { return m_caret; }
    using Colour = EditorTextColour;
    // Colouring of stretches of the text, ordered by start, a later stretch drawn over an earlier one
    // (never the document's formats). The stretches follow the document's edits as plain offsets, and the
    // view draws them itself. `changed`, when given, is the stretch of text whose colours differ from the
    // colouring before; without it the two are compared.
    void setColouring(QList<Colour> colouring, std::optional<EditorRange> changed = std::nullopt);
    const QList<Colour>& colouring() const { return m_colouring; }
    // Hands the colouring over for rebuilding; the view shows none until it is set again.
    // The blocks' merged runs are kept: setting it again names what changed.
    QList<Colour> takeColouring() { return std::exchange(m_colouring, {}); }
    // An input method's unfinished text is in the view.
    bool isComposing() const;

    LineNumberRuler* ruler() const { return m_ruler; }
    // For the ruler: the first block in view and a block's box in viewport coordinates.
    QTextBlock firstShownBlock() const;
    QRectF shownGeometry(const QTextBlock& block) const;
    // A block's height as laid out; the next block starts that far below it.
    qreal shownHeight(const QTextBlock& block) const { return blockBoundingRect(block).height(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Return, Tab over several lines and Shift+Tab, as the text's indentation has them: true when taken.
    bool indents(const QKeyEvent* event);
    void followBuffer();
    void applyLayoutWidth(bool relayingOut);
    void setLayoutMargin(int margin);
    void relayOut();
    void scrollToLineOf(qint64 position);
    void setMargins();
    void placeRuler();
    void showIndicator();
    void updateText(qint64 from, qint64 to);
    void shiftColouring(int position, int removed, int added);
    void paintText(QPaintEvent* event);
    void dropColouring();
    void forgetRuns() { m_runs.clear(); }
    // Forgets the runs of the blocks holding any of [from, to).
    void forgetRuns(qint64 from, qint64 to);
    // Moves the runs along an edit as the colouring moves.
    void shiftRuns(int position, int removed, int added);
    struct BlockRuns;
    const BlockRuns& runsOf(const std::vector<const EditorTextColour*>& into, int start, int length);
    void restartCaret();
    QRect caretBox() const;

    friend class LineNumberRuler;
    void setRuler(LineNumberRuler* ruler);
    void setRulerWidth(int width);

    QPointer<EditorBuffer> m_buffer;
    QList<QMetaObject::Connection> m_followed;
    QMetaObject::Connection m_shifting;
    int m_layoutMargin = 0;
    QPointer<LineNumberRuler> m_ruler;
    int m_rulerWidth = 0;
    QList<Colour> m_colouring;
    // No stretch of the colouring is longer: what reaches into a block starts at most this far before it.
    qint64 m_longestColour = 0;
    // Characters [from, to) of a block drawn in one format; uncoloured ones in the text's own.
    struct ColourRun {
        int from = 0;
        int to = 0;
        bool coloured = false;
        QTextCharFormat format;
    };
    // A block's stretches merged into runs, made once for the colouring and the block as they are: a
    // long line under many stretches would cost every paint (a caret's blink) a sweep over them.
    struct BlockRuns {
        int length = 0;
        std::vector<ColourRun> runs;
        // Every coloured run's format is one the view draws itself.
        bool drawnHere = true;
    };
    // By block position. An edit within a block moves its runs with the colouring; a new colouring forgets
    // only the blocks its changed stretches reach.
    QHash<int, BlockRuns> m_runs;
    std::optional<QTextEdit::ExtraSelection> m_indicator;
    std::optional<QColor> m_caret;
    QBasicTimer m_blink;
    bool m_caretShown = false;
    QRect m_caretDrawn;
};

} // namespace corvane
