/*
 * Draws the switcher panel over a SessionSwitcherModel: a query row, a list of folder, page and
 * session rows, a notice and a footer of key hints. Typed text goes to the model, whose change
 * signals come back here; list changes are gathered into one queued rebuild, while the notice and
 * footer are refreshed at once. Rows are reused between answers, so a click reads what its row
 * shows at that moment. Opening, choosing and hiding are left to the Host's callbacks, each tested
 * before it is called. Keys pass through an application event filter installed when the panel is
 * first shown, and a short series of timed checks brings the keyboard back to the field.
 */
#include "CorvaneUI/Switcher/SessionSwitcherView.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SwitcherCard.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Switcher/ArtifactRowView.h"
#include "CorvaneUI/Switcher/FolderRowView.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QString everyFolderPlaceholder = QStringLiteral("Search folders, sessions, projects and prompts");
const QString oneFolderPlaceholder = QStringLiteral("Search this folder\u2019s sessions");

// Native text gives the platform's own way of writing a shortcut, so the footer, the chip's
// tooltip and the log line name keys as the user knows them.
QString switcherKeyText(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

// A session row of the switcher: the list's row view, clickable as a whole. A new answer shows its hit in the
// same widgets.
class SessionHitRow : public QWidget {
public:
    SessionHitRow(SessionRowView::Inputs inputs, std::function<void(const SessionSummary&, bool)> onClick,
                  QWidget* parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_row = new SessionRowView(std::move(inputs), this);
        m_time = m_row->shownContent().timeText;
        // The inner row ignores the mouse so that a press anywhere on it lands on this widget,
        // whose mousePressEvent handles the whole row as one target.
        m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_row);
        setAccessibleName(m_row->accessibleName());
    }
    SessionRowView& row() const { return *m_row; }
    void setInputs(SessionRowView::Inputs inputs) {
        // The row's time is read from the clock as it is built: an equal hit an hour later is built again.
        // Its content is worked out once: only an equal hit needs the time told apart from the rest.
        if (inputs == m_row->inputs() && timeText(inputs) == m_time) return;
        // The inputs are moved away here, so the time and the accessible name below are read back
        // from the row.
        m_row->setInputs(std::move(inputs));
        m_time = m_row->shownContent().timeText;
        setAccessibleName(m_row->accessibleName());
    }

protected:
    // Acts on the press, not the release, and passes on the session the row shows now. Other
    // buttons go to the base class. The flag handed on is true while Alt is held; rebuildList's
    // callback turns it round before it calls the host.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        event->accept();
        m_onClick(m_row->inputs().session,
                  QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    }

private:
    static QString timeText(const SessionRowView::Inputs& inputs) {
        return SessionRowView::timeText(inputs, Date::now());
    }

    // Owned by this widget as its Qt parent, and never null after construction.
    SessionRowView* m_row;
    QString m_time;
    std::function<void(const SessionSummary&, bool)> m_onClick;
};

// The query field: it knows when an input method is composing.
class SwitcherField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool isComposing() const { return m_composing; }

protected:
    // Preedit text is what an input method shows before it commits. While there is some,
    // handleWindowKey leaves Tab and Backspace alone, because they then belong to the composition
    // and not to the panel.
    void inputMethodEvent(QInputMethodEvent* event) override {
        m_composing = !event->preeditString().isEmpty();
        QLineEdit::inputMethodEvent(event);
    }

private:
    bool m_composing = false;
};

// -- texts and rules --

QString SessionSwitcherView::emptyText(bool isLoading, const std::optional<QString>& failure, bool inFolder,
                                       const QString& query) {
    // A single space keeps the area's height while the list is still coming.
    if (isLoading) return QStringLiteral(" ");
    // A failure is told before any "nothing found" text, so an empty list after a failed search
    // does not read as an answer.
    if (failure) return *failure;
    if (!inFolder)
        return query.isEmpty() ? QStringLiteral("No sessions yet.") : QStringLiteral("Nothing matches.");
    return query.isEmpty() ? QStringLiteral("No sessions in this folder.")
                           : QStringLiteral("Nothing in this folder matches.");
}

// Sessions get a title only to set them apart from a section above. With 0 folders, 0 artifacts
// and 5 sessions no title shows; with 2, 0 and 5 both "Folders" and "Sessions" do.
SessionSwitcherView::Titles SessionSwitcherView::titles(qsizetype folders, qsizetype artifacts,
                                                        qsizetype sessions) {
    return {.folders = folders > 0,
            .artifacts = artifacts > 0,
            .sessions = sessions > 0 && (folders > 0 || artifacts > 0)};
}

