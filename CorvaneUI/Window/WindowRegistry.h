#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QScreen;

namespace corvane {

class AppModel;
class SessionStore;
class SessionSummary;

// The window models of the open windows, each made once through the factory that start-up gives; the saved
// list of open windows and the flag that the primary window was closed while others stayed; the platform
// windows behind the identities and their arrangement. Main thread.
//
// The primary window never enters the saved list. Closed while other windows stay open, its model lives on
// without a window; when it comes back it takes the place of the first saved window still to reopen.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<AppModel>(const WindowID&)>;
    // The window group's open-window action: opens the identity's window or brings it forward.
    using OpenWindow = std::function<void(const WindowID&)>;

    static constexpr QLatin1StringView openWindowsKey{"windows"};
    static constexpr QLatin1StringView primaryClosedKey{"windows.primaryClosed"};

    // Nothing saved and nothing to reopen.
    explicit WindowRegistry(Factory factory, std::optional<CorvaneError> launchFailure = std::nullopt,
                            QObject* parent = nullptr);
    // Without a store nothing is saved. The registry takes part in quitting from `aboutToQuit` on. Its chain
    // of writes shares the store, so writes still queued when the program goes at quit reach it.
    WindowRegistry(std::shared_ptr<SessionStore> store, QList<WindowID> reopening, bool primaryClosed, Factory factory,
                   QObject* parent = nullptr);
    ~WindowRegistry() override;

    // The saved list of open windows; empty when unreadable or missing, logged only when it does not decode.
    static QCoro::Task<QList<WindowID>> savedWindows(SessionStore& store);
    // The saved flag; false when unreadable, missing or not a JSON Bool.
    static QCoro::Task<bool> primaryWasClosed(SessionStore& store);

    // The window's model, made on first use; one lookup when it exists.
    AppModel& model(const WindowID& window);
    // The window that shows the session: the smallest UUID text among them, so the primary one first.
    std::optional<WindowID> windowShowing(const SessionKey& key) const;
    // The model of that window; none when none.
    AppModel* model(const SessionKey& showing) const;
    QList<AppModel*> models() const;
    // The primary window first, then the others by their UUID text.
    QList<AppModel*> modelsInOrder() const;
    int count() const { return int(m_models.size()); }

    std::optional<CorvaneError> launchFailure() const { return m_launchFailure; }
    // A failure reaches every model and those made later; none leaves the models' own as they are.
    void setLaunchFailure(std::optional<CorvaneError> failure);

    // The saved list: the non-primary windows open now and those of the last launch not reopened yet.
    const QList<WindowID>& openWindows() const { return m_open; }
    bool primaryClosed() const { return m_primaryClosed; }
    AppModel* windowlessPrimary() const { return m_windowlessPrimary.get(); }

    // Saved windows that did not reopen, in order; a new primary model may take the first one's place.
    const QList<WindowID>& waiting() const { return m_waiting; }
    void setWaiting(QList<WindowID> windows) { m_waiting = std::move(windows); }
    // The saved windows still to reopen, handed over once.
    QList<WindowID> takeWindowsToReopen() { return std::exchange(m_waiting, {}); }
    // Gives the model the identity of the first waiting saved window without a model, once.
    void takePlace(AppModel& model);
    // Told the saved list of windows lost one.
    std::function<void(const WindowID& taken)> onPlaceTaken;

    bool isTerminating() const { return m_isTerminating; }
    // The quit is decided: windows that close from now on keep their saved places. Runs once.
    void applicationWillTerminate();

    // A window closed: the primary one, while the program runs and another window is open, keeps its model.
    void windowClosed(const WindowID& window);
    // Drops everything held for the identity; while quitting the saved list stays as it was.
    void forget(const WindowID& window);

    // Writes of the saved list or flag still on their way to the store.
    bool isSaving() const;

    // -- the platform windows and their arrangement --
    // The window an identity is shown in; replaced only by another window.
    void attach(QWidget* window, const WindowID& identity);
    QWidget* window(const WindowID& identity) const;
    // Closes every window but the command's own and the primary one, as their close buttons would.
    void closeOtherWindows(const AppModel& from);
    // Opens each session in a window of its own and lays those windows out in a grid on the command's display,
    // with the program's other windows there; a notice in the first placed window tells what did not fit.
    void openInGrid(const QList<SessionSummary>& sessions, AppModel& from, const OpenWindow& open);
    // Lays every window on the command's display out in a grid, undone and redone on the command's window.
    void arrangeWindows(AppModel& from);
    // The frame and notice waiting for a window asked to open whose model is not made yet.
    const QHash<WindowID, QRect>& pendingFrames() const { return m_pendingFrames; }
    const QHash<WindowID, QString>& pendingNotices() const { return m_pendingNotices; }

private:
    struct Writes;
    // One cell's occupant: a window to move, or a session to open in a new one.
    using Slot = std::variant<WindowID, SessionKey>;
    struct ArrangedFrame;
    class ArrangementUndo;

    QList<WindowID> arrangeableWindows(const QScreen& screen) const;
    QList<WindowID> lay(const QList<Slot>& wanted, const QList<WindowID>& others,
                        const QList<std::pair<WindowID, SessionKey>>& givingUp, AppModel& from, const QRect& area,
                        const QSize& minimum, const OpenWindow& open);
    QList<ArrangedFrame> snapshot(const QList<WindowID>& windows) const;
    void restore(const QList<ArrangedFrame>& frames);

    void saveOpenWindows();
    void setPrimaryClosed(bool closed);
    void save(QString key, const char* label, std::function<std::optional<QByteArray>()> value);
    void stopKeptPrimary();

    Factory m_factory;
    SessionStore* m_store = nullptr;
    std::optional<CorvaneError> m_launchFailure;
    QHash<WindowID, std::shared_ptr<AppModel>> m_models;
    QHash<WindowID, QPointer<QWidget>> m_handles;
    QHash<WindowID, QRect> m_pendingFrames;
    QHash<WindowID, QString> m_pendingNotices;
    QList<WindowID> m_open;
    // The saved windows of the last launch still to reopen.
    QList<WindowID> m_waiting;
    std::shared_ptr<Writes> m_writes;
    bool m_primaryClosed = false;
    // The primary model kept after its window closed while others stayed open.
    std::shared_ptr<AppModel> m_windowlessPrimary;
    bool m_isTerminating = false;
};

} // namespace corvane
