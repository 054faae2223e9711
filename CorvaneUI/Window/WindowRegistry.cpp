/*
 * Owns one model per window, made on first request and dropped when the window closes, together
 * with weak handles to the widgets. It also tracks which secondary windows are to be reopened and
 * whether the primary was closed, and sends each change to the store through a queue that writes
 * one value at a time. At launch the two static readers supply that state to the constructor. Once
 * termination has begun, closing windows no longer alters the saved list, so it still names what
 * was open at quit.
 */
#include "CorvaneUI/Window/WindowRegistry.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <deque>

namespace corvane {

// The chain of writes: requests reach the store one after the other, in the order asked, each with the value
// it was asked with. The chain outlives the registry, so a registry that goes leaves its writes to finish; it
// keeps the store for them, which the program may destroy first at quit.
struct WindowRegistry::Writes {
    struct Write {
        QString key;
        // Only the pointer is kept until the write has run, so pass a string literal.
        const char* label;
        // Called when the write's turn comes; whatever it needs must be captured by value. An
        // empty result is handed to the store as no value.
        std::function<std::optional<QByteArray>()> value;
    };
    std::shared_ptr<SessionStore> store;
    std::deque<Write> queued;
    bool running = false;

    // The coroutine takes the shared pointer by value, so its frame keeps the queue and the store
    // alive while it is suspended.
    static QCoro::Task<> drain(std::shared_ptr<Writes> writes) {
        while (!writes->queued.empty()) {
            // The entry leaves the queue before the wait, during which `save` may append more; the
            // loop then picks those up too.
            Write next = std::move(writes->queued.front());
            writes->queued.pop_front();
            try {
                std::optional<QByteArray> bytes = next.value();
                auto storing = writes->store->setUIState(std::move(bytes), next.key);
                co_await std::move(storing);
            } catch (const std::exception& error) {
                qCCritical(Log::ui(), "%s could not be saved: %s", next.label,
                           qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
            }
        }
        // Nothing suspends between finding the queue empty and clearing the flag, so a later
        // `save` knows it has to start a new drain.
        writes->running = false;
    }
};

// Without a store there is no write queue, so this registry saves nothing; the failure is passed
// to each model it makes.
WindowRegistry::WindowRegistry(Factory factory, std::optional<CorvaneError> launchFailure, QObject* parent)
    : WindowRegistry(nullptr, {}, false, std::move(factory), parent) {
    m_launchFailure = std::move(launchFailure);
}

// `reopening` fills two lists: `m_open`, which is what gets saved, and `m_waiting`, the windows
// whose place a returning primary may take.
WindowRegistry::WindowRegistry(std::shared_ptr<SessionStore> store, QList<WindowID> reopening, bool primaryClosed, Factory factory,
                               QObject* parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_store(store.get())
    , m_open(reopening)
    , m_waiting(std::move(reopening))
    , m_primaryClosed(primaryClosed) {
    if (store) m_writes = std::make_shared<Writes>(Writes{.store = std::move(store)});
    // The quit path calls this first; by the time `aboutToQuit` comes every window has been closed.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &WindowRegistry::applicationWillTerminate);
}

WindowRegistry::~WindowRegistry() = default;

// A missing value, a failed read and undecodable data all give an empty list. One bad entry
// discards the whole list, including entries already decoded.
QCoro::Task<QList<WindowID>> WindowRegistry::savedWindows(SessionStore& store) {
    std::optional<QByteArray> json;
    try {
        auto reading = store.uiState(QString(openWindowsKey));
        json = co_await std::move(reading);
    } catch (const std::exception&) {
        co_return QList<WindowID>();
    }
    if (!json) co_return QList<WindowID>();
    QList<WindowID> windows;
    try {
        for (const QJsonValue& entry : coding::array(coding::parse(*json), "the list of open windows"))
            windows.append(fromJson<WindowID>(entry));
    } catch (const std::exception&) {
        qCCritical(Log::ui(), "the list of open windows would not decode; opening the primary alone");
        co_return QList<WindowID>();
    }
    co_return windows;
}

QCoro::Task<bool> WindowRegistry::primaryWasClosed(SessionStore& store) {
    std::optional<QByteArray> json;
    try {
        auto reading = store.uiState(QString(primaryClosedKey));
        json = co_await std::move(reading);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!json) co_return false;
    try {
        const QJsonValue value = coding::parse(*json);
        // Only a stored JSON `true` counts as closed; other values, like none at all, mean it was
        // open.
        co_return value.isBool() && value.toBool();
    } catch (const std::exception&) {
        co_return false;
    }
}

// Returns the window's model, creating it on first use. The registry shares ownership until
// `forget`, so don't hold the reference beyond the window's closing.
AppModel& WindowRegistry::model(const WindowID& window) {
    if (const auto found = m_models.constFind(window); found != m_models.cend()) return **found;
    // A primary kept without a window is stopped before the factory makes its successor, so the
    // two don't run side by side.
    if (window.isPrimary()) stopKeptPrimary();
    std::shared_ptr<AppModel> made(m_factory(window).release());
    made->setLaunchFailure(m_launchFailure);
    made->setWindows(this);
    // Registered before the steps below, because `takePlace` skips windows that have a model and
    // must see this one.
    m_models.insert(window, made);
    // A window opened into a grid takes its cell, and the notice of that arrangement, once its model exists.
    if (const auto frame = m_pendingFrames.constFind(window); frame != m_pendingFrames.cend()) {
        // Copied first, since erasing the entry invalidates the iterator; the notice below is
        // handled the same way.
        const QRect cell = *frame;
        m_pendingFrames.erase(frame);
        made->layout().arrange(cell);
    }
    if (const auto notice = m_pendingNotices.constFind(window); notice != m_pendingNotices.cend()) {
        const QString text = *notice;
        m_pendingNotices.erase(notice);
        made->layout().showArrangementNotice(text);
    }
    // A reopened window is already in `m_open`, so only a newly opened one causes a write.
    if (!window.isPrimary() && !m_open.contains(window)) {
        m_open.append(window);
        saveOpenWindows();
    }
    // The primary is coming back after having been closed: the mark is cleared and it takes over
    // one window still waiting to be reopened.
    if (window.isPrimary() && m_primaryClosed) {
        setPrimaryClosed(false);
        takePlace(*made);
    }
    return *made;
}

// When several windows hold the session, the smallest id text wins, then the smallest `opening`,
// so the answer does not depend on the container's order.
std::optional<WindowID> WindowRegistry::windowShowing(const SessionKey& key) const {
    std::optional<WindowID> first;
    for (auto entry = m_models.cbegin(); entry != m_models.cend(); ++entry) {
        if (!(*entry)->tabs().holds(key)) continue;
        const WindowID& window = entry.key();
        if (!first || window.idText() < first->idText()
            || (window.idText() == first->idText()
                && window.opening.value_or(QString()) < first->opening.value_or(QString())))
            first = window;
    }
    return first;
}

AppModel* WindowRegistry::model(const SessionKey& showing) const {
    const std::optional<WindowID> window = windowShowing(showing);
    return window ? m_models.value(*window).get() : nullptr;
}

QList<AppModel*> WindowRegistry::models() const {
    QList<AppModel*> all;
    for (const std::shared_ptr<AppModel>& model : m_models)
        all.append(model.get());
    return all;
}

// The primary comes first, the rest by id text and then by `opening`, the same tie-break as in
// `windowShowing`.
QList<AppModel*> WindowRegistry::modelsInOrder() const {
    QList<AppModel*> ordered = models();
    std::sort(ordered.begin(), ordered.end(), [](const AppModel* a, const AppModel* b) {
        const bool aPrimary = a->windowID().isPrimary();
        const bool bPrimary = b->windowID().isPrimary();
        if (aPrimary != bPrimary) return aPrimary;
        const QString aText = a->windowID().idText();
        const QString bText = b->windowID().idText();
        if (aText != bText) return aText < bText;
        return a->windowID().opening.value_or(QString()) < b->windowID().opening.value_or(QString());
    });
    return ordered;
}

// Kept for models made later. Clearing the failure affects only those; existing models are not
// told.
void WindowRegistry::setLaunchFailure(std::optional<CorvaneError> failure) {
    m_launchFailure = failure;
    if (!failure) return;
    for (const std::shared_ptr<AppModel>& model : m_models)
        model->setLaunchFailure(failure);
}

// Takes the first waiting window that has no model yet. With A and B waiting and A already open, B
// is taken and the saved list keeps A. Nothing happens when none is free.
void WindowRegistry::takePlace(AppModel& model) {
    const auto free = std::find_if(m_waiting.cbegin(), m_waiting.cend(),
                                   [&](const WindowID& window) { return !m_models.contains(window); });
    if (free == m_waiting.cend()) return;
    // Copied because `removeAt` invalidates the iterator, and the identity is still needed
    // afterwards.
    const WindowID taken = *free;
    m_waiting.removeAt(free - m_waiting.cbegin());
    m_open.removeAll(taken);
    saveOpenWindows();
    model.record().setPlaceTaken(taken);
    if (onPlaceTaken) onPlaceTaken(taken);
}

// Runs its steps once, however often it is called, as both the quit path and `aboutToQuit` lead
// here.
void WindowRegistry::applicationWillTerminate() {
    if (m_isTerminating) return;
    m_isTerminating = true;
    stopKeptPrimary();
}

void WindowRegistry::windowClosed(const WindowID& window) {
    // This shared copy keeps the model alive past `forget`, which removes the registry's entry.
    const std::shared_ptr<AppModel> model = m_models.value(window);
    if (!model) return;
    const bool othersOpen = std::any_of(m_models.keyBegin(), m_models.keyEnd(),
                                        [](const WindowID& open) { return !open.isPrimary(); });
    // A primary closed while secondary windows remain is not fully stopped: its session and
    // selection are cleared, its record is saved and the model is kept without a window. During
    // termination, or as the last window, it takes the ordinary `stop` below and the closed mark
    // stays unchanged.
    if (window.isPrimary() && !m_isTerminating && othersOpen) {
        model->tabs().setOpenSession(std::nullopt);
        model->tabs().setListSelection({});
        model->record().save();
        model->stopWindow();
        m_windowlessPrimary = model;
        if (!m_primaryClosed) setPrimaryClosed(true);
        forget(window);
        return;
    }
    model->stop();
    forget(window);
}

void WindowRegistry::forget(const WindowID& window) {
    m_models.remove(window);
    m_handles.remove(window);
    m_pendingFrames.remove(window);
    m_pendingNotices.remove(window);
    // While quitting, `m_open` must stay as it is, or each closing window would remove itself from
    // the list to reopen.
    if (m_isTerminating) return;
    if (const qsizetype at = m_open.indexOf(window); at >= 0) {
        m_open.removeAt(at);
        saveOpenWindows();
    }
}

bool WindowRegistry::isSaving() const {
    return m_writes && m_writes->running;
}

void WindowRegistry::saveOpenWindows() {
    QJsonArray list;
    for (const WindowID& window : m_open)
        list.append(toJson(window));
    // The list is captured by value, so the write stores the windows as they are now even if more
    // changes queue up behind it.
    save(QString(openWindowsKey), "the list of open windows",
         [list] { return std::optional<QByteArray>(coding::compact(list)); });
}

// Open is stored as no value instead of `false`; `primaryWasClosed` reads the absence as open.
void WindowRegistry::setPrimaryClosed(bool closed) {
    m_primaryClosed = closed;
    save(QString(primaryClosedKey), "whether the main window was closed", [closed] {
        return closed ? std::optional<QByteArray>(coding::compact(QJsonValue(true))) : std::nullopt;
    });
}

void WindowRegistry::save(QString key, const char* label, std::function<std::optional<QByteArray>()> value) {
    if (!m_writes) return;
    m_writes->queued.push_back({.key = std::move(key), .label = label, .value = std::move(value)});
    if (m_writes->running) return;
    // Set before the drain starts, because the coroutine runs at once and may finish within the
    // call; setting it afterwards would leave it true for good.
    m_writes->running = true;
    Writes::drain(m_writes);
}

void WindowRegistry::stopKeptPrimary() {
    // Emptied before the call, so a repeated or nested call finds nothing to stop.
    if (const std::shared_ptr<AppModel> kept = std::exchange(m_windowlessPrimary, nullptr)) kept->stopKept();
}

// -- the platform windows --

void WindowRegistry::attach(QWidget* window, const WindowID& identity) {
    if (m_handles.value(identity) == window) return;
    m_handles.insert(identity, window);
}

QWidget* WindowRegistry::window(const WindowID& identity) const {
    return m_handles.value(identity).data();
}

// Closes all windows except the primary and the one the command came from. Weak pointers are
// collected because closing one window may destroy another before its turn.
void WindowRegistry::closeOtherWindows(const AppModel& from) {
    QList<QPointer<QWidget>> closing;
    for (auto handle = m_handles.cbegin(); handle != m_handles.cend(); ++handle)
        if (!handle.key().isPrimary() && handle.key() != from.windowID() && handle.value())
            closing.append(handle.value());
    // Closing reaches `windowClosed`, which changes the handles.
    for (const QPointer<QWidget>& window : closing)
        if (window) window->close();
}

} // namespace corvane
