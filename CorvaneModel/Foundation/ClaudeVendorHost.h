#pragma once

namespace corvane {

// The host of the vendor's web app, where published pages and remote-control sessions live.
inline constexpr char claudeVendorHost[] = "claude.ai";

} // namespace corvane
