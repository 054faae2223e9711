/*
 * Shows a conversation as a scrolling list of turns of varying height, oldest on top, and keeps
 * the right place in view as turns, find matches or a marked prompt change. setContent passes the
 * turns to the model; the delegate measures and paints each row from a TurnView made on demand.
 * Heights and laid-out texts are cached by row number, so a change of content or width has to
 * reach the delegate's forget. Find scrolls through followFind and reveal, the mark through
 * revealMark, and both end in scrollToTurnTwice, which names a turn by its id and looks its row up
 * at each scroll.
 */
#include "CorvaneUI/Workspace/ConversationList.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Workspace/MatchAnchor.h"
#include "CorvaneUI/Workspace/SegmentDivider.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Space above and below a segment's divider. sizeHint and paint both add it and must agree, or the
// text would leave its row.
constexpr int segmentDividerAbove = 28;
constexpr int segmentDividerBelow = 20;

// Scales the list's font by 10/13: a base of 13 points gives 10.
QFont dividerFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return font;
}

} // namespace

// -- the model --

ConversationTurnsModel::ConversationTurnsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void ConversationTurnsModel::setContent(QList<ConversationTurn> newestFirst, TurnStyle style,
                                        SessionFind* find, std::optional<Mark> mark) {
    beginResetModel();
    m_newestFirst = newestFirst;
    m_turns = OldestFirstTurns(std::move(newestFirst));
    m_style = std::move(style);
    m_find = find;
    // Find and the mark exclude each other: with find present its highlights are the only ones
    // drawn.
    m_mark = find ? std::nullopt : std::move(mark);
    m_rowOfTurn.reset();
    m_drawn.clear();
    // Records the highlights the rows will be drawn with after the reset, so the next
    // refreshHighlights reports only what differs from them.
    if (find)
        for (auto it = find->matchesByTurn().cbegin(); it != find->matchesByTurn().cend(); ++it)
            if (const auto highlights = find->highlights(it.key())) m_drawn.insert(it.key(), *highlights);
    endResetModel();
}

// None for a turn that is not among those held; callers then don't scroll or repaint.
std::optional<int> ConversationTurnsModel::row(qint64 offsetFromEnd) const {
    if (!m_rowOfTurn) {
        // Built on the first look-up only; the turns themselves are never copied.
        QHash<qint64, int> rows;
        rows.reserve(m_turns.size());
        for (qsizetype i = 0; i < m_turns.size(); ++i)
            rows.insert(m_turns.at(i).id(), int(i));
        m_rowOfTurn = std::move(rows);
    }
    const auto found = m_rowOfTurn->constFind(offsetFromEnd);
    if (found == m_rowOfTurn->cend()) return std::nullopt;
    return *found;
}

TurnView ConversationTurnsModel::turnView(int row) const {
    const OldestFirstTurns::Shown shown = m_turns.at(row);
    std::optional<SessionFind::TurnHighlights> highlights;
    if (m_find)
        highlights = m_find->highlights(shown.id());
    else if (m_mark && m_mark->turn == shown.id() && !m_mark->ranges.isEmpty())
        // The first matched word as find's current match, the others as its other matches.
        highlights = SessionFind::TurnHighlights{.ranges = m_mark->ranges, .current = m_mark->ranges.first()};
    return {.turn = shown.turn, .style = m_style, .highlights = highlights};
}

// Compares find's present highlights with those last drawn, announces the rows that differ and
// returns their number. With turns 3 and 5 drawn, and now 5 with another current match and 8 newly
// matched, the rows of 3, 5 and 8 are announced.
int ConversationTurnsModel::refreshHighlights() {
    QHash<qint64, SessionFind::TurnHighlights> now;
    if (m_find)
        for (auto it = m_find->matchesByTurn().cbegin(); it != m_find->matchesByTurn().cend(); ++it)
            if (const auto highlights = m_find->highlights(it.key())) now.insert(it.key(), *highlights);
    QSet<qint64> changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_drawn.value(it.key()) != it.value() || !m_drawn.contains(it.key())) changed.insert(it.key());
    // Turns that lost all their matches are repainted as well, or their old highlights would stay
    // on screen.
    for (auto it = m_drawn.cbegin(); it != m_drawn.cend(); ++it)
        if (!now.contains(it.key())) changed.insert(it.key());
    m_drawn = std::move(now);
    QList<int> rows;
    rows.reserve(changed.size());
    for (const qint64 turn : std::as_const(changed))
        if (const std::optional<int> at = row(turn)) rows.append(*at);
    if (rows.size() > rowsToldApart) {
        // A new query's thousands of matches: one change over their span, which the list clips to the rows
        // it shows, in place of a signal and a repaint for each of them.
        const auto [first, last] = std::minmax_element(rows.cbegin(), rows.cend());
        Q_EMIT dataChanged(index(*first), index(*last), {turnViewRole});
        return int(rows.size());
    }
    for (const int at : std::as_const(rows)) {
        const QModelIndex index = this->index(at);
        Q_EMIT dataChanged(index, index, {turnViewRole});
    }
    return int(rows.size());
}

int ConversationTurnsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_turns.size());
}

// turnViewRole gets no value here: it only tags the change signals for highlights, and the
// delegate calls turnView directly.
QVariant ConversationTurnsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_turns.size()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_turns.at(index.row()).turn.text;
    case Qt::AccessibleTextRole:
        return turnView(index.row()).spokenLabel();
    default:
        return {};
    }
}

// -- the rows --

class ConversationList::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(ConversationList* list)
        : QStyledItemDelegate(list)
        , m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = m_list->viewport()->width();
        // Heights depend on the wrapping width, so a new viewport width drops them all even before
        // forget is called.
        if (width != m_width) {
            m_heights.clear();
            m_width = width;
        }
        if (const auto known = m_heights.constFind(index.row()); known != m_heights.cend())
            return {width, *known};
        const auto& turns = m_list->m_model.turns();
        const OldestFirstTurns::Shown shown = turns.at(index.row());
        const TurnView turn = m_list->m_model.turnView(index.row());
        // The same parts that paint steps through. A reply whose text is 40 high takes 8 + 40 =
        // 48; if it begins a segment with a divider 12 high, it takes 0 + 40 + 28 + 12 + 20 = 100.
        // The first row adds the top padding and the last the bottom padding, so a lone row has
        // both.
        int height = rowPadding(shown) + TurnView::height(*laidOut(index.row(), turn, contentWidth()), turn.isPrompt());
        if (shown.beginsSegment) height += segmentDividerAbove + dividerHeight() + segmentDividerBelow;
        if (index.row() == 0) height += topPadding;
        if (index.row() == turns.size() - 1) height += bottomPadding;
        m_heights.insert(index.row(), height);
        return {width, height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painted.insert(index.row());
        const auto& turns = m_list->m_model.turns();
        const OldestFirstTurns::Shown shown = turns.at(index.row());
        // Follows sizeHint's sum from the top; the last row's bottom padding is what remains below
        // the text.
        int y = option.rect.top() + rowPadding(shown) + (index.row() == 0 ? topPadding : 0);
        const int left = option.rect.left() + sidePadding;
        const int width = contentWidth();
        if (shown.beginsSegment) {
            y += segmentDividerAbove;
            paintDivider(*painter, QRect(left, y, width, dividerHeight()), shown.turn.timestamp);
            y += dividerHeight() + segmentDividerBelow;
        }
        const TurnView turn = m_list->m_model.turnView(index.row());
        const std::shared_ptr<const QTextLayout> laid = laidOut(index.row(), turn, width);
        turn.paint(*painter, QRect(left, y, width, TurnView::height(*laid, turn.isPrompt())), option.palette,
                   laid.get(), m_list->m_exposed);
    }

    // The character count must stay the sum over the kept layouts, so it is cleared together with
    // them.
    void forget() {
        m_heights.clear();
        m_laid.clear();
        m_laidCharacters = 0;
    }

    mutable QSet<int> painted;

