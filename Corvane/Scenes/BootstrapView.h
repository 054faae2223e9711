#pragma once

#include "CorvaneUI/Visibility/WindowID.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace corvane {

class AppModel;
class Bootstrap;

// The content of every main window: a progress indicator while start-up runs, the failure when it failed,
// and once start-up has made the window registry the window's root view, over that window's model (made
// once per window, and started here before the root view gets it; the view is built over the turns of the
// event loop that follow, and shown once the window's list draws what it keeps, the window has restored its
// front session and the welcome has decided, laid out whole before its first frame). It has no state of its
// own: it follows the start-up object. Main thread.
class BootstrapView final : public QWidget {
    Q_OBJECT

public:
    // Makes the window's root view over its model in two turns: the factory makes a first share of it and
    // answers the step that makes the rest, a turn later; the view takes ownership of what that answers.
    using RootViewStep = std::function<QWidget*(AppModel&)>;
    using RootViewFactory = std::function<RootViewStep(AppModel&)>;
    enum class State { progress, failure, root };

    static const QString progressText;
    // The symbol shown beside a failure.
    static constexpr QLatin1StringView failureSymbol{"exclamationmark.triangle"};
    static constexpr int minimumContentWidth = 480;

    // An empty factory leaves the root view an empty area in the window's background colour.
    BootstrapView(Bootstrap& bootstrap, WindowID window, RootViewFactory rootView, QWidget* parent = nullptr);
    ~BootstrapView() override;

    const WindowID& windowID() const { return m_window; }
    State state() const { return m_state; }
    // The failure's title and description as shown; empty outside the failure state.
    QString failureTitle() const;
    QString failureDescription() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    QWidget* makeProgress();
    QWidget* makeFailure();
    // Over the window's started model: the factory's first share, then the view.
    void beginRoot();
    QWidget* makeRoot();
    // Runs `step` in a later turn of the event loop.
    void later(std::function<void()> step);
    // Shows the root view once its list draws what it will keep drawing, the window has restored and the
    // welcome has decided, or when these are slow to come.
    void showRootWithList();
    void showRoot();

    Bootstrap& m_bootstrap;
    const WindowID m_window;
    RootViewFactory m_rootView;
    // The rest of the root view, once its first share is made.
    RootViewStep m_rootStep;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureTitle = nullptr;
    QLabel* m_failureDescription = nullptr;
    QPointer<QWidget> m_root;
    State m_state = State::progress;
    bool m_started = false;
    // The root view is being built and shown, over the turns that follow the registry's making.
    bool m_rootComing = false;
};

} // namespace corvane
