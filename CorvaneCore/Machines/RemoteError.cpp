/*
 * Builds the text of a failed remote call in two forms, one carried by the exception and one
 * written to the log. The constructor composes the full sentence once from the kind and its
 * payload, and what() and description() both read that stored text. logText takes a captured
 * exception of whatever type, keeps the kind word and a recognised cause readable, and passes the
 * remaining detail through Log::privateText.
 */
#include "CorvaneCore/Machines/RemoteError.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QHashFunctions>

#include <cmath>

namespace corvane {

namespace {

// ssh's and the system's own words for why a connection ended, which name nothing of the person's.
QString knownCause(const QString& said) {
    static const char* const causes[] = {
        "closed by remote host",     "Broken pipe",          "Connection reset by peer",
        "Connection refused",        "Connection timed out", "No route to host",
        "Network is unreachable",    "not responding",       "Connection closed",
        "session request failed",    "Permission denied",    "the channel ended",
        "the start mark never came",
    };
    // The first match in list order wins, and the fixed phrase is returned rather than the text
    // around it, so a host or path in the message stays out.
    for (const char* cause : causes)
        if (said.contains(QLatin1String(cause))) return QString::fromLatin1(cause);
    return {};
}

} // namespace

// The pointer must hold an exception, because rethrowing a null one is undefined. For the detail
// "connect to host h: Connection refused" the result is "unreachable: Connection refused (…)",
// with the whole detail inside the brackets as private text.
QString RemoteError::logText(const std::exception_ptr& error) {
    // The rest of the detail, unless the known words were all of it.
    const auto withDetail = [](QString open, const QString& detail, const QString& cause) {
        if (!detail.isEmpty() && detail != cause)
            open += QStringLiteral(" (") + Log::privateText(detail) + u')';
        return open;
    };
    try {
        std::rethrow_exception(error);
    } catch (const RemoteError& failure) {
        switch (failure.kind()) {
        // These two kinds carry no outside text, so their description can be logged whole.
        case Kind::timedOut:
        case Kind::notConnected:
            return failure.description();
        case Kind::unreachable:
        case Kind::refused:
        case Kind::unreadable:
            break;
        }
        // The description opens with the kind word and a colon, so the part before the first colon
        // is the kind alone.
        const QString word = failure.description().section(u':', 0, 0);
        const QString cause = knownCause(failure.detail());
        return withDetail(cause.isEmpty() ? word : word + QStringLiteral(": ") + cause, failure.detail(),
                          cause);
    } catch (const std::exception& caught) {
        return withDetail(QStringLiteral("an error"), QString::fromUtf8(caught.what()), {});
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

QString RemoteError::noAnswer(std::chrono::milliseconds within) {
    // 2500 ms gives 3 and 499 ms gives 0.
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
    // Kept as a member so that the pointer what() returns lives as long as the exception.
    m_what = text.toStdString();
}

size_t qHash(const RemoteError& error, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(error.kind()), error.detail(), error.duration().count());
}

} // namespace corvane
