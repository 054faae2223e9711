#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/GitKeptReading.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace corvane {

// The git part of the status bar while the front session runs on another computer: the live reading, the
// reading kept while the computer is away (redrawn every 30 s), a short label, or nothing.
class MachineGitSegment final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds keptRedraw{30};

    struct Inputs {
        std::optional<GitKeptReading> kept;
        std::optional<GitObservation> observation;
        SessionSummary session;
        QString machineName;
    };
    // The help texts of a kept reading and of a live one, from the wording about other computers; absent
    // gives no help.
    struct Wording {
        std::function<QString(const GitKeptReading&, const QString& machine, Date now)> kept;
        std::function<QString(const GitStatus&, const QString& machine)> detail;
    };
    struct Content {
        enum class Kind { kept, repository, label, nothing };
        Kind kind = Kind::nothing;
        QString text;
        QString help;
        // "Checking…" follows the text.
        bool checking = false;
        bool operator==(const Content&) const = default;
    };

    static Content content(const Inputs& inputs, Date now, const Wording& wording);

    MachineGitSegment(WallClock& clock, Wording wording, QWidget* parent = nullptr);
    ~MachineGitSegment() override;

    void show(Inputs inputs);
    const Content& shown() const { return m_shown; }
    int redraws() const { return m_redraws; }

private:
    void redraw();
    static QCoro::Task<> redrawKept(QPointer<MachineGitSegment> self, WallClock& clock, CancellationToken cancelled);

    WallClock& m_clock;
    Wording m_wording;
    std::optional<Inputs> m_inputs;
    Content m_shown;
    int m_redraws = 0;
    std::shared_ptr<CancellationSource> m_keptTimer;
    QLabel* m_label;
    QLabel* m_checking;
};

} // namespace corvane
