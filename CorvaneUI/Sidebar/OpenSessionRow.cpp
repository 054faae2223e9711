#include "CorvaneUI/Sidebar/OpenSessionRow.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/SessionRows/LiveDot.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Sidebar/OpenSessionMenu.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int rowCornerRadius = 6;

QLabel* rowLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPixmap rowSymbol(const QString& symbol, const QColor& color, int side, qreal scale) {
    return SymbolIcons::icon(symbol, color, side).pixmap(QSize(side, side), scale);
}

} // namespace

// -- what the row shows --

double OpenSessionRow::opacity(IdleFade fade, bool increasedContrast, bool hovering) {
    return hovering ? 1 : fade.opacity(increasedContrast);
}

bool OpenSessionRow::showsCloseSlot(const SessionSummary& session, bool isRunning, bool hovering) {
    return hovering && (!OpenSessions::isPinned(session) || isRunning);
}

std::optional<QString> OpenSessionRow::hint(int index) {
    const QKeySequence key = CommandKeys::openSession(index);
    if (key.isEmpty()) return std::nullopt;
    return CommandKeys::text(key);
}

std::optional<OpenSessionRow::AttentionMark> OpenSessionRow::attentionMark(const OpenSessionState& state) {
    if (!state.activity || !state.activity->attention) return std::nullopt;
    switch (state.activity->attention->kind()) {
    case AttentionReason::Kind::permissionRequested:
        return AttentionMark{QStringLiteral("exclamationmark.circle.fill"), false,
                             QStringLiteral("Needs permission")};
    case AttentionReason::Kind::waitingForInput:
        return AttentionMark{QStringLiteral("questionmark.circle.fill"), false,
                             QStringLiteral("Needs an answer")};
    case AttentionReason::Kind::exitedUnexpectedly:
        return AttentionMark{QStringLiteral("xmark.circle.fill"), true,
                             QStringLiteral("Exited unexpectedly")};
    }
    return std::nullopt;
}

QString OpenSessionRow::spokenLabel(const SessionSummary& session, const OpenSessionState& state, int index) {
    QStringList parts;
    parts.append(session.project() ? session.project()->displayName() : QStringLiteral("No folder"));
    parts.append(session.displayName());
    parts.append(session.provider() == ProviderID::codex ? QStringLiteral("Codex")
                                                         : QStringLiteral("Claude Code"));
    if (state.machine) parts.append(QStringLiteral("on ") + state.machine->name);
    if (OpenSessions::isPinned(session)) parts.append(QStringLiteral("Pinned"));
    if (state.isUnknown) {
        parts.append(QStringLiteral("Whether this session is running is unknown until ") +
                     (state.machine ? state.machine->name : QStringLiteral("its computer")) +
                     QStringLiteral(" answers."));
    } else if (state.isRunning) {
        if (!state.activity)
            parts.append(QStringLiteral("Running"));
        else if (state.activity->state.kind() == SessionState::Kind::waitingForInput &&
                 !state.activity->attention && state.hasUnreadTurn)
            parts.append(SessionWording::label(*state.activity) + QStringLiteral(", unread"));
        else
            parts.append(SessionWording::label(*state.activity));
    }
    if (state.isElsewhere) parts.append(QStringLiteral("In another window"));
    if (index >= 0 && index <= 8) parts.append(CommandKeys::text(CommandKeys::openSession(index)));
    return parts.join(QStringLiteral(", "));
}

double OpenSessionRow::outlineWidth(bool dropTarget, bool inSelection) {
    if (dropTarget) return 2;
    return inSelection ? 1.5 : 0;
}

bool OpenSessionRow::takesDrop(bool ordersByActivity, const SessionSummary& onto) {
    return !ordersByActivity || OpenSessions::isPinned(onto);
}

// -- the row --

