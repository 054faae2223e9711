/*
 * Shows session cards in a scrolling grid over a size slider, and turns keys, slider moves and
 * pinches into a selection or a new card size. The static functions work out columns, widths,
 * moves and pinch steps from plain numbers. A new size goes to the shared window layout, whose
 * signal schedules a refresh; refresh matches cards to existing views and ends in layOutCards.
 * Showing the view calls startOverview, and hiding or destroying it calls stopOverview.
 * m_previewing is the guard by which refresh and the key and gesture handling stop once the
 * window's preview is gone.
 */
#include "CorvaneUI/Workspace/SessionOverviewView.h"
#include "CorvaneUI/Lists/OpenSessions.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/OverviewCardView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// The narrowest and widest card for a size, before the view's width is considered. The last return
// catches a value outside the enumerators and treats it as medium.
std::pair<double, double> cardWidthTable(SessionOverviewView::Size size) {
    using Size = SessionOverviewView::Size;
    switch (size) {
    case Size::small:
        return {240, 340};
    case Size::medium:
        return {290, 420};
    case Size::large:
        return {360, 540};
    case Size::larger:
        return {460, 700};
    case Size::largest:
        return {600, 960};
    }
    return {290, 420};
}

} // namespace

std::pair<double, double> SessionOverviewView::cardWidths(Size size, double width) {
    const auto [lo, hi] = cardWidthTable(size);
    if (width <= 0) return {lo, hi};
    // In a narrow view the lower bound shrinks so that one card still fits: medium at width 300
    // gives 300 - 36 = 264 instead of 290. It never falls below 1, which keeps the divisor in
    // columns positive.
    const double lower = std::min(std::max(width - 2 * padding, 1.0), lo);
    return {lower, std::max(lower, hi)};
}

int SessionOverviewView::columns(Size size, double width) {
    const double lower = cardWidths(size, width).first;
    // A row of n cards has n - 1 gaps, so one spacing is added before dividing. Medium at width
    // 1000 gives (1000 - 36 + 14) / (290 + 14) = 3.2, so 3 columns. An unmeasured width of 0 gives
    // -1, raised to 1 below.
    const int count = int(std::floor((width - 2 * padding + spacing) / (lower + spacing)));
    return std::max(count, 1);
}

double SessionOverviewView::cardWidth(Size size, double width) {
    const auto [lower, upper] = cardWidths(size, width);
    const int count = columns(size, width);
    // Shares the row evenly after padding and gaps. Medium at width 1000 has 3 columns of (1000 -
    // 36 - 28) / 3 = 312. At width 600 the single column would be 564 wide and is cut to the upper
    // bound of 420.
    const double shared = (width - 2 * padding - spacing * (count - 1)) / count;
    return std::max(std::min(shared, upper), std::min(lower, std::max(shared, 1.0)));
}

// Left and Right run on across row ends, while Up and Down keep the column where they can. With 7
// cards in 3 columns, Down from 3 goes to 6, Down from 4 also ends at 6, and Up from 1 stays. The
// result is a valid index if the given one was; columns must be at least 1.
int SessionOverviewView::moved(Qt::Key key, int index, int count, int columns) {
    switch (key) {
    case Qt::Key_Left:
        return std::max(index - 1, 0);
    case Qt::Key_Right:
        return index + 1 < count ? index + 1 : index;
    case Qt::Key_Up:
        return index - columns >= 0 ? index - columns : index;
    case Qt::Key_Down:
        if (index + columns < count) return index + columns;
        // From a row above the last, down reaches the last card.
        return index / columns < (count - 1) / columns ? count - 1 : index;
    default:
        return index;
    }
}

int SessionOverviewView::pinchSteps(double magnification) {
    // A value that is not finite has no meaningful conversion to int.
    if (!std::isfinite(magnification)) return 0;
    // Rounds towards 1, so both directions need a full 0.3 for a step: 1.7 gives 2 and 0.5 gives
    // -1.
    const double steps = std::trunc((magnification - 1) / 0.3);
    return int(std::clamp(steps, -5.0, 5.0));
}

