#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <string>

namespace corvane {

// Why a call to another computer failed.
class RemoteError final : public std::exception {
public:
    enum class Kind { unreachable, timedOut, refused, unreadable, notConnected };

    static RemoteError unreachable(QString detail) { return RemoteError(Kind::unreachable, std::move(detail), {}); }
    static RemoteError timedOut(std::chrono::milliseconds after) { return RemoteError(Kind::timedOut, {}, after); }
    static RemoteError refused(QString detail) { return RemoteError(Kind::refused, std::move(detail), {}); }
    static RemoteError unreadable(QString detail) { return RemoteError(Kind::unreadable, std::move(detail), {}); }
    static RemoteError notConnected() { return RemoteError(Kind::notConnected, {}, {}); }

    // "no answer within " and the duration in whole seconds (halves away from zero) and " s".
    static QString noAnswer(std::chrono::milliseconds within);

    Kind kind() const { return m_kind; }
    // The detail text of unreachable, refused and unreadable; empty otherwise.
    const QString& detail() const { return m_detail; }
    // The duration of timedOut; zero otherwise.
    std::chrono::milliseconds duration() const { return m_duration; }

    const char* what() const noexcept override { return m_what.c_str(); }

private:
    RemoteError(Kind kind, QString detail, std::chrono::milliseconds duration);

    Kind m_kind;
    QString m_detail;
    std::chrono::milliseconds m_duration;
    std::string m_what;
};

} // namespace corvane
