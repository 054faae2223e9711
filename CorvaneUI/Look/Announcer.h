#pragma once

#include <QString>

#include <functional>

namespace corvane {

// How a view has the screen reader speak a short message. Views are handed one; nothing replaces the standard one
// but tests.
struct Announcer {
    // May be called from any thread; the message is posted on the main thread.
    std::function<void(const QString&)> announce;

    // Raises an alert on an accessible object named with the text: the nearest this toolkit has to an
    // announcement, which screen readers speak.
    static Announcer voiceOver();
};

} // namespace corvane
