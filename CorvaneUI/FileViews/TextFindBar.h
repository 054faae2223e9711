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
};

struct TextFindRequest {
    TextFindAction action = TextFindAction::showFindInterface;
    int serial = 0;
    bool operator==(const TextFindRequest&) const = default;
};

// The find bar under a text view: a field that searches as the person types, wrapping at the ends,
// with previous and next. Return steps to the next match and Shift+Return to the previous; Escape closes
// the bar unless an input method is composing, and gives the keyboard back to the text.
class TextFindBar : public QWidget {
    Q_OBJECT

public:
    explicit TextFindBar(QTextEdit& text, QWidget* parent = nullptr);
    explicit TextFindBar(QPlainTextEdit& text, QWidget* parent = nullptr);

    void perform(TextFindAction action);
    QLineEdit& field() { return *m_field; }

    // Selects the next (or previous) match after the text's selection; false, with a beep, when none.
    bool find(bool backwards);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextFindBar(QWidget* text, QTextDocument* document, std::function<QTextCursor()> cursor,
                std::function<void(const QTextCursor&)> select, QWidget* parent);
    void searchAsTyped();
    void close();

    QWidget* m_text;
    QTextDocument* m_document;
    std::function<QTextCursor()> m_cursor;
    std::function<void(const QTextCursor&)> m_select;
    QLineEdit* m_field;
    QToolButton* m_previous;
    QToolButton* m_next;
    bool m_composing = false;
    // Where the search as typed starts, so that each keystroke searches again from there.
    int m_anchor = 0;
};

} // namespace corvane
