#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"
#include "CorvaneUI/Editors/EditorRange.h"
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace corvane {

class EditorBuffer;
class EditorTextView;

// The look of one editor text view: the palette of the editor theme on the view and its ruler, Markdown
// spans coloured as the view's own stretches of colour (never the shared document's formats, so two windows
// with different themes show one file, and nothing reaches the undo history), and the buffer's font on
// the ruler. Colouring is incremental: only the region whose spans changed since the view was last
// coloured is cleared and painted again, and nothing is coloured while an input method composes.
class EditorColouring final : public QObject {
    Q_OBJECT

public:
    // Colours the view's buffer, following its spans and font from now on.
    explicit EditorColouring(EditorTextView& view);

    // Applies a palette to the view and its ruler; a palette equal to the one painted only compares.
    void paint(const EditorPalette& palette);
    // Brings the colouring up to date when the buffer's spans describe its current text.
    void colourIfCurrent();
    // Gives the ruler the buffer's font.
    void followFontSize();
    // A page put away stops following its buffer; shown again, it catches up with what changed meanwhile.
    void suspend();
    void resume();
    bool isFollowing() const { return !m_observed.isEmpty(); }

    const EditorPalette& palette() const { return m_palette; }
    QColor foreground() const { return toQColor(m_palette.foreground); }
    // The spans revision last painted; -1 for never, which colours everything next time.
    qint64 colouredRevision() const { return m_colouredRevision; }
    // How many selections the last colouring removed and added.
    qsizetype lastTouched() const { return m_lastTouched; }

private:
    void observe();
    void colour(const std::optional<EditorRange>& region, const QList<MarkdownSpan>& spans, qint64 length);

    QPointer<EditorTextView> m_view;
    QPointer<EditorBuffer> m_buffer;
    EditorPalette m_palette;
    // What the view was last painted with.
    std::optional<EditorPalette> m_painted;
    qint64 m_colouredRevision = -1;
    QList<MarkdownSpan> m_colouredSpans;
    qint64 m_colouredLength = 0;
    qsizetype m_lastTouched = 0;
    QList<QMetaObject::Connection> m_observed;
};

} // namespace corvane
