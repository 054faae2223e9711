#include "CorvaneUI/Sidebar/OpenSessionsSection.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Showing.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"
#include "CorvaneUI/Sidebar/HoldsOpenSessions.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int columnInset = 6;
constexpr int dividerSpace = 7;

// Lays the rows out again whenever the column's width changes.
class OpenRowsColumn : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onResize) onResize();
    }
};

} // namespace

bool OpenSessionsSection::showsSortButton(int sessions, int pinnedCount) {
    return sessions - pinnedCount >= 2;
}

std::optional<int> OpenSessionsSection::dividerBefore(int sessions, int pinnedCount) {
    if (pinnedCount < 1 || pinnedCount >= sessions) return std::nullopt;
    return pinnedCount;
}

OpenSessionsSection::OpenSessionsSection(SidebarModel model, OpenSessionsParts parts, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("openSessionsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 4);
    headerRow->setSpacing(2);
    m_title = new QLabel(QStringLiteral("Open Sessions"), header);
    m_title->setTextFormat(Qt::PlainText);
    QFont caption = m_title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    m_title->setFont(caption);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(m_title);
    m_sort = new QToolButton(header);
    m_sort->setObjectName(QStringLiteral("sortByActivity"));
    m_sort->setAutoRaise(true);
    m_sort->setFixedSize(18, 18);
    m_sort->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.arrow.down"),
                                      palette().color(QPalette::PlaceholderText), 9));
    m_sort->setToolTip(PlainText::toolTip(QStringLiteral("Sort by most recent activity")));
    m_sort->setAccessibleName(QStringLiteral("Sort by most recent activity"));
    connect(m_sort, &QToolButton::clicked, this, [this] { sort(); });
    headerRow->addWidget(m_sort);
    headerRow->addStretch(1);
    layout->addWidget(header);

    auto* column = new OpenRowsColumn;
    column->onResize = [this] { layoutRows(false); };
    m_column = column;
    m_divider = new QFrame(m_column);
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    static_cast<QFrame*>(m_divider)->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);
    m_divider->hide();
    m_scroll = new ScrollsWhenFull(m_column, this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);

    m_holds = new HoldsOpenSessions(m_model.list, OpenSessions::Rendering::sidebar, *this);
    m_ticks = new QTimer(this);
    m_ticks->setInterval(std::chrono::minutes(1));
    connect(m_ticks, &QTimer::timeout, this, [this] { tick(); });

    OpenSessions& open = m_model.openSessions;
    for (auto signal : {&OpenSessions::sessionsChanged, &OpenSessions::ordersByActivityChanged,
                        &OpenSessions::shownInChanged, &OpenSessions::awaitingServerChanged,
                        &OpenSessions::lostProcessChanged})
        connect(&open, signal, this, [this] { scheduleRefresh(); });
    connect(&open, &OpenSessions::movesChanged, this, [this] { scheduleRefresh(); });
    for (auto signal :
         {&TabsView::openSessionChanged, &TabsView::tabSelectionChanged, &TabsView::useOrderChanged})
        connect(&m_model.tabs, signal, this, [this] { scheduleRefresh(); });
    m_model.windowsChanged(this, [this] { scheduleRefresh(); });
    if (SessionRunner* runner = m_model.runner())
        for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                            &SessionRunner::unreadTurnsChanged, &SessionRunner::availabilityChanged,
                            &SessionRunner::answeredAtChanged})
            connect(runner, signal, this, [this] { scheduleRefresh(); });
    if (AppSettings* settings = m_model.settings)
        connect(settings, &AppSettings::fadesIdleOpenSessionsChanged, this, [this] {
            followFading();
            scheduleRefresh();
        });
    connect(&m_model.tabs, &TabsView::openSessionChanged, this, [this] {
        const std::optional<SessionSummary> front = m_model.tabs.openSession();
        const std::optional<SessionKey> key = front ? std::optional(front->key()) : std::nullopt;
        if (key == m_front) return;
        m_front = key;
        // A change to no front session scrolls nothing.
        if (key && m_shownOnce)
            QMetaObject::invokeMethod(
                this, [this, k = *key] { reveal(k, false); }, Qt::QueuedConnection);
    });
    m_moves = open.moves();
    if (const std::optional<SessionSummary> front = m_model.tabs.openSession()) m_front = front->key();
    followFading();
    refresh();
}

OpenSessionsSection::~OpenSessionsSection() = default;

void OpenSessionsSection::followFading() {
    if (m_model.list.fadesIdleSessions()) {
        if (!m_tickDate) m_tickDate = m_model.clock.now();
        m_ticks->start();
    } else {
        m_ticks->stop();
        m_tickDate.reset();
    }
}

Date OpenSessionsSection::rowDate() const {
    return m_tickDate.value_or(m_model.clock.now());
}

