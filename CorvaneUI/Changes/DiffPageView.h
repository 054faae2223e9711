#pragma once

#include <QWidget>

#include <functional>

class QAbstractScrollArea;

namespace corvane {

// The keyboard host of a diff page: takes the keyboard when the window asks, scrolls the page's first
// scroll area with the page keys (modifiers ignored), reports Escape, and keeps Undo and Redo from
// reaching anything behind it. It is marked as part of the editor for the keyboard watch.
class DiffPageView final : public QWidget {
    Q_OBJECT

public:
    enum class Scroll { pageDown, pageUp, lineDown, lineUp, top, bottom };

    // Hosts `content`, which it owns, edge to edge.
    explicit DiffPageView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    void setOnEscape(std::function<void()> onEscape) { m_onEscape = std::move(onEscape); }

    // At the next turn of the event loop, makes the page the focus widget unless the focus is already in
    // it; then runs `then`, also when the page has gone meanwhile.
    void takeKeyboard(std::function<void()> then);
    void scroll(Scroll scroll);
    // The scroll area the keys move: the first met breadth first under the page.
    QAbstractScrollArea* scrollArea() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_content;
    std::function<void()> m_onEscape;
};

} // namespace corvane
