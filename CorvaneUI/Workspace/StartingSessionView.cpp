/*
 * Fills the terminal's place with a centred mark, spinner and line of text. The colours are worked
 * out once in the constructor, while the wording follows the model: each change of the restarting
 * sessions runs refresh(), which chooses the text and the accessible name anew.
 */
#include "CorvaneUI/Workspace/StartingSessionView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

StartingSessionView::StartingSessionView(const WorkspaceModel& app, SessionSummary session, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(std::move(session)) {
    // The parameter was moved into m_session, so the member is read from here on.
    const WorkspaceRules::TerminalColors colors = WorkspaceRules::terminalColors(app, m_session, palette());
    m_background = colors.background;

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height and so centre the content.
    column->addStretch();
    auto* mark = new ProviderMark(m_session.provider(), 28, colors.foreground, false, this);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* spinner = new Spinner(16, this);
    spinner->setObjectName(QStringLiteral("startingSpinner"));
    // Drawn in the terminal's ink, whatever the window's palette, so that it shows on a dark terminal too.
    QPalette ink = spinner->palette();
    ink.setColor(QPalette::WindowText, colors.foreground);
    spinner->setPalette(ink);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    QPalette secondary = m_text->palette();
    secondary.setColor(QPalette::WindowText, withOpacity(colors.foreground, 0.6));
    m_text->setPalette(secondary);
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    column->addStretch();

    // The signal does not say here which session it concerns; refresh() looks up this one's key.
    connect(&app.actions, &WindowActions::restartingChanged, this, &StartingSessionView::refresh);
    refresh();
}

QString StartingSessionView::text() const {
    return m_text->text();
}

void StartingSessionView::refresh() {
    // A session outside the restarting set gets the other wording, that of being resumed.
    const bool restarting = m_app.actions.restarting().contains(m_session.key());
    const QString text = WorkspaceRules::startingText(restarting, m_session.provider());
    // An unchanged text is not set again, which spares the layout.
    if (m_text->text() != text) m_text->setText(text);
    setAccessibleName(WorkspaceRules::startingLabel(restarting, m_session.displayName()));
}

void StartingSessionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

} // namespace corvane
