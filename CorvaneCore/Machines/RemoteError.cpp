#include "CorvaneCore/Machines/RemoteError.h"

#include <QHashFunctions>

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
    QString text;
    switch (kind) {
    case Kind::unreachable: text = QStringLiteral("unreachable: ") + m_detail; break;
    case Kind::timedOut: text = QStringLiteral("timed out: ") + noAnswer(duration); break;
    case Kind::notConnected: text = QStringLiteral("not connected"); break;
    case Kind::refused: text = QStringLiteral("refused: ") + m_detail; break;
    case Kind::unreadable: text = QStringLiteral("unreadable: ") + m_detail; break;
    }
    m_what = text.toStdString();
}

size_t qHash(const RemoteError& error, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(error.kind()), error.detail(), error.duration().count());
}

} // namespace corvane
