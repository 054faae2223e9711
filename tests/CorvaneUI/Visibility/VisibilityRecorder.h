#pragma once

#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QUuid>

#include <algorithm>
#include <ostream>
#include <vector>

namespace corvane {

inline void PrintTo(const WindowVisibility::Change& change, std::ostream* out) {
    if (const auto* window = std::get_if<WindowVisibility::Window>(&change))
        *out << "window " << window->window.idText().toStdString() << ' ' << window->seen;
    else
        *out << "anything " << std::get<WindowVisibility::Anything>(change).seen;
}

namespace test {

using Events = std::vector<WindowVisibility::Change>;

// A window told apart by its number, listed in the order of the numbers.
inline WindowID testWindow(int number) {
    return WindowID{.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QChar(u'0')))};
}
inline const WindowID a = testWindow(1);
inline const WindowID b = testWindow(2);
inline const WindowID c = testWindow(3);

// Records what one observer hears. The window events of one change come in no fixed order: `take`
// gives them sorted, with the change's closing `anything` event kept last.
class VisibilityRecorder {
public:
    explicit VisibilityRecorder(WindowVisibility& visibility) {
        visibility.observe(&m_owner, [this](const WindowVisibility::Change& change) { m_events.push_back(change); });
    }

    Events take() {
        Events events = std::exchange(m_events, {});
        const auto firstAnything = std::find_if(events.begin(), events.end(), [](const auto& change) {
            return std::holds_alternative<WindowVisibility::Anything>(change);
        });
        EXPECT_LE(std::distance(firstAnything, events.end()), 1) << "the anything event must come last";
        std::sort(events.begin(), firstAnything, [](const auto& a, const auto& b) {
            return std::get<WindowVisibility::Window>(a).window.idText() <
                   std::get<WindowVisibility::Window>(b).window.idText();
        });
        return events;
    }
    // Events of several changes, as they came.
    Events takeInOrder() { return std::exchange(m_events, {}); }
    std::size_t count() const { return m_events.size(); }

private:
    QObject m_owner;
    Events m_events;
};

} // namespace test
} // namespace corvane
