#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QString>

namespace corvane {

// Words for the plan usage and the times around it.
namespace PlanUsagePresentation {

// How long ago `of` was at `now`, in whole units rounded down: "just now" under a minute (a date in the
// future too), then "<n> min ago", "<n> h ago" and "<n> d ago".
QString age(Date of, Date now);

} // namespace PlanUsagePresentation

} // namespace corvane
