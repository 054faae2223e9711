/*
 * Draws one tab and turns pointer events into calls on the tabs model. The static functions decide
 * what a state looks like and says, and the instance methods apply those decisions to widgets. New
 * inputs go through setInputs() to rebuild(), which updates the child widgets, the trailing slot
 * and the painted face; a hover change takes the shorter way through setHovering(). A press is
 * only remembered: the release makes it a click, or enough movement makes it a drag. The model may
 * replace tabs while it handles a click or a drop, so those handlers copy the session first.
 */
#include "CorvaneUI/Workspace/SessionTab.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/CloseOrStopButton.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvane {

namespace {

// Used both by the row layout and by the face's own drawing, so gaps inside the face match those
// between the widgets.
constexpr int tabSpacing = 5;
constexpr int indicatorWidth = 8;
constexpr double markSize = 11;

QFont tabCaptionFont(QFont font) {
    // Two points smaller, but not under 7: 10 becomes 8 and 8 becomes 7. A font sized in pixels
    // reports -1 points and so also ends at 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
    return font;
}

// Stands in for the activity of a session that runs but has reported none, so the indicator can
// still pick a colour and a symbol.
ReportedActivity runningWithoutReport() {
    return ReportedActivity{.state = SessionState::running()};
}

QColor tabTertiary(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.35);
}

// The strip's pin symbol, hidden from accessibility.
class TabPinMark : public QWidget {
public:
    explicit TabPinMark(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(8, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolIcons::paintDrawn(painter, QRectF(rect()), QStringLiteral("pin.fill"), tabTertiary(palette()));
    }
};

} // namespace

// The indicator, the agent's mark and the title, drawn in one pass.
class SessionTab::Face : public QWidget {
public:
    explicit Face(SessionTab& tab)
        : QWidget(&tab)
        , m_tab(tab) {
        // Presses, drags and context menus pass through to the tab, which handles them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void refresh() {
        // A new size lays out the whole strip again; most changes keep the size.
        if (const QSize hint = sizeHint(); hint != m_hint) {
            m_hint = hint;
            updateGeometry();
        }
        update();
    }

    // Has to add up the same pieces as paintEvent(), or the title is cut or leaves a gap. With a
    // dot and parts 20, 4 and 18 wide: 8+5, 11+5, 20+5, 4+5 and 18+5 make 86, less the last gap
    // 81.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        int width = 0;
        const Inputs& in = m_tab.m_inputs;
        if (indicator().kind != Indicator::Kind::none) width += indicatorWidth + tabSpacing;
        width += int(markSize) + tabSpacing;
        const QStringList parts = titleParts(in.session);
        for (const QString& part : parts)
            width += metrics.horizontalAdvance(part) + tabSpacing;
        // There is always a last gap to take off, since titleParts() ends with the session's name
        // in every case.
        return {width - tabSpacing, std::max(metrics.height(), int(markSize))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Inputs& in = m_tab.m_inputs;
        const QFontMetrics metrics(font());
        const double middle = height() / 2.0;
        double x = 0;
        const Indicator mark = indicator();
        if (mark.kind == Indicator::Kind::dot) {
            StateDot::paint(painter, QRectF(x, middle - indicatorWidth / 2.0, indicatorWidth, indicatorWidth),
                            mark.color.resolved(palette()), mark.isRing, dotDiameter);
        } else if (mark.kind == Indicator::Kind::symbol) {
            SymbolIcons::paint(painter, QRectF(x, middle - 4, 8, 8), mark.symbol,
                               mark.color.resolved(palette()));
        }
        // Without an indicator no room is kept for it, and the agent's mark starts at the left
        // edge, as sizeHint() assumes.
        if (mark.kind != Indicator::Kind::none) x += indicatorWidth + tabSpacing;

        const bool hovering = m_tab.m_hovering;
        // Set only after the indicator is painted, so fading an idle tab dims the mark and the
        // title but not the state.
        painter.setOpacity(opacity(in.state.fade, hovering, Appearance::current().increasedContrast));
        // A faded tab loses the mark's colour as well as its opacity; the pointer brings both
        // back.
        const bool muted = !hovering && in.state.fade != IdleFade::none;
        const QColor ink = palette().color(QPalette::WindowText);
        const QColor fill = in.session.provider() == ProviderID::claudeCode
                                ? ProviderMark::claudeColor(Appearance::isDark(palette()))
                                : ink;
        ProviderMark::paint(painter, QRectF(x, middle - markSize / 2, markSize, markSize),
                            in.session.provider(), muted ? withOpacity(ink, 0.5) : fill, 1);
        x += markSize + tabSpacing;
        const QStringList parts = titleParts(in.session);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // There are either three parts or one. With a project, index 0 is its name, 1 the
            // slash and 2 the session; without one, index 0 is already the last and is drawn as
            // the name, which is why the slash test excludes it.
            const bool isName = i == parts.size() - 1;
            const bool isSlash = !isName && i == 1;
            painter.setPen(isName ? ink : isSlash ? tabTertiary(palette()) : withOpacity(ink, 0.6));
            const int advance = metrics.horizontalAdvance(parts[i]);
            // The box is one pixel wider than the measured text to give it some slack; x moves on
            // by the measured width, as in sizeHint().
            painter.drawText(QRectF(x, 0, advance + 1, height()),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, parts[i]);
            x += advance + tabSpacing;
        }
    }

