/*
 * Shows one DiffTab as a header, two optional banners and a stack holding a spinner, a message or
 * the list of hunks. The tab owns the state: its signals call the refresh methods, which read it
 * afresh and set every widget they cover, so they can run in any order and repeatedly. Buttons
 * only call the tab or the callbacks in the parts, and the view changes when the tab signals back.
 * Colours are resolved from this widget's palette, so applyPalette() has to run before the
 * refreshes. The static functions at the end hold the wording and the rule for when writing is
 * allowed.
 */
#include "CorvaneUI/Changes/DiffTabContent.h"

#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Changes/DiffLook.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Plain text format keeps a path or message that contains markup from being read as rich text.
// Without text interaction the label lets mouse presses through to its parent; callers that want
// selectable text turn it on afterwards.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QPushButton* pageButton(const QString& title, QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    // An auto-default button inside a dialog would be pressed by Enter.
    made->setAutoDefault(false);
    // Clicking a button leaves the keyboard with the page.
    made->setFocusPolicy(Qt::NoFocus);
    return made;
}

} // namespace

// Builds the whole widget tree once; later changes only set texts, colours and visibility. The tab
// must not be null, since the signals are connected and the first refresh reads it here. The
// shared pointer keeps the tab alive for as long as the view.
DiffTabContent::DiffTabContent(std::shared_ptr<DiffTab> diff, EditorPalette palette, Parts parts,
                               QWidget* parent)
    : QWidget(parent)
    , m_diff(std::move(diff))
    , m_palette(std::move(palette))
    , m_parts(std::move(parts)) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFont(DiffLook::callout(font()));
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_title = new ElidedText(QString(), Qt::ElideMiddle, header);
    QFont semibold = header->font();
    semibold.setWeight(QFont::DemiBold);
    m_title->setFont(semibold);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    first->addWidget(m_title, 1);
    first->addSpacing(8);
    m_spinner = new Spinner(12, header);
    m_spinner->setObjectName(QStringLiteral("diffWriteSpinner"));
    first->addWidget(m_spinner);
    m_write = pageButton(QString(), header);
    first->addWidget(m_write);
    m_open = pageButton(QStringLiteral("Open File"), header);
    m_open->setToolTip(PlainText::toolTip(QStringLiteral("Open the file itself in a tab of its own.")));
    first->addWidget(m_open);
    rows->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    m_side = new ElidedText(QString(), Qt::ElideRight, header);
    m_side->setFont(DiffLook::caption(font()));
    m_side->setColor(NamedColor::secondary());
    m_side->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    second->addWidget(m_side, 1);
    m_summary = plainLabel(header);
    m_summary->setFont(DiffLook::caption(font()));
    second->addWidget(m_summary);
    rows->addLayout(second);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    // The banners and their dividers are made before applyPalette(), which reads both banner
    // pointers.
    m_failure = banner(&m_failureIcon, &m_failureText);
    column->addWidget(m_failure);
    m_failureLine = new Divider(this);
    column->addWidget(m_failureLine);
    m_stale = banner(&m_staleIcon, &m_staleText);
    column->addWidget(m_stale);
    m_staleLine = new Divider(this);
    column->addWidget(m_staleLine);

    auto* place = new QWidget(this);
    m_content = new QStackedLayout(place);
    m_progressPage = new QWidget(place);
    auto* centred = new QVBoxLayout(m_progressPage);
    auto* progress = new Spinner(16, m_progressPage);
    progress->setObjectName(QStringLiteral("diffLoadingSpinner"));
    centred->addWidget(progress, 0, Qt::AlignCenter);
    m_content->addWidget(m_progressPage);

    m_messagePage = new QWidget(place);
    auto* message = new QVBoxLayout(m_messagePage);
    message->setContentsMargins(24, 24, 24, 24);
    message->setSpacing(8);
    message->addStretch(1);
    m_messageTitle = plainLabel(m_messagePage);
    m_messageTitle->setFont(DiffLook::headline(font()));
    m_messageTitle->setAlignment(Qt::AlignCenter);
    m_messageTitle->setWordWrap(true);
    message->addWidget(m_messageTitle);
    m_messageDetail = plainLabel(m_messagePage);
    m_messageDetail->setAlignment(Qt::AlignCenter);
    m_messageDetail->setWordWrap(true);
    m_messageDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->addWidget(m_messageDetail);
    m_messageOpen = pageButton(QStringLiteral("Open File"), m_messagePage);
    m_messageOpen->hide();
    message->addWidget(m_messageOpen, 0, Qt::AlignHCenter);
    message->addStretch(1);
    m_content->addWidget(m_messagePage);

    // The list starts with no content and is filled by refreshContent() once there are hunks or
    // notes to show.
    m_list = new DiffHunkList({}, place);
    m_content->addWidget(m_list);
    column->addWidget(place, 1);

    const auto open = [this] {
        if (m_parts.openFile) m_parts.openFile();
    };
    connect(m_open, &QPushButton::clicked, this, open);
    connect(m_messageOpen, &QPushButton::clicked, this, open);
    connect(m_write, &QPushButton::clicked, this, [this] {
        // Tests the same target side as the button's label in refreshHeader(), so the action
        // matches the word on the button.
        if (m_diff->target().side == GitDiffSide::staged)
            m_diff->unstage();
        else
            m_diff->stage();
    });

    DiffTab* tab = m_diff.get();
    // With this view as the context object, Qt drops the connections when the view is destroyed,
    // even if others still hold the tab. An outcome, side or conflict change touches both the
    // header and the page, because the summary and the write button depend on them as well.
    connect(tab, &DiffTab::outcomeChanged, this, [this] {
        refreshHeader();
        refreshContent();
    });
    connect(tab, &DiffTab::sideChanged, this, [this] {
        refreshHeader();
        refreshContent();
    });
    connect(tab, &DiffTab::isConflictedChanged, this, [this] {
        refreshHeader();
        refreshContent();
    });
    // A write in progress alters only the spinner and whether the button is enabled, so the list
    // is not rebuilt and keeps its place.
    connect(tab, &DiffTab::writingChanged, this, &DiffTabContent::refreshHeader);
    connect(tab, &DiffTab::writeFailureChanged, this, &DiffTabContent::refreshBanners);
    connect(tab, &DiffTab::staleBecauseChanged, this, &DiffTabContent::refreshBanners);

    // The order matters: the refreshes resolve their secondary and orange colours against the
    // palette set here. They also give the still empty labels their first texts and hide the
    // unused banners.
    applyPalette();
    refreshHeader();
    refreshBanners();
    refreshContent();
    watchClicks(this);
}