// Turns a row within its section into the model's selection index, which runs over the three
// sections joined. With 2 folders and 3 artifacts, folder row 1 is 1, artifact row 0 is 2 and
// session row 1 is 2 + 3 + 1 = 6. The order must stay the one in which rebuildList fills
// m_rowWidgets.
int SessionSwitcherView::flatIndex(Section section, int row, qsizetype folders, qsizetype artifacts) {
    switch (section) {
    case Section::folders:
        return row;
    case Section::artifacts:
        return int(folders) + row;
    case Section::sessions:
        return int(folders + artifacts) + row;
    }
    return row;
}

// The first group depends on what is selected, and a choice, an artifact and a session exclude
// each other there. The later hints are added independently, in display order. For a running
// session inside a folder with an empty query, where a session can start, the list is Go to
// Session, Show Only, New Session Here, All Folders.
QList<SessionSwitcherView::Hint> SessionSwitcherView::hints(const FooterInputs& in) {
    const QString enter = QStringLiteral("\u23CE");
    const QString altEnter = switcherKeyText(QKeySequence(Qt::ALT | Qt::Key_Return));
    QList<Hint> hints;
    if (in.selectedChoice) {
        switch (*in.selectedChoice) {
        case FolderChoice::Kind::sessions:
            hints.append({enter, QStringLiteral("Show Sessions")});
            break;
        case FolderChoice::Kind::noSessions:
            hints.append({enter, QStringLiteral("New Session Here")});
            break;
        case FolderChoice::Kind::create:
            hints.append({enter, QStringLiteral("Make Folder and New Session")});
            break;
        }
    } else if (in.artifactSelected) {
        hints.append({enter, QStringLiteral("Open in Browser")});
        hints.append({altEnter, QStringLiteral("Show Session")});
    } else if (in.sessionRunning) {
        // Having a value means that a session is selected; the value itself tells whether it runs.
        // An empty one adds no hint, while false still offers Resume.
        hints.append(
            {enter, *in.sessionRunning ? QStringLiteral("Go to Session") : QStringLiteral("Resume")});
        hints.append({altEnter, QStringLiteral("Show Only")});
    }
    if (in.hasCompletion)
        hints.append({switcherKeyText(QKeySequence(Qt::Key_Tab)), QStringLiteral("Complete")});
    if (in.canStartHere)
        hints.append({switcherKeyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
                      QStringLiteral("New Session Here")});
    if (in.inFolder && in.queryEmpty)
        hints.append({switcherKeyText(QKeySequence(Qt::Key_Backspace)), QStringLiteral("All Folders")});
    return hints;
}

// Kept out of hints() because the footer places it apart, after the stretch; shownHints() appends
// it to match.
SessionSwitcherView::Hint SessionSwitcherView::closeHint() {
    return {switcherKeyText(QKeySequence(Qt::Key_Escape)), QStringLiteral("Close")};
}

// Names the holder of the keyboard for the log line in checkKeyboard. A line edit is told by its
// placeholder, since its class name would not say which field it is; null means that no widget has
// the focus.
QString SessionSwitcherView::describe(const QObject* responder) {
    if (!responder) return QStringLiteral("nothing");
    if (const auto* field = qobject_cast<const QLineEdit*>(responder))
        return QStringLiteral("the text field \"") + field->placeholderText() + QStringLiteral("\"");
    return QString::fromLatin1(responder->metaObject()->className());
}

// -- the panel --