private:
    // At least 1, so a viewport narrower than its two paddings never gives a zero or negative
    // width to lay out in.
    int contentWidth() const {
        return qMax(1, qMin(maximumContentWidth, m_list->viewport()->width() - 2 * sidePadding));
    }
    int dividerHeight() const { return QFontMetrics(dividerFont(m_list->font())).height(); }

    void paintDivider(QPainter& painter, const QRect& rect, const std::optional<Date>& startedAt) const {
        const QColor color =
            m_list->m_appearance ? m_list->m_appearance->foreground : m_list->palette().color(QPalette::Text);
        const QString label = SegmentDivider::label(startedAt);
        const QFont font = dividerFont(m_list->font());
        const int labelWidth = QFontMetrics(font).horizontalAdvance(label);
        // Ten pixels are kept at each end and on each side of the label. A width of 400 and a
        // label of 80 give an inner width of 380 and two rules of (380 - 80 - 20) / 2 = 140.
        // Without room for rules they shrink to nothing.
        const int inner = rect.width() - 2 * 10;
        const int rule = qMax(0, (inner - labelWidth - 2 * 10) / 2);
        const int middle = rect.top() + rect.height() / 2;
        painter.save();
        painter.fillRect(QRect(rect.left() + 10, middle, rule, 1), withOpacity(color, 0.12));
        // The right edge of a QRect is its last pixel, hence the + 1: in a 400 wide row from 0 the
        // rule covers 250 to 389 and leaves 10 free, as on the left.
        painter.fillRect(QRect(rect.right() - 10 - rule + 1, middle, rule, 1), withOpacity(color, 0.12));
        painter.setFont(font);
        painter.setPen(withOpacity(color, 0.5));
        painter.drawText(QRect(rect.left() + 10 + rule + 10, rect.top(), labelWidth, rect.height()),
                         Qt::AlignCenter | Qt::TextSingleLine, label);
        painter.restore();
    }

    // The row's text laid out at the width, kept for the rows measured or drawn last: a row drawn again (the
    // caret's blink in a field over it, a key typed in the switcher) lays nothing out again.
    std::shared_ptr<const QTextLayout> laidOut(int row, const TurnView& turn, int width) const {
        const QFont font = turn.font();
        if (const auto kept = m_laid.find(row); kept != m_laid.end()) {
            const QString& text = kept->text;
            // The cheap tests come first: width, length, then shared data, and only then the whole
            // text. As text, font and width all have to match, a row number that now stands for
            // another turn can't return the old layout.
            if (kept->width == width && text.size() == turn.turn.text.size() &&
                (text.constData() == turn.turn.text.constData() || text == turn.turn.text) && kept->font == font) {
                kept->used = ++m_uses;
                return kept->layout;
            }
            // Subtracted before the erase, which destroys the text it counts.
            m_laidCharacters -= kept->text.size();
            m_laid.erase(kept);
        }
        Laid made{.layout = turn.layOut(width), .text = turn.turn.text, .font = font, .width = width, .used = ++m_uses};
        m_laidCharacters += made.text.size();
        // Copied before the entry is moved into the cache. The shared pointer also keeps the
        // layout alive for the caller if the entry is dropped later.
        std::shared_ptr<const QTextLayout> layout = made.layout;
        m_laid.insert(row, std::move(made));
        if (m_laid.size() > laidRows || m_laidCharacters > laidCharacters) keepNewest();
        return layout;
    }

    // Lets the oldest layouts go, down to three quarters of the bounds; the newest stays, however long. Short
    // texts go first, being quick to lay out again: a long turn measured while the list laid out its rows is
    // still there when it is drawn.
    void keepNewest() const {
        // Use numbers rise with each use and don't repeat, so sorting by them puts the least
        // recently used row first.
        std::vector<std::pair<quint64, int>> byUse;
        byUse.reserve(size_t(m_laid.size()));
        for (auto it = m_laid.cbegin(); it != m_laid.cend(); ++it)
            byUse.emplace_back(it->used, it.key());
        std::sort(byUse.begin(), byUse.end());
        const auto over = [this] {
            // Stopping at three quarters keeps a full cache from being sorted at each new row: 257
            // short texts go down to 192, and by row count the next trim comes 65 rows later.
            return m_laid.size() > laidRows * 3 / 4 || m_laidCharacters > laidCharacters * 3 / 4;
        };
        // The first pass spares texts of more than 4096 characters; the second takes them too, if
        // the cache is still over. Leaving out the last index in both is what keeps the newest
        // layout.
        for (const bool longOnesToo : {false, true})
            for (size_t i = 0; i + 1 < byUse.size() && over(); ++i) {
                const auto gone = m_laid.find(byUse[i].second);
                // In the second pass a row may already have been dropped by the first.
                if (gone == m_laid.end() || (!longOnesToo && gone->text.size() > shortText)) continue;
                m_laidCharacters -= gone->text.size();
                m_laid.erase(gone);
            }
    }

    struct Laid {
        std::shared_ptr<const QTextLayout> layout;
        QString text;
        QFont font;
        int width = 0;
        quint64 used = 0;
    };
    // A laid-out character holds its glyph, its place and its measures: a few tens of bytes.
    static constexpr qsizetype laidRows = 256;
    // A second bound beside the number of rows, since a few very long turns can weigh more than
    // hundreds of short ones.
    static constexpr qsizetype laidCharacters = 256 * 1024;
    static constexpr qsizetype shortText = 4096;

    ConversationList* m_list;
    // No viewport has this width, so the first measurement always starts afresh. The caches are
    // mutable because Qt declares sizeHint and paint const.
    mutable int m_width = -1;
    mutable QHash<int, int> m_heights;
    mutable QHash<int, Laid> m_laid;
    mutable quint64 m_uses = 0;
    mutable qsizetype m_laidCharacters = 0;
};

