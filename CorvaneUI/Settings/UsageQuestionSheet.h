#pragma once

#include "CorvaneUI/Settings/UsageQuestionView.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class UsageQuestion;
class UsageQuestionView;

// The usage question's sheet over one window: tells the question the window is shown, and shows the
// question over it exactly while the question is up there.
class UsageQuestionSheet final : public QObject {
    Q_OBJECT

public:
    // `content`: the window's content, which owns this object; `question` may be absent.
    UsageQuestionSheet(QWidget& content, WindowID window, UsageQuestion* question);
    ~UsageQuestionSheet() override;

    // Called once the window's content shows.
    void appeared();
    UsageQuestionView* view() const { return m_view; }

private:
    void follow();

    QWidget& m_content;
    const WindowID m_window;
    QPointer<UsageQuestion> m_question;
    QPointer<UsageQuestionView> m_view;
};

} // namespace corvane
