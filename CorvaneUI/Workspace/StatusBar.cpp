/*
 * Shows one session's folder, Git state, running state, cost and agent in a single row. Signals
 * from the model go through scheduleRefresh(), which gathers a burst of them into one refresh().
 * That builds a Content value from the model and compares it with m_shown, the one displayed last,
 * so unchanged widgets are left alone; the Git segments and the cost item lie outside this
 * comparison and are updated on every pass. The bar follows the front session until setSession()
 * is called. It also watches its window, to tell the Git model when the user returns to it.
 */
#include "CorvaneUI/Workspace/StatusBar.h"

#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineGitSegment.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Workspace/GitSegment.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane {

namespace {

// Two points smaller, but not below 7: 13 becomes 11, and 8 becomes 7. A font sized in pixels
// reports -1 points and so gets 7 too.
QFont barCaptionFont(QFont font) {
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
    return font;
}

// One line of text cut at its head when it does not fit.
class HeadElidedLabel : public QWidget {
public:
    explicit HeadElidedLabel(QWidget* parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The row may squeeze the label down to this width; the text is then cut when painted.
        setMinimumWidth(40);
    }
    void setText(const QString& text) {
        if (text == m_text) return;
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Cutting on the left keeps the end of a path, where the folder's own name stands.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideLeft, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
};

} // namespace

// The state's label: its symbol and title, both in its colour.
class StatusBar::StateLabel : public QWidget {
public:
    explicit StateLabel(QWidget* parent)
        : QWidget(parent) {}
    // Visibility is set only when the element changes, so a label that never had one depends on
    // its creator to hide it.
    void setElement(const std::optional<StateElement>& element) {
        if (element == m_element) return;
        m_element = element;
        setVisible(element.has_value());
        if (element) {
            setAccessibleName(element->title);
            setToolTip(element->help.isEmpty() ? QString() : PlainText::toolTip(element->help));
        }
        updateGeometry();
        update();
    }
    // The 10 + 4 matches the offset of 14 at which paintEvent() starts the title: a title 50
    // pixels wide gives 64.
    QSize sizeHint() const override {
        if (!m_element) return {0, 0};
        const QFontMetrics metrics(font());
        return {10 + 4 + metrics.horizontalAdvance(m_element->title), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_element) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An element without a colour, such as the "Unknown" one, is drawn in the secondary
        // colour.
        const QColor ink = m_element->color ? m_element->color->resolved(palette())
                                            : NamedColor::secondary().resolved(palette());
        SymbolIcons::paintDrawn(painter, QRectF(0, (height() - 9) / 2.0, 9, 9), m_element->symbol, ink);
        painter.setPen(ink);
        painter.drawText(rect().adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         m_element->title);
    }

private:
    std::optional<StateElement> m_element;
};

// With the home "/home/me", "/home/me/src" becomes "~/src", while "/home/me2" stays whole because
// a slash must follow the home folder.
QString StatusBar::abbreviated(const QString& path, const QString& home) {
    // An empty home would make the prefix below a bare slash, and "/usr" would turn into "~/usr".
    if (home.isEmpty()) return path;
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + u'/')) return QStringLiteral("~/") + path.mid(home.size() + 1);
    return path;
}

// The order of the tests decides: an unknown state wins over whatever isRunning says, a session
// that is not running has no element, and a running one without a reported activity is plainly
// "Running".
std::optional<StatusBar::StateElement>
StatusBar::stateElement(bool isUnknown, const std::optional<QString>& machineName, bool isRunning,
                        const std::optional<ReportedActivity>& activity) {
    if (isUnknown)
        return StateElement{.title = QStringLiteral("Unknown"),
                            .symbol = QStringLiteral("circle"),
                            .help = QStringLiteral("Whether this session is running is unknown until ") +
                                    machineName.value_or(QStringLiteral("its computer")) +
                                    QStringLiteral(" answers.")};
    if (!isRunning) return std::nullopt;
    if (!activity)
        return StateElement{
            .title = QStringLiteral("Running"),
            .symbol = QStringLiteral("circle.fill"),
            .color = SessionWording::indicatorColor(ReportedActivity{.state = SessionState::running()})};
    QString symbol;
    // Without a call for attention, only waiting for input gets the hollow circle; the other
    // states get the filled one.
    if (!activity->attention) {
        symbol = activity->state.kind() == SessionState::Kind::waitingForInput
                     ? QStringLiteral("circle")
                     : QStringLiteral("circle.fill");
    } else {
        // A new kind of reason needs a case of its own here, since the symbol would otherwise stay
        // empty.
        switch (activity->attention->kind()) {
        case AttentionReason::Kind::waitingForInput:
            symbol = QStringLiteral("questionmark.circle.fill");
            break;
        case AttentionReason::Kind::permissionRequested:
            symbol = QStringLiteral("exclamationmark.circle.fill");
            break;
        case AttentionReason::Kind::exitedUnexpectedly:
            symbol = QStringLiteral("xmark.circle.fill");
            break;
        }
    }
    return StateElement{.title = SessionWording::label(*activity),
                        .symbol = symbol,
                        .color = SessionWording::indicatorColor(*activity)};
}

