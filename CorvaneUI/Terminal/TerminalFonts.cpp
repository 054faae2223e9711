/*
 * Measures the cell of a terminal font and keeps recent results, since building raw fonts is
 * costly. `metrics` looks for the adjusted font and scale among the kept entries and measures only
 * when there is none. The entries are dropped when the font database changes or the application
 * ends.
 */
#include "CorvaneUI/Terminal/TerminalFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

struct Kept {
    QFont font;
    qreal scale = 1;
    TerminalMetrics metrics;
};

// A view's font changes only with its size setting, so a few are plenty; the oldest goes first.
constexpr size_t keptLimit = 8;

std::vector<Kept>& kept() {
    static std::vector<Kept> fonts;
    return fonts;
}

// Raw fonts hold font engines, which must go before the application's font database does.
bool watching = false;

void watchApplication() {
    // Without an application there is nothing to connect to; a later call tries again.
    if (watching || !qGuiApp) return;
    watching = true;
    qAddPostRoutine(&TerminalFonts::forget);
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { kept().clear(); });
}

TerminalMetrics measured(const QFont& font, qreal scale) {
    TerminalMetrics metrics;
    metrics.font = font;
    metrics.boldFont = font;
    metrics.boldFont.setBold(true);
    metrics.italicFont = font;
    metrics.italicFont.setItalic(true);
    metrics.rawFont = QRawFont::fromFont(metrics.font);
    metrics.rawBoldFont = QRawFont::fromFont(metrics.boldFont);
    metrics.rawItalicFont = QRawFont::fromFont(metrics.italicFont);
    const QFontMetricsF measures(metrics.font);
    // Rounded to whole device pixels: an advance of 8.3 at scale 2 becomes 17 pixels, so 8.5.
    const qreal width = std::max<qreal>(1, std::round(measures.horizontalAdvance(QLatin1Char('W')) * scale) / scale);
    qreal height = std::ceil(measures.ascent() + measures.descent() + measures.leading());
    height = std::clamp<qreal>(std::ceil(height * scale) / scale, 1, 8192);
    metrics.cell = QSizeF(width, height);
    // Half of the leading goes above the text.
    metrics.ascent = measures.ascent() + measures.leading() / 2;
    return metrics;
}

} // namespace

TerminalMetrics TerminalFonts::metrics(const QFont& requested, qreal scale) {
    QFont font = requested;
    // Adjusted before the search, because the kept fonts carry these settings too.
    font.setKerning(false);
    font.setStyleHint(QFont::TypeWriter);
    std::vector<Kept>& fonts = kept();
    const auto found =
        std::find_if(fonts.begin(), fonts.end(), [&](const Kept& k) { return k.scale == scale && k.font == font; });
    if (found != fonts.end()) return found->metrics;
    watchApplication();
    if (fonts.size() >= keptLimit) fonts.erase(fonts.begin());
    fonts.push_back(Kept{.font = font, .scale = scale, .metrics = measured(font, scale)});
    return fonts.back().metrics;
}

void TerminalFonts::forget() {
    kept().clear();
    // Lets a later application be watched anew.
    watching = false;
}

} // namespace corvane
