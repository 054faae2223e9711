#pragma once

#include "CorvaneUI/Shells/ShellClosing.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QMessageBox>
class QWidget;

namespace corvane {

class WindowShells;

// The window's question before closing shells in which programs run: shown while the window model holds a
// pending closing; "Close" (or "Close All") confirms, Cancel or any other dismissal clears it.
class ShellClosingDialog : public QObject {
    Q_OBJECT

public:
    // "Close this terminal?", or "Close <session> and its terminals?" for a session's tab.
    static QString title(const std::optional<ShellClosing>& closing);
    // The busy programs and " in it, and closing ends it."
    static QString message(const std::optional<ShellClosing>& closing);
    static QString confirmTitle(const std::optional<ShellClosing>& closing);

    // `parent` is the window the question is asked over.
    ShellClosingDialog(WindowShells& shells, QWidget* parent);
    ~ShellClosingDialog() override;

    QMessageBox* box() const { return m_box; }

private:
    void follow();

    WindowShells& m_shells;
    QWidget* m_window;
    QPointer<QMessageBox> m_box;
    std::optional<ShellClosing> m_asked;
};

} // namespace corvane
