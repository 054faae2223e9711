/*
 * Builds one settings section per agent and keeps its widgets in step with the model. Widgets are
 * created once, in the constructor, and afterwards only shown, hidden or refilled. Control runs in
 * a circle: a click or keystroke writes to the settings, the model reports a change, and one
 * refresh method rereads everything for each agent. Handlers therefore leave the labels alone,
 * apart from the details toggle, whose open state lives only in its button.
 */
#include "CorvaneUI/Settings/AgentSettingsView.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Settings/SettingsLook.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A line shown on one row: a line feed in a typed path would otherwise break the row.
QString agentOneLine(QString text) {
    for (QChar& character : text)
        if (character == u'\n' || character == u'\r') character = u' ';
    return text;
}

} // namespace

AgentSettingsView::AgentSettingsView(AppSettings& settings, SessionRunner* runner,
                                     InstallationUpdateModel* updates, const QString& home, QWidget* parent)
    : QWidget(parent)
    , m_model(settings, home) {
    setFixedWidth(pageWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    for (ProviderID provider : allProviderIDs)
        column->addWidget(makeSection(provider));
    auto* noteText = SettingsLook::help(
        QStringLiteral("Corvane starts agents from the new location the next time it opens."), this);
    m_pending =
        SettingsLook::symbolLine(QStringLiteral("arrow.clockwise"), NamedColor::secondary(), noteText, this);
    column->addWidget(m_pending);
    // The stretch takes the spare height, so the sections stay together at the top.
    column->addStretch(1);
    connect(&m_model, &AgentSettingsModel::changed, this, &AgentSettingsView::follow);
    m_model.setRunner(runner, updates);
    // `setRunner` returns without a signal when both pointers are null, as they match what the
    // model already holds. Without this call the page would then open with each alternative widget
    // visible at once and the fields unfilled.
    follow();
}

void AgentSettingsView::setRunner(SessionRunner* runner, InstallationUpdateModel* updates) {
    m_model.setRunner(runner, updates);
}

QWidget* AgentSettingsView::makeSection(ProviderID provider) {
    // The widgets are recorded under their agent here, and `follow` finds them again by the same
    // key.
    Section& parts = m_sections[provider];
    auto* box = new QGroupBox(this);
    auto* outer = new QVBoxLayout(box);
    auto* heading = new QHBoxLayout;
    const QColor ink = palette().color(QPalette::WindowText);
    heading->addWidget(new ProviderMark(provider, 13, ink, false, box));
    auto* name = new QLabel(displayName(provider), box);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    heading->addWidget(name);
    heading->addStretch(1);
    outer->addLayout(heading);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(form);

    // In use.
    auto* inUse = new QWidget(box);
    auto* inUseColumn = new QVBoxLayout(inUse);
    inUseColumn->setContentsMargins(0, 0, 0, 0);
    // Three alternatives share this form cell: checking, installed and problem. `follow` shows the
    // one that matches the model's kind.
    parts.checking = new QLabel(QStringLiteral("Checking\u2026"), inUse);
    SettingsLook::tint(*parts.checking, NamedColor::secondary());
    inUseColumn->addWidget(parts.checking);
    // Eliding on the left keeps the end of the text, where the program's name and version stand.
    parts.installed = new ElidedText(QString(), Qt::ElideLeft, inUse);
    inUseColumn->addWidget(parts.installed);
    parts.problemText = new QLabel(inUse);
    // The reason comes from outside this view, so it is shown as plain text; a label left on
    // automatic detection could take angle brackets in it for markup.
    parts.problemText->setTextFormat(Qt::PlainText);
    parts.problemText->setWordWrap(true);
    // Two lines of text plus 2 pixels: with a line spacing of 16 the label stops growing at 34, so
    // a long reason can't stretch the section.
    parts.problemText->setMaximumHeight(parts.problemText->fontMetrics().lineSpacing() * 2 + 2);
    SettingsLook::tint(*parts.problemText, NamedColor::orange());
    parts.problem = SettingsLook::symbolLine(QStringLiteral("exclamationmark.triangle.fill"),
                                             NamedColor::orange(), parts.problemText, inUse);
    inUseColumn->addWidget(parts.problem);
    form->addRow(QStringLiteral("In use:"), inUse);

    // Start from.
    auto* start = new QWidget(box);
    auto* startColumn = new QVBoxLayout(start);
    startColumn->setContentsMargins(0, 0, 0, 0);
    startColumn->setSpacing(4);
    auto* startRow = new QHBoxLayout;
    startRow->setSpacing(8);
    parts.loginPath = new ElidedText(AgentSettingsModel::loginPath(), Qt::ElideLeft, start);
    parts.loginPath->setColor(NamedColor::secondary());
    // Both path widgets get stretch 1, but only one is visible at a time. A hidden widget takes no
    // room in the layout, so the visible one fills the row and the buttons stay at its end.
    startRow->addWidget(parts.loginPath, 1);
    parts.startFrom = new ElidedText(QString(), Qt::ElideLeft, start);
    startRow->addWidget(parts.startFrom, 1);
    parts.choose = new QPushButton(QStringLiteral("Choose\u2026"), start);
    startRow->addWidget(parts.choose);
    parts.usePath = new QPushButton(QStringLiteral("Use PATH"), start);
    parts.usePath->setToolTip(PlainText::toolTip(QStringLiteral("Find ") + displayName(provider) +
                                                 QStringLiteral(" on the login shell\u2019s PATH again")));
    startRow->addWidget(parts.usePath);
    startColumn->addLayout(startRow);
    parts.notRunnable = SettingsLook::caption(QStringLiteral("This file is not there, or cannot be run."),
                                              NamedColor::orange(), start, false);
    startColumn->addWidget(parts.notRunnable, 0, Qt::AlignRight);
    form->addRow(QStringLiteral("Start from:"), start);
    connect(parts.choose, &QPushButton::clicked, this, [this, provider] { choose(provider); });
    // Passing no path is how the override is given up; the row itself changes later, when the
    // settings report it and `follow` runs.
    connect(parts.usePath, &QPushButton::clicked, this,
            [this, provider] { m_model.settings().setExecutable(std::nullopt, provider); });

    // Extra arguments.
    auto* arguments = new QWidget(box);
    auto* argumentsColumn = new QVBoxLayout(arguments);
    argumentsColumn->setContentsMargins(0, 0, 0, 0);
    argumentsColumn->setSpacing(4);
    parts.arguments = new QLineEdit(arguments);
    parts.arguments->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    parts.arguments->setPlaceholderText(AgentSettingsModel::placeholder(provider));
    parts.arguments->setAccessibleName(QStringLiteral("None"));
    argumentsColumn->addWidget(parts.arguments);
    // The help and the warning below are fixed texts made once; `follow` swaps their visibility by
    // whether the arguments can be read.
    parts.argumentsHelp = SettingsLook::help(AgentSettingsModel::argumentsNote(true), arguments);
    argumentsColumn->addWidget(parts.argumentsHelp);
    auto* warningText =
        SettingsLook::caption(AgentSettingsModel::argumentsNote(false), NamedColor::orange(), arguments);
    parts.argumentsWarning = SettingsLook::symbolLine(QStringLiteral("exclamationmark.triangle.fill"),
                                                      NamedColor::orange(), warningText, arguments);
    argumentsColumn->addWidget(parts.argumentsWarning);
    form->addRow(QStringLiteral("Extra arguments:"), arguments);
    // `textEdited` fires for the user's typing only, not for `setText`. With `textChanged`, the
    // refresh in `follow` would write its own text back to the settings.
    connect(parts.arguments, &QLineEdit::textEdited, this,
            [this, provider](const QString& text) { m_model.settings().setExtraArguments(text, provider); });

    // The installation's update, Codex only.
    if (provider == ProviderID::codex) {
        // These widgets exist for this one agent, so code that touches them must first check
        // `updateRow`, as `follow` does.
        parts.updateRow = new QWidget(box);
        auto* updateColumn = new QVBoxLayout(parts.updateRow);
        updateColumn->setContentsMargins(0, 0, 0, 0);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        parts.update = new QPushButton(QStringLiteral("Update ") + displayName(provider), parts.updateRow);
        buttons->addWidget(parts.update);
        parts.updating = new Spinner(16, parts.updateRow);
        parts.updating->setObjectName(QStringLiteral("updatingSpinner"));
        buttons->addWidget(parts.updating);
        buttons->addStretch(1);
        updateColumn->addLayout(buttons);
        parts.updateMessage = new QLabel(parts.updateRow);
        parts.updateMessage->setTextFormat(Qt::PlainText);
        parts.updateMessage->setWordWrap(true);
        SettingsLook::tint(*parts.updateMessage, NamedColor::secondary());
        parts.updateMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        updateColumn->addWidget(parts.updateMessage);
        parts.detailsToggle = new QToolButton(parts.updateRow);
        parts.detailsToggle->setText(QStringLiteral("Update details"));
        parts.detailsToggle->setCheckable(true);
        parts.detailsToggle->setAutoRaise(true);
        parts.detailsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        parts.detailsToggle->setArrowType(Qt::RightArrow);
        updateColumn->addWidget(parts.detailsToggle, 0, Qt::AlignLeft);
        parts.details = new QPlainTextEdit(parts.updateRow);
        parts.details->setReadOnly(true);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A font sized in pixels reports a point size of -1, which must not be scaled. Otherwise
        // 12 points become 10.2.
        if (mono.pointSizeF() > 0) mono.setPointSizeF(mono.pointSizeF() * 0.85);
        parts.details->setFont(mono);
        parts.details->setMaximumHeight(150);
        parts.details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Starts hidden to match the unchecked toggle; `toggled` fires only on a change, so it
        // would not set this first state.
        parts.details->setVisible(false);
        updateColumn->addWidget(parts.details);
        form->addRow(QString(), parts.updateRow);
        connect(parts.update, &QPushButton::clicked, this, [this, provider] {
            // The update model is fetched at the click, not captured, because `setRunner` may have
            // replaced it or it may be gone by then.
            if (InstallationUpdateModel* updates = m_model.updates()) updates->update(provider);
        });
        connect(parts.detailsToggle, &QToolButton::toggled, this, [this, provider](bool open) {
            Section& section = m_sections[provider];
            section.detailsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            section.details->setVisible(open);
        });
    }
    return box;
}

// Rereads the whole model for all agents, as the change signal carries no detail. It runs often,
// even while the user types, so each step must be harmless when nothing has changed.
void AgentSettingsView::follow() {
    for (ProviderID provider : allProviderIDs) {
        Section& parts = m_sections[provider];
        const AgentSettingsModel::InUse inUse = m_model.inUse(provider);
        using Kind = AgentSettingsModel::InUse::Kind;
        parts.checking->setVisible(inUse.kind == Kind::checking);
        parts.installed->setVisible(inUse.kind == Kind::installed);
        // The text is set whatever the kind; for the other kinds this widget is hidden, so a
        // problem's reason never shows here.
        parts.installed->setText(agentOneLine(inUse.text));
        parts.installed->setToolTip(inUse.kind == Kind::installed ? PlainText::toolTip(inUse.text)
                                                                  : QString());
        parts.problem->setVisible(inUse.kind == Kind::unusable || inUse.kind == Kind::notFound);
        parts.problemText->setText(inUse.text);

        const bool chosen = m_model.hasOverride(provider);
        parts.loginPath->setVisible(!chosen);
        parts.startFrom->setVisible(chosen);
        parts.startFrom->setText(agentOneLine(m_model.startFrom(provider)));
        // The label holds the path shortened and elided, so the tooltip takes the full one
        // straight from the settings.
        parts.startFrom->setToolTip(
            chosen ? PlainText::toolTip(m_model.settings().executableOverrides().value(provider))
                   : QString());
        parts.usePath->setVisible(chosen);
        parts.notRunnable->setVisible(m_model.overrideFails(provider));

        const QString text = m_model.argumentsText(provider);
        // Each keystroke comes back here through the settings. Calling `setText` even with equal
        // text would move the cursor to the end, so typing in the middle of the line would break;
        // only a differing text, such as one changed elsewhere, is written.
        if (parts.arguments->text() != text) parts.arguments->setText(text);
        const bool read = m_model.argumentsRead(provider);
        parts.argumentsHelp->setVisible(read);
        parts.argumentsWarning->setVisible(!read);

        if (parts.updateRow) {
            const bool shown = m_model.hasUpdateRow(provider);
            // The row can be built and still hidden: the update model may arrive later or go away,
            // and the row follows it.
            parts.updateRow->setVisible(shown);
            parts.update->setEnabled(m_model.updateEnabled(provider));
            parts.updating->setVisible(m_model.updateRunning(provider));
            const std::optional<QString> message = m_model.updateMessage(provider);
            parts.updateMessage->setVisible(message.has_value());
            parts.updateMessage->setText(message.value_or(QString()));
            const QString details = m_model.updateDetails(provider);
            parts.detailsToggle->setVisible(!details.isEmpty());
            // Needs both some details and an open toggle. When details vanish the toggle hides but
            // stays checked, so new ones appear already open.
            parts.details->setVisible(!details.isEmpty() && parts.detailsToggle->isChecked());
            // Setting the text resets the scroll position and selection, so unchanged details are
            // left as the reader has them.
            if (parts.details->toPlainText() != details) parts.details->setPlainText(details);
        }
    }
    m_pending->setVisible(m_model.showsPendingNote());
}

void AgentSettingsView::choose(ProviderID provider) {
    // One chooser at a time; a closed one waits only for its deletion.
    if (m_chooser && m_chooser->isVisible()) {
        m_chooser->raise();
        return;
    }
    // The dialog belongs to the window, not to this view, so it can be modal to the whole settings
    // window.
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose the ") + displayName(provider) +
                                                 QStringLiteral(" executable."));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Hidden entries are listed because programs are often installed under dot folders, such as
    // ~/.local/bin.
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use"));
    // With neither an override nor a known program the dialog keeps its own starting folder.
    if (const std::optional<QString> folder = m_model.chooserFolder(provider)) dialog->setDirectory(*folder);
    dialog->setWindowModality(Qt::WindowModal);
    // Naming `this` as context drops the connection if the view is destroyed while the dialog,
    // owned by the window, is still open.
    connect(dialog, &QFileDialog::fileSelected, this, [this, provider](const QString& file) {
        if (!file.isEmpty()) m_model.settings().setExecutable(file, provider);
    });
    m_chooser = dialog;
    // `open` returns at once, so the choice arrives later through `fileSelected`; cancelling sends
    // nothing and leaves the settings as they were.
    dialog->open();
}

} // namespace corvane
