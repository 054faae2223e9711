/*
 * Follows the top-level window that this empty widget sits in, places it as the latest description
 * says, and reports its frame, activation and visibility back. Entering a window starts the
 * watching, and each description leads to settle(), which restores, arranges and then reveals.
 * Until the placement is known, a requested show is held back, with a timer as the way out. Frame
 * reports and the answers to placements are queued, so they run from the event loop and not inside
 * the step that caused them.
 */
#include "CorvaneUI/Window/WindowFrameKeeper.h"

#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace corvane {

namespace {
// The frame rectangle held in a saved-frame text, read from the header that saveGeometry() writes.
std::optional<QRect> savedFrame(const QByteArray& geometry) {
    QDataStream stream(geometry);
    // The stream version fixes how the rectangle is decoded, so it must stay the one
    // saveGeometry() writes with.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    // Text that is cut short or of another kind fails here, and the caller then centres the
    // window.
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major != 3) return std::nullopt;
    return frame;
}

bool onSomeScreen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame)) return true;
    return false;
}

// The screen under the frame's centre comes first, so a window across two screens is fitted to the
// one holding its middle. The result is null when there is no screen at all.
QScreen* screenOf(const QWidget* window) {
    if (QScreen* under = QGuiApplication::screenAt(window->frameGeometry().center())) return under;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// A frame saved on a larger display, or placed partly off its screen, is brought inside the screen's
// available area (what panels and docks leave), shrunk where it must be.
void fitIntoScreen(QWidget* window) {
    const QScreen* screen = screenOf(window);
    if (!screen) return;
    const QRect frame = window->frameGeometry();
    const QRect fitted = WindowFrameKeeper::fittedFrame(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // What a window manager adds around the window is kept.
    const QRect inner = window->geometry();
    // With a frame starting at x 100, y 50 and its inner area at x 108, y 80, the left margin is 8
    // and the top one 30. They are taken off again because setGeometry() places the inner area.
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(),
                              frame.right() - inner.right(), frame.bottom() - inner.bottom());
    window->setGeometry(fitted.marginsRemoved(decoration));
}

void centre(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // Unlike setGeometry(), move() takes the corner of the outer frame, so no margins come off
    // here.
    window->move(frame.topLeft());
}
} // namespace

WindowFrameKeeper::WindowFrameKeeper(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(revealFallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, &WindowFrameKeeper::reveal);
    // A parent passed to the base constructor brings no ParentChange to this class's event(), so
    // the first window is looked up by hand.
    if (parent) movedToWindow();
}

WindowFrameKeeper::~WindowFrameKeeper() {
    unwatch();
}

QString WindowFrameKeeper::frameText(const QWidget* window) {
    return QString::fromLatin1(window->saveGeometry().toBase64());
}

void WindowFrameKeeper::restoreFrame(QWidget* window, const QString& text) {
    const QByteArray geometry = QByteArray::fromBase64(text.toLatin1());
    // Read before restoring, because afterwards the window tells where Qt put it and no longer
    // where it was saved.
    const auto frame = savedFrame(geometry);
    window->restoreGeometry(geometry);
    // A frame saved on a display that has gone ends centred rather than where Qt would push it.
    if (!frame || !onSomeScreen(*frame) || !onSomeScreen(window->frameGeometry())) centre(window);
    // Must come last: centring a frame larger than the screen still leaves it over the edges.
    fitIntoScreen(window);
}

// Shrinks first, then shifts, so the later edges cannot push the earlier ones out again. In an
// available area of 1000 by 800 at 0, 0, a frame of 1200 by 600 at 900, -50 becomes 1000 wide,
// moves left until its right edge is 999, then down to y 0. An empty area leaves the frame as it
// is.
QRect WindowFrameKeeper::fittedFrame(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (fitted.right() > available.right()) fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom()) fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left()) fitted.moveLeft(available.left());
    if (fitted.top() < available.top()) fitted.moveTop(available.top());
    return fitted;
}

void WindowFrameKeeper::update(Description description) {
    m_description = std::move(description);
    settle();
}

void WindowFrameKeeper::showWindow() {
    // Remembered even when the window cannot be shown yet, so that reveal() can carry it out.
    m_showRequested = true;
    if (m_window && !m_invisible) m_window->show();
}

bool WindowFrameKeeper::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) movedToWindow();
    return QWidget::event(event);
}

