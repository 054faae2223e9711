#pragma once

#include "CorvaneUI/Overview/SessionFind.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace corvane {

// The search field of find in a conversation: every edit becomes the model's query, Return steps to the older
// match and Shift+Return to the newer one, Escape closes unless an input method is composing, and Tab keeps
// the keyboard. It takes the keyboard, its text selected, whenever the model asks, once it is in a window.
class FindField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 160;
    static constexpr int idealWidth = 280;
    static constexpr int maximumWidth = 320;

    FindField(SessionFind& find, std::function<void()> onClose, QWidget* parent = nullptr);

    // Takes the keyboard on a later turn of the event loop, or once the field is in a window.
    void takeKeyboard();
    bool wantsKeyboard() const { return m_wantsKeyboard; }
    bool isComposing() const { return m_composing; }
    // The model's query shown, unless the person is editing.
    void refresh();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void focusIfWanted();

    QPointer<SessionFind> m_find;
    std::function<void()> m_onClose;
    bool m_wantsKeyboard = false;
    bool m_composing = false;
};

} // namespace corvane
