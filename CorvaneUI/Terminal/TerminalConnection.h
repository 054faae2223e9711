#pragma once

#include "CorvaneCore/Platform/CellPixels.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneUI/Terminal/ClipboardRequest.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QClipboard;

namespace corvane {

class ExecutionIO;
class HostedScroll;
class WallClock;

// Joins one terminal view to one execution: the view's bytes go to the program's input in order;
// the first size of a shown view passes at once, later size changes become one resize per burst (60 ms
// without another, or before the next input), of the view's engine and the program together, and a burst that ends at the size the program has asks it
// to redraw when the engine changed size meanwhile; links
// open through the window's handler or the system; OSC 52 writes reach the clipboard while programs
// may copy. Each call into the execution is awaited before the next event is taken.
class TerminalConnection final : public QObject, public TerminalViewDelegate {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds resizeSettle{60};

    TerminalConnection(std::shared_ptr<ExecutionIO> io, QClipboard* clipboard, std::function<bool()> mayCopy,
                       std::function<void(int)> onCopy, WallClock& clock, QObject* parent = nullptr);
    ~TerminalConnection() override;

    // Becomes the view's delegate (held weakly) and observes its OSC 52 writes, in place of the view
    // attached before. A view deleted by its window is let go; the next one attached carries on.
    void attach(CorvaneTerminalView* view);
    CorvaneTerminalView* view() const { return m_view; }
    const std::shared_ptr<ExecutionIO>& io() const { return m_io; }
    // Ends the event stream: events already queued are still handled, nothing after.
    void finish();

    // Handles one OSC 52 payload and answers what it asked.
    ClipboardRequest clipboardRequest(const QByteArray& payload);
    // The URL the system may open for a link text: trimmed, a URL with a scheme of http, https or
    // mailto; none otherwise.
    static std::optional<QUrl> systemOpens(const QString& link);

    void sizeChanged(CorvaneTerminalView& source, int columns, int rows) override;
    void send(CorvaneTerminalView& source, QByteArrayView bytes) override;
    // Through the execution's host where it can bracket the paste by the program's own mind (a tmux pane:
    // what a view believes lags behind what the program asked, and a pane shown in copy mode tells it
    // nothing), after everything sent before and before anything sent after; else as the view brackets it.
    void paste(CorvaneTerminalView& source, const QString& text, QByteArrayView asTyped) override;
    void requestOpenLink(CorvaneTerminalView& source, const QString& link) override;
    void bell(CorvaneTerminalView& source) override;
    void clipboardWrite(CorvaneTerminalView& source, const QByteArray& payload) override;

private:
    struct Input {
        QByteArray bytes;
    };
    struct Paste {
        QString text;
        // As the view brackets it, for a host that cannot paste.
        QByteArray asTyped;
    };
    struct Resize {
        int columns;
        int rows;
        CellPixels cell;
        bool operator==(const Resize&) const = default;
    };
    struct SettleResize {};
    // The first size of a shown view, passed on without a settle.
    struct FirstResize {
        Resize size;
    };
    using HostEvent = std::variant<Input, Paste, Resize, SettleResize, FirstResize>;

    QCoro::Task<void> run(Channel<HostEvent> events);
    // Fits the view's engine to the pending size and passes it on.
    QCoro::Task<void> passOn(std::shared_ptr<ExecutionIO> io, Resize size);
    static QCoro::Task<void> settleLater(ChannelSender<HostEvent> events, WallClock& clock,
                                         CancellationToken token);

    // The view's, read through the view each time: it goes with the view.
    HostedScroll* hostedScroll() const;

    std::shared_ptr<ExecutionIO> m_io;
    // The run loop waits for an event, none queued; a resize waits to be passed on.
    bool m_idle = false;
    std::optional<Resize> m_pendingResize;
    // The size the program last got, and which engine had it how many resizes in.
    std::optional<Resize> m_sentSize;
    QPointer<CorvaneTerminalView> m_sentView;
    int m_sentEngineResizes = 0;
    // Whether a shown view's size was passed on yet.
    bool m_passedShownSize = false;
    QClipboard* m_clipboard;
    std::function<bool()> m_mayCopy;
    std::function<void(int)> m_onCopy;
    WallClock& m_clock;
    ChannelSender<HostEvent> m_events;
    QPointer<CorvaneTerminalView> m_view;
    // The pending resize's settle timer; cancelled by the next size change and when the connection goes.
    CancellationSource m_settle;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