// Reads the model and touches no widget. A badge means that the session is on another computer,
// which decides how the folder, its help and the unknown state are worded.
StatusBar::Content StatusBar::content(const WorkspaceModel& model, const SessionSummary& session) {
    Content shown;
    shown.badge = model.list.machineBadge(session.machine());
    if (const std::optional<QString>& folder = session.workingDirectory()) {
        // No computer's home folder is learnt yet, so another computer's paths stay whole.
        shown.folder = shown.badge ? MachineWording::abbreviated(*folder, std::nullopt)
                                   : abbreviated(*folder, QDir::homePath());
        // The help carries the full path, with the computer's name in front if there is a badge,
        // as in "builder: /srv/app".
        shown.folderHelp = shown.badge ? shown.badge->name + QStringLiteral(": ") + *folder : *folder;
    }
    // Only a project can report its folder missing; a session without one counts as present.
    shown.folderMissing = session.project() && session.project()->isMissing;
    // The runner may be null: the state then does not count as unknown, and a running session has
    // no activity to show.
    const SessionRunner* runner = model.runner();
    const bool unknown =
        runner && (runner->isRunningStateUnknown(session) || runner->isOwnStateUnknown(session));
    const bool running = model.running.isRunning(session);
    // The activity is asked for only while the session runs, so a leftover report cannot be shown
    // for a stopped one.
    shown.state = stateElement(unknown, shown.badge ? std::optional(shown.badge->name) : std::nullopt,
                               running, runner && running ? runner->activity(session) : std::nullopt);
    shown.agent = displayName(session.provider());
    return shown;
}

StatusBar::StatusBar(const WorkspaceModel& model, QWidget* parent, Parts parts)
    : QWidget(parent)
    , m_model(model) {
    // The child widgets inherit this font, and the palette set below, unless they set their own.
    setFont(barCaptionFont(font()));
    setAutoFillBackground(false);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    setPalette(secondary);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(10);

    m_folderRow = new QWidget(this);
    auto* folderLayout = new QHBoxLayout(m_folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(4);
    m_folder = new HeadElidedLabel(m_folderRow);
    folderLayout->addWidget(m_folder);
    // The folder has the row's only stretch factor above zero, so it takes up the spare width.
    row->addWidget(m_folderRow, 1);

    m_git = new GitSegment(this);
    row->addWidget(m_git);
    m_machineGit = new MachineGitSegment(
        m_model.clock, MachineGitSegment::Wording{.kept = &MachineWording::gitKept, .detail = &MachineWording::gitDetail},
        this);
    m_machineGit->hide();
    row->addWidget(m_machineGit);
    // A part that is not supplied, or whose function returns null, adds nothing to the row. The
    // calls below are in the order in which the parts appear from left to right.
    const auto place = [&](const std::function<QWidget*(QWidget*)>& make) {
        if (make)
            if (QWidget* made = make(this)) row->addWidget(made);
    };
    place(parts.artifacts);
    row->addStretch(0);
    place(parts.programCopy);
    place(parts.remoteNote);
    place(parts.outsideReload);
    place(parts.unsavedFiles);
    m_missing = new QLabel(QStringLiteral("Folder missing"), this);
    QPalette orange = m_missing->palette();
    orange.setColor(QPalette::WindowText, NamedColor::orange().resolved(palette()));
    m_missing->setPalette(orange);
    m_missing->hide();
    row->addWidget(m_missing);
    m_state = new StateLabel(this);
    // Needed here because setElement() returns early when the first element is none, as it equals
    // the initial one.
    m_state->hide();
    row->addWidget(m_state);
    m_cost = new SessionCostItem(m_model, this, std::move(parts.costText), std::move(parts.hasPlan));
    // Only costText and hasPlan were moved into the cost item, so this function is still intact.
    // It gets the bar and a callback that schedules a refresh.
    if (parts.hasPlanChanged) parts.hasPlanChanged(this, [this] { scheduleRefresh(); });
    row->addWidget(m_cost);
    m_agentRow = new QHBoxLayout;
    m_agentRow->setSpacing(4);
    m_agent = new QLabel(this);
    m_agent->setTextFormat(Qt::PlainText);
    m_agentRow->addWidget(m_agent);
    row->addLayout(m_agentRow);

    connect(&m_model.tabs, &TabsView::openSessionChanged, this, [this] { scheduleRefresh(); });
    for (auto signal : {&WindowGit::gitObservationChanged, &WindowGit::gitKeptReadingChanged})
        connect(&m_model.windowGit, signal, this, [this] { scheduleRefresh(); });
    m_model.windowsChanged(this, [this] { scheduleRefresh(); });
    if (SessionRunner* runner = m_model.runner()) {
        // The signals in such a list must share one signature, or the list has no single type.
        for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                            &SessionRunner::answeredMachinesChanged, &SessionRunner::listedMachinesChanged,
                            &SessionRunner::runningElsewhereChanged})
            connect(runner, signal, this, [this] { scheduleRefresh(); });
    }
    // Runs at once rather than queued, so the bar is filled when the constructor returns.
    refresh();
}