// -- the list --

ConversationList::ConversationList(QWidget* parent)
    : QListView(parent) {
    m_delegate = new Delegate(this);
    setItemDelegate(m_delegate);
    setModel(&m_model);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Where the bar takes room, showing and hiding it would change the viewport's width, and with
    // it the wrapping and every cached height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Conversation"));
    // Once the person scrolls, the marked prompt is no longer kept in view.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_holdsMark = false; });
}

// Plain navigation keys scroll the view instead of moving a current row, as the base class would.
// The keypad modifier is ignored, because arrow keys can carry it; with another modifier the key
// goes to the base class.
void ConversationList::keyPressEvent(QKeyEvent* event) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            break;
        }
    }
    if (action == QAbstractSlider::SliderNoAction) return QListView::keyPressEvent(event);
    // Unlike setValue, this emits actionTriggered, so scrolling by key also ends the hold on the
    // marked prompt.
    verticalScrollBar()->triggerAction(action);
    event->accept();
}

void ConversationList::setContent(QList<ConversationTurn> newestFirst,
                                  std::optional<TerminalAppearance> appearance, const SessionKey& session,
                                  SessionFind* find, const std::optional<WindowPreview::PreviewMark>& mark) {
    const bool sameSession = m_session == session;
    // Coming back to a session later counts its mark as not yet shown, so the list scrolls to it
    // again.
    if (!sameSession) m_markShown.reset();
    // The marked prompt, once the turns read hold it: the first ones may not reach back that far.
    const std::optional<WindowPreview::PreviewMark> ownMark =
        mark && mark->session == session ? mark : std::nullopt;
    std::optional<WindowPreview::PreviewMark::InTurn> marked;
    if (ownMark && !find) marked = ownMark->find(newestFirst);
    const std::optional<ConversationTurnsModel::Mark> rowMark =
        marked ? std::optional(ConversationTurnsModel::Mark{.turn = marked->turn, .ranges = marked->ranges})
               : std::nullopt;
    // True once for each mark, when the turns first hold it. Until then `marked` is empty, and a
    // later call with more turns tries again.
    const bool toMark = marked && m_markShown != ownMark;
    // An unchanged conversation keeps its rows, their laid-out heights and the place scrolled to.
    if (sameSession && m_find == find && m_appearance.has_value() == appearance.has_value() &&
        TurnStyle::of(appearance) == m_model.style() &&
        (!appearance || appearance->background == m_appearance->background) &&
        m_model.turns().size() == newestFirst.size() && m_model.sameTurns(newestFirst) &&
        m_model.mark() == rowMark && !toMark)
        return;
    // Both are read before the model's reset changes the scroll range.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    // The distance to the bottom is kept because older turns are added above: at 700 of 1000 it is
    // 300, and when the range grows to 1600 the value becomes 1300, with the same turns in view.
    const int offsetFromBottom = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    m_session = session;
    m_appearance = std::move(appearance);
    if (m_find != find) {
        for (const QMetaObject::Connection& connection : std::as_const(m_findConnections))
            disconnect(connection);
        m_findConnections.clear();
        m_find = find;
        if (find) {
            // A scroll asked for before this find was taken up counts as seen, so a later signal
            // follows only a newer request.
            m_scrollRequestSeen = find->scrollRequest();
            m_findConnections << connect(find, &SessionFind::matchesByTurnChanged, this, [this] {
                m_model.refreshHighlights();
            }) << connect(find, &SessionFind::currentChanged, this, [this] {
                m_model.refreshHighlights();
            }) << connect(find, &SessionFind::scrollRequestChanged, this, &ConversationList::followFind);
        }
    }
    QPalette palette = this->palette();
    if (m_appearance) {
        palette.setColor(QPalette::Base, m_appearance->background);
        palette.setColor(QPalette::Text, m_appearance->foreground);
    } else {
        // The palette still holds the previous appearance's colours, so the application's own are
        // put back explicitly.
        palette.setColor(QPalette::Base, QPalette().color(QPalette::Base));
        palette.setColor(QPalette::Text, QPalette().color(QPalette::Text));
    }
    setPalette(palette);
    // The cached heights belong to row numbers, which mean other turns after the reset, so they go
    // before the model changes.
    m_delegate->forget();
    m_model.setContent(std::move(newestFirst), TurnStyle::of(m_appearance), find, rowMark);
    // The hold outlives a refresh of the same session as long as the mark is still found; another
    // session or a lost mark ends it.
    if (!sameSession || !rowMark) m_holdsMark = false;
    if (toMark) {
        m_markShown = ownMark;
        m_holdsMark = true;
    }
    // A held mark wins over both the bottom and the kept place, also when more turns arrive after
    // it was first shown.
    if (m_holdsMark) {
        revealMark();
        return;
    }
    if (!sameSession || atBottom)
        scrollToBottom();
    else
        verticalScrollBar()->setValue(verticalScrollBar()->maximum() - offsetFromBottom);
}

