#include "CorvaneUI/AppServices/PlanUsagePresentation.h"

#include <cmath>

namespace corvane::PlanUsagePresentation {

QString age(Date of, Date now) {
    const double seconds = std::floor(now.secondsSince(of));
    if (!(seconds >= 60)) return QStringLiteral("just now");
    const auto whole = static_cast<qint64>(std::min(seconds, 9.0e15));
    if (whole < 3600) return QStringLiteral("%1 min ago").arg(whole / 60);
    if (whole < 86400) return QStringLiteral("%1 h ago").arg(whole / 3600);
    return QStringLiteral("%1 d ago").arg(whole / 86400);
}

} // namespace corvane::PlanUsagePresentation
