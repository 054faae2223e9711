#pragma once

#include <optional>

namespace corvane {

// Where a pane (the shells, the editor) sits beside the session's own terminal.
enum class PanePlacement { below, beside };

// The shells pane as the window's record keeps it.
struct ShellLayout {
    std::optional<PanePlacement> placement;
    std::optional<double> fraction;
    bool operator==(const ShellLayout&) const = default;
};

} // namespace corvane