SessionSwitcherView::SessionSwitcherView(SessionSwitcherModel& switcher, Host host, QWidget* parent)
    : QWidget(parent)
    , m_switcher(&switcher)
    , m_host(std::move(host)) {
    m_card = SwitcherCard::holdIn(this, maximumWidth);
    QWidget* card = m_card->parentWidget();

    // The query row.
    auto* query = new QWidget(card);
    auto* queryRow = new QHBoxLayout(query);
    queryRow->setContentsMargins(12, 12, 12, 12);
    queryRow->setSpacing(8);
    auto* glass = new QLabel(query);
    glass->setPixmap(
        SymbolIcons::icon(QStringLiteral("magnifyingglass"), NamedColor::secondary().resolved(palette()), 16)
            .pixmap(16));
    queryRow->addWidget(glass);
    m_chip = new QWidget(query);
    // The chip's layout is made empty once; rebuildQuery fills and clears it as the folder
    // changes.
    new QHBoxLayout(m_chip);
    queryRow->addWidget(m_chip);
    m_field = new SwitcherField(query);
    m_field->setFrame(false);
    QFont title = m_field->font();
    // Scales the field's font by 15/13, so it stays in proportion to the default font: 13 points
    // become 15, and 26 become 30.
    title.setPointSizeF(title.pointSizeF() * 15.0 / 13.0);
    m_field->setFont(title);
    m_field->setText(switcher.query());
    queryRow->addWidget(m_field, 1);
    m_spinner = new Spinner(16, query);
    queryRow->addWidget(m_spinner);
    m_card->addWidget(query);
    m_card->addWidget(SwitcherCard::divider(card));

    // The results.
    m_empty = new QLabel(card);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(TerminalButton::labelFont(font()));
    // The label's own margin: a frame's contents margins go back to its frame's width at every change of
    // style.
    m_empty->setMargin(16);
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_empty->setPalette(secondary);
    m_card->addWidget(m_empty);
    m_scroll = new QScrollArea(card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget(m_scroll);
    auto* rowsLayout = new QVBoxLayout(m_rows);
    rowsLayout->setContentsMargins(6, 6, 6, 6);
    rowsLayout->setSpacing(1);
    m_scroll->setWidget(m_rows);
    m_card->addWidget(m_scroll);

    // The notice.
    m_notice = new QWidget(card);
    auto* noticeColumn = new QVBoxLayout(m_notice);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(0);
    noticeColumn->addWidget(SwitcherCard::divider(m_notice));
    auto* noticeBody = new QWidget(m_notice);
    auto* noticeRow = new QHBoxLayout(noticeBody);
    noticeRow->setContentsMargins(12, 8, 12, 8);
    auto* warning = new QLabel(noticeBody);
    warning->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"),
                                         NamedColor::secondary().resolved(palette()), 14)
                           .pixmap(14));
    noticeRow->addWidget(warning);
    m_noticeText = new QLabel(noticeBody);
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setFont(TerminalButton::labelFont(font()));
    m_noticeText->setPalette(secondary);
    noticeRow->addWidget(m_noticeText, 1);
    noticeColumn->addWidget(noticeBody);
    m_card->addWidget(m_notice);

    // The footer.
    m_footer = new QWidget(card);
    new QVBoxLayout(m_footer);
    m_card->addWidget(m_footer);

    // textEdited is emitted for the user's edits but not for setText, so text written back from
    // the model does not return to it as a new query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_switcher) m_switcher->setQuery(text);
    });
    // Plain Return passes true. Alt+Return is taken earlier by handleWindowKey, which passes false
    // and keeps the key from the field.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_host.openSelection) m_host.openSelection(true);
    });
    connect(&switcher, &SessionSwitcherModel::queryChanged, this, [this] {
        // After typing, the field already holds the model's query. Setting it again would throw
        // the cursor to the end in the middle of an edit, so only a differing text, such as a
        // completion, is written.
        if (m_switcher && m_field->text() != m_switcher->query()) m_field->setText(m_switcher->query());
        // The query counts for the list even before a new answer comes, because the text of an
        // empty list depends on it.
        scheduleList();
        rebuildNoticeAndFooter();
    });
    connect(&switcher, &SessionSwitcherModel::folderChanged, this, [this] {
        rebuildQuery();
        scheduleList();
        rebuildNoticeAndFooter();
    });
    for (auto signal : {&SessionSwitcherModel::resultsChanged, &SessionSwitcherModel::foldersChanged,
                        &SessionSwitcherModel::artifactsChanged, &SessionSwitcherModel::isLoadingListChanged,
                        &SessionSwitcherModel::isResolvingPathChanged, &SessionSwitcherModel::failureChanged})
        connect(&switcher, signal, this, [this] {
            // One answer can change several of these properties and so run this handler several
            // times; the list is still rebuilt once, and the footer is skipped when its hints come
            // out equal.
            scheduleList();
            rebuildNoticeAndFooter();
        });
    connect(&switcher, &SessionSwitcherModel::selectionChanged, this, [this] {
        // While a rebuild is pending the row widgets still belong to the previous answer, so the
        // new index could mark the wrong row. The rebuild ends with refreshSelection when it has
        // rows, so nothing is lost by waiting.
        if (!m_listPending) refreshSelection();
        rebuildNoticeAndFooter();
    });
    connect(&switcher, &SessionSwitcherModel::noticeChanged, this,
            &SessionSwitcherView::rebuildNoticeAndFooter);
    connect(&switcher, &SessionSwitcherModel::isSearchingChanged, this,
            [this] { m_spinner->setVisible(m_switcher && m_switcher->isSearching()); });

    // The handlers above run on later changes only, so the model's present state is shown once by
    // hand.
    rebuildQuery();
    rebuildList();
    rebuildNoticeAndFooter();
    m_spinner->setVisible(switcher.isSearching());
}

