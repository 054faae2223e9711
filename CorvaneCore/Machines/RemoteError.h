#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <string>

namespace corvane {

// Why a call to another computer failed.
class RemoteError final : public std::exception {
public:
    // In declaration order; the hash mixes the position.
    enum class Kind { unreachable, timedOut, notConnected, refused, unreadable };

    // The connection failed or ended.
    static RemoteError unreachable(QString reason) { return RemoteError(Kind::unreachable, std::move(reason), {}); }
    static RemoteError timedOut(std::chrono::milliseconds after) { return RemoteError(Kind::timedOut, {}, after); }
    // The computer has no connection now.
    static RemoteError notConnected() { return RemoteError(Kind::notConnected, {}, {}); }
    // The computer turned the request down.
    static RemoteError refused(QString detail) { return RemoteError(Kind::refused, std::move(detail), {}); }
    // What came back could not be read.
    static RemoteError unreadable(QString detail) { return RemoteError(Kind::unreadable, std::move(detail), {}); }

    // "no answer within " and the duration in whole seconds (halves away from zero) and " s".
    static QString noAnswer(std::chrono::milliseconds within);
    // Why a call failed, for the log: the kind of failure and ssh's own words for it in the open, the rest,
    // which may hold a path or a name of the person's, as private text.
    static QString logText(const std::exception_ptr& error);

    Kind kind() const { return m_kind; }
    // The text carried by unreachable, refused and unreadable; empty otherwise.
    const QString& detail() const { return m_detail; }
    // The duration of timedOut; zero otherwise.
    std::chrono::milliseconds duration() const { return m_duration; }

    // "unreachable: ", "timed out: ", "refused: " or "unreadable: " and the payload's text, or "not connected".
    QString description() const { return QString::fromStdString(m_what); }
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const RemoteError& other) const {
        return m_kind == other.m_kind && m_detail == other.m_detail && m_duration == other.m_duration;
    }

private:
    RemoteError(Kind kind, QString detail, std::chrono::milliseconds duration);

    Kind m_kind;
    QString m_detail;
    std::chrono::milliseconds m_duration;
    std::string m_what;
};

size_t qHash(const RemoteError& error, size_t seed = 0) noexcept;

} // namespace corvane