// The gap above a row: none for the first or one that begins a segment, which has the divider's
// space, 20 before a user's turn and 8 before others.
int ConversationList::rowPadding(const OldestFirstTurns::Shown& shown) {
    if (shown.index == 0 || shown.beginsSegment) return 0;
    return shown.turn.role == ConversationTurn::Role::user ? 20 : 8;
}

qsizetype ConversationList::columns() const {
    const QFont font =
        m_appearance ? m_appearance->font : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Unmeasured until the list has a width of its own.
    return MatchAnchor::columns(isVisible() ? viewport()->width() : 0, font);
}

// True once a scroll to the current match is under way; false without find, without a current
// match, or when the matched turn has no row here.
bool ConversationList::reveal() {
    if (!m_find) return false;
    const std::optional<SessionFind::Match> match = m_find->currentMatch();
    if (!match) return false;
    const std::optional<int> row = m_model.row(match->turn);
    if (!row) return false;
    // Remembered for the second scroll, which is dropped if find has since made another request,
    // changed its match or moved to another session.
    const quint64 request = m_find->scrollRequest();
    const double fraction =
        MatchAnchor::fraction(match->range.start, m_model.turns().at(*row).turn.text, columns());
    // Unless find moved on meanwhile.
    scrollToTurnTwice(match->turn, fraction, [this, request, match = *match] {
        return m_find && m_find->scrollRequest() == request && m_find->session() == m_session &&
               m_find->currentMatch() == match;
    });
    return true;
}

void ConversationList::revealMark() {
    const std::optional<ConversationTurnsModel::Mark>& mark = m_model.mark();
    if (!mark) return;
    const std::optional<int> row = m_model.row(mark->turn);
    if (!row) return;
    // A mark without matched words aims at the start of its turn.
    const qsizetype start = mark->ranges.isEmpty() ? 0 : mark->ranges.first().start;
    const double fraction = MatchAnchor::fraction(start, m_model.turns().at(*row).turn.text, columns());
    // Session and turn are captured by value, as the model's mark may be replaced before the
    // second scroll runs.
    scrollToTurnTwice(mark->turn, fraction, [this, session = m_session, turn = mark->turn] {
        return m_holdsMark && m_session == session && m_model.mark() && m_model.mark()->turn == turn;
    });
}

