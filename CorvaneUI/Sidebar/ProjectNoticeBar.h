#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace corvane {

// Reports the last change to a project: its text on up to three lines, "Show" when the change has
// something to show, and "Undo".
class ProjectNoticeBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxLines = 3;

    explicit ProjectNoticeBar(QWidget* parent = nullptr);
    void setInputs(const QString& text, bool showsSomething);

    QLabel* text() const { return m_text; }
    QToolButton* showButton() const { return m_show; }
    QToolButton* undoButton() const { return m_undo; }
    std::function<void()> onShow;
    std::function<void()> onUndo;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text = nullptr;
    QToolButton* m_show = nullptr;
    QToolButton* m_undo = nullptr;
};

} // namespace corvane
