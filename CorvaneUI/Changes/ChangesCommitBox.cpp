/*
 * Builds the commit area once in the constructor, then brings it up to date from ChangesModel in
 * refresh(). Input goes the other way: the field's callbacks and the two buttons call the model,
 * and the model's signals lead back to refresh(). While a commit runs, a progress row with Stop
 * takes the place of the Commit button and the field can't be edited. The model is held weakly, so
 * the paths into it check that it still exists.
 */
#include "CorvaneUI/Changes/ChangesCommitBox.h"

#include "CorvaneUI/Changes/ChangesLook.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessageField.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The field's rounded box: the text background under a one-pixel separator line.
class FieldBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset puts the one-pixel pen on whole pixels: in a widget 100 wide the
    // outline runs from 0.5 to 99.5, so its left edge fills exactly the first pixel column and
    // nothing is cut off at the right.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(box, 5, 5);
    }
};

} // namespace

// With no block the shortcut is spelled the platform's way, for example "Commits the staged files
// (Ctrl+Return)" on Linux. A block replaces the whole text, so its reason stands alone.
QString ChangesCommitBox::commitHelp(const std::optional<QString>& block) {
    if (block) return *block;
    return QStringLiteral("Commits the staged files (%1)")
        .arg(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText));
}

ChangesCommitBox::ChangesCommitBox(ChangesModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model) {
    setObjectName(QStringLiteral("commitBox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 2, 10, 8);
    column->setSpacing(6);

    m_fieldBox = new FieldBox(this);
    auto* inBox = new QVBoxLayout(m_fieldBox);
    inBox->setContentsMargins(1, 1, 1, 1);
    m_field = new CommitMessageField(m_fieldBox);
    inBox->addWidget(m_field);
    column->addWidget(m_fieldBox);

    // The callbacks capture a weak pointer rather than the reference, since nothing here ties the
    // model's lifetime to the field's.
    QPointer<ChangesModel> held(&model);
    m_field->onText = [held](const QString& text) {
        if (held) held->setMessage(text);
    };
    m_field->onKeyboard = [held](bool holds) {
        // Passed on only when it differs from what the model holds, so a repeated report doesn't
        // set the same value again.
        if (held && held->messageHasKeyboard() != holds) held->setMessageHasKeyboard(holds);
    };
    m_field->onEscape = [held] {
        if (held) held->focusTerminal();
    };

    m_actions = new QStackedWidget(this);
    // The fixed height keeps the note and the warning in place when the page changes between the
    // button and the progress row.
    m_actions->setFixedHeight(24);
    m_commit = new QPushButton(QStringLiteral("Commit"), m_actions);
    m_commit->setObjectName(QStringLiteral("commitButton"));
    m_commit->setAutoDefault(false);
    connect(m_commit, &QPushButton::clicked, this, [this] {
        if (m_model) m_model->commit();
    });
    m_actions->addWidget(m_commit);
    m_progressRow = new QWidget(m_actions);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_progress = new Spinner(16, m_progressRow);
    m_progress->setObjectName(QStringLiteral("commitSpinner"));
    progress->addWidget(m_progress);
    progress->addWidget(ChangesLook::secondaryLabel(QStringLiteral("Committing\u2026"),
                                                    ChangesLook::callout(font()), false, m_progressRow));
    progress->addStretch(1);
    m_stop = new QPushButton(QStringLiteral("Stop"), m_progressRow);
    m_stop->setObjectName(QStringLiteral("stopCommit"));
    m_stop->setAutoDefault(false);
    m_stop->setToolTip(QStringLiteral("Stops git and the hooks it is running."));
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_model) m_model->stopCommit();
    });
    progress->addWidget(m_stop);
    m_actions->addWidget(m_progressRow);
    column->addWidget(m_actions);

    m_note = ChangesLook::secondaryLabel(QString(), ChangesLook::caption(font()), true, this);
    m_note->setObjectName(QStringLiteral("commitNote"));
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_note);

    m_warning = new QWidget(this);
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    auto* symbol = new QLabel(m_warning);
    symbol->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"), ChangesLook::secondary(*this), 12)
            .pixmap(12, 12));
    symbol->setAlignment(Qt::AlignTop);
    warning->addWidget(symbol);
    m_warningText = ChangesLook::secondaryLabel(
        QStringLiteral(
            "A session is working here. A file it stages while you commit can go into the commit."),
        ChangesLook::caption(font()), true, m_warning);
    warning->addWidget(m_warningText, 1);
    column->addWidget(m_warning);

    // The signals carry nothing that refresh() needs: it reads the whole state again whichever one
    // came.
    for (auto signal :
         {&ChangesModel::messageChanged, &ChangesModel::worktreeChanged, &ChangesModel::notesChanged,
          &ChangesModel::groupedListChanged, &ChangesModel::groupedHeadChanged, &ChangesModel::statusChanged,
          &ChangesModel::hasWriterChanged, &ChangesModel::protectionChanged,
          &ChangesModel::readingStateChanged, &ChangesModel::gitRead, &ChangesModel::checkedListChanged})
        connect(&model, signal, this, &ChangesCommitBox::refresh);
    // The signals report later changes only; without this first call the warning would stand
    // visible even with no session working.
    refresh();
}

ChangesCommitBox::~ChangesCommitBox() = default;

void ChangesCommitBox::refresh() {
    if (!m_model) return;
    ChangesModel& model = *m_model;
    const bool committing = model.isCommitting();
    // Also writes back a text that was just typed: onText gives it to the model, and
    // messageChanged leads here.
    m_field->setMessage(model.message());
    m_field->setPlaceholder(model.placeholder());
    m_field->setEditable(!committing);

    const std::optional<QString> block = model.commitBlock();
    m_actions->setCurrentWidget(committing ? m_progressRow : static_cast<QWidget*>(m_commit));
    m_commit->setEnabled(!block);
    // Prominent while nothing blocks it.
    m_commit->setDefault(!block);
    const QString help = PlainText::toolTip(commitHelp(block));
    m_commit->setToolTip(help);
    // Shown over the button's place also while it is disabled.
    m_actions->setToolTip(help);

    const std::optional<ChangesNote> note = model.note();
    m_note->setVisible(note.has_value());
    m_note->setText(note ? ChangesPresentation::note(*note) : QString());

    const QList<SessionSummary> working = model.workingSessions();
    m_warning->setVisible(!working.isEmpty());
    m_warning->setToolTip(working.isEmpty() ? QString()
                                            : PlainText::toolTip(ChangesPresentation::workingHelp(working)));
}

bool ChangesCommitBox::showsProgress() const {
    return m_actions->currentWidget() == m_progressRow;
}

// isHidden() tells whether refresh() hid the label itself. isVisible() would also be false while
// the box or its window isn't shown.
std::optional<QString> ChangesCommitBox::shownNote() const {
    if (m_note->isHidden()) return std::nullopt;
    return m_note->text();
}

std::optional<QString> ChangesCommitBox::shownWarning() const {
    if (m_warning->isHidden()) return std::nullopt;
    return m_warningText->text();
}

// Asks the model at the time of the call, while the tool tip on the warning dates from the last
// refresh() and has gone through PlainText::toolTip().
QString ChangesCommitBox::warningHelp() const {
    return m_model ? ChangesPresentation::workingHelp(m_model->workingSessions()) : QString();
}

} // namespace corvane