DiffTabContent::~DiffTabContent() = default;

// Makes one banner row as a child of this widget and hands its icon and text labels back through
// the two pointers, which must not be null. The row fills its own background, so the Window colour
// set in applyPalette() shows. The icon stays at the top when the text wraps.
QWidget* DiffTabContent::banner(QLabel** icon, QLabel** text) {
    auto* line = new QWidget(this);
    line->setAutoFillBackground(true);
    line->setFont(DiffLook::callout(font()));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    *icon = new QLabel(line);
    (*icon)->setFixedSize(16, 16);
    row->addWidget(*icon, 0, Qt::AlignTop);
    *text = plainLabel(line);
    (*text)->setWordWrap(true);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(*text, 1);
    return line;
}

// Colours are baked into the icon pixmaps, label palettes and list content, so a new palette needs
// every refresh and not just a repaint. An equal palette returns early and spares the list a
// rebuild.
void DiffTabContent::setEditorPalette(const EditorPalette& palette) {
    if (palette == m_palette) return;
    m_palette = palette;
    applyPalette();
    refreshHeader();
    refreshBanners();
    refreshContent();
}

// Only the list uses this size, for its text and its number columns. Header, banners and messages
// keep the sizes derived from the widget's font.
void DiffTabContent::setFontSize(qreal size) {
    if (size == m_parts.fontSize) return;
    m_parts.fontSize = size;
    refreshContent();
}

void DiffTabContent::applyPalette() {
    const QColor background = toQColor(m_palette.background);
    const QColor foreground = toQColor(m_palette.foreground);
    QPalette colours = palette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        colours.setColor(role, background);
    for (const auto role : {QPalette::WindowText, QPalette::Text})
        colours.setColor(role, foreground);
    // Child widgets inherit this palette, so it is set before the banners read theirs below and
    // replace only the Window colour.
    setPalette(colours);
    // The fill is opaque and slightly towards the text colour: a background channel of 30 and a
    // foreground channel of 230 give 28.5 + 11.5 = 40.
    const QColor fill = DiffLook::tinted(background, foreground, 0.05);
    for (QWidget* line : {m_failure, m_stale}) {
        QPalette filled = line->palette();
        filled.setColor(QPalette::Window, fill);
        line->setPalette(filled);
    }
}

