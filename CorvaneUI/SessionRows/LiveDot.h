#pragma once

#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace corvane {

// The small state dot at the start of an open session's line: whether it runs, what its agent reports,
// and whether a finished turn waits to be read. Hidden from accessibility.
class LiveDot : public QWidget {
    Q_OBJECT

public:
    struct State {
        bool isRunning = false;
        std::optional<ReportedActivity> activity;
        bool hasUnreadTurn = false;
        bool isUnknown = false;
        bool operator==(const State&) const = default;
    };

    // What is drawn: a dot (ring or disc) 6 points across, or with differentiation without colour a symbol
    // at size 8; in a colour, at an opacity.
    struct Look {
        NamedColor color;
        bool isRing = false;
        std::optional<QString> symbol;
        double opacity = 1;
        bool operator==(const Look&) const = default;
    };

    static Look look(const State& state, const Appearance& appearance);

    explicit LiveDot(QWidget* parent = nullptr);
    void setState(const State& state);
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State m_state;
};

} // namespace corvane
