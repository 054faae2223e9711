/*
 * Shows the Git section: a header line that folds it, and below that a stack of parts of which a
 * few are visible at a time. The constructor builds every part once; from then on the model's
 * signals lead to refresh, which reads the model anew and sets visibility and text. Between calls
 * the section keeps only whether the away line shows and a generation number for its timer. While
 * that line shows, the coroutine ticking renews its age, and an event filter does the same on
 * painting. The query methods at the end answer from the widgets, not from the model.
 */
#include "CorvaneUI/Changes/ChangesSection.h"

#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"
#include "CorvaneUI/Changes/ChangesCommitBox.h"
#include "CorvaneUI/Changes/ChangesList.h"
#include "CorvaneUI/Changes/ChangesLook.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

// These two measures are used by both paintEvent and nameBox, which must agree on where the
// header's pieces lie.
constexpr int headerPadding = 10;
constexpr int chevronSide = 9;

// A line of the content: a symbol and up to two lines of secondary caption text.
QWidget* symbolLine(const QString& symbol, QLabel*& text, QWidget* parent) {
    // `text` is an out parameter: it receives the label so the caller can change the words later.
    // Colour and font are read from `parent`, which therefore must not be null; it also owns the
    // new line.
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    auto* icon = new QLabel(line);
    icon->setPixmap(SymbolIcons::icon(symbol, ChangesLook::secondary(*parent), 12).pixmap(12, 12));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    text = ChangesLook::secondaryLabel(QString(), ChangesLook::caption(parent->font()), true, line);
    row->addWidget(text, 1);
    return line;
}

// At most two lines: the rest is cut.
void setTwoLines(QLabel& label, const QString& text) {
    label.setText(text);
    // The limit comes from the label's current font, so the font has to be set before. A line
    // spacing of 14 pixels gives a height of 29.
    label.setMaximumHeight(2 * label.fontMetrics().lineSpacing() + 1);
}

} // namespace

QString toRaw(ChangesTone tone) {
    switch (tone) {
    case ChangesTone::underPage:
        return QStringLiteral("underPage");
    case ChangesTone::quaternaryFill:
        return QStringLiteral("quaternaryFill");
    case ChangesTone::quinaryFill:
        return QStringLiteral("quinaryFill");
    case ChangesTone::tertiaryFill:
        return QStringLiteral("tertiaryFill");
    case ChangesTone::sidebarMaterial:
        return QStringLiteral("sidebarMaterial");
    }
    return QString();
}

template <>
std::optional<ChangesTone> fromRaw<ChangesTone>(const QString& raw) {
    // Written out by hand, so a new tone must be added here as well as in toRaw to be read back.
    for (ChangesTone tone : {ChangesTone::underPage, ChangesTone::quaternaryFill, ChangesTone::quinaryFill,
                             ChangesTone::tertiaryFill, ChangesTone::sidebarMaterial})
        if (toRaw(tone) == raw) return tone;
    return std::nullopt;
}

QColor toneColour(ChangesTone tone, const QPalette& palette) {
    // Moves from the palette's base colour towards its text colour by `share`. White base, black
    // text and a share of 0.05 give 0.95 in each channel; with a dark base and light text the same
    // share brightens, so one number serves both.
    const auto over = [&](double share) {
        const QColor base = palette.color(QPalette::Base);
        const QColor ink = palette.color(QPalette::Text);
        return QColor::fromRgbF(float(base.redF() + (ink.redF() - base.redF()) * share),
                                float(base.greenF() + (ink.greenF() - base.greenF()) * share),
                                float(base.blueF() + (ink.blueF() - base.blueF()) * share));
    };
    switch (tone) {
    case ChangesTone::underPage:
    case ChangesTone::sidebarMaterial:
        return palette.color(QPalette::Window);
    case ChangesTone::quaternaryFill:
        return over(0.05);
    case ChangesTone::quinaryFill:
        return over(0.03);
    case ChangesTone::tertiaryFill:
        return over(0.08);
    }
    return palette.color(QPalette::Window);
}

// -- header --

ChangesHeader::ChangesHeader(ChangesModel& model, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(&model) {
    setObjectName(QStringLiteral("changesHeader"));
    setFixedHeight(int(ChangesModel::headerHeight));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_model) m_model->setFolded(!m_model->isFolded());
    });
    for (auto signal :
         {&ChangesModel::groupedListChanged, &ChangesModel::isFoldedChanged, &ChangesModel::worktreeChanged})
        connect(&model, signal, this, &ChangesHeader::refresh);
    // No signal has arrived yet, so the accessible texts are set once by hand.
    refresh();
}

