#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// The refusal to read another computer's file through this computer's copy of it.
class MirrorError : public std::exception {
public:
    enum class Kind {
        // The file's copy is not here yet.
        pending,
        // The file is not among those copied here.
        notMirrored,
    };

    MirrorError(Kind kind, QString path)
        : m_kind(kind)
        , m_path(std::move(path))
        , m_what(QStringLiteral("%1: %2")
                     .arg(kind == Kind::pending ? QStringLiteral("not copied yet")
                                                : QStringLiteral("not copied"),
                          m_path)
                     .toStdString()) {}

    static MirrorError pending(QString path) { return {Kind::pending, std::move(path)}; }
    static MirrorError notMirrored(QString path) { return {Kind::notMirrored, std::move(path)}; }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_path;
    std::string m_what;
};

} // namespace corvane
