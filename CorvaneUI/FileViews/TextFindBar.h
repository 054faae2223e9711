#pragma once

#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QTextEdit;
class QToolButton;

namespace corvane {

// The find actions the window asks a text view to perform, each once, by serial.
enum class TextFindAction {
    showFindInterface,
    nextMatch,
    previousMatch,
    // Use Selection for Find.
    setSearchString,
    hideFindInterface,
    // The find bar with its replace row, where the text may be replaced.
    showReplaceInterface,
};

struct TextFindRequest {
    TextFindAction action = TextFindAction::showFindInterface;
    int serial = 0;
    bool operator==(const TextFindRequest&) const = default;
};

// The find bar under a text view: a field that searches as the person types, wrapping at the ends,
// with previous and next. Return steps to the next match and Shift+Return to the previous; Escape closes
// the bar unless an input method is composing, and gives the keyboard back to the text. A bar given a way
// to replace also offers a replace row (Replace, Replace All) while its text is editable.
class TextFindBar : public QWidget {
    Q_OBJECT

public:
    // Replaces `length` units at `position` of the document with `text`, as one undo step named
    // `actionName`; false when the text may not be edited.
    using Replace =
        std::function<bool(int position, int length, const QString& text, const QString& actionName)>;

    explicit TextFindBar(QTextEdit& text, QWidget* parent = nullptr);
    explicit TextFindBar(QPlainTextEdit& text, QWidget* parent = nullptr);

    void perform(TextFindAction action);
    QLineEdit& field() { return *m_field; }
    QLineEdit& replacementField() { return *m_replacement; }

    // Selects the next (or previous) match after the text's selection; false, with a beep, when none.
    bool find(bool backwards);

    // Without it the bar only finds.
    void setReplacing(Replace replace);
    // The replace row is shown: asked for, and the text editable.
    bool isReplacing() const;
    // Shows or hides the replace row as the text turns editable or read-only.
    void followEditable();
    // Replaces the selected match, if the selection is one, then selects the next match.
    bool replace();
    // Replaces every match in one undo step; the number replaced, with a beep when none.
    int replaceAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextFindBar(QWidget* text, std::function<QTextDocument*()> document, std::function<QTextCursor()> cursor,
                std::function<void(const QTextCursor&)> select, std::function<bool()> isEditable,
                QWidget* parent);
    void searchAsTyped();
    void close();
    bool findFrom(bool backwards, bool beeping);
    bool canReplace() const;

    QWidget* m_text;
    // The text's document as it is now: a view may be given another after the bar was made.
    std::function<QTextDocument*()> m_document;
    std::function<QTextCursor()> m_cursor;
    std::function<void(const QTextCursor&)> m_select;
    std::function<bool()> m_isEditable;
    Replace m_replace;
    QLineEdit* m_field;
    QToolButton* m_previous;
    QToolButton* m_next;
    QWidget* m_replaceRow;
    QLineEdit* m_replacement;
    QToolButton* m_replaceOne;
    QToolButton* m_replaceEvery;
    // The replace interface was asked for last, rather than the find interface.
    bool m_wantsReplace = false;
    bool m_composing = false;
    // Where the search as typed starts, so that each keystroke searches again from there.
    int m_anchor = 0;
};

} // namespace corvane
