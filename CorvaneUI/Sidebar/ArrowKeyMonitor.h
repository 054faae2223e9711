#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace corvane {

// Sees the key presses of one window before its widgets do: an event filter on the application, installed
// once, that hands each key press delivered inside `window` to the handler, and swallows it when the handler
// took it. Presses of other windows are never looked at.
class ArrowKeyMonitor : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(QKeyEvent& event, QWidget* receiver)>;

    explicit ArrowKeyMonitor(QObject* parent = nullptr);
    ~ArrowKeyMonitor() override;

    // The first handler stays in force; a second call installs nothing.
    void install(Handler handler);
    bool isInstalled() const { return static_cast<bool>(m_handler); }
    QWidget* window() const { return m_window; }
    // Follows the window the list is placed in; none while it has none.
    void setWindow(QWidget* window) { m_window = window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    QPointer<QWidget> m_window;
};

} // namespace corvane
