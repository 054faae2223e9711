#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QMessageBox;
class QWidget;

namespace corvane {

class SessionRunner;
class WindowShells;

// The alert of a launch, resume, restart or terminal that failed to start: shown while the window model has
// such a failure to show, "OK" (or any other close) dismissing the failure that was shown.
class LaunchFailureAlert final : public QObject {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        // None: the alert has no message.
        std::optional<QString> message;
        bool operator==(const Texts&) const = default;
    };
    // Titled by the user message; the message is the suggestion, else a terminal's detail, else none.
    static Texts texts(const CorvaneError& failure);

    // Dialogs are window-modal over `window`; without a runner only the shells' failures show.
    LaunchFailureAlert(SessionRunner* runner, WindowShells& shells, QWidget* window);
    ~LaunchFailureAlert() override;

    QMessageBox* alert() const { return m_alert; }

private:
    void follow();

    QPointer<WindowShells> m_shells;
    QWidget* m_window;
    QPointer<QMessageBox> m_alert;
    std::optional<CorvaneError> m_shown;
};

} // namespace corvane