private:
    Indicator indicator() const { return SessionTab::indicator(m_tab.m_inputs.state, Appearance::current()); }
    SessionTab& m_tab;
    QSize m_hint;
};

std::optional<QString> SessionTab::hint(int index) {
    // An index without a shortcut gives an empty key sequence, which becomes no hint instead of an
    // empty label.
    const QKeySequence key = CommandKeys::openSession(index);
    if (key.isEmpty()) return std::nullopt;
    return CommandKeys::text(key);
}

bool SessionTab::showsPin(const SessionSummary& session) {
    return session.isPinned() && !session.isArchived();
}

SessionTab::Trailing SessionTab::trailing(bool hovering, const SessionSummary& session, bool isRunning,
                                          int index) {
    // Under the pointer only a pinned session that is neither running nor archived goes without
    // the button. Such a tab falls through to its key hint, or to nothing if its index has no key.
    if (hovering && (!session.isPinned() || isRunning || session.isArchived())) return Trailing::closeOrStop;
    if (hint(index)) return Trailing::hint;
    return Trailing::nothing;
}

SessionTab::Indicator SessionTab::indicator(const OpenSessionState& state, const Appearance& appearance) {
    // Tested before isRunning, because that flag means nothing while the machine has not answered.
    // The ring is drawn in the secondary colour and the spoken text names the computer.
    if (state.isUnknown) {
        const QString name = state.machine ? state.machine->name : QStringLiteral("its computer");
        return {.kind = Indicator::Kind::dot,
                .color = NamedColor::secondary(),
                .isRing = true,
                .spoken = QStringLiteral("Whether this session is running is unknown until ") + name +
                          QStringLiteral(" answers.")};
    }
    // A default Indicator has kind none, so a session that is not running has no mark and no
    // spoken state.
    if (!state.isRunning) return {};
    const ReportedActivity activity = state.activity.value_or(runningWithoutReport());
    // A session that wants attention does not count as waiting, even when it waits for input, so
    // it never gets the ring.
    const bool waiting = activity.state.kind() == SessionState::Kind::waitingForInput && !activity.attention;
    // A ring means it waits and its last turn was read. An unread turn keeps the dot filled and
    // adds ", unread" to the spoken text, so the difference is not left to sight alone.
    const bool isRing = waiting && !state.hasUnreadTurn;
    Indicator shown{.color = SessionWording::indicatorColor(activity), .isRing = isRing};
    if (!state.activity)
        shown.spoken = QStringLiteral("Running");
    else if (waiting && state.hasUnreadTurn)
        shown.spoken = SessionWording::label(activity) + QStringLiteral(", unread");
    else
        shown.spoken = SessionWording::label(activity);
    // A symbol replaces the dot when colour must not be the only sign, and for attention whatever
    // the setting. isRing is still needed to choose the symbol and is cleared afterwards, since
    // only a dot can be a ring.
    if (appearance.differentiateWithoutColor || activity.attention) {
        shown.kind = Indicator::Kind::symbol;
        shown.symbol = SessionWording::indicatorSymbol(activity, isRing);
        shown.isRing = false;
    } else {
        shown.kind = Indicator::Kind::dot;
    }
    return shown;
}

double SessionTab::opacity(IdleFade fade, bool hovering, bool increasedContrast) {
    return hovering ? 1 : fade.opacity(increasedContrast);
}

QStringList SessionTab::titleParts(const SessionSummary& session) {
    QStringList parts;
    if (const std::optional<ProjectRef>& project = session.project())
        parts << project->displayName() << QStringLiteral("/");
    parts << session.displayName();
    return parts;
}

