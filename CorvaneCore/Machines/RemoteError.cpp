#include "CorvaneCore/Machines/RemoteError.h"

#include <cmath>

namespace corvane {

QString RemoteError::noAnswer(std::chrono::milliseconds within) {
    const auto seconds = std::llround(static_cast<double>(within.count()) / 1000.0);
    return QStringLiteral("no answer within %1 s").arg(seconds);
}

RemoteError::RemoteError(Kind kind, QString detail, std::chrono::milliseconds duration)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_duration(duration) {
    switch (kind) {
    case Kind::unreachable: m_what = "unreachable: " + m_detail.toStdString(); break;
    case Kind::timedOut: m_what = noAnswer(duration).toStdString(); break;
    case Kind::refused: m_what = "refused: " + m_detail.toStdString(); break;
    case Kind::unreadable: m_what = "unreadable: " + m_detail.toStdString(); break;
    case Kind::notConnected: m_what = "not connected"; break;
    }
}

} // namespace corvane