OpenSessionRow::OpenSessionRow(const SidebarModel& model, const OpenSessionsParts& parts, Inputs inputs,
                               QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_parts(parts)
    , m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("openSessionRow"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setAccessibleDescription(QString());

    m_highlight =
        new InFrontHighlight(ThemeColor(0, 0, 0), InFrontHighlight::Edge::leading, rowCornerRadius, this);
    m_highlight->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(7);

    m_dot = new LiveDot(this);
    row->addWidget(m_dot);

    m_texts = new QWidget(this);
    auto* column = new QVBoxLayout(m_texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_folder = rowLabel(m_texts);
    QFont small = m_folder->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_folder->setFont(small);
    m_folder->setForegroundRole(QPalette::PlaceholderText);
    m_name = rowLabel(m_texts);
    column->addWidget(m_folder);
    column->addWidget(m_name);
    m_texts->setGraphicsEffect(new QGraphicsOpacityEffect(m_texts));
    m_texts->setMinimumWidth(20);
    m_texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_texts, 1);
    row->addSpacing(4);

    m_attention = rowLabel(this);
    m_machine = new MachineIcon(MachineBadge::unknown(MachineID::fromIdentity(QString())), 10, true, this);
    m_elsewhere = new ShownElsewhereBadge(this);
    m_pin = rowLabel(this);
    m_pin->setToolTip(PlainText::toolTip(QStringLiteral("Pinned. It stays listed until it is unpinned.")));
    for (QWidget* mark : {static_cast<QWidget*>(m_attention), static_cast<QWidget*>(m_machine),
                          static_cast<QWidget*>(m_elsewhere), static_cast<QWidget*>(m_pin)})
        row->addWidget(mark);

    m_trailing = new QWidget(this);
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    m_hint = rowLabel(m_trailing);
    m_hint->setFont(small);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    trailing->addWidget(m_hint);
    row->addWidget(m_trailing);
    apply();
}

OpenSessionRow::~OpenSessionRow() = default;

void OpenSessionRow::setInputs(Inputs inputs) {
    if (inputs == m_inputs) return;
    m_inputs = std::move(inputs);
    apply();
}

void OpenSessionRow::apply() {
    const SessionSummary& session = m_inputs.session;
    const OpenSessionState& state = m_inputs.state;
    m_dot->setState({.isRunning = state.isRunning,
                     .activity = state.activity,
                     .hasUnreadTurn = state.hasUnreadTurn,
                     .isUnknown = state.isUnknown});

    const bool muted = !m_hovering && state.fade != IdleFade::none;
    if (m_markLook != std::pair(session.provider(), muted)) {
        m_markLook = std::pair(session.provider(), muted);
        delete m_mark;
        m_mark = new ProviderMark(session.provider(), 12, palette().color(QPalette::WindowText), muted, this);
        m_mark->setGraphicsEffect(new QGraphicsOpacityEffect(m_mark));
        static_cast<QHBoxLayout*>(layout())->insertWidget(1, m_mark);
    }
    const double shown = opacity(state.fade, Appearance::current().increasedContrast, m_hovering);
    static_cast<QGraphicsOpacityEffect*>(m_mark->graphicsEffect())->setOpacity(shown);
    static_cast<QGraphicsOpacityEffect*>(m_texts->graphicsEffect())->setOpacity(shown);

    m_folder->setText(session.project() ? session.project()->displayName() : QStringLiteral("No folder"));
    m_name->setText(m_name->fontMetrics().elidedText(session.displayName(), Qt::ElideMiddle,
                                                     std::max(m_texts->width(), 40)));

    const std::optional<AttentionMark> attention = attentionMark(state);
    m_attention->setVisible(attention.has_value());
    if (attention) {
        const QColor color = attention->isRed ? NamedColor::red().resolved(palette())
                                              : NamedColor::orange().resolved(palette());
        m_attention->setPixmap(rowSymbol(attention->symbol, color, 11, devicePixelRatioF()));
        m_attention->setToolTip(PlainText::toolTip(attention->toolTip));
    }
    m_machine->setVisible(state.machine.has_value());
    if (state.machine) m_machine->setBadge(*state.machine);
    m_elsewhere->setVisible(state.isElsewhere);
    const bool pinned = OpenSessions::isPinned(session);
    m_pin->setVisible(pinned);
    if (pinned)
        m_pin->setPixmap(rowSymbol(QStringLiteral("pin.fill"), palette().color(QPalette::PlaceholderText), 9,
                                   devicePixelRatioF()));

    if (state.isInFront && state.frontTheme) {
        m_highlight->setAccent(state.frontTheme->accent());
        m_highlight->show();
    } else {
        m_highlight->hide();
    }
    setToolTip(state.help.isEmpty() ? QString() : PlainText::toolTip(state.help));
    setAccessibleName(spokenLabel(session, state, m_inputs.index));
    applyTrailing();
    update();
}

void OpenSessionRow::applyTrailing() {
    const bool closes = showsCloseSlot(m_inputs.session, m_inputs.state.isRunning, m_hovering);
    if (!closes && m_closeSlot) {
        delete m_closeSlot;
        m_closeSlot = nullptr;
    }
    if (closes && !m_closeSlot) {
        m_closeSlot = m_parts.closeOrStop
                          ? m_parts.closeOrStop(m_trailing, m_inputs.session, m_inputs.state.isRunning)
                          : nullptr;
        if (!m_closeSlot) {
            m_closeSlot = new QWidget(m_trailing);
            m_closeSlot->setFixedSize(16, 16);
        }
        m_closeSlot->setObjectName(QStringLiteral("closeOrStopSlot"));
        m_trailing->layout()->addWidget(m_closeSlot);
    }
    const std::optional<QString> shortcut = closes ? std::nullopt : hint(m_inputs.index);
    m_hint->setVisible(shortcut.has_value());
    m_hint->setText(shortcut.value_or(QString()));
}

void OpenSessionRow::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    apply();
}

