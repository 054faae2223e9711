#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"

#include <QLocale>
#include <QWidget>

#include <optional>

namespace corvane {

// The line between two transcripts of one conversation in its preview.
class SegmentDivider : public QWidget {
    Q_OBJECT

public:
    SegmentDivider(std::optional<Date> startedAt, const std::optional<TerminalAppearance>& appearance,
                   QWidget* parent = nullptr);

    // "Continued in a new session", with " · " and the abbreviated date and short time when known.
    static QString label(const std::optional<Date>& startedAt, const Calendar& calendar = Calendar::current(),
                         const QLocale& locale = QLocale());
};

} // namespace corvane
