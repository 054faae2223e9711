#pragma once

#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneUI/Editors/EditorPlace.h"
#include "CorvaneUI/Editors/EditorRange.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <utility>

namespace corvane {

class EditorBuffer;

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
    EditorBuffer* buffer() const { return m_buffer; }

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followBuffer();
    void applyLayoutWidth(bool relayingOut);
    void setLayoutMargin(int margin);
    void relayOut();
    void scrollToLineOf(qint64 position);

    QPointer<EditorBuffer> m_buffer;
    QList<QMetaObject::Connection> m_followed;
    int m_layoutMargin = 0;
};

} // namespace corvane
