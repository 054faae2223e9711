/*
 * Draws one session as a compact line and keeps it in step with the window model. Signals from the
 * model queue a refresh, which takes a new Reading, compares it with the last and calls apply only
 * on a difference. Apply is where a Reading reaches the child widgets, the tool tip and the
 * accessible name. The session, project and folder are fixed at construction. Mouse input and
 * accessibility actions end in the same reveal and resume, which hand the session to the tabs.
 */
#include "CorvaneUI/Sidebar/CompactSessionRow.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/SessionRows/LiveDot.h"
#include "CorvaneUI/SessionRows/RowClickCatcher.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace corvane {

namespace {

constexpr int compactCornerRadius = 6;

// Plain text keeps a name that contains markup from being rendered as rich text.
QLabel* compactLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One element with the button's press (reveal) and a second action, "Resume".
class CompactRowAccessible final : public QAccessibleWidget {
public:
    explicit CompactRowAccessible(QWidget* row)
        : QAccessibleWidget(row, QAccessible::Button) {}

    // With no children reported, the dot, labels and icons are not read one by one; the row's
    // accessible name speaks for them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override {
        return {pressAction(), QString::fromLatin1(CompactSessionRow::resumeAction)};
    }
    void doAction(const QString& name) override {
        // The cast holds because compactRowAccessible creates this interface only for the
        // CompactSessionRow class name.
        auto* row = static_cast<CompactSessionRow*>(widget());
        if (name == pressAction())
            row->reveal();
        else if (name == QLatin1String(CompactSessionRow::resumeAction))
            row->resume();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Null for other classes lets Qt go on looking for an interface elsewhere.
QAccessibleInterface* compactRowAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(CompactSessionRow::staticMetaObject.className()) || !object ||
        !object->isWidgetType())
        return nullptr;
    return new CompactRowAccessible(static_cast<QWidget*>(object));
}

} // namespace

CompactSessionRow::Reading CompactSessionRow::read(const SidebarModel& model, const SessionSummary& session) {
    Reading reading;
    reading.isRunning = model.running.isRunning(session);
    // Without a runner a running session keeps an empty activity, which accessibilityLabel speaks
    // as plain "Running".
    if (reading.isRunning && model.runner()) {
        reading.activity = model.running.activity(session);
        reading.hasUnreadTurn = model.running.hasUnreadTurn(session);
    }
    reading.isShownElsewhere = model.tabs.isHeldElsewhere(session.key());
    reading.isInFront = model.tabs.isInFront(session);
    if (reading.isInFront) reading.frontTheme = model.running.theme(session);
    reading.machine = model.list.machineBadge(session.machine());
    reading.help = model.list.rowHelp(session);
    return reading;
}

// A pinned Codex session "Fix parser" in folder "src", running with no activity known, gives "Fix
// parser, Codex, in src, Pinned, Running".
QString CompactSessionRow::accessibilityLabel(const SessionSummary& session,
                                              const std::optional<QString>& folder, const Reading& reading) {
    QStringList parts{session.displayName(), session.provider() == ProviderID::codex
                                                 ? QStringLiteral("Codex")
                                                 : QStringLiteral("Claude Code")};
    if (folder) parts.append(QStringLiteral("in ") + *folder);
    if (session.availability() == SessionAvailability::folderMissing)
        parts.append(QStringLiteral("Folder missing"));
    if (reading.machine) parts.append(QStringLiteral("on ") + reading.machine->name);
    if (session.isPinned()) parts.append(QStringLiteral("Pinned"));
    if (reading.isRunning) {
        // ", unread" is added only when the session waits for input and carries no attention; in
        // other states an unread turn is not spoken.
        if (!reading.activity)
            parts.append(QStringLiteral("Running"));
        else if (!reading.activity->attention &&
                 reading.activity->state.kind() == SessionState::Kind::waitingForInput &&
                 reading.hasUnreadTurn)
            parts.append(SessionWording::label(*reading.activity) + QStringLiteral(", unread"));
        else
            parts.append(SessionWording::label(*reading.activity));
    }
    if (reading.isShownElsewhere) parts.append(QStringLiteral("In another window"));
    return parts.join(QStringLiteral(", "));
}