// From the first call on, the bar no longer follows the front session. Passing none then gives an
// empty bar, not the front session again.
void StatusBar::setSession(const std::optional<SessionSummary>& session) {
    m_followsFront = false;
    m_session = session;
    refresh();
}

std::optional<SessionSummary> StatusBar::session() const {
    return m_followsFront ? m_model.tabs.openSession() : m_session;
}

// The first call queues a refresh and raises the flag; further calls before it runs do nothing, so
// five signals in a row cost one refresh. With the bar as context, the queued call is dropped if
// the bar is destroyed first.
void StatusBar::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh() in the meantime has lowered the flag and done the work already.
            if (m_refreshPending) refresh();
        },
        Qt::QueuedConnection);
}

void StatusBar::refresh() {
    m_refreshPending = false;
    const std::optional<SessionSummary> shownSession = session();
    // Comes before the early return so that the cost item also learns that there is no session.
    m_cost->setSession(shownSession);
    if (!shownSession) {
        m_shown = {};
        m_folderRow->hide();
        m_git->hide();
        m_machineGit->hide();
        m_missing->hide();
        m_state->setElement(std::nullopt);
        m_agent->clear();
        return;
    }
    // Git readings are not part of Content, so this has to come before the return for unchanged
    // content.
    refreshGit(*shownSession);
    Content next = content(m_model, *shownSession);
    // The missing mark makes the first session count as a change of agent.
    const bool agentChanged = next.agent != m_shown.agent || !m_agentMark;
    if (next == m_shown && !agentChanged) return;
    auto* folderLayout = static_cast<QHBoxLayout*>(m_folderRow->layout());
    if (next.badge != m_shown.badge) {
        delete m_folderIcon;
        m_folderIcon = next.badge ? new MachineIcon(*next.badge, 10, false, m_folderRow) : nullptr;
        if (m_folderIcon) folderLayout->insertWidget(0, m_folderIcon);
    }
    static_cast<HeadElidedLabel*>(m_folder)->setText(next.folder.value_or(QString()));
    m_folderRow->setVisible(next.folder.has_value());
    m_folderRow->setToolTip(PlainText::toolTip(next.folderHelp));
    m_missing->setVisible(next.folderMissing);
    m_state->setElement(next.state);
    if (agentChanged) {
        // The mark takes its provider when it is made, so another agent needs a new one. Deleting
        // the old widget also takes it out of the layout, and on the first pass the pointer is
        // null, which delete allows.
        delete m_agentMark;
        m_agentMark =
            new ProviderMark(shownSession->provider(), 11, palette().color(QPalette::Text), false, this);
        m_agentRow->insertWidget(0, m_agentMark);
        m_agent->setText(next.agent);
    }
    m_shown = std::move(next);
}

// The two segments exclude each other: a session with a badge uses the machine segment, a local
// one the other, which is hidden while there is no observation.
void StatusBar::refreshGit(const SessionSummary& session) {
    const std::optional<MachineBadge> badge = m_model.list.machineBadge(session.machine());
    if (badge) {
        m_git->hide();
        // The show() below is the segment's own method, which takes the readings, so visibility is
        // set separately.
        m_machineGit->setVisible(true);
        m_machineGit->show(MachineGitSegment::Inputs{.kept = m_model.windowGit.gitKeptReading(),
                                                     .observation = m_model.windowGit.gitObservation(),
                                                     .session = session,
                                                     .machineName = badge->name});
        return;
    }
    m_machineGit->hide();
    if (const std::optional<GitObservation> observation = m_model.windowGit.gitObservation()) {
        const bool missing = session.project() && session.project()->isMissing;
        m_git->display(*observation, missing);
    } else {
        m_git->hide();
    }
}

// The window is looked up on first display because the bar can be built before it is placed in
// one. The flag stops later displays from setting m_skipsNextActivation again, which would swallow
// a real return to the window.
void StatusBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_watchingWindow || !window()) return;
    m_watchingWindow = true;
    // The activation that comes with the window's first display is no return to the window.
    m_skipsNextActivation = !window()->isActiveWindow();
    window()->installEventFilter(this);
}

// If the window was inactive at first display, its first activation only clears the flag, and from
// the second on each one is reported. The event is passed on in either case.
bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        if (m_skipsNextActivation)
            m_skipsNextActivation = false;
        else
            m_model.windowGit.windowBecameKey();
    }
    return QWidget::eventFilter(watched, event);
}

// The background is painted here because the constructor turned automatic filling off.
void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace corvane