SessionSwitcherView::~SessionSwitcherView() {
    if (m_filterInstalled) qApp->removeEventFilter(this);
}

QLineEdit& SessionSwitcherView::field() const {
    return *m_field;
}

void SessionSwitcherView::rebuildQuery() {
    if (!m_switcher) return;
    const std::optional<ProjectRef> folder = m_switcher->folder();
    m_field->setPlaceholderText(folder ? oneFolderPlaceholder : everyFolderPlaceholder);
    QLayout* chipRow = m_chip->layout();
    // takeAt hands over the layout item but not the widget in it, so both are deleted; otherwise
    // old icons and labels would remain as children of the chip.
    while (QLayoutItem* item = chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chip->setVisible(folder.has_value());
    if (!folder) return;
    chipRow->setContentsMargins(7, 3, 7, 3);
    chipRow->setSpacing(4);
    m_chip->setFont(TerminalButton::labelFont(font()));
    auto* icon = new QLabel(m_chip);
    icon->setPixmap(
        SymbolIcons::icon(QStringLiteral("folder"), palette().color(QPalette::WindowText), 12).pixmap(12));
    chipRow->addWidget(icon);
    // Elided on the left, so a path too long for the 240 pixels set below keeps its end, where the
    // folder's own name stands. Without the host's callback the plain path is shown.
    auto* path =
        new ElidedText(m_host.shownPath ? m_host.shownPath(*folder) : folder->path, Qt::ElideLeft, m_chip);
    path->setMaximumWidth(240);
    chipRow->addWidget(path);
    const std::optional<MachineBadge> badge =
        m_host.machineBadge ? m_host.machineBadge(folder->machine) : std::nullopt;
    if (badge) chipRow->addWidget(new MachineIcon(*badge, 11, false, m_chip));
    auto* back = new QToolButton(m_chip);
    back->setAutoRaise(true);
    back->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"),
                                    NamedColor::secondary().resolved(palette()), 12));
    back->setToolTip(QStringLiteral("Back to every folder (") +
                     switcherKeyText(QKeySequence(Qt::Key_Backspace)) + QStringLiteral(")"));
    back->setAccessibleName(QStringLiteral("Back to every folder"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_switcher) m_switcher->leaveFolder();
        takeKeyboard();
    });
    chipRow->addWidget(back);
    // The chip may show a shortened path, so the tooltip carries the full one.
    const QString full = m_host.fullPath ? m_host.fullPath(*folder) : folder->path;
    m_chip->setToolTip(PlainText::toolTip(full));
    m_chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Gathers changes: the first call queues flushList and the later ones return until it has run. An
// answer that changes folders, artifacts and results makes three calls and one rebuild, which sees
// all three together.
void SessionSwitcherView::scheduleList() {
    if (m_listPending) return;
    m_listPending = true;
    QMetaObject::invokeMethod(this, &SessionSwitcherView::flushList, Qt::QueuedConnection);
}

// Also called directly by shownEmptyText and rowLabels. The queued call that follows then finds
// the flag cleared and does nothing.
void SessionSwitcherView::flushList() {
    if (m_listPending) rebuildList();
}