// Joins the parts with commas, for example "Open Fix login in Shop", the agent's name, "on laptop"
// and "in another window"; the last two appear only when they apply.
QString SessionTab::accessibilityLabel(const SessionSummary& session, const OpenSessionState& state) {
    QString opening = QStringLiteral("Open ") + session.displayName();
    if (const std::optional<ProjectRef>& project = session.project())
        opening += QStringLiteral(" in ") + project->displayName();
    QStringList parts{opening, displayName(session.provider())};
    if (state.machine) parts << QStringLiteral("on ") + state.machine->name;
    if (state.isElsewhere) parts << QStringLiteral("in another window");
    return parts.join(QStringLiteral(", "));
}

QString SessionTab::stopHelp() {
    // Built on the first call and kept, so the closing key named in it is the one in force at that
    // time.
    static const QString text = QStringLiteral("Stop ") + QStringLiteral("the agent's process") +
                                QStringLiteral(", not just its reply. The conversation is kept, and ") +
                                CommandKeys::text(MenuShortcuts::closeKey()) +
                                QStringLiteral(" only puts the view away.");
    return text;
}

bool SessionTab::drop(const WorkspaceModel& model, const SessionSummary& target, const QMimeData& data) {
    // Only a real move counts as success; any other result makes dropEvent() refuse the drop.
    return model.tabs.dropTab(data, target) == TabsView::TabDrop::moved;
}

SessionTab::SessionTab(const WorkspaceModel& model, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inputs(std::move(inputs)) {
    setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    setFont(tabCaptionFont(font()));
    // The fixed order is face, pin, hint. rebuild() puts the machine icon right after the face and
    // the elsewhere badge right before the pin, and the button is added at the end, so these three
    // have to exist before rebuild() runs.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(tabSpacing);
    m_face = new Face(*this);
    row->addWidget(m_face);
    m_pin = new TabPinMark(this);
    row->addWidget(m_pin, 0, Qt::AlignVCenter);
    m_hint = new QLabel(this);
    m_hint->setTextFormat(Qt::PlainText);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, tabTertiary(palette()));
    m_hint->setPalette(hintPalette);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    rebuild();
}

void SessionTab::setInputs(const Inputs& inputs) {
    if (inputs == m_inputs) return;
    m_inputs = inputs;
    // Counts changes after construction; the constructor calls rebuild() directly and leaves this
    // at zero.
    ++m_rebuilds;
    rebuild();
}

void SessionTab::rebuild() {
    const OpenSessionState& state = m_inputs.state;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The icon exists only while the session has a machine. An existing one gets the new badge in
    // place, which spares the row a removal and an insertion.
    if (state.machine) {
        if (!m_machine) {
            m_machine = new MachineIcon(*state.machine, 9, true, this);
            row->insertWidget(row->indexOf(m_face) + 1, m_machine, 0, Qt::AlignVCenter);
        } else {
            m_machine->setBadge(*state.machine);
        }
    } else if (m_machine) {
        delete m_machine;
        m_machine = nullptr;
    }
    if (state.isElsewhere && !m_elsewhere) {
        m_elsewhere = new ShownElsewhereBadge(this);
        // The position is looked up and not fixed, because the machine icon before it may or may
        // not be there.
        row->insertWidget(row->indexOf(m_pin), m_elsewhere, 0, Qt::AlignVCenter);
    } else if (!state.isElsewhere && m_elsewhere) {
        delete m_elsewhere;
        m_elsewhere = nullptr;
    }
    m_pin->setVisible(showsPin(m_inputs.session));
    setAccessibleName(accessibilityLabel(m_inputs.session, state));
    // The state is painted and has no widget of its own, so its words are attached to the face for
    // assistive technology.
    m_face->setAccessibleDescription(indicator(state, Appearance::current()).spoken);
    setToolTip(PlainText::toolTip(state.help));
    placeTrailing();
    m_face->refresh();
    update();
}

void SessionTab::placeTrailing() {
    const Trailing shown = trailing(m_hovering, m_inputs.session, m_inputs.state.isRunning, m_inputs.index);
    if (shown == Trailing::closeOrStop) {
        // The button is made the first time the pointer needs it, so tabs that are never hovered
        // do without one. Afterwards it is hidden, not deleted, and gets the current inputs each
        // time before it is shown again.
        if (!m_button) {
            m_button = new CloseOrStopButton(m_model, m_inputs.session, m_inputs.state.isRunning, this);
            layout()->addWidget(m_button);
        } else {
            m_button->setInputs(m_inputs.session, m_inputs.state.isRunning);
        }
        m_button->show();
    } else if (m_button) {
        m_button->hide();
    }
    const std::optional<QString> key = hint(m_inputs.index);
    // The text is kept up to date even while the button takes its place, so leaving the tab only
    // has to show the label.
    m_hint->setText(key.value_or(QString()));
    m_hint->setVisible(shown == Trailing::hint);
}

