/*
 * Condenses the exit, the restart state and the runner's refusal into one Banner value and copies
 * that onto the child widgets. The constructor builds the widgets, connects the signals and runs
 * the first refresh; later signals from the window actions or the runner lead back to the same
 * refresh. The session and the exit stay as given at construction, so a new look comes from what
 * refresh reads anew.
 */
#include "CorvaneUI/Workspace/EndedBanner.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace corvane {

namespace {

QColor tinted(WorkspaceRules::Banner::Tint tint, const QPalette& palette) {
    switch (tint) {
    case WorkspaceRules::Banner::Tint::red:
        return NamedColor::red().resolved(palette);
    case WorkspaceRules::Banner::Tint::orange:
        return NamedColor::orange().resolved(palette);
    case WorkspaceRules::Banner::Tint::primary:
        break;
    }
    // Reached by primary, which breaks out of the switch: the symbol then takes the text colour of
    // the palette.
    return palette.color(QPalette::WindowText);
}

} // namespace

EndedBanner::EndedBanner(const WorkspaceModel& app, SessionSummary session, ExitStatus exit,
                         std::function<QString(const SessionSummary&)> droppedSentence, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(std::move(session))
    , m_exit(exit)
    , m_droppedSentence(std::move(droppedSentence)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    row->addWidget(m_symbol);
    m_spinner = new Spinner(16, this);
    m_spinner->setObjectName(QStringLiteral("endedSpinner"));
    row->addWidget(m_spinner);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The stretch of 1 gives the text the spare width, which keeps the button at the right edge.
    row->addWidget(m_text, 1);
    m_button = new QPushButton(this);
    row->addWidget(m_button);
    QFont callout = font();
    // Scales the inherited size, so 13 points become 12. This comes before the first refresh,
    // which sizes the symbol by this font.
    callout.setPointSizeF(font().pointSizeF() * 12.0 / 13.0);
    setFont(callout);

    connect(m_button, &QPushButton::clicked, this, [this] { m_app.actions.resume(m_session, std::nullopt); });
    connect(&app.actions, &WindowActions::restartingChanged, this, &EndedBanner::refresh);
    if (SessionRunner* runner = app.runner())
        for (const auto changed : {&SessionRunner::runningChanged, &SessionRunner::availabilityChanged})
            connect(runner, changed, this, &EndedBanner::refresh);
    // Must stay last: refresh writes to every widget made above.
    refresh();
}

void EndedBanner::refresh() {
    const SessionRunner* runner = m_app.runner();
    const std::optional<QString> blocked = runner ? runner->resumeBlockedReason(m_session) : std::nullopt;
    const bool restarting = m_app.actions.restarting().contains(m_session.key());
    const bool dropped = m_exit.kind() == ExitStatus::Kind::connectionDropped;
    // The sentence is asked for only after a dropped connection, and only if a function was given,
    // since calling an empty std::function throws.
    const QString sentence = dropped && m_droppedSentence ? m_droppedSentence(m_session) : QString();
    // A session given no prompt has no transcript to resume from.
    const bool hasConversation = m_session.firstQuery() || m_session.lastQuery();
    WorkspaceRules::Banner look =
        WorkspaceRules::endedBanner(m_exit, restarting, blocked, sentence, hasConversation);
    // An unchanged look skips the pixmap and label work. The text test lets the first refresh
    // through even if its look equals the default-constructed m_look.
    if (look == m_look && !m_text->text().isEmpty()) return;
    m_look = std::move(look);

    const bool spinning = m_look.form == WorkspaceRules::Banner::Form::restarting;
    m_spinner->setVisible(spinning);
    m_symbol->setVisible(!spinning);
    if (!spinning) {
        const int side = QFontMetrics(font()).height();
        m_symbol->setPixmap(
            SymbolIcons::icon(m_look.symbol, tinted(m_look.tint, palette()), side).pixmap(side, side));
    }
    m_text->setText(m_look.text);
    m_button->setVisible(!spinning && !m_look.button.isEmpty());
    m_button->setText(m_look.button);
    m_button->setEnabled(m_look.buttonEnabled);
    // Empty help sets an empty tooltip, which clears the one an earlier look may have left.
    m_button->setToolTip(m_look.buttonHelp.isEmpty() ? QString() : PlainText::toolTip(m_look.buttonHelp));
}

void EndedBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::WindowText), 0.06));
}

} // namespace corvane
