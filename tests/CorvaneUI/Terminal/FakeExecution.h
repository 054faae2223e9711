#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane::test {

// An execution whose calls are recorded with the virtual time at which they began and ended; its output
// comes from a real output buffer the test appends to.
class FakeExecution final : public ExecutionIO {
public:
    explicit FakeExecution(VirtualClock& clock, bool hosted = false)
        : m_clock(clock)
        , m_hosted(hosted) {
        startMs = nowMs();
    }

    QCoro::AsyncGenerator<QByteArray> output() override { return OutputBuffer::stream(buffer); }
    QCoro::Task<void> send(QByteArray bytes) override {
        co_await take(QStringLiteral("send ") + QString::fromLatin1(bytes.toPercentEncoding(" ;[")));
    }
    QCoro::Task<void> resize(int columns, int rows, CellPixels cell) override {
        co_await take(
            QStringLiteral("resize %1x%2 %3x%4").arg(columns).arg(rows).arg(cell.width()).arg(cell.height()));
    }
    QCoro::Task<void> redraw() override { co_await take(QStringLiteral("redraw")); }
    bool sendNow(const QByteArray& bytes) override {
        if (!sendsNow) return false;
        calls.append(QString::number(nowMs() - startMs) + QStringLiteral(" now ") +
                     QString::fromLatin1(bytes.toPercentEncoding(" ;[")));
        return true;
    }
    bool historyIsHosted() const override { return m_hosted; }
    QCoro::Task<void> scrollHistory(int lines) override {
        co_await take(QStringLiteral("scroll %1").arg(lines));
    }
    QCoro::Task<void> leaveHistory() override { co_await take(QStringLiteral("leave")); }
    QCoro::Task<std::optional<bool>> programTracksMouse() override {
        ++questions;
        auto waiting = m_clock.sleep(answerDelay);
        co_await std::move(waiting);
        co_return tracksMouse;
    }

    // The calls, each as "<ms> <call>" at its start.
    QStringList calls;
    // How long each call takes, in virtual time.
    std::chrono::milliseconds callDuration{0};
    std::chrono::milliseconds answerDelay{5};
    std::optional<bool> tracksMouse = false;
    // Whether input may go on at once, as a terminal's does.
    bool sendsNow = false;
    int questions = 0;
    std::shared_ptr<OutputBuffer> buffer = std::make_shared<OutputBuffer>(1024, 256);

    qint64 nowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   m_clock.monotonicNow().time_since_epoch())
            .count();
    }

private:
    QCoro::Task<void> take(QString call) {
        calls.append(QString::number(nowMs() - startMs) + ' ' + call);
        if (callDuration.count() > 0) {
            auto waiting = m_clock.sleep(callDuration);
            co_await std::move(waiting);
        }
    }

public:
    qint64 startMs = 0;

private:
    VirtualClock& m_clock;
    bool m_hosted;
};

// Lets the event loop run the work posted so far (channel wake-ups, queued calls).
inline void turn() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Counts beeps while it lives.
class BeepCounter {
public:
    BeepCounter() {
        m_previous = beep::setPlayer([this] { ++count; });
    }
    ~BeepCounter() { beep::setPlayer(std::move(m_previous)); }
    int count = 0;

private:
    std::function<void()> m_previous;
};

} // namespace corvane::test
