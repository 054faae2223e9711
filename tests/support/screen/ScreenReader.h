#pragma once

// What a screen reader reads of another program's windows: the accessibility tree the program publishes on
// the session's accessibility bus (AT-SPI), each element with its role, its words and its box on the screen.
// Walks of a program running as a process of its own read its window through it, as a person who cannot see
// the screen does, and aim their clicks at the boxes it gives. A Qt program publishes its tree when
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is in its environment; the bus and its registry are started through the
// session bus (DBUS_SESSION_BUS_ADDRESS) when the reader is made, before the program starts. A program is known
// by its process: the test's own process may publish a tree under the same name.

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace corvane::test {

struct AccessibleElement {
    // AT-SPI's role name: "push button", "label", "text", "page tab", "list item", "table cell", "frame"…
    QString role;
    QString name;
    QString description;
    // The words of an element with text (a field, a label), empty for others.
    QString text;
    QRect screen;
    bool focused = false;
    bool enabled = true;
    bool checked = false;
    bool selected = false;
    // The name of the top-level window it shows in; whether it is that window.
    QString window;
    bool topLevel = false;
    // Where it is on the bus, to ask it again.
    QString service;
    QString path;
    QString where() const;
};

class ScreenReader {
public:
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Whether the accessibility bus answered; why not, when it did not.
    bool isReady() const { return m_bus.has_value(); }
    QString problem() const { return m_problem; }

    // Whether the program running as that process has joined the registry.
    bool hasApplication(qint64 process) const;
    // Every element that shows in the windows of the program running as `application` (a process), parents before
    // their children; empty when it has not joined or does not answer.
    QList<AccessibleElement> showing(qint64 application) const;

    // The first showing element for which `match` holds.
    std::optional<AccessibleElement> find(qint64 application,
                                          const std::function<bool(const AccessibleElement&)>& match) const;
    // The showing element of that role whose name (or, for elements with text, text) is `words`, whole or
    // (with `partial`) in part; any role when `role` is empty.
    std::optional<AccessibleElement> find(qint64 application, const QString& role, const QString& words,
                                          bool partial = false) const;
    // The names and words of every showing element, a line each, for a failure's message.
    QString describe(qint64 application) const;

private:
    std::optional<QDBusConnection> m_bus;
    QString m_problem;
    QString m_connectionName;
};

} // namespace corvane::test
