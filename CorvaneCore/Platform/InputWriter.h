#pragma once

#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>

#include <memory>
#include <optional>

class QObject;
class QSocketNotifier;
class QTimer;

namespace corvane {

// Writes bytes to a child's standard input without blocking, optionally paced, and closes the
// descriptor when everything is written or writing stops. A write to a closed pipe ends the writing
// silently (SIGPIPE is ignored in the program and blocked on I/O threads).
//
// Created, used and destroyed on the thread that runs `context`'s event loop; writing starts at once.
class InputWriter {
public:
    // Takes ownership of `fd`. Empty data closes it at once, so the child reads end of file.
    InputWriter(int fd, QByteArray data, QObject* context, std::shared_ptr<OutputPace> pace);
    ~InputWriter();
    InputWriter(const InputWriter&) = delete;
    InputWriter& operator=(const InputWriter&) = delete;

    // Ends the writing and closes the descriptor; idempotent.
    void stop();

    qint64 written() const { return m_offset; }
    bool isFinished() const { return m_fd < 0; }

private:
    void writeSome();
    // Bytes that may be written now; nothing while the pace holds the writer back (it is then held).
    std::optional<qint64> allowedNow();
    void hold(double seconds);

    int m_fd;
    QByteArray m_data;
    qint64 m_offset = 0;
    std::shared_ptr<OutputPace> m_pace;
    std::optional<double> m_pacedRate;
    MonotonicInstant m_pacedSince{};
    qint64 m_pacedFrom = 0;
    bool m_isHeld = false;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_holdTimer = nullptr;
};

} // namespace corvane
