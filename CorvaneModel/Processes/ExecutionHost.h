#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

// Where a process lives and how it is reached.
class ExecutionHost {
public:
    // On a pseudo-terminal of the application itself.
    struct InProcess {
        bool operator==(const InProcess&) const = default;
    };
    // In the application's own tmux server on this computer.
    struct Tmux {
        QString socket;
        QString session;
        bool operator==(const Tmux&) const = default;
    };
    // A pane of the person's own tmux on this computer, only shown.
    struct ForeignTmux {
        QString address;
        bool operator==(const ForeignTmux&) const = default;
    };
    // In the system's tmux server on another computer.
    struct RemoteTmux {
        MachineID machine;
        QString socket;
        QString session;
        bool operator==(const RemoteTmux&) const = default;
    };
    // A pane of the person's own tmux on another computer, only shown.
    struct RemoteForeignTmux {
        MachineID machine;
        QString address;
        bool operator==(const RemoteForeignTmux&) const = default;
    };
    // On another computer over a connection of its own, without tmux.
    struct RemoteDirect {
        MachineID machine;
        bool operator==(const RemoteDirect&) const = default;
    };
    using Value = std::variant<InProcess, Tmux, ForeignTmux, RemoteTmux, RemoteForeignTmux, RemoteDirect>;

    ExecutionHost() = default;
    template <class Case>
    requires std::is_constructible_v<Value, Case&&> ExecutionHost(Case&& value)
        : m_value(std::forward<Case>(value)) {}

    static ExecutionHost inProcess() { return InProcess{}; }
    static ExecutionHost tmux(QString socket, QString session) {
        return Tmux{std::move(socket), std::move(session)};
    }
    static ExecutionHost foreignTmux(QString address) { return ForeignTmux{std::move(address)}; }
    static ExecutionHost remoteTmux(MachineID machine, QString socket, QString session) {
        return RemoteTmux{std::move(machine), std::move(socket), std::move(session)};
    }
    static ExecutionHost remoteForeignTmux(MachineID machine, QString address) {
        return RemoteForeignTmux{std::move(machine), std::move(address)};
    }
    static ExecutionHost remoteDirect(MachineID machine) { return RemoteDirect{std::move(machine)}; }

    const Value& value() const { return m_value; }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(m_value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&m_value);
    }

    // The system started and owns the process (all but the foreign cases).
    bool isOwn() const;
    // The process keeps running when the application quits (every tmux case).
    bool outlivesTheApp() const;
    // The computer of the remote cases.
    std::optional<MachineID> machine() const;
    // For the own local tmux only: "tmux -S '<socket>' attach -t <session>".
    std::optional<QString> attachCommand() const;

    bool operator==(const ExecutionHost&) const = default;

private:
    Value m_value;
};

size_t qHash(const ExecutionHost& host, size_t seed = 0) noexcept;

} // namespace corvane
