#pragma once

#include "CorvaneCore/Platform/CellPixels.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The one interface through which terminal views and the services around them talk to a running
// program: its output, its input and size, and (for sessions held in tmux) its scroll-back.
class ExecutionIO {
public:
    virtual ~ExecutionIO();

    // The program's output chunks; ends when the output ends. One consumer at a time; dropping the
    // stream before its end tells the producer that nobody reads any more.
    virtual QCoro::AsyncGenerator<QByteArray> output() = 0;
    // Bytes for the program's input.
    virtual QCoro::Task<void> send(QByteArray bytes) = 0;
    // Hands the bytes on before it returns, in order with everything sent before, where this input can
    // (a typed key then skips a turn of the event loop); false leaves them to `send`.
    virtual bool sendNow(const QByteArray& bytes);
    virtual QCoro::Task<void> resize(int columns, int rows, CellPixels cell) = 0;
    // Asks the program to draw its whole screen again at the size it has, where it can be asked
    // (a tmux client redraws on its own); nothing otherwise.
    virtual QCoro::Task<void> redraw();

    // Whether scroll-back lives in a tmux server, so that scrolling goes through `scrollHistory`.
    virtual bool historyIsHosted() const;
    virtual QCoro::Task<void> scrollHistory(int lines);
    virtual QCoro::Task<void> leaveHistory();
    // Whether the program asked for mouse reports; nothing when that cannot be told.
    virtual QCoro::Task<std::optional<bool>> programTracksMouse();
    // Pastes the text (control characters already removed) where the host knows the program's own mind about
    // bracketed paste (a tmux pane), bracketed exactly when the program asked for it, in order with what was
    // sent before; false when the host cannot, the paste then left to `send` as the view brackets it.
    virtual QCoro::Task<bool> paste(QString text);

protected:
    ExecutionIO() = default;
    ExecutionIO(const ExecutionIO&) = default;
    ExecutionIO& operator=(const ExecutionIO&) = default;
};

} // namespace corvane