void DiffTabContent::refreshHeader() {
    const DiffTab& diff = *m_diff;
    m_title->setText(place(diff.target(), m_parts.machineName));
    m_title->setToolTip(PlainText::toolTip(help(diff.side(), diff.fileLocation(), m_parts.machineName)));
    m_side->setText(sideText(diff.side()));
    // A conflicted file gets no summary even if an outcome with hunks is present, matching the
    // page, where the conflict message also comes first.
    const std::optional<QString> summarised = diff.isConflicted() ? std::nullopt : summary(diff.outcome());
    m_summary->setText(summarised.value_or(QString()));
    m_summary->setVisible(summarised.has_value());
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_summary->setPalette(secondary);
    // The label follows the side the tab was opened for, the target's, while the side text above
    // follows diff.side().
    const bool unstaging = diff.target().side == GitDiffSide::staged;
    m_write->setText(unstaging ? QStringLiteral("Unstage") : QStringLiteral("Stage"));
    m_write->setToolTip(PlainText::toolTip(
        unstaging ? QStringLiteral("Take this file’s changes out of the next commit, as git reset would.")
                  : QStringLiteral("Put this file’s changes in the next commit, as git add would.")));
    // The button is disabled while a write runs, which keeps a second click from starting another.
    m_write->setEnabled(canWrite(diff.outcome(), diff.isConflicted(), diff.writing().has_value()));
    m_spinner->setVisible(diff.writing().has_value());
}

// Each banner and the divider under it appear and vanish together, so no stray line is left. Texts
// are cleared when there is nothing to report, and the icons are drawn again each time because
// their colour depends on the palette.
void DiffTabContent::refreshBanners() {
    const DiffTab& diff = *m_diff;
    const QColor orange = NamedColor::orange().resolved(palette());
    const QColor secondary = NamedColor::secondary().resolved(palette());
    m_failure->setVisible(diff.writeFailure().has_value());
    m_failureLine->setVisible(diff.writeFailure().has_value());
    m_failureText->setText(diff.writeFailure().value_or(QString()));
    m_failureIcon->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), orange).pixmap(16));
    m_stale->setVisible(diff.staleBecause().has_value());
    m_staleLine->setVisible(diff.staleBecause().has_value());
    m_staleText->setText(diff.staleBecause() ? QStringLiteral("As last read. ") + *diff.staleBecause()
                                             : QString());
    m_staleIcon->setPixmap(SymbolIcons::icon(QStringLiteral("clock"), secondary).pixmap(16));
}

// Records the message state, fills the page and makes it current. An empty detail hides its label,
// so the layout leaves no gap for it. Callers set withOpen where opening the file itself is of
// use, as with conflicts or a binary file.
void DiffTabContent::showMessage(const QString& title, const QString& detail, bool withOpen) {
    m_shown = Shown::message;
    m_messageTitle->setText(title);
    m_messageDetail->setText(detail);
    m_messageDetail->setVisible(!detail.isEmpty());
    QPalette colours = m_messageDetail->palette();
    colours.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_messageDetail->setPalette(colours);
    m_messageOpen->setVisible(withOpen);
    m_content->setCurrentWidget(m_messagePage);
}

// Picks the page by priority: a conflict hides any outcome, a missing outcome means the spinner,
// and otherwise the outcome's kind decides. Each branch sets m_shown along with the page, because
// the message accessors below rely on it.
void DiffTabContent::refreshContent() {
    const DiffTab& diff = *m_diff;
    if (diff.isConflicted()) {
        showMessage(QStringLiteral("This file has conflicts"), QStringLiteral("Open it to resolve them."),
                    true);
        return;
    }
    const std::optional<GitDiffOutcome>& outcome = diff.outcome();
    if (!outcome) {
        m_shown = Shown::progress;
        m_content->setCurrentWidget(m_progressPage);
        return;
    }
    using Kind = GitDiffOutcome::Kind;
    switch (outcome->kind()) {
    case Kind::diff: {
        const GitFileDiff& file = *outcome->fileDiff();
        // Notes alone are enough to show the list, for they are rows of information even without
        // hunks. Only when both are empty does the page say there are no changes; canWrite() uses
        // the same test.
        if (file.notes.isEmpty() && file.hunks.isEmpty()) {
            showMessage(QStringLiteral("No changes"), nothingText(diff.side()), false);
            return;
        }
        // The content is replaced as a whole, with the number width worked out for these hunks at
        // this font size. Both must be passed together, or long line numbers might not fit after
        // the size changes.
        m_list->setContent(DiffHunkList::Content{
            .hunks = file.hunks,
            .title = &DiffTabContent::title,
            .spoken = &DiffTabContent::spoken,
            .notes = file.notes,
            .background = toQColor(m_palette.background),
            .fontSize = m_parts.fontSize,
            .numberWidth = DiffHunkList::numberWidth(file.hunks, m_parts.fontSize),
        });
        m_shown = Shown::hunks;
        // The list is filled before it is shown, so the previous file content is never displayed
        // in between.
        DiffLook::showPage(*m_content, m_list);
        return;
    }
    case Kind::failed:
        showMessage(QStringLiteral("The diff couldn’t be read"), outcome->text(), false);
        return;
    case Kind::unavailable:
        showMessage(outcome->text(), QString(), false);
        return;
    case Kind::noChanges:
        showMessage(QStringLiteral("No changes"), nothingText(diff.side()), false);
        return;
    case Kind::binary:
        showMessage(QStringLiteral("Binary file"),
                    QStringLiteral("Git doesn’t show what changed inside a binary file."), true);
        return;
    case Kind::tooLarge:
        showMessage(QStringLiteral("Too large to show here"),
                    QStringLiteral("The diff is longer than the editor shows."), true);
        return;
    }
}

