#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// The private per-user folder that holds every master's control socket.
namespace ControlDirectory {

// Why the control folder cannot be used. Shown as the folder's path, a space and `description()`.
class Refusal final : public std::exception {
public:
    enum class Kind { notCreated, isALink, notAFolder, notOwned, notPrivate };

    static Refusal notCreated(QString reason) { return Refusal(Kind::notCreated, std::move(reason)); }
    static Refusal isALink() { return Refusal(Kind::isALink, {}); }
    static Refusal notAFolder() { return Refusal(Kind::notAFolder, {}); }
    static Refusal notOwned() { return Refusal(Kind::notOwned, {}); }
    static Refusal notPrivate() { return Refusal(Kind::notPrivate, {}); }

    Kind kind() const { return m_kind; }
    // The system's text for the failing call; empty but for `notCreated`.
    const QString& reason() const { return m_reason; }
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const Refusal& other) const { return m_kind == other.m_kind && m_reason == other.m_reason; }

private:
    Refusal(Kind kind, QString reason);

    Kind m_kind;
    QString m_reason;
    std::string m_what;
};

size_t qHash(const Refusal& refusal, size_t seed = 0) noexcept;

// The longest socket path a local address holds here (108 bytes with the final NUL).
inline constexpr int socketPathLimit = 107;

// "ssh" in the runtime folder; where there is none, or its sockets' names would not fit, a random name in
// the system's temporary folder, kept in the runtime folder for later starts while it is missing or a
// private folder of ours (`prepare` makes it). Logs which.
QString standard();

// Makes `folder` exist with mode 0700 and checks that it is a real folder of this user that no other
// account can read; throws `Refusal` otherwise. An existing private folder keeps its contents.
void prepare(const QString& folder);

// Removes the control socket `socketPath` in `folder` when nobody listens on it (two refused connects
// 0.1 s apart); true when it removed it. Anything else, anywhere else, is left alone.
bool removeStaleSocket(const QString& socketPath, const QString& folder);

} // namespace ControlDirectory

} // namespace corvane
