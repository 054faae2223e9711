#include "CorvaneModel/Processes/ExecutionHost.h"

namespace corvane {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
} // namespace

bool ExecutionHost::isOwn() const {
    return !is<ForeignTmux>() && !is<RemoteForeignTmux>();
}

bool ExecutionHost::outlivesTheApp() const {
    return !is<InProcess>() && !is<RemoteDirect>();
}

std::optional<MachineID> ExecutionHost::machine() const {
    return std::visit(
        Overloaded{[](const RemoteTmux& c) -> std::optional<MachineID> { return c.machine; },
                   [](const RemoteForeignTmux& c) -> std::optional<MachineID> { return c.machine; },
                   [](const RemoteDirect& c) -> std::optional<MachineID> { return c.machine; },
                   [](const auto&) -> std::optional<MachineID> { return std::nullopt; }},
        m_value);
}

std::optional<QString> ExecutionHost::attachCommand() const {
    const Tmux* tmux = as<Tmux>();
    if (!tmux) return std::nullopt;
    QString quoted = tmux->socket;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return QStringLiteral("tmux -S '%1' attach -t %2").arg(quoted, tmux->session);
}

size_t qHash(const ExecutionHost& host, size_t seed) noexcept {
    using H = ExecutionHost;
    seed = qHashMulti(seed, host.value().index());
    return std::visit(
        Overloaded{[&](const H::InProcess&) { return seed; },
                   [&](const H::Tmux& c) { return qHashMulti(seed, c.socket, c.session); },
                   [&](const H::ForeignTmux& c) { return qHashMulti(seed, c.address); },
                   [&](const H::RemoteTmux& c) { return qHashMulti(seed, c.machine, c.socket, c.session); },
                   [&](const H::RemoteForeignTmux& c) { return qHashMulti(seed, c.machine, c.address); },
                   [&](const H::RemoteDirect& c) { return qHashMulti(seed, c.machine); }},
        host.value());
}

} // namespace corvane