// Covers the object and all widgets below it, including inner ones such as a scroll area's
// viewport, which is where its clicks arrive. Installing the same filter twice on one object does
// not make it run twice, so overlapping calls are harmless.
void DiffTabContent::watchClicks(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) watchClicks(child);
}

// Catches widgets added directly to this one; eventFilter() does the same for widgets added deeper
// down. Layouts and other plain objects receive no mouse presses and are skipped.
void DiffTabContent::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) watchClicks(event->child());
}

// A press that a child ignores goes on to its parent, which is watched too, so takeKeyboard may be
// called more than once for one click and has to bear that.
bool DiffTabContent::eventFilter(QObject* watched, QEvent* event) {
    // Seen beside the widget's own handling, never instead of it.
    if (event->type() == QEvent::MouseButtonPress && m_parts.takeKeyboard) m_parts.takeKeyboard();
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) watchClicks(child);
    }
    // The base class returns false, so the event still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

QString DiffTabContent::titleText() const {
    return m_title->text();
}

QString DiffTabContent::sideShown() const {
    return m_side->text();
}

QString DiffTabContent::summaryShown() const {
    // isHidden() tells whether the widget itself was hidden, so the answer is right even before
    // the window is shown, when isVisible() would be false for everything. The other accessors use
    // it for the same reason.
    return m_summary->isHidden() ? QString() : m_summary->text();
}

bool DiffTabContent::showsSpinner() const {
    return !m_spinner->isHidden();
}

QString DiffTabContent::failureShown() const {
    return m_failure->isHidden() ? QString() : m_failureText->text();
}

QString DiffTabContent::staleShown() const {
    return m_stale->isHidden() ? QString() : m_staleText->text();
}

QString DiffTabContent::messageTitle() const {
    // The label keeps its last text while another page is in front, so the state is checked first
    // and an empty string means no message is showing.
    return m_shown == Shown::message ? m_messageTitle->text() : QString();
}

QString DiffTabContent::messageDetail() const {
    return m_shown == Shown::message && !m_messageDetail->isHidden() ? m_messageDetail->text() : QString();
}

// -- wording --

QString DiffTabContent::sideText(GitDiffSide side) {
    // No default case, so a compiler that warns about switches can point out a side added later
    // without wording.
    switch (side) {
    case GitDiffSide::staged:
        return QStringLiteral("Staged: what the next commit takes, against the last commit");
    case GitDiffSide::unstaged:
        return QStringLiteral("Unstaged: the file as it is, against what is staged");
    case GitDiffSide::untracked:
        return QStringLiteral("Unstaged: a new file git does not track yet");
    }
    return {};
}

QString DiffTabContent::nothingText(GitDiffSide side) {
    switch (side) {
    case GitDiffSide::staged:
        return QStringLiteral("Nothing in this file is staged.");
    case GitDiffSide::unstaged:
        return QStringLiteral("Every change to this file is staged or committed.");
    case GitDiffSide::untracked:
        return QStringLiteral("There is no untracked file here now.");
    }
    return {};
}

