#pragma once

#include "CorvaneUI/Editors/EditorRange.h"
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QTextDocument;

namespace corvane {

class EditorTextView;

// The line numbers beside an editor's text: a margin of the text view's viewport, numbering the lines the
// person sees (a line starts after a line feed or a LINE SEPARATOR, never after NEL), the caret's line in
// the foreground and the others muted. It keeps every line's start offset and updates it from each edit,
// so that a large file is recounted only when the ruler is new, the font changes, or the line count gains
// or loses a digit (then lazily, at the next paint, which also widens or narrows the ruler).
class LineNumberRuler final : public QWidget {
    Q_OBJECT

public:
    // One number to draw: the line's number and its first text line's top and height, in viewport pixels.
    struct Label {
        qint64 number = 0;
        qreal y = 0;
        qreal height = 0;
        bool operator==(const Label&) const = default;
    };

    // The ruler places itself as the text view's left viewport margin and goes with it.
    LineNumberRuler(EditorTextView& textView, const QFont& textFont);
    ~LineNumberRuler() override;

    // The UTF-16 offsets at which the lines of a text start, beginning with 0: after every line feed and
    // every LINE SEPARATOR (U+2028), the breaks the editor's layout shows; NEL is text. A text that ends
    // with a break has a last, empty line at its length.
    static QList<qint64> lineStarts(const QString& text);
    // The starts after an edit: `edited` is the changed range of the new text, `changeInLength` its change
    // of length. Only the edited characters and the one before them are read.
    static QList<qint64> lineStarts(const QList<qint64>& old, EditorRange edited, qint64 changeInLength,
                                    const QString& text);

    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont& font);
    const std::optional<EditorPalette>& palette() const { return m_palette; }
    void setPalette(const std::optional<EditorPalette>& palette);

    // The zero-based line holding a character offset.
    qint64 line(qint64 offset) const;
    const QList<qint64>& starts() const {
        applyShift();
        return m_lineStarts;
    }
    bool linesAreStale() const { return m_linesAreStale; }
    // Recounts the whole text when the starts are stale, and sets the width the count needs.
    void refreshLines();
    // The ruler's width: what the numbers of the line count need.
    int thickness() const { return m_thickness; }
    QFont labelFont() const;
    // The labels of the lines in view; with a band, only those of the blocks reaching into it.
    QList<Label> visibleLabels(std::optional<std::pair<qreal, qreal>> band = std::nullopt);
    // The colour of a label.
    QColor labelColor(bool isCurrent) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void textChanged(int position, int removed, int added);
    void followCaret();
    void setThickness(int thickness);
    // The start of line `index` with the shift not yet applied to it.
    qint64 startAt(qsizetype index) const {
        return m_lineStarts[index] + (m_shiftFrom >= 0 && index >= m_shiftFrom ? m_shiftBy : 0);
    }
    void applyShift() const;
    // The index of the first start after `offset`.
    qsizetype firstStartAfter(qint64 offset) const;

    QPointer<EditorTextView> m_textView;
    QPointer<QTextDocument> m_document;
    mutable QList<qint64> m_lineStarts{0};
    // Keys typed on one line move every start after it: they add up here, and go into the starts only
    // when an edit elsewhere or a reader of the whole list needs them.
    mutable qsizetype m_shiftFrom = -1;
    mutable qint64 m_shiftBy = 0;
    bool m_linesAreStale = true;
    QFont m_textFont;
    std::optional<EditorPalette> m_palette;
    int m_thickness = 40;
    // The text's length as of the starts, which gives an edit's change in length.
    qint64 m_length = 0;
    // The line of the caret as last drawn in the foreground.
    qint64 m_caretLine = -1;
    QMetaObject::Connection m_edits;
};

} // namespace corvane
