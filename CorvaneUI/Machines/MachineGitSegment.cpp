/*
 * Shows one line of git state for a session on another computer. The static content() turns
 * inputs, a time and wording into text and tooltip without touching the widget; show() stores new
 * inputs and redraw() puts content()'s answer into the two labels. While a kept reading is shown,
 * a coroutine calls redraw() again every keptRedraw, so help text that depends on the time stays
 * current. m_keptTimer exists just for that stretch and is how show() and the destructor end it.
 */
#include "CorvaneUI/Machines/MachineGitSegment.h"

#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Look/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace corvane {

// Tried in order: kept reading, live status, label, nothing. A kept reading wins even when an
// observation is present. The wording functions may be empty, so each is tested before the call;
// calling an empty std::function throws.
MachineGitSegment::Content MachineGitSegment::content(const Inputs& inputs, Date now, const Wording& wording) {
    using Kind = Content::Kind;
    if (inputs.kept) {
        return {.kind = Kind::kept,
                .text = GitPresentation::line(inputs.kept->status, false),
                .help = wording.kept ? wording.kept(*inputs.kept, inputs.machineName, now) : QString()};
    }
    const std::optional<GitObservation>& observation = inputs.observation;
    if (const std::optional<GitStatus> status = observation ? observation->status() : std::nullopt) {
        return {.kind = Kind::repository,
                .text = GitPresentation::line(*status, true),
                .help = wording.detail ? wording.detail(*status, inputs.machineName) : QString(),
                .checking = status->changes.kind() == ChangeState::Kind::checking};
    }
    if (observation && (observation->kind() == GitObservation::Kind::refused ||
                        observation->kind() == GitObservation::Kind::notARepository)) {
        const bool missing = inputs.session.project() && inputs.session.project()->isMissing;
        if (const auto label = GitPresentation::label(*observation, missing))
            return {.kind = Kind::label, .text = label->text, .help = label->detail.value_or(QString())};
    }
    // Nothing read there, or git there broken: the branch the transcript names may be long gone, so none is
    // shown as the folder's.
    return {};
}

MachineGitSegment::MachineGitSegment(WallClock& clock, Wording wording, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_wording(std::move(wording))
    , m_label(new QLabel(this))
    , m_checking(new QLabel(QStringLiteral("Checking…"), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_label);
    row->addWidget(m_checking);
    // Branch and repository names are shown as they are, never as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_checking->setTextFormat(Qt::PlainText);
    m_checking->setEnabled(false);
    m_checking->hide();
}

MachineGitSegment::~MachineGitSegment() {
    if (m_keptTimer) m_keptTimer->cancel();
}

// Hides QWidget::show() by name, so the widget itself is made visible through setVisible().
// redraw() has to run first, because the timer is decided on the m_shown it computes; a kept
// reading that follows another keeps the running timer.
void MachineGitSegment::show(Inputs inputs) {
    m_inputs = std::move(inputs);
    redraw();
    const bool kept = m_shown.kind == Content::Kind::kept;
    if (kept && !m_keptTimer) {
        // Counted from the first drawing of a kept reading.
        m_keptTimer = std::make_shared<CancellationSource>();
        redrawKept(QPointer<MachineGitSegment>(this), m_clock, m_keptTimer->token());
    } else if (!kept && m_keptTimer) {
        m_keptTimer->cancel();
        m_keptTimer.reset();
    }
}

void MachineGitSegment::redraw() {
    if (!m_inputs) return;
    ++m_redraws;
    m_shown = content(*m_inputs, m_clock.now(), m_wording);
    m_label->setText(m_shown.text);
    m_label->setVisible(m_shown.kind != Content::Kind::nothing);
    m_checking->setVisible(m_shown.checking);
    // Git's words and the repository's name are outside text: never read as markup.
    setToolTip(m_shown.help.isEmpty() ? QString() : PlainText::toolTip(m_shown.help));
}

QCoro::Task<> MachineGitSegment::redrawKept(QPointer<MachineGitSegment> self, WallClock& clock,
                                            CancellationToken cancelled) {
    while (true) {
        auto pause = clock.sleep(keptRedraw, cancelled);
        const bool reached = co_await std::move(pause);
        // The widget may have gone during the wait, so self is tested after each co_await and
        // before use.
        if (!reached || !self || cancelled.isCancelled()) co_return;
        self->redraw();
    }
}

} // namespace corvane
