/*
 * Draws a card of plan usage, folded to a one-line summary or opened into bars, and answers its
 * clicks, tool tips and assistive technology. redraw() takes the time, the readings and their
 * moods, then relayout() turns them into m_layout, whose boxes painting, hit tests and
 * accessibility share. The watch's signals and a 30-second tick lead back to redraw(), so a click
 * merely flips the watch's state. Layout and painting share Texts, which must follow the widget's
 * font before it measures. Bar fills are drawn from animations that head for the layout's
 * fractions.
 */
#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Look/AccessibleChildren.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace {

namespace P = PlanUsagePresentation;
using namespace std::chrono_literals;

constexpr double card_inset = 8;
constexpr double card_chevronWidth = 10;
constexpr double card_markSize = 12;
constexpr double card_summaryMark = 10;
constexpr double card_emojiFrame = 18;
constexpr double card_barHeight = 6;
constexpr double card_tickHeight = 10;
// In seconds, as compared with secondsSince() in layoutAt(): a reading exactly 1200 seconds old
// still shows no age, one of 1201 does.
constexpr double card_staleAfter = 1200;

QFont cardScaled(const QFont& base, double factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    if (bold) font.setWeight(QFont::DemiBold);
    return font;
}

// What the card writes in.
enum class CardFont { caption, captionBold, caption2, caption2Bold, emoji };
// Must equal the number of CardFont roles, since a role cast to int indexes the arrays in Texts.
constexpr int card_fontCount = 5;

// A single-line draw turns these into spaces or breaks, or picks one of a text's variants: a text holding
// one is measured and drawn the ordinary way.
bool cardPlainLine(const QString& text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9C || u == 0x2028 || u == 0x2029;
    });
}

QColor cardPrimary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

// Glyph 0 is the font's empty box: what it shows for a character no installed font has.
bool drawsEveryGlyph(const QTextLayout& layout) {
    // A layout without glyph runs passes, as all_of holds for an empty list; both callers
    // therefore also test that the text is not empty.
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return std::all_of(runs.cbegin(), runs.cend(), [](const QGlyphRun& run) {
        const QList<quint32> glyphs = run.glyphIndexes();
        return std::none_of(glyphs.cbegin(), glyphs.cend(), [](quint32 glyph) { return glyph == 0; });
    });
}

} // namespace

// The card's texts measured and shaped, kept from one redraw to the next: most stay the same, and shaping a
// text is most of what measuring or drawing it costs. A text drawn the same way as before is drawn from its
// kept shape; those no redraw asked for lately are let go.
class PlanUsageCard::Texts {
public:
    // Takes the widget's font; another drops everything measured in the old one.
    void follow(const QFont& base) {
        // m_followed lets the first call through even when the widget's font equals the
        // default-made m_base; without it the fonts and line heights would stay unset.
        if (m_followed && base == m_base) return;
        m_followed = true;
        m_base = base;
        // The order is that of CardFont. The four caption fonts scale with the widget's font,
        // while the emoji font takes its family but a fixed size on the next line.
        m_fonts = {cardScaled(base, 0.92), cardScaled(base, 0.92, true), cardScaled(base, 0.85),
                   cardScaled(base, 0.85, true), base};
        m_fonts[int(CardFont::emoji)].setPointSizeF(13);
        for (int i = 0; i < card_fontCount; ++i) {
            // Rounded up, so rows built from line heights do not cut a font whose height is, say,
            // 14.3: it gets 15.
            m_lines[i] = std::ceil(QFontMetricsF(m_fonts[i]).height());
            m_widths[i].clear();
            m_elided[i].clear();
            m_shaped[i].clear();
        }
    }

    const QFont& font(CardFont role) const { return m_fonts[int(role)]; }
    // A line's height in the font, whole points.
    double line(CardFont role) const { return m_lines[int(role)]; }

    double width(CardFont role, const QString& text) {
        auto& kept = m_widths[int(role)];
        auto found = kept.find(text);
        // A new entry starts with a use of 0 and is stamped with the current round right below, so
        // a fresh measure counts as used just like a found one.
        if (found == kept.end()) found = kept.insert(text, {QFontMetricsF(font(role)).horizontalAdvance(text), 0});
        found->used = m_round;
        return found->width;
    }

    // Writes `words` on one line in `box`, cut short with an ellipsis where they do not fit when `elide`.
    void draw(QPainter& painter, const QRectF& box, CardFont role, const QColor& color, const QString& words,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool elide = true) {
        painter.setPen(color);
        // Kept shapes are laid out left to right on a single line, so a painter with another
        // direction, or words with break characters, takes QPainter's own text path instead.
        if (painter.layoutDirection() != Qt::LeftToRight || !cardPlainLine(words)) {
            painter.setFont(font(role));
            painter.drawText(box, int(align) | Qt::TextSingleLine,
                             elide ? QFontMetricsF(font(role)).elidedText(words, Qt::ElideRight, box.width()) : words);
            return;
        }
        // The reference stays good while drawing because the shape lives behind a shared pointer,
        // not inside the hash's own storage.
        const Shaped& shaped = shape(role, elide ? fitted(role, words, box.width()) : words);
        // Placed as a single-line draw in the box places it.
        double x = box.left();
        if (align & Qt::AlignRight)
            x = box.right() - shaped.advance;
        else if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - shaped.advance) / 2;
        double y = box.top();
        if (align & Qt::AlignBottom)
            y = box.bottom() - shaped.height;
        else if (align & Qt::AlignVCenter)
            y = box.top() + (box.height() - shaped.height) / 2;
        // Clipping is set up just for a shape larger than its box; the usual text that fits is
        // spared the save and restore.
        const bool spills = shaped.height > box.height() || shaped.advance > box.width();
        if (spills) {
            painter.save();
            painter.setClipRect(box, Qt::IntersectClip);
        }
        shaped.layout.draw(&painter, QPointF(x, y));
        if (spills) painter.restore();
    }

    // Whether the fonts draw every character of `words` (kept with its shape).
    bool drawsWhole(CardFont role, const QString& words) { return shape(role, words).whole; }

    // Lets go of what neither this redraw nor the one before used.
    void endRound() {
        // Tables under 64 entries are left whole. In larger ones, at round 10 an entry last used
        // in round 9 or 10 stays and one from round 8 goes. The round number rises after the
        // pruning, so the uses of the round now ending still count as current.
        const auto prune = [this](auto& kept) {
            if (kept.size() < 64) return;
            for (auto it = kept.begin(); it != kept.end();)
                it = used(*it) + 1 < m_round ? kept.erase(it) : std::next(it);
        };
        // Both redraw() and paintEvent() end a round, so a text that only the layout measures
        // outlives one paint; after more paints without a layout it may be dropped and is measured
        // again when next asked for.
        for (int i = 0; i < card_fontCount; ++i) {
            prune(m_widths[i]);
            prune(m_elided[i]);
            prune(m_shaped[i]);
        }
        ++m_round;
    }

