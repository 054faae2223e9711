/*
 * Paints one session card and works out the words, colours and sizes it shows. Static functions
 * derive these from an OverviewCard and a size, and paintEvent calls them afresh on each paint
 * before placing header, footer and conversation. The constructor and setCard store the card, fix
 * the height and have describe renew the accessible name and tooltip. While the card is not
 * pressed, its backdrop comes from the application-wide QPixmapCache, so cards of one size and
 * look share a pixmap.
 */
#include "CorvaneUI/Workspace/OverviewCardView.h"

#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/LaidOutText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/LiveDot.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

#include <optional>

namespace corvane {

namespace {

constexpr double cardRadius = 10;
// The strip at the top of a reply too long for its area, over which the text goes from clear to
// full.
constexpr int fadeHeight = 28;

QFont cardMono(bool semibold = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

// Sizes are given as for a 13-point base and grow with it: 11 asked of a 26-point font gives 22.
// The base must be sized in points, as pointSizeF answers -1 for a font sized in pixels.
QFont cardScaled(const QFont& base, double points) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * points / 13.0);
    return font;
}

// The card's shapes under its words: its body and edge, the keyboard ring, and the conversation's well.
struct Backdrop {
    QRectF box;
    QColor body;
    QColor edge;
    qreal edgeWidth = 1;
    std::optional<QColor> ring;
    QRectF well;
    QColor wellFill;
    QColor wellEdge;
};

// Expects a painter without a brush, since drawPath would fill the outlines with it. Later shapes
// cover earlier ones, so the body has to come first.
void paintBackdrop(QPainter& painter, const Backdrop& backdrop) {
    QPainterPath shape;
    shape.addRoundedRect(backdrop.box, cardRadius, cardRadius);
    painter.fillPath(shape, backdrop.body);
    painter.setPen(QPen(backdrop.edge, backdrop.edgeWidth));
    painter.drawPath(shape);
    if (backdrop.ring) {
        QPainterPath ring;
        // A pen 3 wide, centred 2 outside the box, covers 0.5 to 3.5 beyond it. The caller has to
        // keep that much free around the box or the ring is cut off.
        ring.addRoundedRect(backdrop.box.adjusted(-2, -2, 2, 2), cardRadius + 2, cardRadius + 2);
        painter.setPen(QPen(*backdrop.ring, 3));
        painter.drawPath(ring);
    }
    if (backdrop.well.height() <= 0) return;
    QPainterPath well;
    well.addRoundedRect(backdrop.well, 7, 7);
    painter.fillPath(well, backdrop.wellFill);
    painter.setPen(QPen(backdrop.wellEdge, 0.5));
    painter.drawPath(well);
}

// The backdrop of cards of one size and look, drawn once: antialiased outlines as tall as a card are filled
// span by span through Qt's paint threads, which a window of cards paid for each card in its first frame.
QPixmap cachedBackdrop(const Backdrop& backdrop, QSize size, qreal ratio) {
    // The key has to hold each value that paintBackdrop reads, besides the size and the pixel
    // ratio. A field added to Backdrop but not to the key would let cards of different looks share
    // a pixmap.
    QString key = QStringLiteral("corvane.overviewCard");
    const auto add = [&key](qreal value) {
        key += u':';
        key += QString::number(value, 'g', 8);
    };
    for (const qreal value : {qreal(size.width()), qreal(size.height()), ratio, backdrop.box.x(),
                              backdrop.box.y(), backdrop.box.width(), backdrop.box.height(), backdrop.edgeWidth,
                              backdrop.well.x(), backdrop.well.y(), backdrop.well.width(),
                              backdrop.well.height()})
        add(value);
    // Colours whole, as numbers rounded to the places above would let near colours share a pixmap.
    for (const QColor& colour : {backdrop.body, backdrop.edge, backdrop.ring.value_or(QColor()),
                                 backdrop.wellFill, backdrop.wellEdge}) {
        key += u':';
        // An invalid colour, which stands for a missing ring, is written as a dash, so that it
        // can't be taken for a real colour such as black.
        key += colour.isValid() ? QString::number(quint64(colour.rgba64()), 16) : QStringLiteral("-");
    }
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // The pixmap is sized in device pixels: 320 by 198 at a ratio of 2 gives 640 by 396. With the
    // ratio set before painting starts, the painter still works in the 320 by 198 of the widget.
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, and the corners outside the rounded box are never
    // painted, so it has to be cleared first.
    pixmap.fill(Qt::transparent);
    {
        // The block ends this painter before the pixmap goes into the cache and back to the
        // caller.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBackdrop(painter, backdrop);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

OverviewCardView::Metrics OverviewCardView::metrics(Size size) {
    switch (size) {
    case Size::small:
        return {150, 380, 1};
    case Size::medium:
        return {198, 700, 1};
    case Size::large:
        return {290, 1400, 2};
    case Size::larger:
        return {420, 2600, 2};
    case Size::largest:
        return {600, 5000, 3};
    }
    // Reached only by a value outside the cases above, which gets the medium numbers.
    return {198, 700, 1};
}

// Wraps with the same font that paintEvent draws the prompt in, so the breaks found here fit on
// the card. At least 1 line must be asked for, as the cut below needs a last line to shorten.
QStringList OverviewCardView::promptLines(const QString& prompt, qreal width, int lines) {
    const QFont mono = cardMono();
    const QString text = laidOutText(prompt);
    QTextLayout layout(text, mono);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    // Collects up to one line more than asked, as the sign that the prompt goes on. With lines at
    // 1, a second line brings the size to 2, which ends the loop and leads to the cut below.
    for (QTextLine line = layout.createLine(); line.isValid() && shown.size() <= lines;
         line = layout.createLine()) {
        line.setLineWidth(width);
        // The offsets of a line count into the text given to the layout, so the line is cut from
        // text and not from prompt. Trimming drops the space left at a wrap.
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (shown.size() > lines) {
        shown = shown.mid(0, lines);
        const QFontMetricsF monoMetrics(mono);
        const QString ellipsis = QStringLiteral("\u2026");
        // Room for the ellipsis is kept free while shortening. A line that fits comes back whole
        // and has the ellipsis added, to show that more follows; one that was shortened already
        // ends in it and gets no second.
        QString last = monoMetrics.elidedText(shown.last(), Qt::ElideRight,
                                              width - monoMetrics.horizontalAdvance(ellipsis));
        if (!last.endsWith(ellipsis)) last += ellipsis;
        shown.last() = last;
    }
    return shown;
}

qreal OverviewCardView::layOutReply(QTextLayout& layout, const QString& reply, qreal width) {
    layout.setText(laidOutText(reply));
    layout.setFont(cardMono());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends and the next begins, so it has to be set before
        // the height is read or another line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + 1.5;
    }
    layout.endLayout();
    return y;
}

// Answers nothing both without an excerpt and for an excerpt that has no reply. describe and
// paintEvent both take the reply from here, so the spoken and the painted text start from the same
// words under the same limit, 380 for a small card.
std::optional<QString> OverviewCardView::shownReply(const OverviewCard& card, Size size) {
    const std::optional<OverviewExcerpt> excerpt = card.excerpt();
    if (!excerpt || !excerpt->reply) return std::nullopt;
    return OverviewExcerpt::tail(*excerpt->reply, metrics(size).replyCharacters);
}

OverviewCardView::Outline OverviewCardView::outline(const OverviewCard& card, bool hovering) {
    // Attention comes before hovering: such a card keeps its coloured edge, 1.5 wide at 0.85,
    // wherever the pointer is. In the other case color is left unset, so isSeparator has to be
    // checked before color is used.
    if (const std::optional<ReportedActivity> activity = card.state.activity();
        activity && activity->attention)
        return {.color = SessionWording::indicatorColor(*activity), .opacity = 0.85, .width = 1.5};
    return {.isSeparator = true, .opacity = hovering ? 1.0 : 0.6, .width = 1};
}

// The attention reason is looked at first, then the activity's state, and the unexpected exit of
// the card's state only when there is no activity. A running session that waits for permission
// therefore shows orange and not green.
NamedColor OverviewCardView::stateColor(const OverviewCard::State& state) {
    if (const std::optional<ReportedActivity> activity = state.activity()) {
        if (activity->attention) {
            return activity->attention->kind() == AttentionReason::Kind::exitedUnexpectedly
                       ? NamedColor::red()
                       : NamedColor::orange();
        }
        switch (activity->state.kind()) {
        case SessionState::Kind::running:
            return NamedColor::green();
        case SessionState::Kind::idle:
            return NamedColor::green(0.5);
        case SessionState::Kind::runningExternally:
            return NamedColor::teal();
        case SessionState::Kind::waitingForPermission:
        case SessionState::Kind::waitingForInput:
            return NamedColor::orange();
        case SessionState::Kind::exited:
            // An exit that has no status counts as an ordinary one and stays secondary.
            if (activity->state.exitStatus() && activity->state.exitStatus()->isUnexpected())
                return NamedColor::red();
            return NamedColor::secondary();
        default:
            return NamedColor::secondary();
        }
    }
    return state.isUnexpectedExit() ? NamedColor::red() : NamedColor::secondary();
}

// Without a symbol, paintEvent reserves no room in the header, and the name and folder get the
// width.
std::optional<QString> OverviewCardView::attentionSymbol(const OverviewCard::State& state) {
    const std::optional<ReportedActivity> activity = state.activity();
    if (!activity || !activity->attention) return std::nullopt;
    switch (activity->attention->kind()) {
    case AttentionReason::Kind::permissionRequested:
        return QStringLiteral("exclamationmark.circle.fill");
    case AttentionReason::Kind::waitingForInput:
        return QStringLiteral("questionmark.circle.fill");
    case AttentionReason::Kind::exitedUnexpectedly:
        return QStringLiteral("xmark.circle.fill");
    }
    return std::nullopt;
}

std::optional<QString>
OverviewCardView::placeholder(const OverviewCard& card, Size size,
                              const std::function<QString(const MachineID&)>& copyWords) {
    // A reply leaves no need for words, and without content there is nothing to say yet. A card
    // with a prompt but no reply gets no "No conversation yet." either, as the prompt shows that
    // there is one.
    if (shownReply(card, size) || !card.content) return std::nullopt;
    // Asks copyWords about the machine when the callback is set; an empty std::function would
    // throw if called, so plain words stand in for it.
    if (const auto* pending = card.content->as<SessionOverviewModel::Content::NotCopiedYet>())
        return copyWords ? copyWords(pending->machine) : QStringLiteral("Not copied here yet.");
    const std::optional<OverviewExcerpt> excerpt = card.excerpt();
    if (excerpt && excerpt->isEmpty() && !card.prompt()) return QStringLiteral("No conversation yet.");
    return std::nullopt;
}

QString OverviewCardView::accessibilityLabel(const OverviewCard& card, const std::optional<QString>& prompt,
                                             const std::optional<QString>& reply) {
    // Name, folder and state are always spoken. The other parts are appended only when they apply,
    // so the joined label has no empty places between commas.
    QStringList parts{card.session.displayName(),
                      card.session.project() ? card.session.project()->displayName()
                                             : QStringLiteral("No folder"),
                      card.state.spokenLabel()};
    if (card.isReturn) parts.append(QStringLiteral("this window\u2019s session"));
    if (card.isElsewhere) parts.append(QStringLiteral("in another window"));
    if (prompt) parts.append(QStringLiteral("You: ") + *prompt);
    if (reply) parts.append(QStringLiteral("Agent: ") + *reply);
    return parts.join(QStringLiteral(", "));
}

OverviewCardView::OverviewCardView(OverviewCard card, Size size, bool isSelected,
                                   std::function<QString(const MachineID&)> copyWords,
                                   std::function<void(const SessionSummary&)> open, QWidget* parent)
    : QAbstractButton(parent)
    , m_card(std::move(card))
    , m_size(size)
    , m_selected(isSelected)
    , m_copyWords(std::move(copyWords))
    , m_open(std::move(open)) {
    // The card takes no keyboard focus, by click or by Tab. The ring it paints follows m_selected,
    // which the owner passes in through the constructor or setCard.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(metrics(size).height);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Reads m_card at the time of the click, so after setCard a click opens the session now
        // shown and not the one the widget was made with.
        if (m_open) m_open(m_card.session);
    });
    describe();
}

void OverviewCardView::setCard(const OverviewCard& card, Size size, bool isSelected) {
    if (card == m_card && size == m_size && isSelected == m_selected) return;
    // The members have to be stored before describe runs, since it reads them to build the label
    // and the tooltip.
    m_card = card;
    m_size = size;
    m_selected = isSelected;
    setFixedHeight(metrics(size).height);
    describe();
    update();
}

// Has to run after each change of m_card or m_size. The name carries the whole prompt, not the few
// lines that promptLines leaves on the card.
void OverviewCardView::describe() {
    setAccessibleName(accessibilityLabel(m_card, m_card.prompt(), shownReply(m_card, m_size)));
    setToolTip(m_card.isElsewhere ? QStringLiteral("In another window. Click to bring it to the front.")
                                  : QString());
}

QSize OverviewCardView::sizeHint() const {
    // Only the width is a wish; the height repeats the one fixed by setFixedHeight.
    return {320, metrics(m_size).height};
}

// QAbstractButton asks this whether a press or release lies on the button, so the corners cut off
// by the rounding don't open the session. The shape spans the whole widget, including the margin
// of 4 around the painted box.
bool OverviewCardView::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    return shape.contains(pos);
}