CompactSessionRow::CompactSessionRow(SidebarModel model, SessionSummary session,
                                     std::optional<UserProject> project, std::optional<QString> folder,
                                     MenuReach reach, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_session(std::move(session))
    , m_project(std::move(project))
    , m_folder(std::move(folder))
    , m_reach(std::move(reach)) {
    // A function-local static, so the factory is installed once, when the first row is built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(compactRowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("compactSessionRow"));
    setFocusPolicy(Qt::TabFocus);

    // The black accent is never seen: the highlight stays hidden until apply has set the theme's
    // accent. It is outside the layout, so resizeEvent gives it its geometry.
    m_highlight =
        new InFrontHighlight(ThemeColor(0, 0, 0), InFrontHighlight::Edge::leading, compactCornerRadius, this);
    m_highlight->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(7);
    m_dot = new LiveDot(this);
    row->addWidget(m_dot);
    row->addWidget(
        new ProviderMark(m_session.provider(), 12, palette().color(QPalette::WindowText), false, this));
    m_name = compactLabel(this);
    // Ignored stops a long name from widening the row; the label takes whatever width the stretch
    // leaves, and resizeEvent shortens the text to fit.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(20);
    row->addWidget(m_name, 1);
    row->addSpacing(4);
    m_folderLabel = compactLabel(this);
    QFont caption = m_folderLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_folderLabel->setFont(caption);
    m_folderLabel->setForegroundRole(QPalette::PlaceholderText);
    m_folderLabel->setText(m_folder.value_or(QString()));
    m_folderLabel->setVisible(m_folder.has_value());
    row->addWidget(m_folderLabel);
    m_attention = compactLabel(this);
    row->addWidget(m_attention);
    // The unknown badge only fills the constructor; apply hides the icon or gives it the real
    // badge.
    m_machine = new MachineIcon(MachineBadge::unknown(MachineID::fromIdentity(QString())), 10, false, this);
    row->addWidget(m_machine);
    m_elsewhere = new ShownElsewhereBadge(this);
    row->addWidget(m_elsewhere);

    // As an event filter on the row, the catcher sees mouse events before the row's own handlers
    // below do.
    auto* clicks = new RowClickCatcher(this);
    clicks->onClick = [this](QPoint) { reveal(); };
    clicks->onDoubleClick = [this](QPoint) { resume(); };
    installEventFilter(clicks);

    connect(&m_model.tabs, &TabsView::openSessionChanged, this, [this] { scheduleRefresh(); });
    m_model.menuStateChanged(this, [this] { scheduleRefresh(); });
    if (SessionRunner* runner = m_model.runner())
        for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                            &SessionRunner::unreadTurnsChanged})
            connect(runner, signal, this, [this] { scheduleRefresh(); });
    connect(&m_model.openSessions, &OpenSessions::sessionsChanged, this, [this] { scheduleRefresh(); });

    // Apply is called directly because refresh would return early if the first reading equalled a
    // default Reading, leaving the name and accessible label unset.
    m_reading = read(m_model, m_session);
    apply();
}

CompactSessionRow::~CompactSessionRow() = default;

