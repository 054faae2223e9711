/*
 * Maps a git observation to an optional Content value and shows that value in a row of labels. The
 * mapping is static and touches no widget; display compares its result with the one last shown and
 * updates the row only on a difference. An empty result hides the whole segment.
 */
#include "CorvaneUI/Workspace/GitSegment.h"

#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane {

namespace {

// Paints the symbol anew on each paint event, so it takes the palette's text colour of that
// moment.
class GitBranchMark : public QWidget {
public:
    explicit GitBranchMark(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolIcons::paint(painter, QRectF(rect()), QStringLiteral("arrow.triangle.branch"),
                           palette().color(QPalette::WindowText));
    }
};

} // namespace

std::optional<GitSegment::Content> GitSegment::content(const GitObservation& observation, bool folderIsMissing) {
    // A known status wins over folderIsMissing, which is consulted only when there is none.
    if (const std::optional<GitStatus> status = observation.status()) {
        return Content{.text = GitPresentation::line(*status, true),
                       .help = GitPresentation::detail(*status),
                       .isRepository = true,
                       .checking = status->changes.kind() == ChangeState::Kind::checking};
    }
    const std::optional<GitPresentation::Label> label = GitPresentation::label(observation, folderIsMissing);
    if (!label) return std::nullopt;
    // isRepository and checking keep their false defaults, so a label shows neither the branch
    // symbol nor "Checking…".
    return Content{.text = label->text, .help = label->detail.value_or(QString())};
}

GitSegment::GitSegment(QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_branch = new GitBranchMark(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_checking = new QLabel(QStringLiteral("Checking…"), this);
    QPalette faint = m_checking->palette();
    faint.setColor(QPalette::WindowText, withOpacity(faint.color(QPalette::WindowText), 0.45));
    m_checking->setPalette(faint);
    auto* label = new QHBoxLayout;
    label->setSpacing(4);
    label->addWidget(m_branch);
    label->addWidget(m_text);
    row->addLayout(label);
    row->addWidget(m_checking);
    m_branch->hide();
    m_checking->hide();
    // Matches the empty m_shown. A first display with no content returns early as equal, so the
    // segment has to be hidden already.
    setVisible(false);
}

void GitSegment::display(const GitObservation& observation, bool folderIsMissing) {
    std::optional<Content> next = content(observation, folderIsMissing);
    if (next == m_shown) return;
    m_shown = std::move(next);
    setVisible(m_shown.has_value());
    // The child widgets keep their old values while hidden; the next content overwrites them all.
    if (!m_shown) return;
    m_branch->setVisible(m_shown->isRepository);
    m_text->setText(m_shown->text);
    m_checking->setVisible(m_shown->checking);
    setToolTip(m_shown->help.isEmpty() ? QString() : PlainText::toolTip(m_shown->help));
}

} // namespace corvane