void SessionSwitcherView::rebuildList() {
    // Cleared before anything else, even before the early return, so that a change arriving from
    // here on can queue a new rebuild.
    m_listPending = false;
    if (!m_switcher) return;
    const QList<FolderChoice> folders = m_switcher->folders();
    const QList<ArtifactHit> artifacts = m_switcher->artifacts();
    const QList<SearchHit> results = m_switcher->results();
    const bool empty = folders.isEmpty() && artifacts.isEmpty() && results.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    if (empty) {
        const std::optional<CorvaneError> failure = m_switcher->failure();
        // An unfinished path resolution counts as loading too, so "Nothing matches." does not
        // flash up while the choices for a typed path are being worked out.
        m_empty->setText(emptyText(m_switcher->isLoadingList() || m_switcher->isResolvingPath(),
                                   failure ? std::optional<QString>(failure->userMessage()) : std::nullopt,
                                   m_switcher->folder().has_value(), m_switcher->query()));
    }

    auto* layout = static_cast<QVBoxLayout*>(m_rows->layout());
    // The titles and rows are made once and shown again for each answer: sections in a fixed order, a
    // section's spare rows hidden.
    // The title's padding is its holder's layout margin: a label's own contents margins go back to its
    // frame's width at every change of style.
    const auto makeTitle = [&](const QString& text) {
        auto* holder = new QWidget(m_rows);
        auto* padding = new QHBoxLayout(holder);
        padding->setContentsMargins(8, 4, 8, 2);
        padding->setSpacing(0);
        auto* title = new QLabel(text, holder);
        title->setTextFormat(Qt::PlainText);
        title->setFont(captionFont(font()));
        QPalette colours = title->palette();
        colours.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
        title->setPalette(colours);
        title->setAccessibleDescription(QStringLiteral("heading"));
        padding->addWidget(title);
        holder->hide();
        layout->addWidget(holder);
        return holder;
    };
    // Done on the first rebuild, even an empty one; the folder title stands for all three. The
    // titles and the closing stretch are fixed points: rows are inserted before the next title, or
    // before the stretch, which keeps the order of the sections however late a row is made.
    if (!m_folderTitle) {
        m_folderTitle = makeTitle(QStringLiteral("Folders"));
        m_artifactTitle = makeTitle(QStringLiteral("Artifacts"));
        m_sessionTitle = makeTitle(QStringLiteral("Sessions"));
        layout->addStretch(1);
    }
    // Holds the rows now shown, in the order of the selection index, and owns none of them. With 2
    // folders, 1 artifact and 3 sessions, positions 0 and 1 are folders, 2 is the artifact and 3
    // to 5 are sessions.
    m_rowWidgets.clear();
    const Titles shown = empty ? Titles{} : titles(folders.size(), artifacts.size(), results.size());
    m_folderTitle->setVisible(shown.folders);
    m_artifactTitle->setVisible(shown.artifacts);
    m_sessionTitle->setVisible(shown.sessions);
    // Hides the rows beyond those used. If five folder rows exist and the answer has two, rows 2
    // to 4 are hidden and wait for a longer answer.
    const auto hideFrom = [](const auto& rows, qsizetype used) {
        for (qsizetype i = used; i < rows.size(); ++i)
            rows[i]->hide();
    };
    if (empty) {
        hideFrom(m_folderRows, 0);
        hideFrom(m_artifactRows, 0);
        hideFrom(m_sessionRows, 0);
        // The height is worked out anew for the text just set. There are no rows to mark, so this
        // path ends without refreshSelection.
        m_empty->setFixedHeight(m_empty->sizeHint().height());
        updateGeometry();
        return;
    }

    // Folder and artifact rows of one rebuild share a single instant, so their times agree with
    // each other; the host may supply the clock.
    const Date now = m_host.now ? m_host.now() : Date::now();
    const int selection = m_switcher->selection();
    const bool inFolder = m_switcher->folder().has_value();

    for (int i = 0; i < folders.size(); ++i) {
        const FolderChoice& choice = folders[i];
        std::optional<MachineBadge> badge;
        std::optional<QString> help;
        // A badge and a full path as help need a folder hit to take them from; the other kinds of
        // choice are shown without either.
        if (choice.kind() == FolderChoice::Kind::sessions && choice.hit()) {
            if (m_host.machineBadge) badge = m_host.machineBadge(choice.hit()->project.machine);
            help = m_host.fullPath ? m_host.fullPath(choice.hit()->project) : choice.hit()->project.path;
        }
        FolderRowView::Inputs inputs{
            .folder = choice,
            .path =
                m_host.shownChoicePath ? m_host.shownChoicePath(choice) : choice.path().value_or(QString()),
            .isSelected = selection == flatIndex(Section::folders, i, folders.size(), artifacts.size()),
            .machine = badge,
            .help = help};
        FolderRowView* row = nullptr;
        if (i < m_folderRows.size()) {
            row = m_folderRows[i];
            row->setInputs(std::move(inputs), now);
        } else {
            row = new FolderRowView(std::move(inputs), now, m_rows);
            // Connected once, when the row is made, so it must read the row's inputs at the click:
            // by then the row may show another folder. A plain click passes true and an Alt click
            // false, the same sense as Return and Alt+Return.
            connect(row, &SwitcherRow::clicked, this, [this, row](bool option) {
                if (m_host.chooseFolder) m_host.chooseFolder(row->inputs().folder, !option);
            });
            layout->insertWidget(layout->indexOf(m_artifactTitle), row);
            m_folderRows.append(row);
        }
        row->show();
        m_rowWidgets.append(row);
    }
    hideFrom(m_folderRows, folders.size());
    for (int i = 0; i < artifacts.size(); ++i) {
        // Inside a folder the project is left out, because the pages listed there all belong to
        // that folder.
        ArtifactRowView::Inputs inputs{
            .hit = artifacts[i],
            .isSelected = selection == flatIndex(Section::artifacts, i, folders.size(), artifacts.size()),
            .showsProject = !inFolder,
            .machine =
                m_host.machineBadge ? m_host.machineBadge(artifacts[i].session.machine()) : std::nullopt};
        ArtifactRowView* row = nullptr;
        if (i < m_artifactRows.size()) {
            row = m_artifactRows[i];
            row->setInputs(std::move(inputs), now);
        } else {
            row = new ArtifactRowView(std::move(inputs), now, m_rows);
            connect(row, &SwitcherRow::clicked, this, [this, row](bool option) {
                if (m_host.chooseArtifact) m_host.chooseArtifact(row->inputs().hit, !option);
            });
            layout->insertWidget(layout->indexOf(m_sessionTitle), row);
            m_artifactRows.append(row);
        }
        row->show();
        m_rowWidgets.append(row);
    }
    hideFrom(m_artifactRows, artifacts.size());
    for (int i = 0; i < results.size(); ++i) {
        const SearchHit& hit = results[i];
        // The host may fill in what it knows of the session; the fields this list decides for
        // itself are written afterwards and override the host's.
        SessionRowView::Inputs inputs =
            m_host.sessionRow ? m_host.sessionRow(hit) : SessionRowView::Inputs{.session = hit.summary};
        inputs.session = hit.summary;
        inputs.isListRow = false;
        inputs.isSelected = selection == flatIndex(Section::sessions, i, folders.size(), artifacts.size());
        inputs.showsProject = !inFolder;
        inputs.showsDate = true;
        inputs.showsStateCaption = true;
        inputs.snippet = hit.snippet;
        inputs.namesOrigin = true;
        SessionHitRow* row = nullptr;
        if (i < m_sessionRows.size()) {
            row = m_sessionRows[i];
            row->setInputs(std::move(inputs));
        } else {
            row = new SessionHitRow(
                std::move(inputs),
                [this](const SessionSummary& summary, bool option) {
                    if (!m_host.choose) return;
                    // The row is reused for other hits: the one it shows now, by its session.
                    SearchHit chosen{.summary = summary};
                    // Looks up the full hit by the session's id, so that the host also gets what
                    // matched. If the results have changed and no longer hold it, the bare summary
                    // is passed on.
                    if (m_switcher)
                        for (const SearchHit& hit : m_switcher->results())
                            if (hit.id() == summary.id()) {
                                chosen = hit;
                                break;
                            }
                    m_host.choose(chosen, !option);
                },
                m_rows);
            // Before the stretch that closes the list.
            layout->insertWidget(layout->count() - 1, row);
            m_sessionRows.append(row);
        }
        row->show();
        m_rowWidgets.append(row);
    }
    hideFrom(m_sessionRows, results.size());
    // The list grows with its rows up to its limit and scrolls beyond it, so that the card is as high as what
    // it shows and its query row stays at its top.
    layout->activate();
    // The layout was activated just above so that the size hint counts rows added, shown or hidden
    // in this pass; otherwise the height could be that of the previous answer.
    m_scroll->setFixedHeight(std::min(m_rows->sizeHint().height(), maximumListHeight));
    updateGeometry();
    refreshSelection();
}