// Merges bursts: three signals before the event loop runs again lead to one refresh, since the
// exchange returns true for the second and third. The row is the context object, so a queued call
// is dropped if the row is destroyed first.
void CompactSessionRow::scheduleRefresh() {
    if (std::exchange(m_refreshQueued, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before refreshing, so a signal raised during the refresh can queue another
            // one.
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void CompactSessionRow::refresh() {
    Reading now = read(m_model, m_session);
    if (now == m_reading) return;
    m_reading = std::move(now);
    apply();
}

// Brings the widgets in line with m_reading. Optional parts are hidden when absent, and their old
// contents may stay behind unseen.
void CompactSessionRow::apply() {
    const Reading& reading = m_reading;
    m_dot->setState({.isRunning = reading.isRunning,
                     .activity = reading.activity,
                     .hasUnreadTurn = reading.hasUnreadTurn,
                     .isUnknown = false});
    m_name->setForegroundRole(m_session.availability() == SessionAvailability::folderMissing
                                  ? QPalette::PlaceholderText
                                  : QPalette::WindowText);
    // Only the activity is filled in, so the mark follows the same choice as OpenSessionRow makes
    // for that activity.
    const std::optional<OpenSessionRow::AttentionMark> attention =
        OpenSessionRow::attentionMark(OpenSessionState{.activity = reading.activity});
    m_attention->setVisible(attention.has_value());
    if (attention) {
        const QColor color = attention->isRed ? NamedColor::red().resolved(palette())
                                              : NamedColor::orange().resolved(palette());
        // The icon is 11 by 11 in logical pixels; the device pixel ratio keeps it sharp on dense
        // screens.
        m_attention->setPixmap(
            SymbolIcons::icon(attention->symbol, color, 11).pixmap(QSize(11, 11), devicePixelRatioF()));
        m_attention->setToolTip(PlainText::toolTip(attention->toolTip));
    }
    m_machine->setVisible(reading.machine.has_value());
    if (reading.machine) m_machine->setBadge(*reading.machine);
    m_elsewhere->setVisible(reading.isShownElsewhere);
    // Both are required: a session in front without a theme gets no highlight.
    if (reading.isInFront && reading.frontTheme) {
        m_highlight->setAccent(reading.frontTheme->accent());
        m_highlight->show();
    } else {
        m_highlight->hide();
    }
    setToolTip(reading.help.isEmpty() ? QString() : PlainText::toolTip(reading.help));
    setAccessibleName(accessibilityLabel(m_session, m_folder, reading));
    // Null means no real resize: it only refits the highlight and the shortened name.
    resizeEvent(nullptr);
}

void CompactSessionRow::reveal() {
    m_model.tabs.revealByClick(m_session);
}

void CompactSessionRow::resume() {
    m_model.tabs.openAndResume(m_session);
}

// Kept apart from contextMenuEvent so that the items can be filled in without opening a menu.
void CompactSessionRow::fillMenu(QMenu& menu) {
    m_model.sessionActions(menu, m_session,
                           {.honoursSelection = false, .offersGrid = false, .inProject = m_project}, m_reach);
}

void CompactSessionRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillMenu(menu);
    menu.exec(event->globalPos());
}

void CompactSessionRow::mousePressEvent(QMouseEvent* event) {
    // Marks where a drag could begin; a release or the start of a drag clears it.
    if (event->button() == Qt::LeftButton) m_pressedAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

// The distance is horizontal plus vertical. With a start distance of 10, a press at (20, 8) moved
// to (26, 11) gives 9 and does nothing; (27, 11) gives 10 and starts the drag.
void CompactSessionRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs until the drop: the release may not reach this row, and a
    // leftover point would let a later move start a second drag.
    m_pressedAt.reset();
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the mime data, hence the release from the smart pointer.
    drag->setMimeData(DraggedTab{.key = m_session.key().rawValue()}.mimeData().release());
    const QString name = m_session.displayName();
    // Leaves 7 pixels at each side and 3 above and below the full name: text 80 wide and 16 high
    // gives 94 by 22.
    QPixmap preview(m_name->fontMetrics().horizontalAdvance(name) + 14, m_name->fontMetrics().height() + 6);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setFont(m_name->font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(preview.rect(), Qt::AlignCenter, name);
    // Painting must end before the pixmap is handed to the drag.
    painter.end();
    drag->setPixmap(preview);
    drag->exec(Qt::MoveAction);
}

void CompactSessionRow::mouseReleaseEvent(QMouseEvent* event) {
    m_pressedAt.reset();
    QWidget::mouseReleaseEvent(event);
}

// QWidget's own version would call mousePressEvent and set m_pressedAt again.
void CompactSessionRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The click catcher has answered it.
    event->accept();
}

void CompactSessionRow::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    m_highlight->setGeometry(rect());
    // Keeps the highlight beneath its sibling widgets, so it does not cover the name.
    m_highlight->lower();
    // Shortens from the full name, not from the text shown, so the name grows back when the row
    // widens. At least 40 pixels are assumed, so a label not yet laid out still gets some text.
    m_name->setText(m_name->fontMetrics().elidedText(m_session.displayName(), Qt::ElideMiddle,
                                                     std::max(m_name->width(), 40)));
}

} // namespace corvane
