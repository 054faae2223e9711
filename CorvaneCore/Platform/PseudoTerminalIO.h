#pragma once

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/HistoryControl.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/TerminalSlot.h"

#include <memory>
#include <optional>

namespace corvane {

// A program on one of our pseudo-terminals, as views see it: output from its buffer, input and size
// through its slot, scroll-back through a tmux server when the session is held there.
class PseudoTerminalIO final : public ExecutionIO {
public:
    PseudoTerminalIO(std::shared_ptr<TerminalSlot> slot, std::shared_ptr<OutputBuffer> buffer,
                     std::optional<HistoryControl> history = std::nullopt);

    QCoro::AsyncGenerator<QByteArray> output() override;
    QCoro::Task<void> send(QByteArray bytes) override;
    bool sendNow(const QByteArray& bytes) override;
    QCoro::Task<void> resize(int columns, int rows, CellPixels cell) override;
    QCoro::Task<void> redraw() override;
    bool historyIsHosted() const override;
    QCoro::Task<void> scrollHistory(int lines) override;
    QCoro::Task<void> leaveHistory() override;
    QCoro::Task<std::optional<bool>> programTracksMouse() override;
    QCoro::Task<bool> paste(QString text) override;

    const std::shared_ptr<TerminalSlot>& slot() const { return m_slot; }
    const std::shared_ptr<OutputBuffer>& buffer() const { return m_buffer; }

private:
    // Everything written to the terminal before has been read from it; false when that cannot be told in time.
    QCoro::Task<bool> typedInputRead();

    std::shared_ptr<TerminalSlot> m_slot;
    std::shared_ptr<OutputBuffer> m_buffer;
    std::optional<HistoryControl> m_history;
};

} // namespace corvane
