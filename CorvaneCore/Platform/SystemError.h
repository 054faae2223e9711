#pragma once

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// A failed system call or external step of the platform layer, named by the call or step ("spawn",
// "run", "stat", "open", "pread", "opendir", "readdir"...). Thrown as an exception and compared by
// value.
class SystemError : public std::exception {
public:
    // `code` is the errno value, or 0 when the failure has none; `message`, when present, replaces the
    // errno text in the description.
    SystemError(QString operation, std::optional<QString> path, int code,
                std::optional<QString> message = std::nullopt);

    // Builds the error from the current errno.
    static SystemError fromErrno(QString operation, std::optional<QString> path = std::nullopt);

    const QString& operation() const { return m_operation; }
    const std::optional<QString>& path() const { return m_path; }
    int code() const { return m_code; }
    const std::optional<QString>& message() const { return m_message; }

    // A missing file or folder: ENOENT, or ENOTDIR for a path component that is not a folder.
    bool isNotFound() const;

    // "stat /some/path: Permission denied": the operation, the path when present, then the message,
    // else the errno text, else "failed".
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const SystemError& other) const {
        return m_operation == other.m_operation && m_path == other.m_path && m_code == other.m_code &&
               m_message == other.m_message;
    }

private:
    QString m_operation;
    std::optional<QString> m_path;
    int m_code = 0;
    std::optional<QString> m_message;
    QByteArray m_what;
};

size_t qHash(const SystemError& error, size_t seed = 0) noexcept;

} // namespace corvane
