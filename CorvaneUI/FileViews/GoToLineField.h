#pragma once

#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneUI/Look/Announcer.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace corvane {

// The bar in which the person types a line, or a line and a column, of the selected text tab: a valid
// location goes to the window's files, anything else is refused on the spot with the beep, a spoken
// sentence and a hint that stays until the text is edited. Escape gives the keyboard back; losing the
// keyboard (a click into the editor) closes the bar without going anywhere.
class GoToLineField final : public QWidget {
    Q_OBJECT

public:
    struct Window {
        std::function<void(const TextLocation&)> goTo;
        std::function<void()> cancel;
        // Hides the bar, and nothing else.
        std::function<void()> hide;
        std::function<void()> beep;
        Announcer announcer;
    };

    static const QString& hint();
    static const QString& shortHint();

    explicit GoToLineField(Window window, QWidget* parent = nullptr);

    // When the bar shows, and at every new focus request while it shows: the keyboard into the field,
    // the text kept.
    void takeKeyboard();
    void go();

    QLineEdit* field() const { return m_field; }
    bool rejected() const { return m_rejected; }
    // The hint shown; empty when none.
    QString shownHint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setRejected(bool rejected);
    void fitHint();

    Window m_window;
    QLineEdit* m_field;
    QLabel* m_hint;
    bool m_rejected = false;
};

} // namespace corvane
