/*
 * Keeps one UsageQuestionView in step with the question's state for its window: appeared() reports
 * the window, and follow() opens or removes the view.
 */
#include "CorvaneUI/Settings/UsageQuestionSheet.h"

#include "CorvaneUI/AppStatus/UsageQuestion.h"
#include "CorvaneUI/Settings/UsageQuestionView.h"

#include <QWidget>

namespace corvane {

UsageQuestionSheet::UsageQuestionSheet(QWidget& content, WindowID window, UsageQuestion* question)
    : QObject(&content)
    , m_content(content)
    , m_window(std::move(window))
    , m_question(question) {
    if (m_question) connect(m_question, &UsageQuestion::changed, this, &UsageQuestionSheet::follow);
}

// The view's parent is the window, not this object, so it is deleted here; the QPointer is null if
// the window deleted it first.
UsageQuestionSheet::~UsageQuestionSheet() {
    delete m_view.data();
}

void UsageQuestionSheet::appeared() {
    if (!m_question) return;
    m_question->windowAppeared(m_window);
    // Shown once the window it lies over is on screen, not in the middle of its showing.
    QMetaObject::invokeMethod(this, &UsageQuestionSheet::follow, Qt::QueuedConnection);
}

void UsageQuestionSheet::follow() {
    const bool up = m_question && m_content.isVisible() && m_question->isUp(m_window);
    if (up && !m_view) {
        m_view = new UsageQuestionView(*m_question, m_content.window());
        m_view->open();
    } else if (!up && m_view) {
        // Hidden at once but deleted later, since this may run inside a click handler of the
        // view's own button.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
}

} // namespace corvane