void ConversationList::scrollToTurnTwice(qint64 turn, double fraction, std::function<bool()> stillWanted) {
    if (const std::optional<int> row = m_model.row(turn)) scrollToRow(*row, fraction);
    // Rows laid out meanwhile may move the turn: one more scroll once they have.
    QTimer::singleShot(secondScrollDelay, this, [this, turn, fraction, stillWanted = std::move(stillWanted)] {
        if (!stillWanted()) return;
        if (const std::optional<int> row = m_model.row(turn)) scrollToRow(*row, fraction);
    });
}

void ConversationList::scrollToRow(int row, double fraction) {
    const QModelIndex index = m_model.index(row);
    // Brings the row into view first; the exact place is then worked out from where it lies.
    scrollTo(index, QAbstractItemView::EnsureVisible);
    const QRect rect = visualRect(index);
    const int viewportHeight = viewport()->height();
    // Puts the point at `fraction` of the row at the same fraction of the viewport. A row at 100,
    // 800 high, in a viewport of 400 with fraction 0.5 gives 100 + 400 - 200 = 300; scrolled by
    // that, its middle lies at 200. Fraction 0 aligns the tops and 1 the bottoms.
    const double delta = rect.top() + fraction * rect.height() - fraction * viewportHeight;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(delta)));
}

void ConversationList::followFind() {
    if (!m_find || m_find->scrollRequest() == m_scrollRequestSeen) return;
    // Noted before the scroll, so a request whose turn has no row here is not tried again on a
    // repeated signal.
    m_scrollRequestSeen = m_find->scrollRequest();
    reveal();
}

void ConversationList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // A highlight moves no row: repainting the rows is enough, where the list's own handling would lay all
    // rows out again and repaint the whole view.
    if (roles == QList<int>{ConversationTurnsModel::turnViewRole} && topLeft.isValid() &&
        bottomRight.isValid()) {
        int first = topLeft.row();
        int last = bottomRight.row();
        if (last > first) {
            // Of a span, only the rows shown are painted: the first whose bottom is below the top, the last
            // whose top is above the bottom, found by halves over rows laid out top to bottom.
            const int height = viewport()->height();
            // Finds the first row in [from, to) for which the test holds, or `to` when none does.
            // The test must stay true once it has become true, as it does for positions that only
            // grow downwards.
            const auto firstWhere = [this](int from, int to, const auto& holds) {
                while (from < to) {
                    const int middle = from + (to - from) / 2;
                    if (holds(visualRect(m_model.index(middle))))
                        to = middle;
                    else
                        from = middle + 1;
                }
                return from;
            };
            // With rows 100 high, a viewport of 250 and a scroll of 320, row 3 is the first whose
            // bottom (79) is not above the view, and row 6 the first that starts below it (280),
            // so rows 3 to 5 are painted. If the whole span lies above the view, first ends up
            // past last and nothing is.
            first = firstWhere(first, last + 1, [](const QRect& rect) { return rect.bottom() >= 0; });
            last = firstWhere(first, last + 1, [height](const QRect& rect) { return rect.top() >= height; }) - 1;
        }
        for (int row = first; row <= last; ++row)
            update(m_model.index(row));
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void ConversationList::paintEvent(QPaintEvent* event) {
    // The list draws every row meeting the bounding box of what is to be painted: two rows apart get a
    // pass each, so that the unchanged rows between them are not drawn again. The rows draw only their
    // lines in the part painted.
    const QRegion& region = event->region();
    if (region.rectCount() <= 1) {
        // The delegate hands this rectangle to the turn's painting, so it has to be set before the
        // base class draws the rows, and it is cleared when the pass ends.
        m_exposed = event->rect();
        QListView::paintEvent(event);
        m_exposed = QRect();
        return;
    }
    for (const QRect& rect : region) {
        QPaintEvent part(rect);
        m_exposed = rect;
        QListView::paintEvent(&part);
    }
    m_exposed = QRect();
}

// Hands over the rows painted since the last call and starts a new record.
QSet<int> ConversationList::takePaintedRows() {
    return std::exchange(m_delegate->painted, {});
}

void ConversationList::resizeEvent(QResizeEvent* event) {
    // Read before the base class handles the resize, which can change the scroll range.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    // A change of height alone wraps no line differently, so the cached heights and layouts stay.
    if (event->size().width() != event->oldSize().width()) m_delegate->forget();
    QListView::resizeEvent(event);
    if (m_holdsMark)
        revealMark();
    else if (atBottom)
        scrollToBottom();
}

} // namespace corvane
