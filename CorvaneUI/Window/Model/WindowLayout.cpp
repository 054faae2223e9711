/*
 * Keeps the pane settings within their limits and converts them to and from the saved record. The
 * setters for a user's choice compare, write the field and then emit saveAsked, so a listener
 * calling saved() at once reads the new value. apply() and restoreShellLayout() write the fields
 * directly and ask for no save, and the touched flags stop a record applied late from undoing a
 * width or card size already chosen.
 */
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <algorithm>
#include <cmath>

namespace corvane {

WindowLayout::WindowLayout(WallClock& clock, FrontShowsShells frontShowsShells, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_frontShowsShells(std::move(frontShowsShells)) {}

WindowLayout::~WindowLayout() = default;

std::optional<WindowLayout::OverviewCardSize> WindowLayout::overviewCardSize(qint64 rawValue) {
    // Checked before the cast, so a stored 5 gives none and apply() leaves the current card size
    // alone.
    if (rawValue < 0 || rawValue > 4) return std::nullopt;
    return static_cast<OverviewCardSize>(rawValue);
}

WindowLayout::OverviewCardSize WindowLayout::stepped(OverviewCardSize size, int steps) {
    // Steps past either end stop there: larger (3) plus 2 is 5, which becomes largest (4).
    const int raw =
        std::clamp(int(size) + steps, int(OverviewCardSize::small), int(OverviewCardSize::largest));
    return OverviewCardSize(raw);
}

// These strings go into the files record and must stay matched with placementFromRaw().
QString WindowLayout::toRaw(Placement placement) {
    return placement == Placement::below ? QStringLiteral("below") : QStringLiteral("beside");
}

std::optional<WindowLayout::Placement> WindowLayout::placementFromRaw(const QString& text) {
    if (text == QLatin1String("below")) return Placement::below;
    if (text == QLatin1String("beside")) return Placement::beside;
    return std::nullopt;
}

WindowLayout::Saved WindowLayout::saved() const {
    return {.sidebarVisible = m_sidebarVisible.value(),
            .sidebarWidth = m_sidebarWidth.value(),
            .overviewCardSize = static_cast<qint64>(m_overviewCardSize.value()),
            // The workspace files keep their own record; until they are wired, the restored one is carried
            // over whole.
            .files = m_files.value_or(QJsonObject()),
            .shells =
                ShellLayout{.placement = m_shellPlacement.value(), .fraction = m_shellFraction.value()}};
}

void WindowLayout::apply(const Saved& saved) {
    m_sidebarVisible = saved.sidebarVisible;
    // The limits hold for stored values too: a saved 900 becomes 720. The touched flag is not set
    // here, so a later record can still replace this width.
    if (saved.sidebarWidth && !m_sidebarWidthTouched)
        m_sidebarWidth = std::min(std::max(*saved.sidebarWidth, minimumSidebarWidth), maximumSidebarWidth);
    if (saved.overviewCardSize && !m_overviewCardSizeTouched)
        if (const std::optional<OverviewCardSize> size = overviewCardSize(*saved.overviewCardSize))
            m_overviewCardSize = *size;
    // Replaced even when the saved record has none, which puts the window's own file panel back to
    // hidden and its editor placement to below.
    m_files = saved.files;
    restoreShellLayout(saved.shells);
}

void WindowLayout::toggleSidebar() {
    m_sidebarVisible = !m_sidebarVisible.value();
    Q_EMIT saveAsked();
}

void WindowLayout::setOverviewCardSize(OverviewCardSize size) {
    if (size == m_overviewCardSize.value()) return;
    m_overviewCardSizeTouched = true;
    m_overviewCardSize = size;
    Q_EMIT saveAsked();
}

void WindowLayout::setShellPlacement(Placement placement) {
    if (placement == m_shellPlacement.value()) return;
    m_shellPlacement = placement;
    Q_EMIT saveAsked();
}

void WindowLayout::toggleShellPlacement() {
    setShellPlacement(m_shellPlacement.value() == Placement::below ? Placement::beside : Placement::below);
}

void WindowLayout::setShellFraction(double fraction) {
    const double kept = std::clamp(fraction, minimumShellFraction, maximumShellFraction);
    // The split view calls this on every step of a drag.
    if (std::abs(kept - m_shellFraction.value()) <= 0.001) return;
    m_shellFraction = kept;
    Q_EMIT saveAsked();
}

void WindowLayout::restoreShellLayout(const std::optional<ShellLayout>& layout) {
    if (!layout) return;
    // Placement and fraction are restored independently; one that is absent leaves the current
    // value, and a fraction of 0.95 comes back as 0.85.
    if (layout->placement && *layout->placement != m_shellPlacement.value())
        m_shellPlacement = *layout->placement;
    if (layout->fraction)
        m_shellFraction = std::clamp(*layout->fraction, minimumShellFraction, maximumShellFraction);
}

} // namespace corvane