void WindowFrameKeeper::movedToWindow() {
    // Without a parent the keeper would be its own window(), so that case counts as having none.
    QWidget* now = parentWidget() ? window() : nullptr;
    if (now == m_window) return;
    unwatch();
    if (!now) return;
    if (m_description.onWindow) m_description.onWindow(now);
    if (!m_description.placementKnown) {
        // Nothing is hidden by this flag; it holds back showWindow() and the reports until
        // reveal() clears it.
        m_invisible = true;
        // The fallback is restarted, never stacked: a late one finds nothing hidden.
        m_fallback.start();
    }
    watch(now);
    QMetaObject::invokeMethod(this, [this] { reportVisibility(); }, Qt::QueuedConnection);
    settle();
}

void WindowFrameKeeper::watch(QWidget* window) {
    m_window = window;
    window->installEventFilter(this);
    window->winId(); // the platform window exists from here on, for exposure events
    m_windowHandle = window->windowHandle();
    // Expose events go to the window handle and not to the widget, so both are filtered.
    if (m_windowHandle) m_windowHandle->installEventFilter(this);
}

void WindowFrameKeeper::unwatch() {
    if (m_window) m_window->removeEventFilter(this);
    if (m_windowHandle) m_windowHandle->removeEventFilter(this);
    m_window = nullptr;
    m_windowHandle = nullptr;
}

bool WindowFrameKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (m_description.onBecameKey) m_description.onBecameKey();
            reportVisibility();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            report();
            break;
        case QEvent::WindowStateChange:
        case QEvent::Hide:
            reportVisibility();
            break;
        default:
            break;
        }
    } else if (watched == m_windowHandle && event->type() == QEvent::Expose) {
        // Exposure is known once the event has been handled.
        QMetaObject::invokeMethod(this, [this] { reportVisibility(); }, Qt::QueuedConnection);
    }
    // The events are observed and passed on, so the window still handles them itself.
    return false;
}

// Being shown is not enough: a minimised window, or one the platform does not expose, counts as
// out of view.
bool WindowFrameKeeper::windowIsVisible() const {
    return m_window && m_window->isVisible() && !m_window->isMinimized() && m_windowHandle &&
           m_windowHandle->isExposed();
}

void WindowFrameKeeper::reportVisibility() {
    if (m_window && !m_invisible && m_description.onVisibilityChange)
        m_description.onVisibilityChange(windowIsVisible());
}

void WindowFrameKeeper::settle() {
    // Repeated for each description, since the window may have been found before a callback came;
    // the receiver must accept the same window again.
    if (m_window && m_description.onWindow) m_description.onWindow(m_window);
    if (!m_window || !m_description.placementKnown) return;
    // A text already applied is skipped, so a description sent for another reason does not pull
    // the window back from where the user has moved it.
    if (m_description.frameToRestore && m_description.frameToRestore != m_applied) {
        m_applied = m_description.frameToRestore;
        restoreFrame(m_window, *m_applied);
        // Queued with its own copy of the callback: the answer may bring a new description, which
        // must not replace this one while settle() is still at work.
        if (auto done = m_description.onRestored)
            QMetaObject::invokeMethod(this, [done] { done(); }, Qt::QueuedConnection);
    }
    // Compared by serial and not by rectangle, so asking for the same frame again under a new
    // serial places it again. Coming after the restore, an arrangement wins when both are new.
    if (m_description.frameToArrange && m_arranged != m_description.frameToArrange->serial) {
        const FrameRequest request = *m_description.frameToArrange;
        m_arranged = request.serial;
        // The request is the outer frame; what a window manager adds around the window is kept.
        const QMargins decoration(m_window->geometry().left() - m_window->frameGeometry().left(),
                                  m_window->geometry().top() - m_window->frameGeometry().top(),
                                  m_window->frameGeometry().right() - m_window->geometry().right(),
                                  m_window->frameGeometry().bottom() - m_window->geometry().bottom());
        m_window->setGeometry(request.frame.marginsRemoved(decoration));
        if (auto done = m_description.onArranged)
            QMetaObject::invokeMethod(this, [done, serial = request.serial] { done(serial); }, Qt::QueuedConnection);
    }
    reveal();
}

// Reached from settle() or from the fallback timer; whichever comes second finds the flag cleared
// and returns. After a fallback, a placement that arrives later is still applied, to a window that
// may already be showing.
void WindowFrameKeeper::reveal() {
    if (!m_invisible || !m_window) return;
    // Cleared before the reports below, which stay silent while it is set.
    m_invisible = false;
    m_fallback.stop();
    if (m_showRequested) m_window->show();
    report();
    reportVisibility();
}

void WindowFrameKeeper::report() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested and read when the queued call runs, so the text holds the frame of that
            // moment, and a window still held back by then reports nothing.
            if (!m_invisible && m_window && m_description.onChange)
                m_description.onChange(frameText(m_window));
        },
        Qt::QueuedConnection);
}

} // namespace corvane