private:
    struct Measured {
        double width;
        quint64 used;
    };
    struct Elided {
        QString text;
        quint64 used;
    };
    // One text laid out once in one font. The constructor does the whole work, and later draws
    // merely place the finished line, reading advance and height for alignment.
    struct Shaped {
        explicit Shaped(const QString& text, const QFont& font)
            : layout(text, font) {
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            // Fixed rather than taken from the text, which is why draw() sends right-to-left
            // painters elsewhere.
            option.setTextDirection(Qt::LeftToRight);
            layout.setTextOption(option);
            // Keeps the shaped glyphs after endLayout(); otherwise the layout would drop them and
            // shape the text anew for the next draw.
            layout.setCacheEnabled(true);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            if (line.isValid()) {
                advance = line.horizontalAdvance();
                height = line.ascent() + line.descent();
            }
            // An empty text counts as not whole, so a caller that asks drawsWhole() skips drawing
            // it.
            whole = !text.isEmpty() && drawsEveryGlyph(layout);
        }
        QTextLayout layout;
        double advance = 0;
        double height = 0;
        bool whole = false;
        quint64 used = 0;
    };

    static quint64 used(const Measured& kept) { return kept.used; }
    static quint64 used(const Elided& kept) { return kept.used; }
    static quint64 used(const std::shared_ptr<Shaped>& kept) { return kept->used; }

    // The words as an elision to `room` gives them: whole when they fit, measured as the elision measures.
    const QString& fitted(CardFont role, const QString& words, double room) {
        // The room is rounded to 64ths before comparing: 50.01 becomes 3201/64 = 50.015625, so
        // words 50.012 wide still count as fitting. A single character is returned as it is,
        // however small the room.
        if (words.size() <= 1 || width(role, words) <= std::round(room * 64) / 64) return words;
        auto& kept = m_elided[int(role)];
        // The room belongs to the key because the same words are cut at different places in
        // different widths; a resize thus adds entries, which endRound() later prunes.
        const std::pair<QString, double> key(words, room);
        auto found = kept.find(key);
        if (found == kept.end())
            found = kept.insert(key, {QFontMetricsF(font(role)).elidedText(words, Qt::ElideRight, room), 0});
        found->used = m_round;
        return found->text;
    }

    const Shaped& shape(CardFont role, const QString& text) {
        // Shapes are held by shared pointer because a QTextLayout cannot be copied as a hash
        // value, and so that growth of the table does not move them.
        auto& kept = m_shaped[int(role)];
        auto found = kept.find(text);
        if (found == kept.end()) found = kept.insert(text, std::make_shared<Shaped>(text, font(role)));
        (*found)->used = m_round;
        return **found;
    }

    bool m_followed = false;
    QFont m_base;
    std::array<QFont, card_fontCount> m_fonts;
    std::array<double, card_fontCount> m_lines{};
    std::array<QHash<QString, Measured>, card_fontCount> m_widths;
    std::array<QHash<std::pair<QString, double>, Elided>, card_fontCount> m_elided;
    std::array<QHash<QString, std::shared_ptr<Shaped>>, card_fontCount> m_shaped;
    quint64 m_round = 1;
};

namespace {

// The summary's groups at a width, `width` measuring a text in their font: with marks when `marks`.
template <class Width>
double cardSummaryWidth(const QList<PlanUsageCard::SummaryGroup>& groups, const Width& width, bool marks) {
    // Must add up to what paintEvent() steps through: 3 between neighbours in a group, 8 between
    // groups. With a mark of 10, values 30 and 26 wide and a dot of 4, a group has four items and
    // takes 70 + 3 * 3 = 79; without the mark it has three and takes 60 + 2 * 3 = 66.
    double total = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0) total += 8;
        double group = 0;
        int items = 0;
        if (marks) {
            // The mark counts as an item of its own, so it also brings the gap that follows it.
            group += card_summaryMark;
            ++items;
        }
        for (qsizetype v = 0; v < groups[g].values.size(); ++v) {
            if (v > 0) {
                group += width(QStringLiteral("\u00B7"));
                ++items;
            }
            group += width(groups[g].values[v].text);
            ++items;
        }
        total += group + 3 * std::max(0, items - 1);
    }
    return total;
}

