#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <optional>

namespace corvane::bench {

// The first paint of a widget after it was armed; for a list, watch its viewport.
class FirstPaint : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    void arm() {
        m_armed = true;
        m_painted.reset();
    }
    bool painted() const { return m_painted.has_value(); }
    Clock::time_point when() const { return *m_painted; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint && !m_painted) m_painted = Clock::now();
        return false;
    }

private:
    bool m_armed = false;
    std::optional<Clock::time_point> m_painted;
};

// Runs the event loop until the armed paint came.
inline void waitForPaint(const FirstPaint& paint) {
    while (!paint.painted())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

} // namespace corvane::bench