// Marks the row whose position equals the selection, unmarks the others and scrolls to the marked
// one. A selection with no matching row leaves the scroll position as it is.
void SessionSwitcherView::refreshSelection() {
    if (!m_switcher) return;
    const int selection = m_switcher->selection();
    QWidget* selected = nullptr;
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        QWidget* row = m_rowWidgets[i];
        const bool isSelected = i == selection;
        // Folder and artifact rows share SwitcherRow. A session row is another class, declared
        // without Q_OBJECT, so qobject_cast cannot be used for it and dynamic_cast is.
        if (auto* own = qobject_cast<SwitcherRow*>(row))
            own->setSelected(isSelected);
        else if (auto* session = dynamic_cast<SessionHitRow*>(row)) {
            SessionRowView::Inputs inputs = session->row().inputs();
            // Rows whose mark already fits are skipped, so moving the selection by one updates two
            // session rows at most and not the whole list.
            if (inputs.isSelected != isSelected) {
                inputs.isSelected = isSelected;
                session->setInputs(std::move(inputs));
            }
        }
        if (isSelected) selected = row;
    }
    // The selected row is kept in the middle of the list.
    if (selected) {
        // Positions are settled first, because a row just inserted or shown has no valid y until
        // the layout has run.
        m_rows->layout()->activate();
        // Puts the row's middle on the viewport's middle: y 300, height 40 and a viewport of 200
        // give 300 + 20 - 100 = 220. The first row gives 0 + 20 - 100 = -80, which the scroll bar
        // holds at its minimum.
        const int middle = selected->y() + selected->height() / 2 - m_scroll->viewport()->height() / 2;
        m_scroll->verticalScrollBar()->setValue(middle);
    }
}