// No list gives no count at all, which differs from a list with zero changes, shown as "0". An
// incomplete list gives its size as a lower bound, such as "at least 500". The number follows the
// user's locale.
std::optional<QString> ChangesHeader::countText() const {
    if (!m_model) return std::nullopt;
    const std::optional<GitChangeList> list = m_model->groupedList();
    if (!list) return std::nullopt;
    const QString count = QLocale().toString(qlonglong(list->changes.size()));
    return list->isComplete ? count : QStringLiteral("at least ") + count;
}

QString ChangesHeader::foldHelp() const {
    return m_model && m_model->isFolded() ? QStringLiteral("Show the Git section")
                                          : QStringLiteral("Fold the Git section to this line");
}

std::optional<QString> ChangesHeader::worktreeHelp() const {
    if (!m_model || !m_model->worktreeName()) return std::nullopt;
    const std::optional<FileLocation> worktree = m_model->worktree();
    return QStringLiteral("The worktree the session in front is in: ") +
           (worktree ? worktree->path : QString());
}

void ChangesHeader::refresh() {
    if (!m_model) return;
    setAccessibleName(ChangesPresentation::spokenHeader(countText()));
    setAccessibleDescription(m_model->isFolded() ? QStringLiteral("Folded") : QStringLiteral("Open"));
    // The visible texts are not stored: paintEvent reads them from the model, so a repaint is what
    // brings them up to date.
    update();
}

QSize ChangesHeader::sizeHint() const {
    return QSize(200, int(ChangesModel::headerHeight));
}

// Repeats the layout of paintEvent to find where the worktree's name is drawn, so the tooltip can
// tell it from the rest of the line. Font, gaps of 5 and the space before the chevron must change
// in both places together. At a width of 200 the limit is 200 - 10 - 9 - 4 = 177; a name starting
// at 60 that needs 150 pixels gets 117. Without a name the box is empty and contains no point.
QRect ChangesHeader::nameBox() const {
    if (!m_model) return {};
    const std::optional<QString> name = m_model->worktreeName();
    if (!name) return {};
    const QFont font = ChangesLook::caption(this->font(), true);
    const QFontMetrics metrics(font);
    int x = headerPadding + metrics.horizontalAdvance(QStringLiteral("Git")) + 5;
    if (const auto count = countText()) x += metrics.horizontalAdvance(*count) + 5;
    const int limit = width() - headerPadding - chevronSide - 4;
    return QRect(
        x, 0, std::max(0, std::min(metrics.horizontalAdvance(QStringLiteral("\u00B7 ") + *name), limit - x)),
        height());
}

bool ChangesHeader::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<QString> worktree = worktreeHelp();
        // Over the name the tooltip gives the worktree's path; anywhere else, or without a
        // worktree name, it tells what a click does.
        const QString text = worktree && nameBox().contains(help->pos()) ? *worktree : foldHelp();
        QToolTip::showText(help->globalPos(), PlainText::toolTip(text), this);
        return true;
    }
    return QAbstractButton::event(event);
}

void ChangesHeader::paintEvent(QPaintEvent*) {
    if (!m_model) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = ChangesLook::caption(this->font(), true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QColor secondary = ChangesLook::secondary(*this);
    const QColor tertiary = ChangesLook::tertiary(*this);
    const int chevronLeft = width() - headerPadding - chevronSide;
    int x = headerPadding;
    // Each call draws at `x` and moves it past the text plus a gap, so the order of the calls is
    // the order on screen. The room ends 4 pixels before the chevron; a text that does not fit is
    // shortened, and later ones get what is left.
    const auto draw = [&](const QString& text, const QColor& colour, Qt::TextElideMode mode) {
        const int room = std::max(0, chevronLeft - 4 - x);
        const QString shown = metrics.elidedText(text, mode, room);
        painter.setPen(colour);
        painter.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         shown);
        x += metrics.horizontalAdvance(shown) + 5;
    };
    draw(QStringLiteral("Git"), secondary, Qt::ElideRight);
    if (const auto count = countText()) draw(*count, tertiary, Qt::ElideRight);
    // The name is shortened in the middle, which keeps its beginning and end readable.
    if (const auto name = m_model->worktreeName())
        draw(QStringLiteral("\u00B7 ") + *name, secondary, Qt::ElideMiddle);
    // The chevron points down while the section is open.
    painter.translate(chevronLeft + chevronSide / 2.0, height() / 2.0);
    // The origin was moved to the chevron's centre first, so the turn happens in place and the
    // rectangle below is centred on zero.
    if (!m_model->isFolded()) painter.rotate(90);
    SymbolIcons::paintDrawn(painter, QRectF(-chevronSide / 2.0, -chevronSide / 2.0, chevronSide, chevronSide),
                            QStringLiteral("chevron.right"), tertiary);
}