void OpenSessionsSection::tick() {
    if (!m_model.list.fadesIdleSessions()) return;
    m_tickDate = m_model.clock.now();
    refresh();
}

void OpenSessionsSection::sort() {
    m_model.list.sortOpenSessionsByActivity();
    ++m_sorts;
    refresh();
    if (!m_order.isEmpty()) reveal(m_order.first(), true);
}

void OpenSessionsSection::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

QList<OpenSessionRow*> OpenSessionsSection::rows() const {
    QList<OpenSessionRow*> rows;
    for (const SessionKey& key : m_order)
        rows.append(m_rows.value(key));
    return rows;
}

void OpenSessionsSection::refresh() {
    m_refreshQueued = false;
    const OpenSessions& open = m_model.openSessions;
    const QList<SessionSummary> sessions = open.sessions();
    const int pinned = open.pinnedCount();
    m_title->setAccessibleName(QStringLiteral("Open sessions, %1").arg(sessions.size()));
    setShown(*m_sort, showsSortButton(int(sessions.size()), pinned));

    const Date at = rowDate();
    QList<SessionKey> order;
    QHash<SessionKey, OpenSessionRow*> kept;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const SessionSummary& session = sessions[i];
        OpenSessionRow::Inputs inputs{
            .session = session,
            .index = int(i),
            .state = m_model.list.openSessionState(session, at, OpenSessions::Rendering::sidebar)};
        OpenSessionRow* row = m_rows.take(session.key());
        if (row)
            row->setInputs(std::move(inputs));
        else {
            row = new OpenSessionRow(m_model, m_parts, std::move(inputs), m_column);
            setShown(*row, true);
        }
        kept.insert(session.key(), row);
        order.append(session.key());
    }
    qDeleteAll(m_rows);
    m_rows = std::move(kept);
    const bool moved = order != m_order;
    m_order = std::move(order);
    const bool animated = moved && open.moves() != m_moves;
    m_moves = open.moves();
    layoutRows(animated);
}

QPropertyAnimation* OpenSessionsSection::slideOf(const OpenSessionRow& row) {
    return row.findChild<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
}

void OpenSessionsSection::layoutRows(bool animated) {
    const OpenSessions& open = m_model.openSessions;
    const std::optional<int> divider = dividerBefore(int(m_order.size()), open.pinnedCount());
    const int width = m_column->width() - 2 * columnInset;
    // A section no one sees has no move to show.
    const bool slides = animated && isVisible();
    int y = 0;
    for (qsizetype i = 0; i < m_order.size(); ++i) {
        if (divider && i == *divider) {
            y += 3;
            m_divider->setGeometry(columnInset + dividerSpace, y, width - 2 * dividerSpace, 1);
            y += 1 + 3;
        }
        OpenSessionRow* row = m_rows.value(m_order[i]);
        const int height = row->sizeHint().height();
        const QRect place(columnInset, y, width, height);
        y += height + rowSpacing;
        // One slide a row, its own child, so that it goes with the row: a later layout takes it over from
        // where the row is, and one slide never fights another over the same row.
        QPropertyAnimation* slide = slideOf(*row);
        const bool sliding = slide && slide->state() == QAbstractAnimation::Running;
        if (row->size() != place.size()) {
            if (sliding) slide->stop();
            row->setGeometry(place);
        } else if (sliding && slide->endValue().toPoint() == place.topLeft()) {
            // On its way there already.
        } else if (slides && row->pos() != place.topLeft()) {
            if (!slide) {
                slide = new QPropertyAnimation(row, "pos", row);
                slide->setDuration(int(moveAnimation.count()));
                slide->setEasingCurve(QEasingCurve::InOutQuad);
            }
            slide->stop();
            // From where the row is now, mid-way through an earlier slide too.
            slide->setEndValue(place.topLeft());
            slide->start();
        } else {
            if (sliding) slide->stop();
            row->move(place.topLeft());
        }
    }
    setShown(*m_divider, divider.has_value());
    const int height = (m_order.isEmpty() ? 0 : y - rowSpacing) + columnInset;
    if (m_column->minimumHeight() != height) {
        m_column->setFixedHeight(height);
        m_scroll->updateGeometry();
    }
}

void OpenSessionsSection::reveal(const SessionKey& key, bool top) {
    OpenSessionRow* row = m_rows.value(key);
    if (!row) return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (top) {
        bar->setValue(row->y());
        return;
    }
    m_scroll->ensureWidgetVisible(row, 0, 0);
}

void OpenSessionsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    if (m_front)
        QMetaObject::invokeMethod(
            this, [this, key = *m_front] { reveal(key, false); }, Qt::QueuedConnection);
}

} // namespace corvane
