#pragma once

#include "CorvaneUI/Look/Announcer.h"
#include "CorvaneUI/Runner/StopNotices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class WindowActions;

// The capsule that floats at the top of the workspace with the window's latest stop notice, and "Resume" when
// the stopped conversation can be resumed. The pointer resting on it holds it; each new notice is spoken.
class StopNoticeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 560;
    static constexpr int topOffset = 10;
    static constexpr int sideInset = 16;
    static constexpr int leadingMargin = 12;
    static int trailingMargin(bool resumable) { return resumable ? 6 : 12; }
    static constexpr int maximumLines = 2;
    // The text as the capsule shows it in `width`: wrapped, at most two lines, the second cut with "…"
    // when the rest does not fit (the whole text is then the label's tooltip).
    struct Lines {
        QStringList lines;
        bool isCut = false;
    };
    static Lines lines(const QString& text, const QFont& font, int width);
    // Where the capsule of that size stands over an area: centred, 10 below its top, 16 in from its sides.
    static QRect placement(const QRect& area, const QSize& size);

    StopNoticeView(WindowActions& actions, Announcer announcer, QWidget* parent = nullptr);
    // A notice held by the pointer is let go with the view, so that it still leaves on time.
    ~StopNoticeView() override;

    const std::optional<StopNotices::Notice>& shown() const { return m_shown; }
    QPushButton* resumeButton() const { return m_resume; }
    QLabel* textLabel() const { return m_text; }
    // Sizes and places itself over its parent's area, below the widget it keeps clear of.
    void place();
    // The front session's banner, which the capsule stands below rather than over it: a stop notice over
    // another session's error would read as that error's outcome. None: the area's top.
    void keepClearOf(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    WindowActions& m_actions;
    QPointer<StopNotices> m_notices;
    Announcer m_announcer;
    std::optional<StopNotices::Notice> m_shown;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_resume = nullptr;
    QPointer<QWidget> m_clearOf;
    bool m_holding = false;
};

} // namespace corvane