bool OpenSessionRow::drop(const QMimeData& data) {
    return m_model.tabs.dropTab(data, m_inputs.session) != TabsView::TabDrop::refused;
}

void OpenSessionRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void OpenSessionRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void OpenSessionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressedAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void OpenSessionRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressedAt.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(DraggedTab{.key = m_inputs.session.key().rawValue()}.mimeData().release());
    const QString name = m_inputs.session.displayName();
    QPixmap preview(fontMetrics().horizontalAdvance(name) + 14, fontMetrics().height() + 6);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(preview.rect(), Qt::AlignCenter, name);
    painter.end();
    drag->setPixmap(preview);
    drag->exec(Qt::MoveAction);
}

void OpenSessionRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked =
        m_pressedAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    if (clicked) m_model.tabs.clickTab(m_inputs.session, TabsView::tabClick(event->modifiers()));
}

void OpenSessionRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    OpenSessionMenu::fill(menu, m_model, m_inputs.session, m_parts);
    menu.exec(event->globalPos());
}

void OpenSessionRow::dragEnterEvent(QDragEnterEvent* event) {
    m_tabDrop.enter(event, takesDrop(m_model.openSessions.ordersByActivity(), m_inputs.session));
}

void OpenSessionRow::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    m_tabDrop.leave();
}

void OpenSessionRow::dropEvent(QDropEvent* event) {
    m_tabDrop.drop(event, [this](const QMimeData& data) { return drop(data); });
}

void OpenSessionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_highlight->setGeometry(rect());
    m_highlight->lower();
    m_name->setText(m_name->fontMetrics().elidedText(m_inputs.session.displayName(), Qt::ElideMiddle,
                                                     std::max(m_texts->width(), 40)));
}

void OpenSessionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const OpenSessionState& state = m_inputs.state;
    if (!(state.isInFront && state.frontTheme) && state.isInSelection) {
        QColor fill = accent;
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), rowCornerRadius, rowCornerRadius);
    }
    if (const double width = outlineWidth(m_tabDrop.isLit(), state.isInSelection); width > 0) {
        // Stroked inside the border.
        painter.setPen(QPen(accent, width));
        painter.setBrush(Qt::NoBrush);
        const double inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), rowCornerRadius,
                                rowCornerRadius);
    }
}

} // namespace corvane
