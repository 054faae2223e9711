/*
 * Puts a view's input and size changes into one channel that a single coroutine, run, works
 * through, so keystrokes and pastes reach the execution in order. Only send may write straight
 * through, while the loop is idle. Sizes wait in m_pendingResize until settleLater's event or the
 * next input releases them; passOn then fits the engine and tells the program. Links, the bell and
 * clipboard payloads bypass the channel.
 */
#include "CorvaneUI/Terminal/TerminalConnection.h"

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QClipboard>
#include <QDesktopServices>

namespace corvane {

TerminalConnection::TerminalConnection(std::shared_ptr<ExecutionIO> io, QClipboard* clipboard,
                                       std::function<bool()> mayCopy, std::function<void(int)> onCopy,
                                       WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_io(std::move(io))
    , m_clipboard(clipboard)
    , m_mayCopy(std::move(mayCopy))
    , m_onCopy(std::move(onCopy))
    , m_clock(clock) {
    Channel<HostEvent> events;
    // A QCoro task starts at once and run copies m_events as it begins, so the sender must be in
    // place before the call.
    m_events = events.sender();
    run(std::move(events));
}

TerminalConnection::~TerminalConnection() {
    m_events.finish();
    // Another connection may have attached itself to the view since; its delegate is left alone.
    if (m_view && m_view->delegate() == this) m_view->setDelegate(nullptr);
}

void TerminalConnection::attach(CorvaneTerminalView* view) {
    if (m_view && m_view != view && m_view->delegate() == this) m_view->setDelegate(nullptr);
    m_view = view;
    view->setDelegate(this);
}

HostedScroll* TerminalConnection::hostedScroll() const {
    return m_view ? m_view->hostedScroll() : nullptr;
}

void TerminalConnection::finish() {
    // Closes the direct path in send, which could otherwise still write past the ended stream
    // until the loop wakes.
    m_idle = false;
    m_events.finish();
    if (m_view && m_view->delegate() == this) m_view->setDelegate(nullptr);
}

void TerminalConnection::sizeChanged(CorvaneTerminalView& source, int columns, int rows) {
    m_idle = false;
    const Resize size{columns, rows, source.cellPixels()};
    // The program drew at a size of its own until now: a screen taller than the shown engine would scroll
    // its first rows away before a settle let it know. There is no burst to wait for yet.
    if (!m_passedShownSize && source.isVisible()) {
        m_passedShownSize = true;
        m_events.send(FirstResize{size});
        return;
    }
    m_events.send(size);
}

void TerminalConnection::send(CorvaneTerminalView& source, QByteArrayView bytes) {
    if (source.refusesInput()) return;
    // With nothing queued or under way before them, the bytes need not wait for the next turn.
    const HostedScroll* hosted = hostedScroll();
    // The conditions guard the order: a busy loop, a waiting size or a shown history has work that
    // must come before these bytes. When sendNow answers false, they take the queue.
    if (m_idle && !m_pendingResize && !(hosted && hosted->historyMayBeShown()) &&
        m_io->sendNow(bytes.toByteArray()))
        return;
    m_idle = false;
    m_events.send(Input{bytes.toByteArray()});
}

void TerminalConnection::paste(CorvaneTerminalView& source, const QString& text, QByteArrayView asTyped) {
    if (source.refusesInput()) return;
    m_idle = false;
    m_events.send(Paste{text, asTyped.toByteArray()});
}

// Touches no member of the connection, so it may outlive it; a cancelled wait ends without an
// event.
QCoro::Task<void> TerminalConnection::settleLater(ChannelSender<HostEvent> events, WallClock& clock,
                                                  CancellationToken token) {
    auto sleeping = clock.sleep(resizeSettle, token);
    co_await std::move(sleeping);
    if (token.isCancelled()) co_return;
    events.send(SettleResize{});
}

QCoro::Task<void> TerminalConnection::run(Channel<HostEvent> events) {
    // The connection may be destroyed during an await, so alive is checked before a member is
    // touched again; the local io keeps the execution alive for the call under way.
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<ExecutionIO> io = m_io;
    WallClock& clock = m_clock;
    const ChannelSender<HostEvent> sender = m_events;
    while (true) {
        m_idle = true;
        std::optional<HostEvent> event = co_await events.next();
        if (alive.isGone()) co_return;
        m_idle = false;
        if (!event) break;
        if (const auto* resize = std::get_if<Resize>(&*event)) {
            // A new source for each size restarts the wait and only the last size is kept: changes
            // at 0, 30 and 50 ms end in one resize at about 110 ms.
            m_settle = CancellationSource();
            settleLater(sender, clock, m_settle.token());
            m_pendingResize = *resize;
        } else if (const auto* first = std::get_if<FirstResize>(&*event)) {
            m_settle.cancel();
            m_pendingResize.reset();
            auto resizing = passOn(io, first->size);
            co_await std::move(resizing);
            if (alive.isGone()) co_return;
        } else if (std::holds_alternative<SettleResize>(*event)) {
            // Empty when an input or a first size overtook the settle event while it was queued.
            if (m_pendingResize) {
                auto resizing = passOn(io, *std::exchange(m_pendingResize, std::nullopt));
                co_await std::move(resizing);
                if (alive.isGone()) co_return;
            }
        } else {
            if (HostedScroll* hosted = hostedScroll(); hosted && hosted->historyMayBeShown()) {
                // Cleared before the await, so that history shown again meanwhile is noticed at
                // the next input.
                hosted->setHistoryMayBeShown(false);
                auto leaving = io->leaveHistory();
                co_await std::move(leaving);
                if (alive.isGone()) co_return;
            }
            // The program must have its new size before it reads the input, so the wait is cut
            // short.
            if (m_pendingResize) {
                m_settle.cancel();
                auto resizing = passOn(io, *std::exchange(m_pendingResize, std::nullopt));
                co_await std::move(resizing);
                if (alive.isGone()) co_return;
            }
            if (auto* paste = std::get_if<Paste>(&*event)) {
                auto pasting = io->paste(std::move(paste->text));
                const bool pasted = co_await std::move(pasting);
                if (alive.isGone()) co_return;
                if (pasted) continue;
                auto sending = io->send(std::move(paste->asTyped));
                co_await std::move(sending);
            } else {
                auto sending = io->send(std::move(std::get<Input>(*event).bytes));
                co_await std::move(sending);
            }
            if (alive.isGone()) co_return;
        }
    }
    m_idle = false;
}

// Touches no member after an await, since the connection may be gone by then.
QCoro::Task<void> TerminalConnection::passOn(std::shared_ptr<ExecutionIO> io, Resize size) {
    // Called from the run loop, never from inside the view's feeding, so the engine may change here.
    CorvaneTerminalView* view = m_view;
    if (view) view->fitEngine(size.columns, size.rows);
    // Compared after the fit, so that a resize made by the fit counts too. With 80x24 sent, an
    // engine that went to 60x20 and back has a different count, and a redraw is asked for.
    const bool engineChanged =
        view != m_sentView || (view && view->engineResizes() != m_sentEngineResizes);
    m_sentView = view;
    m_sentEngineResizes = view ? view->engineResizes() : 0;
    if (m_sentSize == size) {
        // The program keeps its size and sends only what changes from now on: an engine that changed
        // size in between (shrunk and grown back, or another view) needs the whole screen again.
        if (engineChanged) co_await io->redraw();
        co_return;
    }
    m_sentSize = size;
    co_await io->resize(size.columns, size.rows, size.cell);
}

ClipboardRequest TerminalConnection::clipboardRequest(const QByteArray& payload) {
    ClipboardRequest request = ClipboardRequest::parse(payload);
    if (request.kind() != ClipboardRequest::Kind::copy) return request;
    // Without a mayCopy callback copying is refused; the parsed request is returned either way.
    if (!m_mayCopy || !m_mayCopy()) return request;
    if (m_clipboard) {
        m_clipboard->clear();
        m_clipboard->setText(request.text());
    }
    if (m_onCopy) m_onCopy(perceivedCharacters(request.text()));
    return request;
}

std::optional<QUrl> TerminalConnection::systemOpens(const QString& link) {
    const QString trimmed = link.trimmed();
    if (!FileLink::isURL(trimmed)) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto") return std::nullopt;
    return url;
}

void TerminalConnection::requestOpenLink(CorvaneTerminalView& source, const QString& link) {
    source.linkWasRequested = true;
    if (source.openLink && source.openLink(link)) return;
    if (const auto url = systemOpens(link)) {
        QDesktopServices::openUrl(*url);
        return;
    }
    beep::play();
}

void TerminalConnection::bell(CorvaneTerminalView&) {
    beep::play();
}

void TerminalConnection::clipboardWrite(CorvaneTerminalView&, const QByteArray& payload) {
    // Runs on a later turn of the event loop, not inside the view's call. The payload is captured
    // by value because the reference may not last that long, and the call is dropped if the
    // connection goes first.
    QMetaObject::invokeMethod(
        this, [this, payload] { clipboardRequest(payload); }, Qt::QueuedConnection);
}

} // namespace corvane