// -- section --

ChangesSection::ChangesSection(ChangesModel& model, Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_parts(parts) {
    setObjectName(QStringLiteral("changesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ChangesHeader(model, this);
    column->addWidget(m_header);

    // Everything under the header lives in this one widget, so folding only has to hide it.
    m_content = new QWidget(this);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_away = symbolLine(QStringLiteral("exclamationmark.triangle"), m_awayText, m_content);
    m_away->setObjectName(QStringLiteral("awayLine"));
    // Its age is read again whenever it is drawn, however long since its last tick.
    m_awayText->installEventFilter(this);
    content->addWidget(m_away);
    m_protection = symbolLine(QStringLiteral("lock"), m_protectionText, m_content);
    // This text never changes, so it is set once here and refresh only shows or hides the line.
    setTwoLines(
        *m_protectionText,
        QStringLiteral("This repository is in an agent\u2019s own data, which Corvane never changes"));
    content->addWidget(m_protection);

    // Box and divider share a parent so that they appear and vanish together.
    m_commitPart = new QWidget(m_content);
    auto* commit = new QVBoxLayout(m_commitPart);
    commit->setContentsMargins(0, 0, 0, 0);
    commit->setSpacing(0);
    m_commitBox = new ChangesCommitBox(model, m_commitPart);
    commit->addWidget(m_commitBox);
    commit->addWidget(new Divider(m_commitPart));
    content->addWidget(m_commitPart);

    m_notChecked = new QWidget(m_content);
    auto* notChecked = new QVBoxLayout(m_notChecked);
    notChecked->setContentsMargins(10, 8, 10, 8);
    notChecked->setSpacing(6);
    m_notCheckedText =
        ChangesLook::secondaryLabel(QString(), ChangesLook::caption(font()), true, m_notChecked);
    notChecked->addWidget(m_notCheckedText);
    m_checkNow = new QPushButton(QStringLiteral("Check Now"), m_notChecked);
    // Keeps Enter in a surrounding dialog from pressing this button.
    m_checkNow->setAutoDefault(false);
    m_checkNow->setFont(ChangesLook::caption(font()));
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        if (m_model) m_model->checkNow();
    });
    notChecked->addWidget(m_checkNow, 0, Qt::AlignLeft);
    content->addWidget(m_notChecked);

    m_sentence = new QWidget(m_content);
    auto* sentence = new QVBoxLayout(m_sentence);
    sentence->setContentsMargins(8, 8, 8, 8);
    sentence->setSpacing(4);
    // Equal stretches above and below keep the sentence in the vertical middle.
    sentence->addStretch(1);
    m_sentenceText = ChangesLook::secondaryLabel(QString(), ChangesLook::callout(font()), true, m_sentence);
    m_sentenceText->setAlignment(Qt::AlignCenter);
    sentence->addWidget(m_sentenceText);
    m_sentenceDetail = ChangesLook::secondaryLabel(QString(), ChangesLook::caption(font()), true, m_sentence);
    m_sentenceDetail->setAlignment(Qt::AlignCenter);
    m_sentenceDetail->setMaximumHeight(4 * m_sentenceDetail->fontMetrics().lineSpacing() + 1);
    sentence->addWidget(m_sentenceDetail);
    sentence->addStretch(1);
    content->addWidget(m_sentence, 1);

    m_list = new ChangesList(model, m_content);
    content->addWidget(m_list, 1);
    m_spacer = new QWidget(m_content);
    // The sentence, the list and this spacer have the same stretch, and hidden widgets take no
    // room, so the visible one fills the rest. The spacer serves the states with neither of the
    // others and keeps the parts above it at the top.
    content->addWidget(m_spacer, 1);
    column->addWidget(m_content, 1);

    // Any of these signals redoes the whole section. There is no partial update, so their order
    // does not matter.
    for (auto signal :
         {&ChangesModel::isFoldedChanged, &ChangesModel::readingStateChanged, &ChangesModel::gitRead,
          &ChangesModel::groupedListChanged, &ChangesModel::sectionsChanged, &ChangesModel::worktreeChanged,
          &ChangesModel::protectionChanged, &ChangesModel::hasWriterChanged, &ChangesModel::isPresentChanged,
          &ChangesModel::machinesFollowed})
        connect(&model, signal, this, &ChangesSection::refresh);
    refresh();
}

ChangesSection::~ChangesSection() = default;

// Can be called at any time and as often as needed: each call works out every part's visibility
// from the model. Only the start of the away line's timer depends on what was shown before.
void ChangesSection::refresh() {
    if (!m_model) return;
    ChangesModel& model = *m_model;
    m_header->refresh();
    m_content->setVisible(!model.isFolded());

    const bool away = model.isAway();
    m_away->setVisible(away);
    if (away && !m_awayShown) {
        // The line's time starts when it shows.
        ticking(++m_tickGeneration);
    }
    // Must come before refreshAway. When the computer is back, the cleared flag makes that method
    // return early; with the old value it would find the model not away and call refresh again,
    // without end.
    m_awayShown = away;
    refreshAway();

    const std::optional<ChangesModel::Protection> protection = model.currentProtection();
    m_protection->setVisible(protection && protection->wholeWorktree);

    using Kind = ChangesModel::State::Kind;
    const ChangesModel::State state = model.state();
    const bool hasSections = !model.sections().isEmpty();
    bool commitBox = false;
    bool notChecked = false;
    bool list = false;
    bool spacer = false;
    // The outer optional decides whether the sentence shows at all, the inner one whether it has a
    // detail below it.
    std::optional<std::pair<QString, std::optional<QString>>> sentence;
    double opacity = 1;
    switch (state.kind) {
    case Kind::unavailable:
        sentence = std::pair(state.title, state.detail);
        break;
    case Kind::absent:
        spacer = true;
        break;
    case Kind::checking:
        // Without a worktree there is nothing to commit to, so only the sentence shows.
        commitBox = model.worktree().has_value();
        sentence = std::pair(QStringLiteral("Checking\u2026"), std::nullopt);
        break;
    case Kind::notChecked:
        commitBox = true;
        notChecked = true;
        // Older sections stay visible but dimmed beside the Check Now button. With none, the
        // spacer takes the list's place.
        list = hasSections;
        spacer = !hasSections;
        opacity = 0.5;
        break;
    case Kind::listed:
        commitBox = true;
        list = hasSections;
        // An empty list is replaced by a sentence, so list and sentence never show together.
        // Sections read earlier are dimmed while the computer is away.
        if (!hasSections) sentence = std::pair(QStringLiteral("No changes"), std::nullopt);
        opacity = away ? 0.5 : 1;
        break;
    }
    m_commitPart->setVisible(commitBox);
    m_notChecked->setVisible(notChecked);
    m_notCheckedText->setText(notChecked ? state.title : QString());
    m_list->setVisible(list);
    m_list->setOpacity(opacity);
    m_spacer->setVisible(spacer);
    m_sentence->setVisible(sentence.has_value());
    m_sentenceText->setText(sentence ? sentence->first : QString());
    const std::optional<QString> detail = sentence ? sentence->second : std::nullopt;
    m_sentenceDetail->setVisible(detail.has_value());
    m_sentenceDetail->setText(detail.value_or(QString()));
    // The label is cut at four lines, so the tooltip carries the detail as well.
    m_sentence->setToolTip(detail ? PlainText::toolTip(*detail) : QString());
    m_commitBox->refresh();
}

// With a kept reading, the line joins its age and the reason, in the form "Last read … · reason".
// The age is measured against the injected clock if there is one, otherwise against the system's.
QString ChangesSection::awayText() const {
    if (!m_model) return {};
    if (const std::optional<GitKeptReading> kept = m_model->keptReading()) {
        const Date now = m_parts.clock ? m_parts.clock->now() : Date::now();
        return QStringLiteral("Last read ") + PlanUsagePresentation::age(kept->lastReadAt, now) +
               QStringLiteral(" \u00B7 ") + kept->reason;
    }
    // Why the computer is away: a line that shows is never without words.
    return m_model->awayReason();
}

void ChangesSection::refreshAway() {
    // Nothing to do while the line is hidden. This is also where the call from refresh ends once
    // the computer is back.
    if (m_away->isHidden() && !m_awayShown) return;
    // The computer came back without a word from the model: the whole section follows it now.
    if (m_model && !m_model->isAway()) {
        refresh();
        return;
    }
    setTwoLines(*m_awayText, awayText());
}

bool ChangesSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_awayText && event->type() == QEvent::Paint && m_awayShown && m_model &&
        m_model->isAway())
        if (const QString text = awayText(); text != m_awayText->text()) setTwoLines(*m_awayText, text);
    return QWidget::eventFilter(watched, event);
}