// What assistive technology finds on the card: the header (a button, "Plan usage", valued "Expanded" or
// "Collapsed"), each agent's title row as one element, and each limit row as one element named by agent and
// title and valued with its details. Elements read the card's current layout by their place in it.
struct CardElement {
    enum class Kind { header, reading, limit };
    Kind kind = Kind::header;
    QString name;
    QString value;
    QRectF box;
};

// Builds the flat list afresh from the card's layout on each call. The header is at index 0, then
// each reading is followed by its limits: with two limits in the first agent, indexes 1, 2 and 3
// are that agent's and 4 is the next agent. The press action relies on the header being first.
QList<CardElement> cardElements(const PlanUsageCard& card) {
    const PlanUsageCard::Layout& shown = card.shown();
    QList<CardElement> elements;
    // The header is empty when there are no readings or when the card is too narrow to leave it a
    // width; the card then has no child elements.
    if (shown.header.isEmpty()) return elements;
    elements.append({CardElement::Kind::header, QStringLiteral("Plan usage"),
                     shown.expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"), shown.header});
    // A folded card has no rows to offer, so the figures of the summary line are added to the
    // header's value.
    if (!shown.expanded) elements.first().value += QStringLiteral(", ") + card.summaryText();
    for (const PlanUsageCard::ReadingPlace& reading : shown.readings) {
        QString words = displayName(reading.provider);
        if (!reading.updated.isEmpty()) words += QStringLiteral(", ") + reading.updated;
        elements.append({CardElement::Kind::reading, words, QString(), reading.titleRow});
        for (const PlanUsageCard::LimitPlace& limit : reading.limits)
            elements.append({CardElement::Kind::limit, limit.accessibleName, limit.accessibleValue, limit.row});
    }
    return elements;
}

// One place in the element list, kept as an index rather than a copy of the element. After a
// redraw the same interface therefore describes whatever now stands at that place, and it turns
// invalid when the list has become shorter.
class CardElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardElementAccessible(PlanUsageCard* card, int index)
        : m_card(card)
        , m_index(index) {}

    // Folding the card shrinks the list to the header alone, which makes interfaces for higher
    // indexes invalid until it opens again. The pointer test comes first, as the card may already
    // be destroyed.
    bool isValid() const override { return m_card && m_index < cardElements(*m_card).size(); }
    // The elements are painted, not widgets, so there is no QObject behind them; parent() ties
    // them to the card instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_card ? m_card->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_card.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const CardElement element = cardElements(*m_card).at(m_index);
        if (kind == QAccessible::Name) return element.name;
        if (kind == QAccessible::Value) return element.value;
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // Layout boxes are fractional and in the card's coordinates; they are widened to whole
        // pixels, then the corner is moved to screen coordinates.
        const QRect box = cardElements(*m_card).at(m_index).box.toAlignedRect();
        return QRect(m_card->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override {
        if (!isValid()) return QAccessible::StaticText;
        return cardElements(*m_card).at(m_index).kind == CardElement::Kind::header ? QAccessible::Button
                                                                                     : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State held;
        if (!isValid()) held.invalid = true;
        return held;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override {
        return m_index == 0 && isValid() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& name) override {
        // Only the header acts, and it goes through the same toggle() as a mouse click.
        if (m_index == 0 && name == pressAction() && m_card) m_card->toggle();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PlanUsageCard> m_card;
    int m_index;
};

// The card's own interface, a group whose children are the painted elements; it counts and finds
// them from the current layout, so they follow each redraw.
class CardAccessible final : public QAccessibleWidget {
public:
    explicit CardAccessible(PlanUsageCard* card)
        : QAccessibleWidget(card, QAccessible::Grouping, QStringLiteral("Plan usage"))
        , m_card(card) {}
    int childCount() const override { return m_card ? int(cardElements(*m_card).size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // The function makes the interface for an index when m_children needs one, so none is made
        // for places nobody asks about.
        return m_children.at(index, [&] { return new CardElementAccessible(m_card, index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_children.indexOf(child); }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!m_card) return nullptr;
        const QPointF at = m_card->mapFromGlobal(QPoint(x, y));
        const QList<CardElement> elements = cardElements(*m_card);
        // The last that holds the point: a limit row before the reading it lies in.
        for (int i = int(elements.size()) - 1; i >= 0; --i)
            if (elements[i].box.contains(at)) return child(i);
        return nullptr;
    }

private:
    QPointer<PlanUsageCard> m_card;
    AccessibleChildren m_children;
};

// Qt offers the factory objects of other classes too; returning null for those leaves them to Qt's
// other factories.
QAccessibleInterface* planUsageCardAccessible(const QString&, QObject* object) {
    if (auto* card = qobject_cast<PlanUsageCard*>(object)) return new CardAccessible(card);
    return nullptr;
}

} // namespace

PlanUsageCard::PlanUsageCard(PlanUsageWatch& watch, WallClock& clock, QWidget* parent)
    : QWidget(parent)
    , m_watch(&watch)
    , m_clock(clock)
    , m_texts(std::make_unique<Texts>()) {
    setObjectName(QStringLiteral("planUsageCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMouseTracking(false);
    // A function's static is set once per process, so the factory is installed with the first card
    // and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(planUsageCardAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(QStringLiteral("Plan usage"));
    connect(&watch, &PlanUsageWatch::shownReadingsChanged, this, [this] { redraw(); });
    connect(&watch, &PlanUsageWatch::isExpandedChanged, this, [this] { redraw(); });
    // The first redraw fills the layout before the card is placed, so its size hints already have
    // a height. The ticking starts last, when the members it uses are ready.
    redraw();
    startDetached(ticking());
}

PlanUsageCard::~PlanUsageCard() = default;

// Redraws every 30 seconds so that ages, resets and pace move on without new readings. A hidden
// card skips its turn but keeps the loop going; a card hidden for lack of readings comes back
// through the watch's signal.
QCoro::Task<void> PlanUsageCard::ticking() {
    // Lives in the coroutine's own frame, so it can still be asked after the card is gone.
    const auto alive = m_lifetime.watch();
    for (;;) {
        // Awaited as made: the optimised build, given the sleep as a named task here, crashed at the second tick.
        const bool reached = co_await m_clock.sleep(30s, alive.token());
        // Must come before any use of a member: the card may have been destroyed during the sleep.
        // A sleep that was cut short ends the loop for good.
        if (alive.isGone() || !reached) co_return;
        if (isVisible()) redraw();
    }
}

// The shared key of m_moods, m_fills and m_targets. The provider is part of it so that equal limit
// ids of two providers do not meet in one entry.
QString PlanUsageCard::key(ProviderID provider, const QString& id) const {
    return toRaw(provider) + u' ' + id;
}

// The calm moods keep the colour passed in, so one mapping serves both the summary's text
// (secondary) and the bars (accent).
QColor PlanUsageCard::tint(Mood mood, const QColor& normal, const QPalette& palette) {
    switch (mood) {
    case Mood::letsGo:
    case Mood::allChill:
    case Mood::keepingAnEye:
        return normal;
    case Mood::worried:
        return NamedColor::orange().resolved(palette);
    case Mood::panic:
    case Mood::dead:
        return NamedColor::red().resolved(palette);
    case Mood::refilled:
        return withOpacity(cardPrimary(palette), 0.35);
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return normal;
}

// Does the same test as Texts::drawsWhole() with a layout made for this call, so it needs no card
// and leaves nothing cached.
bool PlanUsageCard::fontsDraw(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return !text.isEmpty() && drawsEveryGlyph(layout);
}

QRectF PlanUsageCard::fillRect(const QRectF& track, double fraction) {
    // Written as a negation so that NaN gives an empty fill as well as zero and negative fractions
    // do.
    if (!(fraction > 0)) return {};
    // At least as wide as the track is high, so that the rounded ends have room, and no wider than
    // the track. On a 200 by 6 track, 0.5 gives 100, while 0.01 would give 2 and gets 6.
    const double width = std::min(std::max(fraction * track.width(), track.height()), track.width());
    return QRectF(track.left(), track.top(), width, track.height());
}

QRectF PlanUsageCard::tickRect(const QRectF& frame, double fraction) {
    // Centres a tick one point wide on the rounded position, then holds it inside the frame. For a
    // frame from 18 to 218, 0.25 gives 18 + 50 - 0.5 = 67.5; 0 gives 17.5, moved to 18, and 1
    // gives 217.5, moved back to 217.
    double x = frame.left() + std::round(frame.width() * fraction) - 0.5;
    x = std::min(std::max(x, frame.left()), frame.right() - 1);
    return QRectF(x, frame.top(), 1, frame.height());
}

// The one place that reads the clock and the watch's readings. The order matters: layoutAt() reads
// m_current, m_moods and m_now, so they are set before relayout().
void PlanUsageCard::redraw() {
    m_now = m_clock.now();
    // A height kept for another width was worked out from the old readings.
    m_heightForWidth.reset();
    m_current = m_watch ? P::current(m_watch->shownReadings(), m_now) : QList<PlanUsage>();
    // One mood per limit and redraw: the summary and the rows use the same.
    m_moods.clear();
    if (m_watch)
        for (const PlanUsage& usage : std::as_const(m_current))
            for (const PlanUsage::Limit& limit : P::shownLimits(usage))
                m_moods.insert(key(usage.provider(), limit.id()), m_watch->mood(limit, usage.provider(), m_now));
    // Height and visibility are noted before the layout is replaced, to tell below whether the
    // surrounding layout needs to hear of a change.
    const double before = m_layout.height;
    // isHidden() tells of the card itself; isVisible() would also be false while a parent is
    // hidden, and the card would then count as newly shown.
    const bool wasShown = !isHidden();
    relayout();
    m_texts->endRound();
    // Made without a parent it stays a plain widget until placed.
    if (m_current.isEmpty())
        hide();
    else if (parentWidget() && !wasShown)
        show();
    // The column around it lays out again only when its height changes.
    if (m_layout.height != before || wasShown == m_current.isEmpty()) updateGeometry();
}

// Works from the readings, moods and time of the last redraw(), so a resize changes places but not
// figures. animateFills() compares against m_layout and must run after it is replaced.
void PlanUsageCard::relayout() {
    m_layout = layoutAt(width());
    setAccessibleDescription(m_layout.expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    animateFills();
    update();
}

// Computes all places for a width and changes no member but the text caches, which lets
// heightForWidth() try widths the card does not have. Without readings the result is blank: an
// empty header and height 0. y runs down the card and is the single source of the vertical places.
PlanUsageCard::Layout PlanUsageCard::layoutAt(double width) {
    Layout made;
    if (m_current.isEmpty()) return made;
    Texts& texts = *m_texts;
    texts.follow(font());
    const auto summaryWidth = [&texts](const QString& text) { return texts.width(CardFont::caption2, text); };
    const Calendar calendar = Calendar::current();
    const QLocale locale;
    made.expanded = m_watch && m_watch->isExpanded();
    // Held at zero for a widget narrower than its two insets, so no box gets a negative width.
    const double cardWidth = std::max(0.0, width - 2 * card_inset);

    // The header.
    const double headerLine = std::max(card_chevronWidth, texts.line(CardFont::caption2Bold));
    // The 12 is 6 above and 6 below the text line, which paintEvent() takes off again before it
    // draws.
    made.header = QRectF(card_inset, card_inset, cardWidth, headerLine + 12);
    for (const PlanUsage& usage : std::as_const(m_current)) {
        SummaryGroup group{usage.provider(), {}};
        const QList<PlanUsage::Limit> limits = P::shownLimits(usage);
        // The summary takes at most the first two limits of an agent; the opened card lists them
        // all.
        for (qsizetype i = 0; i < std::min<qsizetype>(2, limits.size()); ++i) {
            const PlanUsage::Limit& limit = limits[i];
            const Mood mood = m_moods.value(key(usage.provider(), limit.id()), Mood::letsGo);
            group.values.append({limit.hasReset(m_now) ? QString(P::noFigure) : P::percent(limit.usedPercent), mood});
        }
        made.summary.append(group);
    }
    // Follows the header's drawing from the left: inset 8, margin 6, chevron 10 and gap 4 put
    // "Usage" at 28. At a width of 200 with "Usage" 32 wide, it ends at 60 and the room is 182 -
    // 66 = 116. A change to the header's spacing in paintEvent() belongs here too.
    const double usageEnd = card_inset + 6 + card_chevronWidth + 4 + texts.width(CardFont::caption2Bold, QStringLiteral("Usage"));
    const double room = card_inset + cardWidth - 10 - (usageEnd + 6);
    // The marks are dropped for all groups together when they would not fit. The summary may still
    // be too wide without them; painting clips it.
    made.summaryHasMarks = cardSummaryWidth(made.summary, summaryWidth, true) <= room;

    double y = made.header.bottom();
    if (made.expanded) {
        y += 2;
        const double left = card_inset + 10;
        const double right = card_inset + cardWidth - 10;
        const double inner = std::max(0.0, right - left);
        for (qsizetype r = 0; r < m_current.size(); ++r) {
            const PlanUsage& usage = m_current[r];
            if (r > 0) y += 14;
            ReadingPlace reading{usage.provider(), {}, {}, usage, {}};
            // The tallest of mark, name and plan capsule; the added 1 matches the capsule's height
            // in paintEvent().
            const double titleLine =
                std::max({card_markSize, texts.line(CardFont::captionBold), texts.line(CardFont::caption2) + 1});
            reading.titleRow = QRectF(left, y, inner, titleLine);
            if (m_now.secondsSince(usage.observedAt()) > card_staleAfter) {
                const QString ageText = P::age(usage.observedAt(), m_now);
                // Adds up what stands left of the age: mark, gap, name and, with a plan, a gap of
                // 5 and the capsule with its 4 of padding at both ends. The longer wording is used
                // if it fits in what remains, less a gap of 4; else the bare age is kept even if
                // tight.
                double used = card_markSize + 5 + texts.width(CardFont::captionBold, displayName(usage.provider()));
                if (usage.plan()) used += 5 + texts.width(CardFont::caption2, *usage.plan()) + 8;
                const double free = inner - used - 4;
                const QString longer = QStringLiteral("updated ") + ageText;
                reading.updated = texts.width(CardFont::caption2, longer) <= free ? longer : ageText;
            }
            y += titleLine;
            for (const PlanUsage::Limit& limit : P::shownLimits(usage)) {
                y += 7;
                LimitPlace place;
                place.provider = usage.provider();
                place.id = limit.id();
                place.title = P::title(limit.window, usage.provider());
                place.mood = m_moods.value(key(usage.provider(), limit.id()), Mood::letsGo);
                const double top = y;
                y += texts.line(CardFont::caption) + 3;
                const double gaugeLine = std::max(card_tickHeight, texts.line(CardFont::emoji));
                // What is left of the line beside the emoji, but at least 40: an inner width of
                // 164 gives 140, while 50 would give 26 and gets 40, reaching past the row.
                const double barWidth = std::max(40.0, inner - 6 - card_emojiFrame);
                place.track = QRectF(left, y + (gaugeLine - card_barHeight) / 2, barWidth, card_barHeight);
                place.emojiBox = QRectF(left + barWidth + 6, y, card_emojiFrame, gaugeLine);
                const double share = limit.usedPercent / 100;
                // NaN is tested by itself because clamp would pass it on. A share of 1.5 fills the
                // bar fully, and a limit that has reset shows an empty one whatever its last
                // figure was.
                place.fraction = limit.hasReset(m_now) || std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
                place.pace = limit.elapsedFraction(m_now);
                place.emoji = P::emoji(limit.window, usage.provider(), place.mood, P::launchSeed());
                place.emojiOpacity = place.mood == Mood::refilled ? 0.5 : 1;
                y += gaugeLine + 3;
                // Tries three forms in turn: the parts joined on one line, the same parts on a
                // line each, then the stacked parts. The last is taken without measuring, so its
                // lines may be cut with an ellipsis when drawn.
                const QStringList first = P::detailParts(limit, m_now, calendar, locale);
                const QString oneLine = first.join(QStringLiteral(" \u00B7 "));
                const auto fits = [&](const QStringList& lines) {
                    return std::all_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
                        return texts.width(CardFont::caption2, line) <= inner;
                    });
                };
                if (texts.width(CardFont::caption2, oneLine) <= inner)
                    place.details = {oneLine};
                else if (fits(first))
                    place.details = first;
                else
                    place.details = P::stackedDetailParts(limit, m_now, calendar, locale);
                // The same line step as in paintEvent(); the number of detail lines is what makes
                // the card's height depend on its width.
                y += place.details.size() * (texts.line(CardFont::caption2) + 1);
                // Spans the limit from its title to its last detail line, so the tool tip and the
                // accessible element answer over the whole block and not just the bar.
                place.row = QRectF(left, top, inner, y - top);
                place.accessibleName = displayName(usage.provider()) + u' ' + place.title;
                // Uses the plain parts whichever form is shown, so what is read aloud does not
                // change with the card's width.
                place.accessibleValue = first.join(QStringLiteral(". "));
                place.limit = limit;
                reading.limits.append(place);
            }
            made.readings.append(reading);
        }
        y += 9;
    }
    // Folded, y is still the header's bottom, so the card's ground is just the header. With a
    // header line of 14 the header runs from 8 to 34 and the height is 42.
    made.card = QRectF(card_inset, card_inset, cardWidth, y - card_inset);
    made.height = y + card_inset;
    return made;
}

// Heads each bar's animation for the fraction in the new layout. m_targets remembers where a bar
// was last sent and m_fills holds its animation. A folded card has no readings in its layout, so
// folding drops both, and opening it shows the bars in place without a slide.
void PlanUsageCard::animateFills() {
    QSet<QString> seen;
    for (const ReadingPlace& reading : std::as_const(m_layout.readings))
        for (const LimitPlace& place : reading.limits) {
            const QString id = key(place.provider, place.id);
            seen.insert(id);
            const auto target = m_targets.constFind(id);
            // An unchanged target leaves a running slide alone; otherwise each resize or tick
            // would start it over.
            if (target != m_targets.cend() && *target == place.fraction) continue;
            QVariantAnimation*& animation = m_fills[id];
            // Must be read before the insert below, which can make the iterator invalid.
            const bool first = target == m_targets.cend();
            m_targets.insert(id, place.fraction);
            if (!animation) {
                animation = new QVariantAnimation(this);
                animation->setDuration(350);
                animation->setEasingCurve(QEasingCurve::OutCubic);
                connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
            }
            // Starts from the value on screen, so a change in mid-slide does not jump: a bar going
            // from 0.4 to 0.6 that has reached 0.55 sets out from 0.55 for a new target of 0.7. A
            // new bar starts at its target.
            const double from = first ? place.fraction : animation->currentValue().toDouble();
            animation->stop();
            animation->setStartValue(from);
            animation->setEndValue(place.fraction);
            // A new bar is moved to the end of its animation without running it, which gives
            // currentValue() the right fraction for drawnFraction() at once.
            if (first)
                animation->setCurrentTime(animation->duration());
            else
                animation->start();
        }
    // A limit that went keeps nothing.
    for (auto it = m_fills.begin(); it != m_fills.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        // Forgetting the target makes a limit that comes back count as new, so it appears in place
        // rather than sliding from an old value.
        m_targets.remove(it.key());
        it = m_fills.erase(it);
    }
}

bool PlanUsageCard::isAnimating() const {
    return std::any_of(m_fills.cbegin(), m_fills.cend(), [](const QVariantAnimation* animation) {
        return animation->state() == QAbstractAnimation::Running;
    });
}

// The fraction on screen now, which differs from the layout's while a slide runs; 0 for a limit
// without an animation, as on a folded card.
double PlanUsageCard::drawnFraction(ProviderID provider, const QString& id) const {
    const QVariantAnimation* animation = m_fills.value(key(provider, id));
    return animation ? animation->currentValue().toDouble() : 0;
}

// The summary line as text, following what is drawn: where the layout has marks, the provider's
// raw name stands in their place, and where they were dropped it is left out too.
QString PlanUsageCard::summaryText() const {
    QStringList groups;
    for (const SummaryGroup& group : m_layout.summary) {
        QStringList values;
        for (const SummaryValue& value : group.values) values.append(value.text);
        groups.append((m_layout.summaryHasMarks ? toRaw(group.provider) + u' ' : QString()) +
                      values.join(QStringLiteral(" \u00B7 ")));
    }
    return groups.join(QStringLiteral("  "));
}

int PlanUsageCard::heightForWidth(int width) const {
    if (m_current.isEmpty()) return 0;
    // The current layout answers for the current width; the header test makes sure it was really
    // laid out.
    if (width == this->width() && !m_layout.header.isEmpty()) return int(std::ceil(m_layout.height));
    // Just the last other width is remembered, which serves a layout that asks for the same one
    // repeatedly.
    if (m_heightForWidth && m_heightForWidth->first == width) return m_heightForWidth->second;
    // The cast is needed because measuring fills the text caches; m_layout is not touched.
    const int height = int(std::ceil(const_cast<PlanUsageCard*>(this)->layoutAt(width).height));
    m_heightForWidth = std::pair(width, height);
    return height;
}

QSize PlanUsageCard::sizeHint() const {
    return QSize(200, m_current.isEmpty() ? 0 : int(std::ceil(m_layout.height)));
}

QSize PlanUsageCard::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void PlanUsageCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double before = m_layout.height;
    relayout();
    // Telling the parent of an unchanged height would make it lay out again for nothing on each
    // step of a resize.
    if (m_layout.height != before) updateGeometry();
}

void PlanUsageCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

// Changes only the watch; the card redraws when isExpandedChanged comes back, as it does when
// something else flips the state.
void PlanUsageCard::toggle() {
    if (m_watch) m_watch->setExpanded(!m_watch->isExpanded());
}

void PlanUsageCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_layout.header.contains(event->position()) && m_watch) {
        toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Looks places up in the layout from the top down and returns an empty text between rows, which
// event() takes as a reason to hide the tip.
QString PlanUsageCard::helpAt(const QPointF& at) const {
    if (m_layout.header.contains(at))
        return m_layout.expanded ? QStringLiteral("Hide plan usage") : QStringLiteral("Show plan usage");
    const Calendar calendar = Calendar::current();
    const QLocale locale;
    for (const ReadingPlace& reading : std::as_const(m_layout.readings)) {
        if (reading.titleRow.contains(at) && reading.usage)
            return P::sourceHelp(*reading.usage, m_now, calendar, locale);
        for (const LimitPlace& place : reading.limits)
            if (place.row.contains(at) && place.limit)
                return P::limitHelp(*place.limit, place.provider, m_now, calendar, locale);
    }
    return {};
}

// Tool tips are answered here because the text depends on the point under the pointer. Returning
// true even without a text keeps the base class from handling the request.
bool PlanUsageCard::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QString help = helpAt(static_cast<QHelpEvent*>(event)->pos());
        if (help.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), PlainText::toolTip(help), this);
        return true;
    }
    return QWidget::event(event);
}

void PlanUsageCard::paintEvent(QPaintEvent*) {
    if (m_current.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Texts& texts = *m_texts;
    texts.follow(font());
    // Ends the round on every way out from here, including the early return for a folded card.
    const auto roundEnds = qScopeGuard([&texts] { texts.endRound(); });
    const auto summaryWidth = [&texts](const QString& text) { return texts.width(CardFont::caption2, text); };
    const QPalette& colors = palette();
    const QColor primary = cardPrimary(colors);
    const QColor secondary = NamedColor::secondary().resolved(colors);
    const QColor tertiary = withOpacity(primary, 0.35);
    const QColor accent = colors.color(QPalette::Highlight);
    const bool dark = Appearance::isDark(colors);
    const auto markColor = [&](ProviderID provider) {
        return provider == ProviderID::codex ? primary : ProviderMark::claudeColor(dark);
    };

    // The card's ground, kept as an image: filling and stroking a shape this tall with antialiasing costs
    // more than the rest of the card, and it changes only with the card's size and colour.
    const QRectF card = m_layout.card;
    const QRect groundBox = card.toAlignedRect();
    const qreal ratio = devicePixelRatioF();
    if (m_ground.isNull() || m_groundBox.size() != groundBox.size() || m_ground.devicePixelRatio() != ratio ||
        m_groundColor != primary || m_groundBox.topLeft() - groundBox.topLeft() != QPoint()) {
        // Sized in device pixels, so the ground stays sharp on a scaled display: 184 by 26 at
        // ratio 2 makes an image of 368 by 52.
        m_ground = QPixmap(groundBox.size() * ratio);
        m_ground.setDevicePixelRatio(ratio);
        m_ground.fill(Qt::transparent);
        QPainter ground(&m_ground);
        ground.setRenderHint(QPainter::Antialiasing);
        // Lets the shape be drawn in the card's own coordinates, fractions included, though the
        // image starts at the ground's corner.
        ground.translate(-groundBox.topLeft());
        ground.setPen(QPen(withOpacity(primary, 0.07), 0.5));
        ground.setBrush(withOpacity(primary, 0.045));
        // Drawn in by a quarter point, half the pen's width, so the outline lies wholly inside the
        // card.
        ground.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        m_groundBox = groundBox;
        m_groundColor = primary;
    }
    painter.drawPixmap(groundBox.topLeft(), m_ground);

    // The header.
    const QRectF header = m_layout.header.adjusted(6, 6, -10, -6);
    const QRectF chevron(header.left(), header.top(), card_chevronWidth, header.height());
    // The icon is kept until the text colour changes, as with a switch between light and dark.
    if (m_chevronColor != secondary || m_chevron.isNull()) {
        m_chevron = SymbolIcons::icon(QStringLiteral("chevron.right"), secondary, 10);
        m_chevronColor = secondary;
    }
    const QIcon& icon = m_chevron;
    painter.save();
    // Moves the origin to the chevron's centre so that the quarter turn for an open card spins it
    // in place, from pointing right to pointing down.
    painter.translate(chevron.center());
    if (m_layout.expanded) painter.rotate(90);
    icon.paint(&painter, QRect(-5, -5, 10, 10));
    painter.restore();
    const QString usage = QStringLiteral("Usage");
    // The box is 1 wider than the text because elision rounds the room to 64ths: 30.005 would
    // round down to 30 and cut words that fit exactly. Later boxes in the summary do the same but
    // step on by the bare width.
    const QRectF usageBox(chevron.right() + 4, header.top(), texts.width(CardFont::caption2Bold, usage) + 1, header.height());
    texts.draw(painter, usageBox, CardFont::caption2Bold, secondary, usage);
    if (!m_layout.expanded) {
        const double room = header.right() - (usageBox.right() + 6);
        // Right-aligned while it fits. A summary wider than the room starts at the room's left
        // edge instead, and the clip cuts its right end.
        double x = header.right() - std::min(room, cardSummaryWidth(m_layout.summary, summaryWidth, m_layout.summaryHasMarks));
        painter.save();
        painter.setClipRect(QRectF(usageBox.right() + 6, header.top(), std::max(0.0, room), header.height()));
        for (qsizetype g = 0; g < m_layout.summary.size(); ++g) {
            const SummaryGroup& group = m_layout.summary[g];
            if (g > 0) x += 8;
            // Tells whether the group already has something drawn, which decides the gap of 3
            // before a value; a group without marks starts flush.
            bool any = false;
            if (m_layout.summaryHasMarks) {
                ProviderMark::paint(painter,
                                    QRectF(x, header.center().y() - card_summaryMark / 2, card_summaryMark, card_summaryMark),
                                    group.provider, markColor(group.provider), devicePixelRatioF());
                x += card_summaryMark;
                any = true;
            }
            for (qsizetype v = 0; v < group.values.size(); ++v) {
                if (v > 0) {
                    x += 3;
                    const QString dot = QStringLiteral("\u00B7");
                    texts.draw(painter, QRectF(x, header.top(), texts.width(CardFont::caption2, dot) + 1, header.height()),
                               CardFont::caption2, tertiary, dot);
                    x += texts.width(CardFont::caption2, dot);
                }
                if (any || v > 0) x += 3;
                const SummaryValue& value = group.values[v];
                const double w = texts.width(CardFont::caption2, value.text);
                texts.draw(painter, QRectF(x, header.top(), w + 1, header.height()), CardFont::caption2,
                           tint(value.mood, secondary, colors), value.text);
                x += w;
                any = true;
            }
        }
        painter.restore();
    }
    if (!m_layout.expanded) return;

    // The agents.
    for (const ReadingPlace& reading : std::as_const(m_layout.readings)) {
        const PlanUsage* usage = nullptr;
        for (const PlanUsage& candidate : std::as_const(m_current))
            if (candidate.provider() == reading.provider) usage = &candidate;
        // A reading whose provider is not among the current ones is passed over, as its plan would
        // have nothing to come from.
        if (!usage) continue;
        const QRectF row = reading.titleRow;
        ProviderMark::paint(painter, QRectF(row.left(), row.center().y() - card_markSize / 2, card_markSize, card_markSize),
                            reading.provider, markColor(reading.provider), devicePixelRatioF());
        double x = row.left() + card_markSize + 5;
        const QString name = displayName(reading.provider);
        const double nameWidth = std::min(texts.width(CardFont::captionBold, name) + 1, std::max(0.0, row.right() - x));
        texts.draw(painter, QRectF(x, row.top(), nameWidth, row.height()), CardFont::captionBold, primary, name);
        x += nameWidth + 5;
        const double updatedWidth = reading.updated.isEmpty() ? 0 : texts.width(CardFont::caption2, reading.updated) + 1;
        if (const std::optional<QString>& plan = usage->plan(); plan && x < row.right()) {
            // The capsule gives way to the age. With the row ending at 182, x at 90 and an age 40
            // wide, it gets at most 182 - 40 - 4 - 90 = 48; a plan text of 50 asks for 58, so it
            // is cut with an ellipsis.
            const double capsuleWidth =
                std::min(texts.width(CardFont::caption2, *plan) + 8, std::max(0.0, row.right() - updatedWidth - 4 - x));
            const double capsuleHeight = texts.line(CardFont::caption2) + 1;
            const QRectF capsule(x, row.center().y() - capsuleHeight / 2, capsuleWidth, capsuleHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(primary, 0.07));
            painter.drawRoundedRect(capsule, capsuleHeight / 2, capsuleHeight / 2);
            texts.draw(painter, capsule.adjusted(4, 0.5, -4, -0.5), CardFont::caption2, secondary, *plan);
        }
        if (!reading.updated.isEmpty())
            texts.draw(painter, QRectF(row.right() - updatedWidth, row.top(), updatedWidth, row.height()), CardFont::caption2, tertiary,
                 reading.updated, Qt::AlignRight | Qt::AlignVCenter);

        for (const LimitPlace& place : reading.limits) {
            const double titleLine = texts.line(CardFont::caption);
            texts.draw(painter, QRectF(place.row.left(), place.row.top(), place.row.width(), titleLine), CardFont::caption, primary,
                 place.title);
            // The bar: track, fill, pace tick.
            const QRectF track = place.track;
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(primary, 0.1));
            painter.drawRoundedRect(track, card_barHeight / 2, card_barHeight / 2);
            // Takes the animated fraction, not place.fraction, so that the repaints asked for by
            // the animation show the bar moving.
            const QRectF fill = fillRect(track, drawnFraction(place.provider, place.id));
            if (!fill.isEmpty()) {
                painter.setBrush(tint(place.mood, accent, colors));
                painter.drawRoundedRect(fill, card_barHeight / 2, card_barHeight / 2);
            }
            if (place.pace) {
                // The tick's frame is 10 high around a bar of 6, so the tick stands out by 2 above
                // and below.
                const QRectF frame(track.left(), track.center().y() - card_tickHeight / 2, track.width(), card_tickHeight);
                painter.setBrush(withOpacity(primary, 0.5));
                painter.drawRoundedRect(tickRect(frame, *place.pace), 0.5, 0.5);
            }
            // Where no installed font has the emoji, the place is left blank instead of showing an
            // empty box.
            if (texts.drawsWhole(CardFont::emoji, place.emoji)) {
                painter.save();
                painter.setOpacity(place.emojiOpacity);
                // Drawn without elision: an emoji wider than its 18 points is clipped at the box
                // rather than replaced by an ellipsis.
                texts.draw(painter, place.emojiBox, CardFont::emoji, primary, place.emoji, Qt::AlignCenter, false);
                painter.restore();
            }
            // Repeats the steps of layoutAt(), 3 below the gauge line and then line height plus 1
            // per detail; both must change together or the text leaves its row.
            double y = place.emojiBox.bottom() + 3;
            const double line = texts.line(CardFont::caption2) + 1;
            for (const QString& detail : place.details) {
                texts.draw(painter, QRectF(place.row.left(), y, place.row.width(), line), CardFont::caption2, secondary, detail);
                y += line;
            }
        }
    }
}

} // namespace corvane