SessionSwitcherView::FooterInputs SessionSwitcherView::footerInputs() const {
    FooterInputs in;
    if (!m_switcher) return in;
    if (const std::optional<FolderChoice> choice = m_switcher->selectedChoice())
        in.selectedChoice = choice->kind();
    in.artifactSelected = m_switcher->selectedArtifact().has_value();
    // Set as soon as a session is selected. When the host has no isRunning callback the value is
    // false, and the footer says Resume.
    if (const std::optional<SessionSummary> session = m_switcher->selectedSession())
        in.sessionRunning = m_host.isRunning && m_host.isRunning(*session);
    in.hasCompletion = m_switcher->completion().has_value();
    if (const std::optional<ProjectRef> folder = m_switcher->folderInView())
        in.canStartHere = m_host.canStartIn && m_host.canStartIn(*folder);
    in.inFolder = m_switcher->folder().has_value();
    in.queryEmpty = m_switcher->query().isEmpty();
    return in;
}

void SessionSwitcherView::rebuildNoticeAndFooter() {
    if (!m_switcher) return;
    const std::optional<QString> notice = m_switcher->notice();
    m_notice->setVisible(notice.has_value());
    if (notice) m_noticeText->setText(*notice);

    // The footer always shows, Close at least, so that the card keeps its foot when nothing matches.
    const QList<Hint> hints = this->hints(footerInputs());
    // Equal hints leave the widgets alone, which matters because this runs on most model signals.
    // The count lets the very first call through: then both lists can be empty while the footer
    // has not been built.
    if (hints == m_hints && m_footer->layout()->count() > 0) return;
    m_hints = hints;
    QLayout* column = m_footer->layout();
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(SwitcherCard::divider(m_footer));
    auto* body = new QWidget(m_footer);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(14);
    const QColor secondary = NamedColor::secondary().resolved(palette());
    const QColor keys = withOpacity(palette().color(QPalette::WindowText), 0.7);
    const auto addHint = [&](const Hint& hint) {
        auto* pair = new QWidget(body);
        auto* pairRow = new QHBoxLayout(pair);
        pairRow->setContentsMargins(0, 0, 0, 0);
        pairRow->setSpacing(4);
        auto* key = new QLabel(hint.keys, pair);
        key->setTextFormat(Qt::PlainText);
        QFont keyFont = captionFont(font());
        keyFont.setWeight(QFont::Medium);
        key->setFont(keyFont);
        QPalette keyColours = key->palette();
        keyColours.setColor(QPalette::WindowText, keys);
        key->setPalette(keyColours);
        auto* words = new QLabel(hint.words, pair);
        words->setTextFormat(Qt::PlainText);
        words->setFont(captionFont(font()));
        QPalette wordColours = words->palette();
        wordColours.setColor(QPalette::WindowText, secondary);
        words->setPalette(wordColours);
        pairRow->addWidget(key);
        pairRow->addWidget(words);
        row->addWidget(pair);
    };
    for (const Hint& hint : hints)
        addHint(hint);
    // The stretch pushes the Close hint to the far end of the row, away from those that depend on
    // the selection.
    row->addStretch(1);
    addHint(closeHint());
    column->addWidget(body);
}

QString SessionSwitcherView::shownEmptyText() const {
    // Applies a pending rebuild first, so the answer matches the model and not the previous list.
    // isHidden below tells the label's own state; isVisible would be false whenever the whole
    // panel is off screen.
    const_cast<SessionSwitcherView*>(this)->flushList();
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QList<SessionSwitcherView::Hint> SessionSwitcherView::shownHints() const {
    if (!isFooterShown()) return {};
    QList<Hint> all = m_hints;
    all.append(closeHint());
    return all;
}

QStringList SessionSwitcherView::rowLabels() const {
    const_cast<SessionSwitcherView*>(this)->flushList();
    QStringList labels;
    for (const QWidget* row : m_rowWidgets)
        labels.append(row->accessibleName());
    return labels;
}

bool SessionSwitcherView::isFooterShown() const {
    return !m_footer->isHidden();
}

// -- keys --

void SessionSwitcherView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Taken afresh at each showing, since the panel may have been placed in another window;
    // eventFilter compares against it.
    m_filteredWindow = window();
    // The filter sees this window's key presses before its widgets; a second installation does nothing.
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    takeKeyboard();
}

