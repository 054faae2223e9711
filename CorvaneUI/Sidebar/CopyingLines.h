#pragma once

#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineCopying.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace corvane {

class ListPresentation;

// One line per computer whose transcripts are being copied here, in the machines model's order: a spinner,
// the computer's icon when it has a badge, and the copy's progress. Nothing while nothing is copied.
class CopyingLines : public QWidget {
    Q_OBJECT

public:
    // What one line shows.
    struct Line {
        MachineCopying copying;
        // None when the machines model keeps no badge for the computer: the line has no icon.
        std::optional<MachineBadge> badge;
        bool operator==(const Line&) const = default;
    };
    // The lines of the copies under way; none without a machines model.
    static QList<Line> lines(const ListPresentation& list);

    explicit CopyingLines(ListPresentation& list, QWidget* parent = nullptr);
    const QList<Line>& shown() const { return m_shown; }
    // The line widgets, in order.
    QList<QWidget*> lineWidgets() const;

private:
    void follow();

    ListPresentation& m_list;
    QList<Line> m_shown;
};

} // namespace corvane
