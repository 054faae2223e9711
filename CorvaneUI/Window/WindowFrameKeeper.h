#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// A frame the window model asks for, applied once per serial.
struct FrameRequest {
    QRect frame;
    int serial = 0;
    bool operator==(const FrameRequest&) const = default;
};

// The window model's hand on its top-level window: an invisible child of the window's root view. It restores
// the saved frame or applies an arranged one exactly once per request, keeps a new window out of sight until
// its model knows where it belongs (or 1 s has passed), and reports moves and resizes (as the saved-frame
// text), the window becoming active and whether any of it can be seen.
//
// The window is shown through `showWindow()`, never by its owner directly, so that it first appears where it
// belongs: opacity would need a compositor that many X servers lack.
class WindowFrameKeeper final : public QWidget {
    Q_OBJECT
public:
    struct Description {
        std::optional<QString> frameToRestore;
        bool placementKnown = false;
        std::optional<FrameRequest> frameToArrange;
        std::function<void()> onRestored;
        std::function<void(int serial)> onArranged;
        std::function<void(const QString& frame)> onChange;
        std::function<void(QWidget* window)> onWindow;
        std::function<void()> onBecameKey;
        std::function<void(bool visible)> onVisibilityChange;
    };

    explicit WindowFrameKeeper(QWidget* parent = nullptr);
    ~WindowFrameKeeper() override;

    // Replaces the inputs and callbacks, then applies what is pending.
    void update(Description description);
    // Shows the window now, or once it is placed (at the latest after the fallback delay).
    void showWindow();

    // The saved-frame text of a window and its application.
    static QString frameText(const QWidget* window);
    static void restoreFrame(QWidget* window, const QString& text);
    // `frame` moved inside `available`, and shrunk first where it is larger; unchanged without an area.
    static QRect fittedFrame(const QRect& frame, const QRect& available);

    static constexpr int revealFallbackMs = 1000;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void movedToWindow();
    void settle();
    void reveal();
    void report();
    void reportVisibility();
    bool windowIsVisible() const;
    void watch(QWidget* window);
    void unwatch();

    Description m_description;
    QPointer<QWidget> m_window;         // the top-level window watched now
    QPointer<QWindow> m_windowHandle;   // its platform window, for exposure
    std::optional<int> m_arranged;
    std::optional<QString> m_applied;
    bool m_invisible = false;
    bool m_showRequested = false;
    QTimer m_fallback;
};

} // namespace corvane
