#pragma once

#include "CorvaneUI/Root/NoticeColumn.h"
#include "CorvaneUI/Root/RootModel.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane {

class AppModel;
class RootToolbar;
class SheetVeil;
class UsageQuestion;
class UsageQuestionSheet;
class WindowFrameKeeper;
class WindowPanes;
class WindowRegistry;

// The views other parts of the window build, each made once; an empty factory leaves an empty area.
struct RootParts {
    using Factory = std::function<QWidget*(QWidget* parent)>;
    // The session list, when it was made ahead (`RootView::makeSidebar`); empty: the root view makes it.
    Factory sidebar;
    // The session workspace.
    Factory workspace;
    // The switcher's panel, shown while the model's switcher is.
    Factory switcherPanel;
    // The Open File finder's panel, driven by `finderVisible`; call `RootView::followPanels()` when it
    // changes.
    Factory finderPanel;
    std::function<bool()> finderVisible;
    // Hides the finder and stops its searches.
    std::function<void()> hideFinder;
    NoticeColumn::Sources notices;
    SessionSheets::Parts sheets;
    // The files controller's questions, window-modal over the root view; made once with it.
    std::function<QObject*(QWidget* window)> fileAlerts;
    // The git changes panel's question and failure sheet, likewise.
    std::function<QObject*(QWidget* window)> changesAlerts;
};

// The content of a window: the panes, the floating switcher and finder over a translucent backdrop, the
// toolbar, the title, the sheets and questions, and the window's frame keeper. It raises another window when
// its model asks, runs the window's opening steps once it shows and hands its model back when it goes.
class RootView final : public QWidget {
    Q_OBJECT

public:
    // The window group's open-window action: opens the identity's window or brings it forward.
    using OpenWindow = std::function<void(const WindowID&)>;

    struct Surroundings {
        // Absent only when the view is used without one.
        WindowRegistry* windows = nullptr;
        OpenWindow openWindow;
        // Opens the settings window on its Themes tab; absent, "Edit Themes…" stays disabled.
        std::function<void()> editThemes;
        // False where the start-up view has started the model already for this showing.
        bool startsModel = true;
        // The one-time usage question; absent: none is asked.
        UsageQuestion* usageQuestion = nullptr;
    };

    static constexpr int panelTopInset = 80;
    static constexpr int panelSideInset = 16;

    // Escapes the title placeholder of Qt's window titles, so a name shows as it is.
    static QString plainWindowTitle(const QString& title);

    RootView(const RootModel& app, Surroundings surroundings, RootParts parts = {},
             QWidget* parent = nullptr);
    // The session list the root view over `app` shows, for `RootParts::sidebar`: made in a turn of its own,
    // the window's first view is two shorter turns rather than one long one.
    static QWidget* makeSidebar(const RootModel& app, const Surroundings& surroundings);
    ~RootView() override;

    AppModel* model() const;
    WindowPanes& panes() const { return *m_panes; }
    RootToolbar& toolbar() const { return *m_toolbar; }
    SessionSheets& sheets() const { return *m_sheets; }
    // The veil over the view while a sheet or question shows.
    SheetVeil& sheetVeil() const { return *m_veil; }
    UsageQuestionSheet& usageQuestionSheet() const { return *m_usageQuestion; }
    WindowFrameKeeper& frameKeeper() const { return *m_keeper; }
    // The backdrops on screen, back to front; each holds its panel.
    QWidget* switcherBackdrop() const;
    QWidget* finderBackdrop() const;
    bool hasOpened() const { return m_opened; }

    // Shows or hides the floating panels as their flags say.
    void followPanels();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Backdrop;

    void open();
    void closed();
    void dropContent();
    void followTitle();
    void followRaise();
    void placePanels();
    // The window this view fills: its toolbar and title live there.
    QWidget* topWindow() const;
    void attachToolbar();

    const RootModel m_model;
    // The window's model, while the view has not handed it back.
    QPointer<QObject> m_app;
    const WindowID m_windowID;
    Surroundings m_surroundings;
    RootParts m_parts;
    WindowPanes* m_panes = nullptr;
    RootToolbar* m_toolbar = nullptr;
    SessionSheets* m_sheets = nullptr;
    SheetVeil* m_veil = nullptr;
    UsageQuestionSheet* m_usageQuestion = nullptr;
    WindowFrameKeeper* m_keeper = nullptr;
    Backdrop* m_switcherBackdrop = nullptr;
    Backdrop* m_finderBackdrop = nullptr;
    std::unique_ptr<QObject> m_closeKeeper;
    bool m_opened = false;
};

} // namespace corvane
