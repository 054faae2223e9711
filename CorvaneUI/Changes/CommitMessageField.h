#pragma once

#include "CorvaneUI/Changes/ChangesPresentation.h"

#include <QPlainTextEdit>

#include <functional>

class QFontMetricsF;

namespace corvane {

// The commit message: plain text with an undo history of its own, one to six lines high as its text
// wraps, under a placeholder that shortens itself to fit. Escape and Tab are the field's; Ctrl+Return is
// left to the window's Commit command. Height changes and keyboard reports are deferred to the next turn
// of the event loop, never made within the call that noticed them.
class CommitMessageField final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int verticalPadding = 8;
    static constexpr int maximumLines = 6;

    explicit CommitMessageField(QWidget* parent = nullptr);
    ~CommitMessageField() override;

    // Typing: the text as it is now.
    std::function<void(const QString&)> onText;
    // Whether the field holds the keyboard.
    std::function<void(bool)> onKeyboard;
    std::function<void()> onEscape;
    // The height the field asks for.
    std::function<void(int)> onHeight;

    // The model's text; a different one replaces the field's and empties its undo history.
    void setMessage(const QString& text);
    void setEditable(bool editable);
    bool isEditable() const { return !isReadOnly(); }
    void setPlaceholder(const ChangesPresentation::Placeholder& placeholder);
    const ChangesPresentation::Placeholder& placeholder() const { return m_placeholder; }
    // What the empty field shows at its present width.
    QString shownPlaceholder() const;
    bool canUndo() const;
    bool canRedo() const;

    // The height asked for now, in pixels.
    int wantedHeight() const { return m_height; }
    // Lays the text out and asks for its height, deferred, when it changed by more than half a pixel.
    void measure();
    // How many times the field measured its text.
    int measurements() const { return m_measurements; }

    static int lineHeight(const QFont& font);
    // The height for `used` pixels of text: between one and six lines, plus the padding.
    static int heightFor(double used, double line);
    // The placeholder fitted into `width`: the name shortened in its middle while six of its characters
    // stay, else the whole text shortened in its middle; an empty name is never shortened.
    static QString fitted(const ChangesPresentation::Placeholder& placeholder, double width,
                          const QFontMetricsF& metrics);
    // The first k − ⌊k/2⌋ characters, "…", and the last ⌊k/2⌋.
    static QString cut(const QStringList& characters, qsizetype keeping);
    // User-perceived characters.
    static QStringList characters(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void typed();
    void tell(bool holds);

    ChangesPresentation::Placeholder m_placeholder{QStringLiteral("Message"), {}, {}};
    int m_height;
    int m_measuredWidth = 0;
    int m_measurements = 0;
    bool m_replacing = false;
    bool m_measureQueued = false;
    bool m_told = false;
};

} // namespace corvane
