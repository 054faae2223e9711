/*
 * Offers the ways to take up a previewed session again, or shows why that is refused. Signals from
 * the tabs, the runner, the open sessions and find lead to refresh, which gets a look from
 * WorkspaceRules and sets the Return keys by it. Only a look that differs from the drawn one goes
 * on to rebuild, which replaces the widgets in the row. Buttons and keys act on m_session, which
 * refresh renews from the front tab when that shows the same session.
 */
#include "CorvaneUI/Workspace/ResumeBar.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

namespace corvane {

namespace {

QLabel* plainLabel(const QString& text, const QColor& color, double scale, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette tinted = label->palette();
    tinted.setColor(QPalette::WindowText, color);
    label->setPalette(tinted);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

// Ratios to the label's own font: at 13 points a caption is 10 and a callout 12.
constexpr double captionScale = 10.0 / 13.0;
constexpr double calloutScale = 12.0 / 13.0;

} // namespace

ResumeBar::ResumeBar(const WorkspaceModel& app, SessionSummary session,
                     std::function<std::optional<SessionKey>()> findTarget, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(std::move(session))
    , m_findTarget(std::move(findTarget)) {
    m_colors = WorkspaceRules::terminalColors(app, m_session, palette());
    // rebuild casts the bar's layout to QHBoxLayout, so the row has to be in place before the
    // refresh at the end of the constructor.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(10);
    // Return resumes from anywhere in the window, as the default button of the preview.
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
    // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut of its own.
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), this, nullptr, nullptr, Qt::WindowShortcut);
    for (QShortcut* key : {m_return, m_enter})
        connect(key, &QShortcut::activated, this, [this] {
            // Does what the Resume button does, naming no folder.
            if (m_look.returnResumes) m_app.actions.resume(m_session, std::nullopt);
        });

    connect(&app.tabs, &TabsView::openSessionChanged, this, &ResumeBar::refresh);
    if (SessionRunner* runner = app.runner())
        for (const auto changed : {&SessionRunner::runningChanged, &SessionRunner::availabilityChanged})
            connect(runner, changed, this, &ResumeBar::refresh);
    connect(&app.openSessions, &OpenSessions::lostProcessChanged, this, &ResumeBar::refresh);
    // Opening find here hands Return to its field; closing it gives Return back.
    connect(&app.finding.find(), &SessionFind::sessionChanged, this, &ResumeBar::refresh);
    refresh();
}

void ResumeBar::refresh() {
    // The front summary of this very session is the fresher: its folder may have been found gone since.
    if (const std::optional<SessionSummary>& front = m_app.tabs.openSession();
        front && front->key() == m_session.key())
        m_session = *front;
    // The summary is settled first because the blocked reason, the project and the unwatched flag
    // are all read from it. Without a runner there is no blocked reason to pass on.
    const SessionRunner* runner = m_app.runner();
    const std::optional<SessionKey> target = m_findTarget ? m_findTarget() : std::nullopt;
    // An empty target equals no key, so the comparison is false both when find is closed and when
    // it searches another session.
    m_look = WorkspaceRules::resumeBar(runner ? runner->resumeBlockedReason(m_session) : std::nullopt,
                                       m_session.project(), target == m_session.key(),
                                       m_app.threads.endedUnwatched(m_session));
    // Set on each refresh, apart from the drawing, so the keys follow the look even when the row
    // stays as it is.
    m_return->setEnabled(m_look.returnResumes);
    m_enter->setEnabled(m_look.returnResumes);
    // m_shown is empty until the first rebuild, and an empty optional differs from any look, so
    // the first refresh always builds the row.
    if (m_shown != m_look) rebuild();
}

void ResumeBar::rebuild() {
    m_shown = m_look;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt leaves the widget to the caller. It is deleted later, not at once, since a button's
    // own press may lead back here while its signal is still being delivered. The closing stretch
    // has no widget and goes with its item.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Both stay null in the blocked form, which has no buttons; callers of mainButton and
    // locateButton must allow for that.
    m_main = nullptr;
    m_locate = nullptr;
    const QColor foreground = m_colors.foreground;
    using Form = WorkspaceRules::ResumeBar::Form;
    switch (m_look.form) {
    case Form::blocked: {
        const QColor orange = NamedColor::orange().resolved(palette());
        auto* symbol = new QLabel(this);
        // Makes the symbol as tall as a line of the bar's text.
        const int side = QFontMetrics(font()).height();
        symbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), orange, side)
                              .pixmap(side, side));
        row->addWidget(symbol);
        // Wrapped, never cut: it says where to mend what blocks the resume.
        QLabel* reason = plainLabel(m_look.blockedReason, orange, calloutScale, this);
        reason->setWordWrap(true);
        // Factor 1 gives the spare width to the reason rather than to the closing stretch, whose
        // factor is 0.
        row->addWidget(reason, 1);
        break;
    }
    case Form::resume:
        m_main = new TerminalButton(QStringLiteral("Resume"), {foreground, true}, this);
        connect(m_main, &QAbstractButton::clicked, this,
                [this] { m_app.actions.resume(m_session, std::nullopt); });
        row->addWidget(m_main);
        if (m_look.showsHint)
            row->addWidget(
                plainLabel(WorkspaceRules::resumeHint, withOpacity(foreground, 0.45), captionScale, this));
        break;
    case Form::folderMissing:
        m_main = new TerminalButton(QStringLiteral("Resume in Another Folder…"), {foreground, true}, this);
        connect(m_main, &QAbstractButton::clicked, this, &ResumeBar::resumeElsewhere);
        row->addWidget(m_main);
        m_locate = new TerminalButton(QStringLiteral("Locate Folder…"), {foreground, false}, this);
        connect(m_locate, &QAbstractButton::clicked, this,
                [this] { m_app.newSessions.locateFolder(m_session); });
        row->addWidget(m_locate);
        row->addWidget(
            plainLabel(WorkspaceRules::missingFolderNote, withOpacity(foreground, 0.6), captionScale, this));
        break;
    }
    // Stands outside the switch, so the note can follow any form, the blocked one included.
    if (m_look.showsUnwatched)
        row->addWidget(
            plainLabel(WorkspaceRules::unwatchedNote, withOpacity(foreground, 0.7), captionScale, this));
    // Takes up the free width, keeping buttons and notes at the left.
    row->addStretch();
}

// Does nothing when no chooser is set. m_session is read after the chooser returns, so a summary
// renewed while it was open is the one resumed.
void ResumeBar::resumeElsewhere() {
    if (!m_app.newSessions.folderChooser) return;
    const std::optional<QString> folder =
        m_app.newSessions.folderChooser(QStringLiteral("Resume Here"), false);
    if (folder) m_app.actions.resume(m_session, *folder);
}

void ResumeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_colors.background);
    // The one-pixel line along the top comes after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), withOpacity(m_colors.foreground, 0.12));
}

} // namespace corvane
