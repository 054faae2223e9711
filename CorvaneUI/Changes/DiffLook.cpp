/*
 * Turns a base font, a palette or a line count into the styles and words the diff views share. The
 * functions keep no state, so a caller passes in the current font or palette and asks again when
 * it changes. The text styles go through one scaling helper, and the faint fill uses the same
 * mixer that callers use for their own tints.
 */
#include "CorvaneUI/Changes/DiffLook.h"

#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QStackedLayout>

#include <QLocale>

namespace corvane::DiffLook {

namespace {

// A font sized in pixels reports a point size of -1, so 10 stands in for it. With the factor
// 10/13, a base of 13 points gives 10.
QFont scaled(const QFont& base, double factor, int weight = QFont::Normal) {
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    font.setPointSizeF(size * factor);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

QFont caption(const QFont& base) {
    return scaled(base, 10.0 / 13.0);
}

QFont callout(const QFont& base) {
    return scaled(base, 12.0 / 13.0);
}

QFont headline(const QFont& base) {
    return scaled(base, 1.0, QFont::DemiBold);
}

QColor removed(const QPalette& palette) {
    return NamedColor::red().resolved(palette);
}

QColor added(const QPalette& palette) {
    return NamedColor::green().resolved(palette);
}

// Channels are mixed one by one and rounded: 255 under 0 at 0.05 gives 242.25, stored as 242.
// Opacity must stay within 0 to 1, and the alpha of both colours is dropped.
QColor tinted(const QColor& background, const QColor& tint, double opacity) {
    const auto mix = [opacity](int under, int over) {
        return qRound(under * (1 - opacity) + over * opacity);
    };
    return QColor(mix(background.red(), tint.red()), mix(background.green(), tint.green()),
                  mix(background.blue(), tint.blue()));
}

QColor quaternaryFill(const QPalette& palette) {
    return tinted(palette.color(QPalette::Base), palette.color(QPalette::Text), 0.05);
}

QString lineRange(int start, int count) {
    const QLocale locale;
    if (count == 0) return QStringLiteral("no lines");
    if (count == 1) return QStringLiteral("line ") + locale.toString(start);
    // Both ends are included, so 3 with a count of 5 ends at 3 + 5 - 1 = 7. The 64-bit sum cannot
    // overflow near the int limit.
    return QStringLiteral("lines ") + locale.toString(start) + QChar(0x2013) +
           locale.toString(qint64(start) + count - 1);
}

QString capitalized(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

void showPage(QStackedLayout& place, QWidget* page) {
    if (place.currentWidget() == page) return;
    if (const QRect area = place.geometry(); area.isValid()) page->setGeometry(area);
    place.setCurrentWidget(page);
}

QString spokenText(const QString& text) {
    return text.isEmpty() ? QStringLiteral("blank")
                          : DiffHunkList::firstCharacters(text, DiffHunkList::shownLimit);
}

QString lineNoun(qint64 count) {
    return count == 1 ? QStringLiteral("line") : QStringLiteral("lines");
}

} // namespace corvane::DiffLook
