#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppModel;

// The window models of the open windows, each made once through the factory that start-up gives, and the
// saved windows still waiting to reopen. Main thread.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<AppModel>(const WindowID&)>;

    explicit WindowRegistry(Factory factory, std::optional<CorvaneError> launchFailure = std::nullopt,
                            QObject* parent = nullptr);
    ~WindowRegistry() override;

    // The window's model, made on first use; a new primary model first stops a kept windowless one.
    AppModel& model(const WindowID& window);
    // The model of the open window that shows the session; none when none.
    AppModel* model(const SessionKey& showing) const;
    QList<AppModel*> models() const;
    // The primary window first, then the others by their UUID text.
    QList<AppModel*> modelsInOrder() const;

    // Saved windows that did not reopen, in order; a new window may take the first one's place.
    const QList<WindowID>& waiting() const { return m_waiting; }
    void setWaiting(QList<WindowID> windows) { m_waiting = std::move(windows); }
    // Gives the model the identity of the first waiting saved window, once.
    void takePlace(AppModel& model);
    // Told the saved list of windows lost one.
    std::function<void(const WindowID& taken)> onPlaceTaken;

    bool isTerminating() const { return m_isTerminating; }
    // Marks the application as terminating; a kept windowless primary model stops and flushes its state.
    void applicationWillTerminate();

    // A window closed: the primary one, while the program runs, keeps its model without a window.
    void windowClosed(const WindowID& window);

private:
    void stopKeptPrimary();

    Factory m_factory;
    std::optional<CorvaneError> m_launchFailure;
    QHash<WindowID, std::shared_ptr<AppModel>> m_models;
    // The primary model kept after its window closed while the program runs.
    std::shared_ptr<AppModel> m_keptPrimary;
    QList<WindowID> m_waiting;
    bool m_isTerminating = false;
};

} // namespace corvane