// A number the layout has no size for leaves the current size in place.
SessionOverviewView::Size SessionOverviewView::sliderSize(double value, Size current) {
    return WindowLayout::overviewCardSize(qint64(std::round(value))).value_or(current);
}

SessionOverviewView::SessionOverviewView(const WorkspaceModel& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_previewing(&app.previewing) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layOutCards sizes the grid itself; a resizable widget would be sized by the scroll area
    // instead.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and the slider take no focus, so the arrow keys stay with this view and move
    // the selection.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAccessibleName(QStringLiteral("All sessions"));
    m_grid = new QWidget(m_scroll);
    m_grid->setAutoFillBackground(true);
    m_scroll->setWidget(m_grid);
    // The viewport's width is what the cards are laid out in, so its resizes are the ones to
    // watch.
    m_scroll->viewport()->installEventFilter(this);
    stack->addWidget(m_scroll, 1);
    stack->addWidget(new Divider(this));

    // The size bar.
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    row->addStretch(1);
    const QColor secondary = NamedColor::secondary().resolved(palette());
    auto* smaller = new QLabel(bar);
    smaller->setPixmap(SymbolIcons::icon(QStringLiteral("square.grid.3x3"), secondary, 12).pixmap(12));
    row->addWidget(smaller);
    m_slider = new QSlider(Qt::Horizontal, bar);
    // One position for each of the five sizes; the slider's value is the size's integer value.
    m_slider->setRange(0, 4);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setFixedWidth(120);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setAccessibleName(QStringLiteral("Card size"));
    m_slider->setToolTip(QStringLiteral("Card size. Bigger cards show more of each reply."));
    // Set before valueChanged is connected, so building the view does not write a size back.
    m_slider->setValue(int(app.layout.overviewCardSize()));
    row->addWidget(m_slider);
    auto* larger = new QLabel(bar);
    larger->setPixmap(SymbolIcons::icon(QStringLiteral("square.grid.2x2"), secondary, 12).pixmap(12));
    row->addWidget(larger);
    stack->addWidget(bar);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_previewing) setSize(sliderSize(value, m_app.layout.overviewCardSize()));
    });

    // Any change of what the cards read redraws them once, after the burst.
    const auto later = [this] {
        if (m_refreshPending) return;
        m_refreshPending = true;
        // Having this view as context drops the pending call if the view is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a change signalled during it schedules another one
            // and is not lost.
            m_refreshPending = false;
            refresh();
        });
    };
    connect(&app.openSessions, &OpenSessions::sessionsChanged, this, later);
    connect(&app.layout, &WindowLayout::overviewCardSizeChanged, this, later);
    connect(&app.previewing, &WindowPreview::overviewOrderChanged, this, later);
    connect(&app.previewing, &WindowPreview::overviewReturnChanged, this, later);
    if (SessionOverviewModel* overview = app.previewing.overview())
        connect(overview, &SessionOverviewModel::contentsChanged, this, later);
    if (SessionRunner* runner = app.runner()) connect(runner, &SessionRunner::runningChanged, this, later);
    connect(&app.previewing, &WindowPreview::overviewAskedChanged, this, [this] {
        if (m_previewing && m_app.previewing.overviewAsked() && isVisible()) setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

// Covers a view destroyed while it shows. hideEvent clears m_started, so a stop that has already
// happened is not repeated.
SessionOverviewView::~SessionOverviewView() {
    if (m_started && m_previewing) m_app.previewing.stopOverview();
}

double SessionOverviewView::gridWidth() const {
    return m_scroll->viewport()->width();
}

void SessionOverviewView::refresh() {
    if (!m_previewing) return;
    m_cardValues = m_app.previewing.overviewCards();
    const Size size = m_app.layout.overviewCardSize();
    {
        // Without the blocker a changed value would run setSize, which writes to the layout and
        // may take the focus.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(int(size));
    }
    // The card views keep these callbacks, so they hold a guarded pointer to the preview.
    const QPointer<WindowPreview> window(m_previewing);
    const auto copyWords = [window](const MachineID& machine) {
        const std::optional<WindowPreview::PreviewCopy> copy =
            window ? window->copyWords(machine) : std::nullopt;
        return copy ? copy->text : QStringLiteral("Not copied here yet.");
    };
    const auto open = [window](const SessionSummary& session) {
        if (window) window->openFromOverview(session);
    };
    const bool showsSelection = hasFocus();
    // Cards keep their views by session key, so an unchanged card is not redrawn.
    QHash<SessionKey, OverviewCardView*> byKey;
    // Keyed on the cards the views show now, before any of them is given a new one.
    for (OverviewCardView* view : std::as_const(m_cards))
        byKey.insert(view->card().id(), view);
    QList<OverviewCardView*> views;
    for (const OverviewCard& card : std::as_const(m_cardValues)) {
        const bool isSelected = showsSelection && m_selected == card.id();
        // Taking the view out of the map marks it as used. The new list follows the order of
        // m_cardValues, so reordered sessions move their views along.
        if (OverviewCardView* view = byKey.take(card.id())) {
            view->setCard(card, size, isSelected);
            views.append(view);
        } else {
            auto* fresh = new OverviewCardView(card, size, isSelected, copyWords, open, m_grid);
            // A child added to a parent that is already on screen stays hidden until it is shown.
            fresh->show();
            views.append(fresh);
        }
    }
    // What is left in the map belongs to sessions that no longer have a card.
    qDeleteAll(byKey);
    m_cards = views;
    layOutCards();
}

void SessionOverviewView::layOutCards() {
    if (!m_previewing) return;
    const Size size = m_app.layout.overviewCardSize();
    const double width = gridWidth();
    const int count = columns(size, width);
    const double cardW = cardWidth(size, width);
    const int height = OverviewCardView::metrics(size).height;
    // The card at the top stays there when the size changes.
    const std::optional<SessionKey> keep = m_laidOutSize && *m_laidOutSize != size ? m_topCard : std::nullopt;
    // Fills row by row: in 3 columns, card 4 goes to column 1 of row 1. At width 1000 in medium,
    // with cards 312 wide, its box starts at 18 + 326 - 4 = 340 and is 320 wide.
    for (int i = 0; i < m_cards.size(); ++i) {
        const int column = i % count;
        const int row = i / count;
        // Cards are drawn 4 points inside their box, which leaves room for the keyboard ring.
        m_cards[i]->setGeometry(int(padding + column * (cardW + spacing)) - 4,
                                padding + row * (height + spacing) - 4, int(cardW) + 8, height + 8);
    }
    // Rounds up, so 7 cards in 3 columns take 3 rows. No cards give 0 rows, and the max below
    // keeps the gaps from going negative. The grid is at least as high as the viewport, so its
    // background fills it.
    const int rows = (int(m_cards.size()) + count - 1) / count;
    m_grid->resize(int(width), std::max(2 * padding + rows * height + std::max(rows - 1, 0) * spacing,
                                        m_scroll->viewport()->height()));
    m_laidOutSize = size;
    // Comes after the resize, because the scroll range follows the grid's height. Adding 4 undoes
    // the box offset and subtracting the padding leaves it above the card: a first-row card has y
    // 14, which scrolls to 0.
    if (keep)
        for (OverviewCardView* view : std::as_const(m_cards))
            if (view->card().id() == *keep) m_scroll->verticalScrollBar()->setValue(view->y() + 4 - padding);
}

bool SessionOverviewView::eventFilter(QObject* watched, QEvent* event) {
    // The layout runs before the search below, which would otherwise compare against old
    // positions.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layOutCards();
    if (watched == m_scroll->viewport() &&
        (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
        // The card at the top edge of the visible part.
        const int top = m_scroll->verticalScrollBar()->value();
        m_topCard.reset();
        // The cards are in row order, so the first one reaching the top edge is the leftmost of
        // the uppermost visible row. layOutCards scrolls back to it after a size change.
        for (OverviewCardView* view : std::as_const(m_cards))
            if (view->geometry().bottom() >= top) {
                m_topCard = view->card().id();
                break;
            }
    }
    return QWidget::eventFilter(watched, event);
}

void SessionOverviewView::select(const std::optional<SessionKey>& key) {
    m_selected = key;
    // Goes over all the views, so the ring also leaves the card that had it before.
    for (OverviewCardView* view : std::as_const(m_cards))
        view->setCard(view->card(), m_app.layout.overviewCardSize(),
                      hasFocus() && m_selected == view->card().id());
    if (key) keepInView(*key);
}

void SessionOverviewView::keepInView(const SessionKey& key) {
    for (OverviewCardView* view : std::as_const(m_cards))
        if (view->card().id() == key) m_scroll->ensureWidgetVisible(view, 0, 0);
}

// Does not lay out anything itself; the layout's change signal brings the refresh. The keyboard
// goes back to the cards when the overview was asked for.
void SessionOverviewView::setSize(Size size) {
    if (!m_previewing) return;
    m_app.layout.setOverviewCardSize(size);
    if (m_app.previewing.overviewAsked()) setFocus(Qt::OtherFocusReason);
}

void SessionOverviewView::keyPressEvent(QKeyEvent* event) {
    if (!m_previewing) return QWidget::keyPressEvent(event);
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        event->accept();
        if (m_cards.isEmpty()) {
            select(std::nullopt);
            return;
        }
        // Stays -1 when nothing is selected or the selected card has gone; the arrow key then
        // picks the first card and does not move.
        int index = -1;
        for (int i = 0; i < m_cards.size(); ++i)
            if (m_cards[i]->card().id() == m_selected) index = i;
        if (index < 0) {
            select(m_cards.first()->card().id());
            return;
        }
        // The same column count as in layOutCards, so Up and Down reach the card drawn above or
        // below.
        const int next = moved(Qt::Key(key), index, int(m_cards.size()),
                               columns(m_app.layout.overviewCardSize(), gridWidth()));
        select(m_cards[next]->card().id());
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        for (OverviewCardView* view : std::as_const(m_cards))
            if (view->card().id() == m_selected) {
                event->accept();
                m_app.previewing.openFromOverview(view->card().session);
                return;
            }
        // With no selected card the key is left for the parent widget.
        event->ignore();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        m_app.previewing.leaveOverview();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SessionOverviewView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture && m_previewing) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchStart = m_app.layout.overviewCardSize();
            m_magnification = 1;
            break;
        case Qt::ZoomNativeGesture:
            // A zoom may arrive without a begin event, so the pinch then starts here.
            if (!m_pinchStart) {
                m_pinchStart = m_app.layout.overviewCardSize();
                m_magnification = 1;
            }
            // Each event carries the change since the one before.
            m_magnification *= 1 + gesture->value();
            // Steps count from the size at the start of the pinch, not from the current one, which
            // would add them again on each event. Two changes of 0.2 multiply to 1.44, which makes
            // one step.
            m_app.layout.setOverviewCardSize(
                WindowLayout::stepped(*m_pinchStart, pinchSteps(m_magnification)));
            break;
        case Qt::EndNativeGesture:
            m_pinchStart.reset();
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(event);
}

// The order matters: refresh fills m_cardValues, the return card is looked up there, and the focus
// comes last so that focusInEvent finds the selection to mark.
void SessionOverviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_previewing) return;
    m_app.previewing.startOverview();
    m_started = true;
    refresh();
    m_selected.reset();
    for (const OverviewCard& card : std::as_const(m_cardValues))
        if (card.isReturn) {
            m_selected = card.id();
            break;
        }
    if (m_app.previewing.overviewAsked()) setFocus(Qt::OtherFocusReason);
}

void SessionOverviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stops only what showEvent started, so the two calls stay paired.
    if (m_started && m_previewing) m_app.previewing.stopOverview();
    m_started = false;
}

void SessionOverviewView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Selecting the same card again draws its ring and scrolls it into view.
    if (m_selected) select(m_selected);
}

void SessionOverviewView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The ring shows only while the overview has the keyboard; the selection stays.
    if (!m_previewing) return;
    // Redraws the views directly, since select would also scroll.
    for (OverviewCardView* view : std::as_const(m_cards))
        view->setCard(view->card(), m_app.layout.overviewCardSize(), false);
}

} // namespace corvane
