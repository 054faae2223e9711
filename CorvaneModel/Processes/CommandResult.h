#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// What came of running a `Command`. A non-zero exit status is a result, not a failure.
struct CommandResult {
    // A command ended by a signal reports 128 plus the signal number.
    qint32 exitCode = 0;
    // The first `outputLimit` bytes of each stream.
    QByteArray standardOutput;
    QByteArray standardError;
    // Either stream produced more than `outputLimit` bytes.
    bool isTruncated = false;
    // User plus system processor time, when the runner measured it.
    std::optional<std::chrono::nanoseconds> cpuTime;
    // From the first to the last chunk of standard output read; absent when there was none.
    std::optional<std::chrono::nanoseconds> outputSpan;

    // The output as UTF-8, every invalid sequence replaced by U+FFFD; never fails.
    QString outputText() const;
    QString errorText() const;

    bool operator==(const CommandResult&) const = default;
};

size_t qHash(const CommandResult& result, size_t seed = 0) noexcept;

} // namespace corvane
