/*
 * Builds the error value that failed system calls are thrown as, rendering its text once at
 * construction so that reading it later cannot fail.
 */
#include "CorvaneCore/Platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace corvane {

SystemError::SystemError(QString operation, std::optional<QString> path, int code,
                         std::optional<QString> message)
    : m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_code(code)
    , m_message(std::move(message)) {
    m_what = description().toUtf8();
}

// Must come straight after the failing call, since any later library call may overwrite errno.
SystemError SystemError::fromErrno(QString operation, std::optional<QString> path) {
    return SystemError(std::move(operation), std::move(path), errno);
}

bool SystemError::isNotFound() const {
    return m_code == ENOENT || m_code == ENOTDIR;
}

QString SystemError::description() const {
    QString text = m_operation;
    if (m_path) text += u' ' + *m_path;
    text += u": ";
    if (m_message)
        text += *m_message;
    else if (m_code != 0)
        text += QString::fromLocal8Bit(std::strerror(m_code));
    else
        text += u"failed";
    return text;
}

// Hashing presence separately tells an absent path from an empty one, as equality does. The
// rendered text is derived, so both leave it out.
size_t qHash(const SystemError& error, size_t seed) noexcept {
    return qHashMulti(seed, error.operation(), error.path().value_or(QString()), error.path().has_value(),
                      error.code(), error.message().value_or(QString()), error.message().has_value());
}

} // namespace corvane