void OverviewCardView::enterEvent(QEnterEvent* event) {
    // Read by outline on the next paint, where it lifts the separator edge from 0.6 to full
    // opacity.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OverviewCardView::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void OverviewCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Holds for all that is painted below, so a pressed card is dimmed as a whole.
    if (isDown()) painter.setOpacity(0.82);
    const QPalette& colours = palette();
    // The margin of 4 is where the selection ring goes. A small card, 150 high, has a box of 142
    // and, after the next inset, a content height of 122.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);

    const Outline edge = outline(m_card, m_hovering);
    const QRectF content = box.adjusted(12, 10, -12, -10);
    const QColor secondary = NamedColor::secondary().resolved(colours);

    // Header.
    const QFont folderFont = cardScaled(font(), 11);
    const QFont nameFont = [&] {
        QFont f = cardScaled(font(), 12);
        f.setWeight(QFont::Medium);
        return f;
    }();
    // Two lines of text, with 4 above and 4 below them.
    const qreal headerHeight = QFontMetricsF(folderFont).height() + QFontMetricsF(nameFont).height() + 8;
    const QRectF header(content.left(), content.top(), content.width(), headerHeight);
    const QFont captionFont = cardScaled(font(), 10);
    const QFontMetricsF captionMetrics(captionFont);
    // The footer is measured up from the bottom and the header down from the top; the conversation
    // gets what remains, less a gap of 8 on each side. With a large font on a small card that can
    // be negative, which is why its height is tested before the well is painted.
    const QRectF footer(content.left(), content.bottom() - captionMetrics.height(), content.width(),
                        captionMetrics.height());
    // The conversation, in the terminal's colours.
    const QRectF area(content.left(), header.bottom() + 8, content.width(),
                      footer.top() - 8 - (header.bottom() + 8));

    // Frame, edge, the keyboard ring and the conversation's well.
    const Backdrop backdrop{
        .box = box,
        .body = colours.color(QPalette::Base),
        .edge = withOpacity(edge.isSeparator ? colours.color(QPalette::Mid) : edge.color.resolved(colours),
                            edge.opacity),
        .edgeWidth = edge.width,
        .ring = m_selected ? std::optional<QColor>(colours.color(QPalette::Highlight)) : std::nullopt,
        .well = area,
        .wellFill = m_card.appearance.background,
        .wellEdge = withOpacity(colours.color(QPalette::Mid), 0.5)};
    // Pressed, the shapes are see-through one by one, as they always were.
    if (isDown())
        paintBackdrop(painter, backdrop);
    else
        painter.drawPixmap(QPointF(0, 0), cachedBackdrop(backdrop, size(), devicePixelRatioF()));
    // Painted after the backdrop, which would cover it, and before the header's words, which it
    // would tint.
    if (m_card.isReturn) {
        QPainterPath highlight;
        highlight.addRoundedRect(header.adjusted(-7, 0, 7, 0), 6, 6);
        painter.fillPath(highlight, withOpacity(colours.color(QPalette::Highlight), 0.15));
    }
    // x moves right past the dot (8 + 7) and the provider mark (12 + 7), while right moves left
    // past the trailing symbols. The folder and the name share what is left between them.
    qreal x = header.left();
    const qreal middle = header.center().y();
    // std::get throws when the variant holds another alternative, so holds_alternative is tested
    // first. Only the plain unknown state counts as unknown.
    const LiveDot::Look dot =
        LiveDot::look({.isRunning = m_card.state.isRunning(),
                       .activity = m_card.state.activity(),
                       .hasUnreadTurn = m_card.state.hasUnreadTurn(),
                       .isUnknown = std::holds_alternative<OverviewCard::State::Plain>(m_card.state.value) &&
                                    std::get<OverviewCard::State::Plain>(m_card.state.value) ==
                                        OverviewCard::State::Plain::unknown},
                      Appearance());
    painter.setPen(Qt::NoPen);
    const QColor dotColour = withOpacity(dot.color.resolved(colours), dot.opacity);
    if (dot.isRing) {
        painter.setPen(QPen(dotColour, 1.2));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setBrush(dotColour);
    }
    painter.drawEllipse(QPointF(x + 4, middle), 3, 3);
    painter.setBrush(Qt::NoBrush);
    x += 8 + 7;
    painter.setPen(m_card.session.provider() == ProviderID::claudeCode ? ProviderMark::claudeColor(false)
                                                                       : colours.color(QPalette::WindowText));
    QFont markFont = font();
    markFont.setPointSizeF(9);
    painter.setFont(markFont);
    painter.drawText(QRectF(x, middle - 6, 12, 12), Qt::AlignCenter,
                     m_card.session.provider() == ProviderID::claudeCode ? QStringLiteral("\u2733")
                                                                         : QStringLiteral("\u25CE"));
    x += 12 + 7;
    qreal right = header.right();
    // Places symbols from the right edge inwards, so the calls below run from right to left and
    // the first one sits outermost. Each takes its side and a gap of 7: a pin of 9 moves right by
    // 16.
    const auto trailingSymbol = [&](const QString& symbol, const QColor& colour, qreal side) {
        right -= side;
        SymbolIcons::paint(painter, QRectF(right, middle - side / 2, side, side), symbol, colour);
        right -= 7;
    };
    if (m_card.session.isPinned() && !m_card.session.isArchived())
        trailingSymbol(QStringLiteral("pin.fill"), withOpacity(colours.color(QPalette::WindowText), 0.3), 9);
    if (m_card.isElsewhere) trailingSymbol(QStringLiteral("macwindow.on.rectangle"), secondary, 11);
    if (m_card.machine) trailingSymbol(m_card.machine->icon, secondary, 10);
    if (const std::optional<QString> symbol = attentionSymbol(m_card.state))
        trailingSymbol(*symbol, stateColor(m_card.state).resolved(colours), 12);
    // On a card 320 wide the header is 288; a pin leaves 288 - 16 - 4 - 34 = 234 for the words.
    // Many symbols on a narrow card could push this below 0, so it stops there.
    const qreal textWidth = qMax<qreal>(0, right - 4 - x);
    const QString folder =
        m_card.session.project() ? m_card.session.project()->displayName() : QStringLiteral("No folder");
    painter.setFont(folderFont);
    painter.setPen(secondary);
    const QFontMetricsF folderMetrics(folderFont);
    const qreal folderTop = header.top() + 4;
    // A long folder loses its beginning and keeps its end, while the name below loses its middle
    // and keeps both ends.
    painter.drawText(QRectF(x, folderTop, textWidth, folderMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     folderMetrics.elidedText(folder, Qt::ElideLeft, textWidth));
    painter.setFont(nameFont);
    painter.setPen(colours.color(QPalette::WindowText));
    const QFontMetricsF nameMetrics(nameFont);
    painter.drawText(QRectF(x, folderTop + folderMetrics.height(), textWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_card.session.displayName(), Qt::ElideMiddle, textWidth));

    // Footer.
    painter.setFont(captionFont);
    painter.setPen(stateColor(m_card.state).resolved(colours));
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, m_card.state.label());
    // Without a known time, the right of the footer stays blank.
    if (const std::optional<OverviewExcerpt> excerpt = m_card.excerpt(); excerpt && excerpt->saidAt()) {
        painter.setPen(secondary);
        painter.drawText(
            footer, Qt::AlignRight | Qt::AlignVCenter,
            SessionDate::string(*excerpt->saidAt(), Date::now(), Calendar::current(), QLocale()));
    }

    // Conversation.
    if (area.height() <= 0) return;
    QPainterPath well;
    well.addRoundedRect(area, 7, 7);
    // Paired with the restore at the end, which lifts the clip. The return for an area without
    // height comes before this, so it leaves no saved state behind.
    painter.save();
    painter.setClipPath(well);
    const QRectF inner = area.adjusted(8, 8, -8, -8);
    qreal top = inner.top();
    const QColor foreground = m_card.appearance.foreground;
    if (const std::optional<QString> prompt = m_card.prompt()) {
        const QFont mono = cardMono();
        const QFontMetricsF monoMetrics(mono);
        const int lines = metrics(m_size).promptLines;
        // The wrapping width has to match the place where the lines are drawn: it starts after the
        // mark with 6 on either side and ends 6 before the right edge.
        const qreal textLeft = inner.left() + 6 + monoMetrics.horizontalAdvance(QStringLiteral("\u203A")) + 6;
        const qreal textWidth = inner.right() - 6 - textLeft;
        const QStringList shown = promptLines(*prompt, textWidth, lines);
        // Two lines with a spacing of 14 give 36, of which 4 lie above and 4 below the text.
        const qreal rowHeight = shown.size() * monoMetrics.lineSpacing() + 8;
        QPainterPath chip;
        chip.addRoundedRect(QRectF(inner.left(), top, inner.width(), rowHeight), 5, 5);
        painter.fillPath(chip, withOpacity(foreground, 0.075));
        painter.setFont(cardMono(true));
        painter.setPen(colours.color(QPalette::Highlight));
        // Drawing at a point sets the baseline and not the top of the text, so the ascent is added
        // here and for the lines below.
        painter.drawText(QPointF(inner.left() + 6, top + 4 + monoMetrics.ascent()), QStringLiteral("\u203A"));
        painter.setFont(mono);
        painter.setPen(m_card.appearance.emphasisedForeground());
        for (int i = 0; i < shown.size(); ++i)
            painter.drawText(
                QPointF(textLeft, top + 4 + monoMetrics.ascent() + i * monoMetrics.lineSpacing()), shown[i]);
        top += rowHeight + 6;
    }
    // Starts under the prompt, or at the top of the well when there is none.
    const QRectF replyArea(inner.left(), top, inner.width(), inner.bottom() - top);
    if (const std::optional<QString> reply = shownReply(m_card, m_size)) {
        QTextLayout layout;
        // The 12 is the 6 kept free on each side; the layout is drawn 6 in from the left in both
        // cases below.
        const qreal height = layOutReply(layout, *reply, replyArea.width() - 12);
        painter.setPen(foreground);
        if (height <= replyArea.height()) {
            layout.draw(&painter, QPointF(replyArea.left() + 6, replyArea.top()));
        } else {
            // The end of the reply, its top fading in.
            QImage faded(replyArea.size().toSize() * devicePixelRatioF(),
                         QImage::Format_ARGB32_Premultiplied);
            faded.setDevicePixelRatio(devicePixelRatioF());
            faded.fill(Qt::transparent);
            {
                // Its block ends this painter before the image is drawn onto the card.
                QPainter text(&faded);
                text.setRenderHint(QPainter::Antialiasing);
                text.setPen(foreground);
                // Starts above the image so that the end of the reply meets its bottom: a reply
                // 300 high in an area of 100 starts at -200.
                layout.draw(&text, QPointF(6, replyArea.height() - height));
                // Keeps what is already painted in proportion to the gradient's alpha: nothing at
                // 0, half at 14, all from 28 down. On the card's own painter this would also thin
                // out the well and the body behind the text, hence the separate image.
                text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient fade(0, 0, 0, fadeHeight);
                fade.setColorAt(0, Qt::transparent);
                fade.setColorAt(1, Qt::black);
                text.fillRect(QRectF(0, 0, replyArea.width(), fadeHeight), fade);
            }
            painter.drawImage(replyArea.topLeft(), faded);
        }
    } else if (const std::optional<QString> words = placeholder(m_card, m_size, m_copyWords)) {
        painter.setFont(captionFont);
        painter.setPen(withOpacity(foreground, 0.55));
        painter.drawText(replyArea.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, *words);
    }
    painter.restore();
}

} // namespace corvane
