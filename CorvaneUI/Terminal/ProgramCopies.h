#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Identity/ExecutionID.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace corvane {

class WallClock;

// One clipboard write by a program, as the copy notice shows it.
struct ProgramCopy {
    ExecutionID execution;
    int characters = 0;
    // 1 for the first note of the run, one more for each later note.
    int serial = 0;

    bool operator==(const ProgramCopy&) const = default;
};

// The latest clipboard write by a program, shown for a few seconds. Every note notifies, even the same
// terminal copying the same number of characters again, because each has a new serial.
class ProgramCopies final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds duration{4};

    explicit ProgramCopies(WallClock& clock, QObject* parent = nullptr);
    ~ProgramCopies() override;

    const std::optional<ProgramCopy>& latest() const { return m_latest; }
    int serial() const { return m_serial; }

    // Shows a copy of `characters` characters by `execution` for `duration`; a newer note cancels the
    // older one's timer, so it always stays its full time.
    void note(const ExecutionID& execution, int characters);

Q_SIGNALS:
    void latestChanged();

private:
    void setLatest(std::optional<ProgramCopy> latest);

    WallClock& m_clock;
    std::optional<ProgramCopy> m_latest;
    int m_serial = 0;
    CancellationSource m_hide;
};

} // namespace corvane
