#pragma once

#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// What a channel over a computer's ssh master is for; the channel budget admits each kind by its own rule.
enum class RemoteChannelKind { terminal, watch, probe, script, fetch, file, stop };

inline constexpr std::array<RemoteChannelKind, 7> allRemoteChannelKinds{
    RemoteChannelKind::terminal, RemoteChannelKind::watch, RemoteChannelKind::probe, RemoteChannelKind::script,
    RemoteChannelKind::fetch,    RemoteChannelKind::file,  RemoteChannelKind::stop};

QString toRaw(RemoteChannelKind kind);
template <>
std::optional<RemoteChannelKind> fromRaw<RemoteChannelKind>(const QString& raw);

inline size_t qHash(RemoteChannelKind kind, size_t seed = 0) noexcept {
    return qHashEnum(kind, seed);
}

} // namespace corvane