QString DiffTabContent::help(GitDiffSide side, const FileLocation& location,
                             const std::optional<QString>& machineName) {
    // With a machine name "box" and the path "/a/b" the first line reads "box: /a/b"; without a
    // name it is the path alone. The side text follows on a second line.
    const QString path = machineName ? *machineName + QStringLiteral(": ") + location.path : location.path;
    return path + u'\n' + sideText(side);
}

QString DiffTabContent::place(const GitDiffTarget& target, const std::optional<QString>& machineName) {
    return machineName ? target.path + QStringLiteral(" on ") + *machineName : target.path;
}

// Counts removed and added lines over all hunks and ignores context lines. There is no summary for
// other kinds of outcome or when both counts are zero, as with notes only. Two removed and one
// added give "2 lines removed · 1 added": with both present, the noun appears once and follows the
// removed count.
std::optional<QString> DiffTabContent::summary(const std::optional<GitDiffOutcome>& outcome) {
    if (!outcome || outcome->kind() != GitDiffOutcome::Kind::diff) return std::nullopt;
    qint64 removed = 0;
    qint64 added = 0;
    for (const LineDiff::Hunk& hunk : outcome->fileDiff()->hunks)
        for (const LineDiff::Line& line : hunk.lines) {
            if (line.kind == LineDiff::Kind::removed) ++removed;
            if (line.kind == LineDiff::Kind::added) ++added;
        }
    const QLocale locale;
    if (removed == 0 && added == 0) return std::nullopt;
    if (added == 0)
        return locale.toString(removed) + u' ' + DiffLook::lineNoun(removed) + QStringLiteral(" removed");
    if (removed == 0)
        return locale.toString(added) + u' ' + DiffLook::lineNoun(added) + QStringLiteral(" added");
    return locale.toString(removed) + u' ' + DiffLook::lineNoun(removed) + QStringLiteral(" removed · ") +
           locale.toString(added) + QStringLiteral(" added");
}

QString DiffTabContent::title(const LineDiff::Hunk& hunk) {
    return QStringLiteral("Before: ") + DiffLook::lineRange(hunk.oldStart, hunk.oldCount) +
           QStringLiteral(" · After: ") + DiffLook::lineRange(hunk.newStart, hunk.newCount);
}

QString DiffTabContent::spoken(const LineDiff::Line& line) {
    // A removed line is described by its old number and an added one by its new number, so the
    // value missing on the other side, taken as 0, is not spoken.
    const int oldNumber = line.oldNumber.value_or(0);
    const int newNumber = line.newNumber.value_or(0);
    QString position;
    switch (line.kind) {
    case LineDiff::Kind::removed:
        position = QStringLiteral("Removed, line ") + QString::number(oldNumber);
        break;
    case LineDiff::Kind::added:
        position = QStringLiteral("Added, line ") + QString::number(newNumber);
        break;
    case LineDiff::Kind::context:
        position = oldNumber == newNumber ? QStringLiteral("Unchanged, line ") + QString::number(oldNumber)
                                          : QStringLiteral("Unchanged, line ") + QString::number(oldNumber) +
                                                QStringLiteral(" before, ") + QString::number(newNumber) +
                                                QStringLiteral(" after");
        break;
    }
    // The text is shortened by spokenText(), so a very long line does not become an endless label,
    // and an empty one is read as "blank".
    QString spokenLine = position + QStringLiteral(": ") + DiffLook::spokenText(line.text);
    if (line.missingNewline) spokenLine += QStringLiteral(". No line break at the end of the file");
    return spokenLine;
}

// A running write, a conflict or a missing outcome rules writing out before the kind is looked at,
// so the outcome is dereferenced only when it is there.
bool DiffTabContent::canWrite(const std::optional<GitDiffOutcome>& outcome, bool conflicted, bool writing) {
    if (writing || conflicted || !outcome) return false;
    switch (outcome->kind()) {
    case GitDiffOutcome::Kind::diff:
        // Notes without hunks still count as something to write. With neither, the page says there
        // are no changes and the button is disabled to match.
        return !outcome->fileDiff()->notes.isEmpty() || !outcome->fileDiff()->hunks.isEmpty();
    case GitDiffOutcome::Kind::binary:
    case GitDiffOutcome::Kind::tooLarge:
        // These kinds can be staged or unstaged although the page shows a message in place of
        // their lines.
        return true;
    case GitDiffOutcome::Kind::failed:
    case GitDiffOutcome::Kind::unavailable:
    case GitDiffOutcome::Kind::noChanges:
        return false;
    }
    // Reached only if the kind holds a value outside those listed; writing is then refused.
    return false;
}

} // namespace corvane