void SessionTab::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    placeTrailing();
    // A repaint is enough here: hovering changes the face's opacity and colours, but nothing that
    // sizeHint() measures.
    m_face->update();
}

void SessionTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    const QColor accent = palette().color(QPalette::Highlight);
    painter.fillPath(shape, m_inputs.state.isInFront
                                ? withOpacity(accent, 0.35)
                                : withOpacity(palette().color(QPalette::WindowText), 0.07));
    // Being a drop target outranks being selected, so only one outline is drawn. Being in front
    // changes the fill instead and can show together with either outline.
    const double border = m_dropTarget ? 2 : m_inputs.state.isInSelection ? 1.5 : 0;
    if (border > 0) {
        QPainterPath inner;
        // A pen is centred on its path, so moving the path in by half the border keeps the whole
        // line inside the tab: a border of 2 moves it by 1.
        inner.addRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), 5, 5);
        painter.setPen(QPen(accent, border));
        painter.drawPath(inner);
    }
}

void SessionTab::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void SessionTab::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void SessionTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Nothing is opened yet, because the press may still become a drag. Both mouseMoveEvent() and
    // mouseReleaseEvent() depend on this point being set.
    m_pressedAt = event->position().toPoint();
    m_dragging = false;
    event->accept();
}

void SessionTab::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt || m_dragging || !(event->buttons() & Qt::LeftButton)) return;
    // Small movements of the hand during a click stay below the platform's drag distance and do
    // not start a drag.
    if ((event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    // Cleared before the drag begins, so a release that arrives later is not taken for a click.
    // m_dragging stays set until the next press.
    m_pressedAt.reset();
    startDrag();
}

void SessionTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressedAt) return QWidget::mouseReleaseEvent(event);
    m_pressedAt.reset();
    // Letting go outside the tab cancels the click, as with an ordinary button.
    if (!rect().contains(event->position().toPoint())) return;
    // The tab may be rebuilt or go while the model reacts; keep what the click needs.
    const SessionSummary session = m_inputs.session;
    m_model.tabs.clickTab(session, TabsView::tabClick(event->modifiers()));
}

void SessionTab::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_menu) return;
    QMenu* menu = m_menu(m_inputs.session, this);
    if (!menu) return;
    // popup() returns at once, so nobody here can delete the menu afterwards; it deletes itself
    // when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SessionTab::startDrag() {
    const DraggedTab payload{.key = m_inputs.session.key().rawValue()};
    const QFont caption = font();
    const QFontMetrics metrics(caption);
    const QString name = m_inputs.session.displayName();
    // The extra 14 and 6 are margins of 7 at each side and 3 above and below, matching the drawing
    // offset below. A name 60 by 12 gives 74 by 18, and on a screen with ratio 2 the pixmap has
    // 148 by 36 pixels.
    const QSize size(metrics.horizontalAdvance(name) + 14, metrics.height() + 6);
    QPixmap image(size * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        painter.setFont(caption);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(QPoint(7, 3), size - QSize(14, 6)), Qt::AlignCenter | Qt::TextSingleLine,
                         name);
    }
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release().
    drag->setMimeData(payload.mimeData().release());
    drag->setPixmap(image);
    // Runs until the drop or its cancellation, and the drop may change the strip meanwhile. Keep
    // this the last step, here and in mouseMoveEvent(), so no member is touched afterwards.
    drag->exec(Qt::MoveAction);
}

void SessionTab::dragEnterEvent(QDragEnterEvent* event) {
    // The data has to hold a valid tab key and the open list has to accept a drop on this session.
    // The highlight is set only after both tests, so a refused drag never marks the tab.
    if (!DraggedTab::from(*event->mimeData())) return event->ignore();
    if (!m_model.openSessions.acceptsDrop(m_inputs.session)) return event->ignore();
    m_dropTarget = true;
    update();
    event->acceptProposedAction();
}

void SessionTab::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dropTarget = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void SessionTab::dropEvent(QDropEvent* event) {
    // The drag ends here without a leave event, so the highlight has to be cleared by hand, before
    // the model gets to reorder anything.
    m_dropTarget = false;
    update();
    const SessionSummary target = m_inputs.session;
    if (drop(m_model, target, *event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace corvane
