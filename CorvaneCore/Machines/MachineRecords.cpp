#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/Machines/RemoteFolderAnswer.h"

#include <QHashFunctions>

namespace corvane {

size_t qHash(const MachineAttention& attention, size_t seed) noexcept {
    seed = qHashMulti(seed, qToUnderlying(attention.kind), attention.reason);
    return attention.hostKey ? qHash(*attention.hostKey, seed) : seed;
}

bool MachineState::operator==(const MachineState& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::needsYou:
        return attention == other.attention;
    case Kind::unreachable:
        return since == other.since && reason == other.reason;
    case Kind::off:
    case Kind::connecting:
    case Kind::connected:
        break;
    }
    return true;
}

size_t qHash(const MachineState& state, size_t seed) noexcept {
    seed = ::qHash(qToUnderlying(state.kind), seed);
    switch (state.kind) {
    case MachineState::Kind::needsYou:
        return qHash(state.attention, seed);
    case MachineState::Kind::unreachable:
        return qHashMulti(seed, state.since, state.reason);
    case MachineState::Kind::off:
    case MachineState::Kind::connecting:
    case MachineState::Kind::connected:
        break;
    }
    return seed;
}

size_t qHash(const RemoteFolderAnswer& answer, size_t seed) noexcept {
    return qHashMulti(seed, qToUnderlying(answer.kind), answer.text);
}

size_t qHash(const MirroredRoot& root, size_t seed) noexcept {
    seed = qHashMulti(seed, root.provider, root.path);
    for (const auto& pattern : root.patterns)
        seed = qHash(pattern, seed);
    return seed;
}

MachineCheck::Item MachineCheck::item() const {
    struct Of {
        Item operator()(const Pending& line) const { return line.item; }
        Item operator()(const Reachable&) const { return Item::reachable; }
        Item operator()(const Unreachable&) const { return Item::reachable; }
        Item operator()(const System&) const { return Item::system; }
        Item operator()(const UnsupportedSystem&) const { return Item::system; }
        Item operator()(const NotThisMac&) const { return Item::thisMac; }
        Item operator()(const IsThisMac&) const { return Item::thisMac; }
        Item operator()(const ThisMacUnknown&) const { return Item::thisMac; }
        Item operator()(const NotAddedYet&) const { return Item::alreadyAdded; }
        Item operator()(const AlreadyAdded&) const { return Item::alreadyAdded; }
        Item operator()(const Tmux&) const { return Item::tmux; }
        Item operator()(const Files&) const { return Item::files; }
        Item operator()(const Awk&) const { return Item::awk; }
        Item operator()(const Tool& line) const {
            return line.provider == ProviderID::claudeCode ? Item::claudeCode : Item::codex;
        }
        Item operator()(const Clock&) const { return Item::clock; }
        Item operator()(const RuntimeFolder&) const { return Item::runtimeFolder; }
    };
    return std::visit(Of{}, value);
}

} // namespace corvane