void SessionSwitcherView::hideEvent(QHideEvent* event) {
    // The filter stays installed while the panel is hidden. Window keys are then turned away by
    // the host's isVisible in handleWindowKey.
    QWidget::hideEvent(event);
}

bool SessionSwitcherView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto& key = static_cast<QKeyEvent&>(*event);
    // The field's own keys come first, and true ends the event, so arrows and Escape do not reach
    // the line edit. Keys not taken here go on to the window's rules below.
    if (watched == m_field && handleFieldKey(key)) return true;
    // The application's filter: only the first delivery of a key press in this panel's window, to the field
    // or whatever holds the keyboard.
    if (!watched->isWidgetType() || !m_filteredWindow) return false;
    // An ignored key press is offered to each parent in turn and passes the filter every time.
    // Counting just the delivery to the field or the focus widget keeps one press from being
    // handled twice.
    if (watched != m_field && watched != QApplication::focusWidget()) return false;
    if (static_cast<QWidget*>(watched)->window() != m_filteredWindow) return false;
    return handleWindowKey(key);
}

bool SessionSwitcherView::handleFieldKey(QKeyEvent& event) {
    if (!m_switcher) return false;
    switch (event.key()) {
    case Qt::Key_Down:
        m_switcher->selectNext();
        return true;
    case Qt::Key_Up:
        m_switcher->selectPrevious();
        return true;
    case Qt::Key_Escape:
        // Escape hides the panel when the host says it is visible, but the model's search and path
        // resolution are cancelled either way.
        if (m_host.isVisible && m_host.isVisible() && m_host.hide) m_host.hide();
        m_switcher->stop();
        return true;
    default:
        return false;
    }
}

bool SessionSwitcherView::handleWindowKey(QKeyEvent& event) {
    if (!m_switcher || !m_host.isVisible || !m_host.isVisible()) return false;
    // Keeps the four modifiers that matter and drops others such as the keypad flag; with it,
    // Alt+Enter on the keypad would not equal plain Alt.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return without Alt is let through to the field, whose returnPressed opens the selection
        // with true.
        if (modifiers != Qt::AltModifier) return false;
        if (m_host.openSelection) m_host.openSelection(false);
        return true;
    case Qt::Key_Tab:
        if (modifiers != Qt::NoModifier || m_field->isComposing()) return false;
        // The result is not used: Tab is taken even when there is nothing to complete, so that it
        // does not move the keyboard out of the field.
        m_switcher->complete();
        return true;
    case Qt::Key_Backspace:
        // Leaves the folder only on a fresh press in an already empty field. Someone holding
        // Backspace to erase the query stops at the empty text, since the repeats that follow are
        // not counted.
        if (modifiers != Qt::NoModifier || event.isAutoRepeat() || !m_switcher->folder() ||
            !m_switcher->query().isEmpty() || m_field->isComposing())
            return false;
        m_switcher->leaveFolder();
        return true;
    default:
        return false;
    }
}

// -- the keyboard --

void SessionSwitcherView::takeKeyboard() {
    m_field->setFocus(Qt::OtherFocusReason);
    // Something else may take the focus just after it is set, so it is looked at again a little
    // later. With the panel as the timer's context, no check runs once the panel is destroyed.
    QTimer::singleShot(keyboardCheckSpacing, this, [this] { checkKeyboard(1); });
}

void SessionSwitcherView::checkKeyboard(int attempt) {
    if (!m_host.isVisible || !m_host.isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    // The keyboard is fetched back only within the active window that contains this field, so a
    // dialog or another window in front keeps it.
    if (!active || !active->findChildren<QLineEdit*>().contains(m_field)) return;
    QWidget* holder = QApplication::focusWidget();
    if (holder == m_field) return;
    qCInfo(Log::ui(), "%s: the keyboard is in %s, not the panel's field; taking it back",
           qUtf8Printable(switcherKeyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K))),
           qUtf8Printable(describe(holder)));
    m_field->setFocus(Qt::OtherFocusReason);
    // Attempts count from 1, so at most keyboardChecks checks follow one takeKeyboard. The series
    // also ends as soon as a check finds the field holding the keyboard, the panel hidden or
    // another window active.
    if (attempt < keyboardChecks)
        QTimer::singleShot(keyboardCheckSpacing, this, [this, attempt] { checkKeyboard(attempt + 1); });
}

} // namespace corvane
