/*
 * Keeps one column of widgets in step with the window's preview and find models. Signals from
 * either model, and a changed session, lead to refresh(), which reads the models afresh and pushes
 * turns, colours and notice into the child widgets instead of patching what changed. The
 * constructor makes the widgets; later only the find bar comes and goes, and the resume bar is
 * swapped when the session key changes. m_previewing tells whether the window's models still
 * exist, so refresh() and appearance() test it before they touch m_app.
 */
#include "CorvaneUI/Workspace/SessionPreviewView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/ConversationList.h"
#include "CorvaneUI/Workspace/QueuedPromptsView.h"
#include "CorvaneUI/Workspace/SessionFindBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

std::optional<SessionPreviewView::Notice>
SessionPreviewView::notice(const std::optional<WindowPreview::PreviewCopy>& copy, bool hasTurns, bool isLoading) {
    // The copy words show even over turns.
    if (copy) return Notice{.text = copy->text, .showsSpinner = copy->isCopying};
    // While loading, an empty list only means the turns have not arrived, so the empty words wait
    // until loading has ended without any.
    if (hasTurns || isLoading) return std::nullopt;
    return Notice{.text = QStringLiteral("No conversation to show yet.")};
}

QList<ConversationTurn> SessionPreviewView::shownTurns(const WorkspaceModel& app,
                                                       const SessionSummary& session) {
    const SessionFind& find = app.finding.find();
    // Find can be open on the session before its turns are read; the preview stays up until then,
    // so the list does not go blank.
    if (find.isShowing(session.key()) && !find.turns().isEmpty()) return find.turns();
    return app.previewing.preview();
}

SessionPreviewView::SessionPreviewView(const WorkspaceModel& app, SessionSummary session, Parts parts,
                                       QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_previewing(&app.previewing)
    , m_session(std::move(session))
    , m_parts(std::move(parts)) {
    setAutoFillBackground(true);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    auto* conversation = new QWidget(this);
    auto* layers = new QGridLayout(conversation);
    layers->setContentsMargins(0, 0, 0, 0);
    m_list = new ConversationList(conversation);
    // List and notice share cell 0,0, so the notice floats centred over the turns without pushing
    // them down. It ignores the mouse, which leaves the list under it free to scroll and select.
    layers->addWidget(m_list, 0, 0);
    m_noticeBox = new QWidget(conversation);
    m_noticeBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noticeBox->setMaximumWidth(420);
    auto* noticeRow = new QHBoxLayout(m_noticeBox);
    noticeRow->setSpacing(6);
    m_spinner = new Spinner(16, m_noticeBox);
    m_spinner->setObjectName(QStringLiteral("previewCopySpinner"));
    m_noticeText = new QLabel(m_noticeBox);
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setFont(TerminalButton::labelFont(font()));
    noticeRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    noticeRow->addWidget(m_noticeText, 1, Qt::AlignVCenter);
    layers->addWidget(m_noticeBox, 0, 0, Qt::AlignCenter);
    m_stack->addWidget(conversation, 1);

    m_queued = new QueuedPromptsView(app, m_session, this);
    m_stack->addWidget(m_queued);
    m_resumeBar = m_parts.resumeBar ? m_parts.resumeBar(m_session, this) : new QWidget(this);
    m_stack->addWidget(m_resumeBar);

    // One loop can connect these signals because their member pointers have the same type; a
    // signal with other arguments needs its own connect.
    for (auto signal : {&WindowPreview::previewChanged, &WindowPreview::isLoadingPreviewChanged,
                        &WindowPreview::previewAwaitingCopyChanged, &WindowPreview::previewMarkChanged})
        connect(&app.previewing, signal, this, &SessionPreviewView::refresh);
    SessionFind& find = app.finding.find();
    connect(&find, &SessionFind::sessionChanged, this, &SessionPreviewView::refresh);
    connect(&find, &SessionFind::turnsChanged, this, &SessionPreviewView::refresh);
    refresh();
}

void SessionPreviewView::setSession(const SessionSummary& session) {
    if (session == m_session) return;
    // Has to be worked out before m_session is overwritten, or the two keys would always match.
    const bool another = session.key() != m_session.key();
    m_session = session;
    m_queued->setSession(session);
    if (another) {
        // The find bar was built for the former session. Removing it here makes refresh() build a
        // new one if find is open on the new session; otherwise placeFindBar() would keep the old
        // bar.
        placeFindBar(false);
        if (m_parts.resumeBar) {
            QWidget* bar = m_parts.resumeBar(m_session, this);
            // Takes over the old bar's place in the column. The layout does not delete the widget
            // it lets go, so that is done next. Without a factory the empty placeholder stays for
            // good.
            m_stack->replaceWidget(m_resumeBar, bar);
            delete m_resumeBar;
            m_resumeBar = bar;
        }
    }
    refresh();
}

// Gives nothing when the window is gone or has no runner; refresh() then falls back to the
// application's palette.
std::optional<TerminalAppearance> SessionPreviewView::appearance() const {
    if (!m_previewing) return std::nullopt;
    if (const SessionRunner* runner = m_app.runner()) return runner->terminalAppearance(m_session);
    return std::nullopt;
}

// Can be called on every refresh: a bar that is already in the wanted state is left as it is, and
// deleting a null bar does nothing.
void SessionPreviewView::placeFindBar(bool showing) {
    if (!showing) {
        delete m_findBar;
        m_findBar = nullptr;
        return;
    }
    if (m_findBar) return;
    m_findBar = new SessionFindBar(m_app, m_session, m_app.finding.find(), appearance(), this);
    m_stack->insertWidget(0, m_findBar);
}

void SessionPreviewView::refresh() {
    if (!m_previewing) return;
    const std::optional<TerminalAppearance> look = appearance();
    SessionFind& find = m_app.finding.find();
    const bool finding = find.isShowing(m_session.key());
    placeFindBar(finding);

    QPalette colours = palette();
    // The fallback asks a fresh QPalette and not palette(), since this widget's own palette may
    // still hold the terminal background set by an earlier refresh.
    colours.setColor(QPalette::Window, look ? look->background : QPalette().color(QPalette::Base));
    setPalette(colours);

    const QList<ConversationTurn> turns = shownTurns(m_app, m_session);
    m_notice = notice(m_app.previewing.previewCopy(), !turns.isEmpty(), m_app.previewing.isLoadingPreview());
    // The list gets the find model only while find is open on this very session, so find on
    // another session does not affect it.
    m_list->setContent(turns, look, m_session.key(), finding ? &find : nullptr,
                       m_app.previewing.previewMark());

    m_noticeBox->setVisible(m_notice.has_value());
    // With no notice the label and spinner keep their old content, hidden along with their box.
    if (m_notice) {
        m_noticeText->setText(m_notice->text);
        m_spinner->setVisible(m_notice->showsSpinner);
        QPalette tertiary = m_noticeText->palette();
        const QColor text = look ? look->foreground : QPalette().color(QPalette::Text);
        tertiary.setColor(QPalette::WindowText, withOpacity(text, 0.5));
        m_noticeText->setPalette(tertiary);
    }
}

} // namespace corvane