// Uses the clock without testing it, so it may be called only when there is one; ticking makes
// sure of that first.
std::chrono::nanoseconds ChangesSection::untilNextTick() const {
    // Woken as its words change, and at least every tick, which also finds a computer back that nothing told
    // the section of.
    std::chrono::nanoseconds wait = awayTick;
    if (m_model)
        if (const std::optional<GitKeptReading> kept = m_model->keptReading()) {
            const double seconds =
                PlanUsagePresentation::untilAgeChanges(kept->lastReadAt, m_parts.clock->now());
            // Rounded up so that the loop does not wake just before the words change: 2.5 seconds
            // become 2,500,000,000 nanoseconds, unless awayTick is shorter.
            wait = std::min(wait, std::chrono::nanoseconds(qint64(std::ceil(seconds * 1e9))));
        }
    // A wait of zero or less would make the loop spin, so it sleeps at least a millisecond.
    return std::max(wait, std::chrono::nanoseconds(std::chrono::milliseconds(1)));
}

// Sleeps and renews the away line in turn until the line hides, a newer loop starts or the section
// goes away. Without a clock it ends at once, and the text is then renewed only by refresh and on
// painting.
QCoro::Task<> ChangesSection::ticking(int generation) {
    if (!m_parts.clock) co_return;
    const auto alive = m_lifetime.watch();
    WallClock* clock = m_parts.clock;
    while (true) {
        auto waiting = clock->sleep(untilNextTick(), alive.token());
        const bool slept = co_await std::move(waiting);
        // The section may have been destroyed during the wait, so `alive` has to be asked before
        // any member is read; the order of these tests matters.
        if (!slept || alive.isGone() || generation != m_tickGeneration || !m_awayShown) co_return;
        // This can lead to a full refresh that hides the line. The loop then sleeps once more and
        // ends on waking, as the flag is cleared.
        refreshAway();
    }
}

void ChangesSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toneColour(m_parts.tone, palette()));
}

// Asks isHidden, not isVisible: the latter is also false while the window itself has not been
// shown, whereas this tells only what refresh decided.
bool ChangesSection::showsContent() const {
    return !m_content->isHidden();
}

bool ChangesSection::showsCommitBox() const {
    return showsContent() && !m_commitPart->isHidden();
}

bool ChangesSection::showsList() const {
    return showsContent() && !m_list->isHidden();
}

double ChangesSection::listOpacity() const {
    return m_list->opacity();
}

// A part keeps its own flag while the section is folded, so the content is asked first; a folded
// section reports no line.
std::optional<QString> ChangesSection::shownAwayLine() const {
    if (!showsContent() || m_away->isHidden()) return std::nullopt;
    return m_awayText->text();
}

std::optional<QString> ChangesSection::shownProtectionLine() const {
    if (!showsContent() || m_protection->isHidden()) return std::nullopt;
    return m_protectionText->text();
}

std::optional<QString> ChangesSection::shownSentence() const {
    if (!showsContent() || m_sentence->isHidden()) return std::nullopt;
    return m_sentenceText->text();
}

std::optional<QString> ChangesSection::shownSentenceDetail() const {
    // Going through shownSentence brings in the tests for folding and for the sentence itself, so
    // a detail is never reported alone.
    if (!shownSentence() || m_sentenceDetail->isHidden()) return std::nullopt;
    return m_sentenceDetail->text();
}

std::optional<QString> ChangesSection::shownNotChecked() const {
    if (!showsContent() || m_notChecked->isHidden()) return std::nullopt;
    return m_notCheckedText->text();
}

} // namespace corvane
