/*
 * Measures, lays out, paints and hit-tests a session row. height() and geometry() derive their
 * lines from the same fonts, and geometry() fixes every rectangle along with its text already cut
 * to size. paint() and toolTipAt() then work from that result and measure no text again, so they
 * need the geometry made from the same inputs, content and font. sharedEnds() counts, over a list
 * of names, the kind of lengths that geometry() takes as sharedHead and sharedTail to cut similar
 * names where they differ.
 */
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvane {

namespace {

constexpr qreal lineGap = 2;
constexpr qreal verticalPadding = 4;
constexpr qreal indicatorWidth = 10;
constexpr qreal indicatorGap = 8;
constexpr qreal itemGap = 6;
// The flexible space after the name and its badges never shrinks below this.
constexpr qreal leastSpace = 8;
constexpr qreal badgePadding = 4;
constexpr qreal machineSide = 11;
constexpr qreal providerSide = 11;
// Project names narrower than this say nothing, and are left out.
constexpr qreal leastProjects = 24;

// The base font needs a size in points: pointSizeF() gives -1 for a font set in pixels.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// One line, whatever breaks the text held.
QString oneLine(const QString& text) {
    // Also trims the ends and joins runs of spaces. Text must pass through here before it is
    // measured as well as before it is drawn, or the widths would not match.
    return text.simplified();
}

// Cuts a named text to the width and sets each kept piece apart, so that a direction mark inside it turns
// neither the ellipsis nor what is drawn after it. Empty when nothing fits.
QString fitted(const QString& text, Qt::TextElideMode mode, const QFontMetricsF& metrics, qreal width) {
    const QString plain = oneLine(text);
    if (plain.isEmpty() || width <= 0) return {};
    const QString cut = metrics.elidedText(plain, mode, width);
    if (cut == plain) return isolated(plain);
    if (cut.isEmpty()) return {};
    // What was kept of the head and of the tail around the ellipsis.
    qsizetype head = 0;
    // The kept pieces are found by comparing the cut text with the whole. "alphabet" cut to
    // "alp…et" has a head of 3 and a tail of 2, and each is set apart with the ellipsis between
    // them.
    while (head < cut.size() && head < plain.size() && cut[head] == plain[head])
        ++head;
    qsizetype tail = 0;
    // Stopping at the head keeps a character from being counted in both pieces.
    while (tail < cut.size() - head && tail < plain.size() - head &&
           cut[cut.size() - 1 - tail] == plain[plain.size() - 1 - tail])
        ++tail;
    QString out;
    if (head > 0) out += isolated(plain.left(head));
    out += cut.mid(head, cut.size() - head - tail);
    if (tail > 0) out += isolated(plain.right(tail));
    return out;
}

// The longest head of `text` that fits `width`, not ending inside a character's pair of halves.
qsizetype headThatFits(const QString& text, qsizetype most, const QFontMetricsF& metrics, qreal width) {
    // `most` may not exceed the text's length.
    qsizetype head = 0;
    while (head < most && metrics.horizontalAdvance(text.left(head + 1)) <= width)
        ++head;
    // A low half just after the cut means its high half was kept, so that one is dropped too.
    if (head > 0 && head < text.size() && text[head].isLowSurrogate()) --head;
    return head;
}

// The name cut in the middle, as `fitted` cuts it, unless that keeps no more of its head than `sharedHead`
// and no more of its tail than `sharedTail`, which another row's name shares: then the cut comes after the
// word where the head stops being shared, and the tail takes the room left. A shared head too long for the
// room is itself cut, so that the word where the names part stays in view.
QString fittedApart(const QString& text, qsizetype sharedHead, qsizetype sharedTail,
                    const QFontMetricsF& metrics, qreal width) {
    const QString plain = oneLine(text);
    // With nothing shared, the plain middle cut already serves. The shared lengths count
    // characters of the one-line text, as sharedEnds() does.
    if ((sharedHead == 0 && sharedTail == 0) || plain.isEmpty() || width <= 0)
        return fitted(text, Qt::ElideMiddle, metrics, width);
    // A trial cut, made only to see how much of each end survives.
    const QString cut = metrics.elidedText(plain, Qt::ElideMiddle, width);
    if (cut == plain || cut.isEmpty()) return fitted(text, Qt::ElideMiddle, metrics, width);
    qsizetype head = 0;
    while (head < cut.size() && head < plain.size() && cut[head] == plain[head])
        ++head;
    qsizetype tail = 0;
    while (tail < cut.size() - head && tail < plain.size() - head &&
           cut[cut.size() - 1 - tail] == plain[plain.size() - 1 - tail])
        ++tail;
    // One more character than is shared, at either end, is enough to tell the names apart.
    if (head > sharedHead || tail > sharedTail) return fitted(text, Qt::ElideMiddle, metrics, width);

    // The first character not shared, and the rest of its word, at most a few more.
    qsizetype keep = std::min(sharedHead + 1, plain.size());
    // With "Fix login page styles" and a shared head of 10, keep starts at 11 and runs to the
    // space at 14, keeping "Fix login page". The limit of 12 stops text without spaces from taking
    // all the room.
    for (const qsizetype most = std::min(keep + 12, plain.size()); keep < most && !plain[keep].isSpace();)
        ++keep;
    // Takes in the second half of a pair that the cut would split.
    if (keep < plain.size() && plain[keep].isLowSurrogate()) ++keep;
    const QString ellipsis(QChar(0x2026));
    const QString kept = plain.left(keep);
    // Also needs something left after the kept part, or the ellipsis would stand for nothing.
    if (metrics.horizontalAdvance(kept + ellipsis) <= width && keep < plain.size()) {
        qsizetype end = 0;
        // The tail grows from the end while the whole line still fits, and never reaches back into
        // the kept head.
        while (end < plain.size() - keep &&
               metrics.horizontalAdvance(kept + ellipsis + plain.right(end + 1)) <= width)
            ++end;
        // A tail starting on a low half has lost its high half, so it begins one later.
        if (end > 0 && plain[plain.size() - end].isLowSurrogate()) --end;
        QString out = isolated(kept) + ellipsis;
        if (end > 0) out += isolated(plain.right(end));
        return out;
    }

    // The shared head does not fit: the word where the names part, from its start (within reach), with
    // what fits of the head before it and of the rest after it.
    qsizetype from = std::min(sharedHead, plain.size() - 1);
    // Walks back to the start of the word where the names part, by at most 12. The start is held
    // to the last character because a name may be shared whole, as "Fix login" is by "Fix login
    // page".
    for (const qsizetype least = std::max<qsizetype>(0, from - 12);
         from > least && !plain[from - 1].isSpace();)
        --from;
    if (from > 0 && plain[from].isLowSurrogate()) --from;
    // In the example above this gives the word "page" and the rest " styles".
    const QString word = plain.mid(from, keep - from);
    const QString rest = plain.mid(keep);
    const qreal wordWidth = metrics.horizontalAdvance(ellipsis + word);
    // Even the word alone is too wide, so only its beginning is shown after the ellipsis.
    if (wordWidth > width)
        return ellipsis + fitted(word, Qt::ElideRight, metrics, width - metrics.horizontalAdvance(ellipsis));
    QString after;
    if (!rest.isEmpty()) {
        // The rest whole when it fits beside a little of the head, else an ellipsis.
        const qreal least = metrics.horizontalAdvance(plain.left(1));
        // What follows the word is shown whole or not at all; room for one character of the head
        // is set aside first.
        after = wordWidth + metrics.horizontalAdvance(rest) + least <= width ? rest : ellipsis;
    }
    const qreal room = width - wordWidth - metrics.horizontalAdvance(after);
    // The head gets what is left over, and is bounded by `from` so that it can't repeat the word.
    const qsizetype before = headThatFits(plain, from, metrics, room);
    QString out;
    if (before > 0) out += isolated(plain.left(before));
    out += ellipsis + isolated(word);
    if (after == ellipsis)
        out += ellipsis;
    else if (!after.isEmpty())
        out += isolated(after);
    return out;
}

// The symbol a badge shrinks to.
QString badgeSymbol(const QString& badge) {
    // Matched on the exact wording of the badge, so a badge reworded where it is made falls
    // through to the circle.
    if (badge == u"Pinned") return QStringLiteral("pin.fill");
    if (badge == u"Archived") return QStringLiteral("archivebox");
    if (badge == u"Automated") return QStringLiteral("gearshape");
    if (badge == u"Unknown Origin") return QStringLiteral("questionmark");
    if (badge == u"No Transcript") return QStringLiteral("xmark");
    if (badge == u"Folder Missing") return QStringLiteral("folder");
    return QStringLiteral("circle");
}

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

struct Lines {
    qreal title = 0;
    qreal detail = 0;
    qreal caption = 0;
};

// The title line reserves the computer symbol's height whether or not the row has one, so that
// symbol never changes a row's height. Rounding up keeps the lines on whole units.
Lines linesOf(const SessionRowView::Fonts& fonts) {
    const qreal caption = lineHeight(fonts.caption);
    return {.title = std::ceil(std::max({lineHeight(fonts.name), lineHeight(fonts.badge),
                                         lineHeight(fonts.time), machineSide, caption})),
            .detail = std::ceil(std::max(caption, providerSide)),
            .caption = std::ceil(caption)};
}

// Centres vertically only; x is taken as given. A height of 9 in a line of 20 starting at 4 begins
// at 9.5.
QRectF centred(qreal x, qreal width, qreal lineTop, qreal lineHeight, qreal height) {
    return {x, lineTop + (lineHeight - height) / 2, width, height};
}

QColor tertiaryOf(QColor secondary) {
    secondary.setAlphaF(secondary.alphaF() * 0.7f);
    return secondary;
}

} // namespace

// The pinned weight is set after the other fonts are copied from the base, so it affects the name
// alone. It can change the name's metrics, so height, layout and painting must all pass the same
// flag.
SessionRowView::Fonts SessionRowView::Fonts::of(const QFont& base, bool pinned) {
    Fonts fonts{.name = base, .caption = scaled(base, 0.85), .badge = scaled(base, 0.75)};
    fonts.name.setWeight(pinned ? QFont::DemiBold : QFont::Normal);
    fonts.time = fonts.caption;
    fonts.time.setStyleHint(QFont::Monospace);
    return fonts;
}

// Nothing wraps, so the width plays no part. Lines of 20 and 16 give 4 + 20 + 2 + 16 + 4 = 42 + 4
// = 46, and a caption of 15 adds 17.
int SessionRowView::height(const Inputs& inputs, const Content& content, const QFont& font) {
    const Lines lines = linesOf(Fonts::of(font, inputs.session.isPinned()));
    qreal height = verticalPadding + lines.title + lineGap + lines.detail + verticalPadding;
    if (content.caption) height += lineGap + lines.caption;
    return int(std::ceil(height));
}

// Rectangles are relative to the row's own top left corner; paint() moves them to their place.
SessionRowView::Geometry SessionRowView::geometry(const Inputs& in, const Content& content, int width,
                                                  const QFont& font) {
    const Fonts fonts = Fonts::of(font, in.session.isPinned());
    const Lines lines = linesOf(fonts);
    const QFontMetricsF nameMetrics(fonts.name);
    const QFontMetricsF captionMetrics(fonts.caption);
    const QFontMetricsF badgeMetrics(fonts.badge);
    const QFontMetricsF timeMetrics(fonts.time);

    Geometry out;
    out.size = QSize(width, height(in, content, font));
    // Outside a list the row brings its own side padding: the text then starts at 8 + 10 + 8 = 26,
    // in a list at 18.
    const qreal side = in.isListRow ? 0 : 8;
    const qreal left = side + indicatorWidth + indicatorGap;
    const qreal right = width - side;
    const qreal room = std::max<qreal>(0, right - left);
    const qreal titleTop = verticalPadding;
    out.indicator = centred(side, indicatorWidth, titleTop, lines.title, 9);

    // The parts at the right end, which keep their places: the attention mark, the computer, the time.
    const bool marksAttention = !in.showsStateCaption && content.attention;
    const qreal markSide = std::ceil(captionMetrics.height());
    const qreal machineWidth =
        in.machine
            ? std::ceil(machineSide + MachineIcon::geometry(in.machine->look, machineSide).trailingMargin)
            : 0;
    // Measures the right end for a candidate time before anything is placed. It must add up the
    // same widths and gaps as the placement further down.
    const auto rightEnd = [&](const QString& time) {
        qreal width = timeMetrics.horizontalAdvance(time);
        if (in.machine) width += machineWidth + itemGap;
        if (marksAttention) width += markSide + itemGap;
        return std::ceil(width);
    };
    // Must match the capsule widths set below, or the badges would run into the space kept after
    // them.
    const auto badgesWidth = [&](bool iconOnly) {
        qreal width = 0;
        for (const QString& badge : content.badges)
            width +=
                itemGap + 2 * badgePadding +
                (iconOnly ? std::ceil(badgeMetrics.height()) - 2 : badgeMetrics.horizontalAdvance(badge));
        return std::ceil(width);
    };

    // The name has the room first: the badges shrink to their symbols and the time to its short form before
    // the name is cut; project names take only what is left.
    const qreal nameWidth =
        std::ceil(nameMetrics.horizontalAdvance(isolated(oneLine(in.session.displayName()))));
    bool iconOnly = false;
    QString time = in.shortTime && !content.shortTimeText.isEmpty() ? content.shortTimeText : content.timeText;
    // Reads iconOnly and time by reference, so each call judges the current choice. With room 300,
    // name 180, badges 60 or 24 and time 70, the full form needs 318; with symbols it needs 282
    // and the time stays long.
    const auto fits = [&] { return nameWidth + badgesWidth(iconOnly) + leastSpace + rightEnd(time) <= room; };
    // Set even on a row without badges: it also records that something had to shrink, which keeps
    // the project names out below.
    if (!fits()) iconOnly = true;
    if (!fits() && !content.shortTimeText.isEmpty()) time = content.shortTimeText;

    // Project names show only while everything else has its full room.
    const bool roomForProjects = fits() && !iconOnly;
    // Too narrow even for the badges' symbols beside the time: they go.
    const bool showsBadges = badgesWidth(iconOnly) + leastSpace + rightEnd(time) <= room;
    const qreal badges = showsBadges ? badgesWidth(iconOnly) : 0;
    const qreal ends = rightEnd(time);
    // The name gets its natural width at most and whatever is left at least, down to 0 in a very
    // narrow row.
    const qreal nameRoom = std::max<qreal>(0, std::min(nameWidth, room - badges - leastSpace - ends));
    out.name = {centred(left, nameRoom, titleTop, lines.title, nameMetrics.height()),
                fittedApart(in.session.displayName(), in.sharedHead, in.sharedTail, nameMetrics, nameRoom)};

    qreal x = left + nameRoom;
    const qreal badgeHeight = std::ceil(badgeMetrics.height());
    // Without badges x stays at the end of the name, where the space for project names is then
    // measured from.
    for (const QString& badge : showsBadges ? content.badges : QStringList()) {
        x += itemGap;
        const qreal inner = iconOnly ? badgeHeight - 2 : badgeMetrics.horizontalAdvance(badge);
        const QRectF capsule =
            centred(x, std::ceil(inner + 2 * badgePadding), titleTop, lines.title, badgeHeight);
        out.badges.append({capsule, badge, badgeSymbol(badge), iconOnly});
        x = capsule.right();
    }

    // From the right end leftwards.
    qreal end = right;
    const qreal timeWidth = std::ceil(timeMetrics.horizontalAdvance(time));
    out.time = {centred(end - timeWidth, timeWidth, titleTop, lines.title, timeMetrics.height()), time};
    end -= timeWidth;
    if (in.machine) {
        end -= itemGap + machineWidth;
        out.machine = centred(end, machineWidth, titleTop, lines.title, machineSide);
    }
    if (marksAttention) {
        end -= itemGap + markSide;
        out.attention = centred(end, markSide, titleTop, lines.title, markSide);
    }
    if (!in.projectNames.isEmpty() && roomForProjects) {
        // With end at 250 and the last badge ending at 150 this leaves 250 - 6 - 158 = 86. It can
        // be negative, which the least width below turns away.
        const qreal space = end - itemGap - (x + leastSpace);
        const QString names = in.projectNames.join(QStringLiteral(", "));
        const qreal width =
            std::min(space, std::ceil(captionMetrics.horizontalAdvance(isolated(oneLine(names)))));
        if (width >= leastProjects) {
            // Each name set apart: one cannot turn the next around.
            QStringList parts;
            for (const QString& name : in.projectNames)
                parts.append(isolated(oneLine(name)));
            const QString joined = parts.join(QStringLiteral(", "));
            const QString drawn = captionMetrics.horizontalAdvance(joined) <= width
                                      ? joined
                                      : fitted(names, Qt::ElideRight, captionMetrics, width);
            out.projects = Geometry::Text{
                centred(end - itemGap - width, width, titleTop, lines.title, captionMetrics.height()), drawn};
        }
    }

    // The detail line: the agent's mark, the project, the segments, then the preview in all that is left.
    const qreal detailTop = titleTop + lines.title + lineGap;
    out.provider = centred(left, providerSide, detailTop, lines.detail, providerSide);
    qreal at = left + providerSide;
    // Each call moves `at` on, so the order of the calls is the order on the line, and a missing
    // text takes no gap. The last part takes all remaining space. `named` marks text from outside,
    // which may hold direction marks and is therefore set apart.
    const auto place = [&](const std::optional<QString>& text, Qt::TextElideMode mode, bool last,
                           bool named) {
        if (!text) return std::optional<Geometry::Text>();
        at += itemGap;
        const qreal space = std::max<qreal>(0, right - at);
        const qreal natural = std::ceil(captionMetrics.horizontalAdvance(oneLine(*text)));
        const qreal width = last ? space : std::min(natural, space);
        const QString drawn = named ? fitted(*text, mode, captionMetrics, width)
                                    : captionMetrics.elidedText(oneLine(*text), mode, width);
        const Geometry::Text part{centred(at, width, detailTop, lines.detail, captionMetrics.height()),
                                  drawn};
        at += width;
        return std::optional(part);
    };
    out.project = place(content.project, Qt::ElideRight, false, true);
    out.segments = place(content.segments, Qt::ElideRight, false, false);
    out.detail = place(content.detail, Qt::ElideRight, true, true);

    // height() makes room on this same condition; the two must agree or the caption would fall
    // outside the row.
    if (content.caption) {
        const qreal captionTop = detailTop + lines.detail + lineGap;
        const qreal width = std::max<qreal>(0, right - left);
        out.caption =
            Geometry::Text{centred(left, width, captionTop, lines.caption, captionMetrics.height()),
                           captionMetrics.elidedText(oneLine(*content.caption), Qt::ElideRight, width)};
    }
    return out;
}

void SessionRowView::paint(QPainter& painter, QPointF origin, const Inputs& in, const Content& content,
                           const Geometry& geometry, const QPalette& palette, const QFont& font) {
    const Fonts fonts = Fonts::of(font, in.session.isPinned());
    const QColor text = palette.color(QPalette::WindowText);
    const QColor secondary = NamedColor::secondary().resolved(palette);
    const QColor tertiary = tertiaryOf(secondary);
    const auto write = [&](const Geometry::Text& part, const QFont& font, const QColor& color) {
        // Parts squeezed to nothing are skipped here, so the callers need not check.
        if (part.text.isEmpty() || part.rect.width() <= 0) return;
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    };

    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);

    // The inner save keeps the indicator's fading away from the rest of the row. Multiplying by
    // the current opacity preserves any fade the caller has set.
    painter.save();
    painter.setOpacity(painter.opacity() * content.indicatorOpacity);
    const QColor indicator = content.indicatorColor.resolved(palette);
    if (content.indicatorSymbol)
        SymbolIcons::paint(painter, geometry.indicator, *content.indicatorSymbol, indicator);
    else
        StateDot::paint(painter, geometry.indicator, indicator, content.indicatorRing, 7);
    painter.restore();

    write(geometry.name, fonts.name, text);
    for (const Geometry::Badge& badge : geometry.badges) {
        QColor fill(128, 128, 128);
        fill.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const qreal radius = badge.rect.height() / 2;
        painter.drawRoundedRect(badge.rect, radius, radius);
        if (badge.iconOnly) {
            // Leaves 2 free above and below the symbol inside its capsule.
            const qreal side = badge.rect.height() - 4;
            SymbolIcons::paint(
                painter,
                QRectF(badge.rect.center().x() - side / 2, badge.rect.center().y() - side / 2, side, side),
                badge.symbol, secondary);
        } else {
            // Takes off the padding that geometry() added at both sides, leaving the measured
            // width of the text.
            write({badge.rect.adjusted(badgePadding, 0, -badgePadding, 0), badge.text}, fonts.badge,
                  secondary);
        }
    }
    if (geometry.projects) write(*geometry.projects, fonts.caption, tertiary);
    if (geometry.attention && content.attention)
        SymbolIcons::paint(painter, *geometry.attention, SessionWording::indicatorSymbol(*content.attention),
                           SessionWording::indicatorColor(*content.attention).resolved(palette));
    if (geometry.machine && in.machine) {
        const MachineIcon::Geometry look = MachineIcon::geometry(in.machine->look, machineSide);
        // The symbol fills the left square of the computer's rectangle; the rest is the trailing
        // margin reserved in the layout.
        const QRectF symbol(geometry.machine->left(), geometry.machine->top(), machineSide, machineSide);
        painter.save();
        painter.setOpacity(painter.opacity() * look.opacity);
        SymbolIcons::paint(painter, symbol, in.machine->icon, secondary);
        painter.restore();
        // Painted after the restore, so the mark keeps full strength beside a faded symbol.
        if (look.hasMark) {
            const QPointF corner = symbol.bottomRight() + look.markOffset;
            SymbolIcons::paint(
                painter,
                QRectF(corner.x() - look.markSize, corner.y() - look.markSize, look.markSize, look.markSize),
                QStringLiteral("exclamationmark"), NamedColor::orange().resolved(palette));
        }
    }
    write(geometry.time, fonts.time, secondary);

    const QColor mark = in.session.provider() == ProviderID::codex
                            ? text
                            : ProviderMark::claudeColor(Appearance::isDark(palette));
    // The pixel ratio falls back to 1 when the painter has no device.
    ProviderMark::paint(painter, geometry.provider, in.session.provider(), mark,
                        painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    for (const std::optional<Geometry::Text>& part : {geometry.project, geometry.segments, geometry.detail})
        if (part) write(*part, fonts.caption, secondary);
    if (geometry.caption)
        write(*geometry.caption, fonts.caption,
              content.attention ? SessionWording::indicatorColor(*content.attention).resolved(palette)
                                : secondary);
    painter.restore();
}

// The point is relative to the row's corner, like the geometry. The first part hit decides, and
// everywhere else the row's own tooltip applies.
QString SessionRowView::toolTipAt(const Inputs& in, const Content& content, const Geometry& geometry,
                                  QPointF point) {
    if (geometry.attention && content.attention && geometry.attention->contains(point))
        return SessionWording::label(*content.attention);
    // In the list the row's own help stands for the computer too.
    if (geometry.machine && in.machine && !in.isListRow && geometry.machine->contains(point))
        return in.machine->tooltip;
    // A badge that shows its words needs no tooltip of its own; one shrunk to a symbol does.
    for (const Geometry::Badge& badge : geometry.badges)
        if (badge.iconOnly && badge.rect.contains(point)) return badge.text;
    return content.toolTip;
}

// Gives each name, in the order passed in, the longest head and tail it shares with a differing
// name. "Fix login page", "Fix login form" and "Update docs" give {10, 0}, {10, 0} and {0, 0}.
QList<std::pair<qsizetype, qsizetype>> SessionRowView::sharedEnds(const QStringList& names) {
    const qsizetype count = names.size();
    QList<std::pair<qsizetype, qsizetype>> ends(count, {0, 0});
    if (count < 2) return ends;
    QStringList lines;
    lines.reserve(count);
    for (const QString& name : names)
        lines.append(oneLine(name));
    // In sorted order the name that shares the longest head with another is its nearest neighbour with
    // another name; read backwards, the same holds of tails.
    const auto pass = [&](bool fromEnd) {
        const auto shared = [fromEnd](const QString& a, const QString& b) {
            qsizetype same = 0;
            const qsizetype most = std::min(a.size(), b.size());
            if (fromEnd)
                while (same < most && a[a.size() - 1 - same] == b[b.size() - 1 - same])
                    ++same;
            else
                while (same < most && a[same] == b[same])
                    ++same;
            return same;
        };
        // Indexes are sorted instead of names, so each result can be written back to its name's
        // own place.
        QList<qsizetype> order(count);
        std::iota(order.begin(), order.end(), 0);
        // Both comparisons go by UTF-16 units, the same units `shared` counts. A sort by a
        // locale's rules could part names with a common head, and the neighbours would then prove
        // nothing.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QString& x = lines[a];
            const QString& y = lines[b];
            return fromEnd ? std::lexicographical_compare(x.crbegin(), x.crend(), y.crbegin(), y.crend())
                           : x < y;
        });
        for (qsizetype at = 0; at < count; ++at) {
            const QString& name = lines[order[at]];
            qsizetype most = 0;
            // Equal names are stepped over: no cut could tell them apart, and counting them would
            // make the whole name shared.
            for (qsizetype before = at - 1; before >= 0; --before)
                if (lines[order[before]] != name) {
                    most = shared(name, lines[order[before]]);
                    break;
                }
            // The closer relative may stand on either side, so the larger count is kept.
            for (qsizetype after = at + 1; after < count; ++after)
                if (lines[order[after]] != name) {
                    most = std::max(most, shared(name, lines[order[after]]));
                    break;
                }
            (fromEnd ? ends[order[at]].second : ends[order[at]].first) = most;
        }
    };
    pass(false);
    pass(true);
    return ends;
}

} // namespace corvane
