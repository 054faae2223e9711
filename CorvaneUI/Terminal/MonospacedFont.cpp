#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace corvane::MonospacedFont {

namespace {

// Far under any glyph's width, far over the rounding of a fractional advance.
constexpr qreal tolerance = 1.0 / 64;

QString printableAscii() {
    QString text;
    for (char16_t c = 0x20; c <= 0x7e; ++c)
        text.append(QChar(c));
    return text;
}

// Families worth measuring after the desktop's own: those fontconfig calls fixed first, then any other whose
// name says it is monospaced, in the database's order.
QStringList candidateFamilies() {
    QStringList fixed;
    QStringList named;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family))
            fixed.append(family);
        else if (family.contains(QLatin1String("Mono"), Qt::CaseInsensitive))
            named.append(family);
    }
    return fixed + named;
}

} // namespace

std::optional<qreal> asciiAdvance(const QFont& font) {
    static const QString ascii = printableAscii();
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(ascii.front());
    if (advance <= 0) return std::nullopt;
    for (const QChar c : ascii)
        if (std::abs(metrics.horizontalAdvance(c) - advance) > tolerance) return std::nullopt;
    if (std::abs(metrics.horizontalAdvance(ascii) - advance * ascii.size()) > tolerance * ascii.size())
        return std::nullopt;
    return advance;
}

bool isMonospaced(const QFont& font) {
    return asciiAdvance(font).has_value();
}

QFont monospacedLike(const QFont& font) {
    if (isMonospaced(font)) return font;
    const QString resolved = QFontInfo(font).family();
    for (const QString& family : candidateFamilies()) {
        if (family == resolved) continue;
        QFont candidate = font;
        candidate.setFamily(family);
        if (isMonospaced(candidate)) return candidate;
    }
    return font;
}

QFont preferred() {
    // Every caller asks for the desktop's font at its own size: the family is settled once.
    static const QString family = [] {
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QFont chosen = monospacedLike(desktop);
        return chosen.families() == desktop.families() ? QString() : chosen.family();
    }();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!family.isEmpty()) font.setFamily(family);
    return font;
}

} // namespace corvane::MonospacedFont
