/*
 * Shows how a find in a conversation stands and steps through its matches. The wording is kept
 * apart from the widgets: statusInputs copies the values out of the find, and status and
 * spokenStatus turn that snapshot into text. Change signals of the find lead to refresh, which
 * takes one snapshot for both texts and sets the arrows. The buttons call the find or the window's
 * finding and leave the display to those signals.
 */
#include "CorvaneUI/Workspace/SessionFindBar.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Overview/FindField.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>

namespace corvane {

namespace {

QString findBarKeyText(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

SessionFindBar::StatusInputs SessionFindBar::statusInputs(const SessionFind& find,
                                                          std::optional<QString> copyWording) {
    return {.reading = find.reading(),
            .query = find.query(),
            .hasTurns = !find.turns().isEmpty(),
            .currentNumber = find.currentNumber(),
            .matches = find.matches().size(),
            .isTruncated = find.isTruncated(),
            .answered = find.answered(),
            .copyWording = std::move(copyWording)};
}

// The first case that applies wins: the reading state, then an empty query, then missing turns,
// then the position. With currentNumber 3, matches 120 and isTruncated set, an English locale
// gives "3 of 120+".
QString SessionFindBar::status(const StatusInputs& in, const QLocale& locale) {
    switch (in.reading) {
    case SessionFind::Reading::reading:
        return QStringLiteral("Reading\u2026");
    case SessionFind::Reading::notCopied:
        return in.copyWording.value_or(QStringLiteral("Not copied to this computer yet"));
    // A failed reading that still has turns is worded like a finished one, because there is text
    // to count matches in.
    case SessionFind::Reading::failed:
        if (!in.hasTurns) return QStringLiteral("Can\u2019t read this conversation");
        break;
    case SessionFind::Reading::read:
        break;
    }
    if (in.query.isEmpty()) return QString();
    if (!in.hasTurns) return QStringLiteral("No conversation yet");
    if (in.currentNumber)
        return locale.toString(qint64(*in.currentNumber)) + QStringLiteral(" of ") +
               locale.toString(qint64(in.matches)) + (in.isTruncated ? QStringLiteral("+") : QString());
    // Until answered equals the query the text stays empty, so "No matches" does not flash up for
    // a query that is still waiting. An empty answered equals no query.
    if (in.answered == in.query) return QStringLiteral("No matches");
    return QString();
}

QString SessionFindBar::spokenStatus(const StatusInputs& in, const QLocale& locale) {
    const QString text = status(in, locale);
    // Names the states in which status gets as far as the position. A number left over while
    // reading would otherwise be spoken as "Match Reading…". A change to the switch in status has
    // to be followed here.
    const bool hasCurrent = in.currentNumber && (in.reading == SessionFind::Reading::read ||
                                                 (in.reading == SessionFind::Reading::failed && in.hasTurns));
    return hasCurrent ? QStringLiteral("Match ") + text : text;
}

// The find-next keys go with the older match and the find-previous keys with the newer one, so the
// search runs backwards through the conversation.
QString SessionFindBar::olderHelp() {
    return QStringLiteral("Older match (") + CommandKeys::text(CommandKeys::findNext()) +
           QStringLiteral(")");
}

QString SessionFindBar::newerHelp() {
    return QStringLiteral("Newer match (") + CommandKeys::text(CommandKeys::findPrevious()) +
           QStringLiteral(")");
}

SessionFindBar::SessionFindBar(const WorkspaceModel& app, SessionSummary session, SessionFind& find,
                               std::optional<TerminalAppearance> appearance, QWidget* parent)
    : QWidget(parent)
    , m_preview(&app.previewing)
    , m_session(std::move(session))
    , m_find(&find) {
    m_foreground = appearance ? appearance->foreground : palette().color(QPalette::WindowText);
    setAccessibleName(QStringLiteral("Find in conversation"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The callbacks hold a guarded pointer, which turns null when its object is destroyed; a late
    // click then does nothing.
    const QPointer<WindowFind> owner(&app.finding);
    m_field = new FindField(
        find,
        [owner] {
            if (owner) owner->hideFind();
        },
        this);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    QFont statusFont = TerminalButton::labelFont(font());
    m_status->setFont(statusFont);
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, withOpacity(m_foreground, 0.6));
    m_status->setPalette(statusPalette);

    const TerminalButtonStyle look{.foreground = m_foreground, .isProminent = false};
    m_older = new TerminalButton(QStringLiteral("\u2303"), look, this);
    m_older->setToolTip(olderHelp());
    m_older->setAccessibleName(QStringLiteral("Older match"));
    m_newer = new TerminalButton(QStringLiteral("\u2304"), look, this);
    m_newer->setToolTip(newerHelp());
    m_newer->setAccessibleName(QStringLiteral("Newer match"));
    auto* done = new TerminalButton(QStringLiteral("Done"), look, this);
    done->setToolTip(QStringLiteral("Back to the session (") + findBarKeyText(QKeySequence(Qt::Key_Escape)) +
                     QStringLiteral(")"));
    const QPointer<SessionFind> model(&find);
    connect(m_older, &QAbstractButton::clicked, this, [model] {
        if (model) model->showOlder();
    });
    connect(m_newer, &QAbstractButton::clicked, this, [model] {
        if (model) model->showNewer();
    });
    connect(done, &QAbstractButton::clicked, this, [owner] {
        if (owner) owner->hideFind();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 7);
    row->setSpacing(8);
    row->addWidget(m_field);
    row->addWidget(m_status);
    row->addStretch(1);
    auto* arrows = new QHBoxLayout;
    arrows->setSpacing(4);
    arrows->addWidget(m_older);
    arrows->addWidget(m_newer);
    row->addLayout(arrows);
    row->addWidget(done);

    // The loop works because these signals share one signature. A further find value used in
    // StatusInputs needs its change signal here, or the status goes stale.
    for (auto signal : {&SessionFind::readingChanged, &SessionFind::queryChanged, &SessionFind::turnsChanged,
                        &SessionFind::matchesChanged, &SessionFind::currentChanged,
                        &SessionFind::answeredChanged, &SessionFind::isTruncatedChanged})
        connect(&find, signal, this, &SessionFindBar::refresh);
    refresh();
}

QString SessionFindBar::statusText() const {
    return m_status->text();
}

// One arrow answers for both, since refresh gives them the same state.
bool SessionFindBar::canStep() const {
    return m_older->isEnabled();
}

void SessionFindBar::refresh() {
    // With the find or the preview gone, the last text stays as it was.
    if (!m_find || !m_preview) return;
    std::optional<QString> wording;
    // These words matter to the notCopied state alone. A session without a machine has none to ask
    // for, and status then uses its own sentence.
    if (m_find->reading() == SessionFind::Reading::notCopied && m_session.machine())
        if (const auto copy = m_preview->copyWords(m_session.machine())) wording = copy->text;
    const StatusInputs inputs = statusInputs(*m_find, wording);
    const QString text = status(inputs);
    if (m_status->text() != text) m_status->setText(text);
    m_status->setAccessibleName(spokenStatus(inputs));
    // Stepping needs matches but no current one, so the arrows do not depend on currentNumber.
    const bool hasMatches = !m_find->matches().isEmpty();
    m_older->setEnabled(hasMatches);
    m_newer->setEnabled(hasMatches);
}

void SessionFindBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A line one pixel high along the lower edge: row 39 in a bar 40 high.
    painter.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(m_foreground, 0.12));
}

} // namespace corvane
