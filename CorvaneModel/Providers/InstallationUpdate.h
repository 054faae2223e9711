#pragma once

#include "CorvaneModel/Processes/Command.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// How an agent's installation would be updated: a command to run, or a refusal with the reason
// shown to the person.
class InstallationUpdate {
public:
    enum class Kind { run, refused };

    static InstallationUpdate run(Command command) { return InstallationUpdate(std::move(command)); }
    static InstallationUpdate refused(QString reason) { return InstallationUpdate(std::move(reason)); }

    Kind kind() const { return m_command ? Kind::run : Kind::refused; }
    // Present only for `run`.
    const std::optional<Command>& command() const { return m_command; }
    // Present only for `refused`.
    std::optional<QString> reason() const {
        return m_command ? std::nullopt : std::optional<QString>(m_reason);
    }

    bool operator==(const InstallationUpdate&) const = default;

private:
    explicit InstallationUpdate(Command command)
        : m_command(std::move(command)) {}
    explicit InstallationUpdate(QString reason)
        : m_reason(std::move(reason)) {}

    std::optional<Command> m_command;
    QString m_reason;
};

size_t qHash(const InstallationUpdate& update, size_t seed = 0) noexcept;

} // namespace corvane
