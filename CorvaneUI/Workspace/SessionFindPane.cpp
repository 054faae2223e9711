/*
 * Stacks a find bar above a conversation list, both fed by the window's one find. The constructor
 * takes the terminal's colours, builds the bar and the list, and ties changes of turns, reading
 * state and session to refresh. From there the list gets the turns, the colours and the find
 * itself, while the bar keeps itself up to date.
 */
#include "CorvaneUI/Workspace/SessionFindPane.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Workspace/SessionFindBar.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QGridLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvane {

SessionFindPane::SessionFindPane(const WorkspaceModel& app, SessionSummary session, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_finding(&app.finding)
    , m_session(std::move(session)) {
    std::optional<TerminalAppearance> look;
    // There may be no runner, or no appearance for this session; the application's own palette
    // then supplies the colours.
    if (const SessionRunner* runner = app.runner()) look = runner->terminalAppearance(m_session);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, look ? look->background : QPalette().color(QPalette::Base));
    setPalette(colours);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The session parameter has been moved from by now, so m_session is the one to pass on.
    m_bar = new SessionFindBar(app, m_session, app.finding.find(), look, this);
    stack->addWidget(m_bar);
    auto* conversation = new QWidget(this);
    auto* layers = new QGridLayout(conversation);
    layers->setContentsMargins(0, 0, 0, 0);
    m_list = new ConversationList(conversation);
    layers->addWidget(m_list, 0, 0);
    m_empty = new QLabel(QStringLiteral("No conversation to show yet."), conversation);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(TerminalButton::labelFont(font()));
    // The label shares the grid cell of the list and lies over it, so clicks and scrolling have to
    // pass through.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette tertiary = m_empty->palette();
    tertiary.setColor(QPalette::WindowText,
                      withOpacity(look ? look->foreground : QPalette().color(QPalette::Text), 0.5));
    m_empty->setPalette(tertiary);
    layers->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    stack->addWidget(conversation, 1);

    // Escape anywhere in the pane goes back to the session.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Lets the shortcut work while a child such as the find field has the focus, but not from
    // elsewhere in the window.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    const QPointer<WindowFind> owner(&app.finding);
    connect(back, &QShortcut::activated, this, [owner] {
        if (owner) owner->hideFind();
    });

    SessionFind& find = app.finding.find();
    connect(&find, &SessionFind::turnsChanged, this, &SessionFindPane::refresh);
    connect(&find, &SessionFind::readingChanged, this, &SessionFindPane::refresh);
    connect(&find, &SessionFind::sessionChanged, this, &SessionFindPane::refresh);
    refresh();
}

bool SessionFindPane::showsEmptyWords() const {
    // isVisible would be false for as long as the pane itself is not on screen; isHidden tells
    // what refresh decided.
    return !m_empty->isHidden();
}

void SessionFindPane::refresh() {
    if (!m_finding) return;
    SessionFind& find = m_finding->find();
    std::optional<TerminalAppearance> look;
    if (const SessionRunner* runner = m_app.runner()) look = runner->terminalAppearance(m_session);
    m_list->setContent(find.turns(), look, m_session.key(), &find);
    // The words wait for a finished reading. During reading or after a failure an empty list
    // proves nothing, and the bar says what is going on.
    m_empty->setHidden(!(find.reading() == SessionFind::Reading::read && find.turns().isEmpty()));
}

} // namespace corvane
