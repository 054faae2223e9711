#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// The web link under which a remote-controlled session opens in the agent vendor's web application.
namespace RemoteControlLink {
// "https://claude.ai/code/session_" followed by the bare identifier; none for the empty text or
// when the result is no valid URL.
std::optional<QUrl> url(const QString& bareID);
} // namespace RemoteControlLink

} // namespace corvane
