#include "CorvaneUI/FileViews/FilePanel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFrame* panelDivider(QWidget* parent) {
    return new Divider(parent);
}

QFont smaller(QFont font, double by) {
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - by));
    return font;
}

} // namespace

FilePanel::FilePanel(Host host, const Inputs& inputs, QWidget* parent)
    : QWidget(parent)
    , m_host(std::move(host)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(30);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_title = new ElidedText(QString(), Qt::ElideMiddle, header);
    QFont titleFont = smaller(font(), 3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setColor(NamedColor::secondary());
    row->addWidget(m_title);
    m_machine = new MachineIcon(MachineBadge::unknown(*MachineID::fromRaw(QStringLiteral("000000000000"))),
                                10, true, header);
    row->addWidget(m_machine);
    row->addStretch(1);
    const QColor secondary = NamedColor::secondary().resolved(palette());
    m_newFile = new QToolButton(header);
    m_newFile->setAutoRaise(true);
    m_newFile->setIcon(SymbolIcons::icon(QStringLiteral("doc.badge.plus"), secondary));
    m_newFile->setToolTip(newFileHelp());
    m_newFile->setAccessibleName(QStringLiteral("New file"));
    connect(m_newFile, &QToolButton::clicked, this, &FilePanel::pressNewFile);
    row->addWidget(m_newFile);
    m_options = new QToolButton(header);
    m_options->setAutoRaise(true);
    m_options->setIcon(SymbolIcons::icon(QStringLiteral("ellipsis.circle"), secondary));
    m_options->setToolTip(QStringLiteral("File panel options"));
    m_options->setAccessibleName(QStringLiteral("File panel options"));
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* options = new QMenu(m_options);
    connect(options, &QMenu::aboutToShow, this, [this, options] { fillOptions(*options); });
    m_options->setMenu(options);
    row->addWidget(m_options);
    column->addWidget(header);

    m_away = new QWidget(this);
    auto* awayRow = new QHBoxLayout(m_away);
    awayRow->setContentsMargins(10, 0, 10, 6);
    awayRow->setSpacing(4);
    auto* warning = new QLabel(m_away);
    warning->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"), secondary, 12).pixmap(12));
    warning->setAlignment(Qt::AlignTop);
    awayRow->addWidget(warning);
    m_awayText = new QLabel(m_away);
    m_awayText->setTextFormat(Qt::PlainText);
    m_awayText->setWordWrap(true);
    m_awayText->setFont(smaller(font(), 2));
    QPalette dim = m_awayText->palette();
    dim.setColor(QPalette::WindowText, secondary);
    m_awayText->setPalette(dim);
    awayRow->addWidget(m_awayText, 1);
    column->addWidget(m_away);
    column->addWidget(panelDivider(this));

    m_area = new QStackedWidget(this);
    m_blank = new QWidget(m_area);
    m_area->addWidget(m_blank);
    m_sentence = new QLabel(m_area);
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setWordWrap(true);
    m_sentence->setAlignment(Qt::AlignCenter);
    m_sentence->setMargin(12);
    m_sentence->setPalette(dim);
    m_area->addWidget(m_sentence);
    m_tree = new FileTreeView(m_host.files, inputs.tree, m_area);
    m_area->addWidget(m_tree);
    column->addWidget(m_area, 1);

    m_copies = new QWidget(this);
    auto* copies = new QVBoxLayout(m_copies);
    copies->setContentsMargins(0, 0, 0, 0);
    copies->setSpacing(0);
    copies->addWidget(panelDivider(m_copies));
    m_copyRows = new QVBoxLayout;
    m_copyRows->setSpacing(0);
    copies->addLayout(m_copyRows);
    column->addWidget(m_copies);
    apply(inputs);
}

FilePanel::~FilePanel() = default;

QString FilePanel::newFileHelp() {
    return QStringLiteral("New file in the selected folder (") +
           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N).toString(QKeySequence::NativeText) + u')';
}

bool FilePanel::isAway(const Inputs& inputs) {
    return inputs.badge && !(inputs.machineState && inputs.machineState->isConnected());
}

QString FilePanel::title(const Inputs& inputs) {
    if (inputs.rootURL) return FilePathText::name(FilePathText::trimmed(*inputs.rootURL));
    if (inputs.rootLocation) return FilePathText::name(inputs.rootLocation->path);
    return QStringLiteral("Files");
}

QString FilePanel::notConnectedClause(const Inputs& inputs) {
    if (!inputs.badge) return {};
    std::optional<MachineState> state = inputs.machineState;
    if (state && state->isConnected()) state = MachineState::connecting();
    return MachineWording::notConnectedClause(inputs.badge->name, state);
}

QString FilePanel::rootHelp(const Inputs& inputs) {
    if (inputs.rootURL) return FilePathText::trimmed(*inputs.rootURL);
    if (!inputs.rootLocation) return {};
    if (!inputs.badge) return inputs.rootLocation->path;
    QString help = MachineWording::panelRootHelp(inputs.rootLocation->path, inputs.badge->name);
    if (const auto& tree = inputs.tree.tree)
        if (const auto slow = tree->slowRefresh(tree->rootNode()))
            help += u'\n' + MachineWording::refreshedEvery(slow->seconds, slow->entries);
    return help;
}

std::optional<QString> FilePanel::sentence(const Inputs& inputs) {
    if (inputs.rootProblem) return *inputs.rootProblem;
    if (inputs.tree.tree) return std::nullopt;
    if (inputs.badge && inputs.rootLocation && !inputs.isAskingForFileSystem && !inputs.hasRootFileSystem)
        return MachineWording::cantBeReadWhileAway(inputs.badge->name, inputs.machineState);
    return QString();
}

void FilePanel::apply(const Inputs& inputs) {
    // A switch of the application-wide setting, here or in another window, reaches this tree.
    if (m_seenHidden && *m_seenHidden != inputs.showsHiddenFiles && inputs.tree.tree &&
        inputs.tree.tree->showsHidden() != inputs.showsHiddenFiles)
        inputs.tree.tree->setShowsHidden(inputs.showsHiddenFiles);
    m_seenHidden = inputs.showsHiddenFiles;
    m_inputs = inputs;

    m_title->setText(title(inputs));
    m_title->setToolTip(rootHelp(inputs));
    m_machine->setVisible(inputs.badge.has_value());
    if (inputs.badge) m_machine->setBadge(*inputs.badge);
    m_newFile->setEnabled(inputs.rootLocation && inputs.hasRootFileSystem);

    const bool away = isAway(inputs);
    m_away->setVisible(away && inputs.tree.tree && inputs.badge);
    if (!m_away->isHidden())
        m_awayText->setText(MachineWording::filesAsLastSeen(inputs.badge->name, inputs.machineState));

    const std::optional<QString> words = sentence(inputs);
    if (words && !words->isEmpty()) {
        m_sentence->setText(*words);
        m_area->setCurrentWidget(m_sentence);
    } else if (words) {
        m_area->setCurrentWidget(m_blank);
    } else {
        m_area->setCurrentWidget(m_tree);
    }
    m_tree->apply(inputs.tree);
    m_tree->outline().setOpacity(away ? 0.5 : 1.0);
    rebuildCopies();
}

void FilePanel::setContent(const Content& content) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int at = column->indexOf(m_area);
    if (!content || at < 0) return;
    QWidget* holder = content(m_area, this);
    if (!holder || holder == m_area) return;
    column->removeWidget(m_area);
    column->insertWidget(at, holder, 1);
}

QWidget& FilePanel::treeArea() const {
    return *m_area;
}

void FilePanel::rebuildCopies() {
    QList<CopyingRow*> rows = copyRows();
    // Rows follow the copies' order, each kept while its copy runs.
    for (CopyingRow* row : std::as_const(rows)) {
        const bool running =
            std::any_of(m_inputs.copies.begin(), m_inputs.copies.end(),
                        [&](const CopyingRow::Copy& copy) { return copy.id == row->copy().id; });
        if (!running) {
            m_copyRows->removeWidget(row);
            delete row;
        }
    }
    for (int i = 0; i < m_inputs.copies.size(); ++i) {
        const CopyingRow::Copy& copy = m_inputs.copies.at(i);
        CopyingRow* found = nullptr;
        for (CopyingRow* row : copyRows())
            if (row->copy().id == copy.id) found = row;
        if (!found) {
            const QUuid id = copy.id;
            found = new CopyingRow(
                copy,
                [this, id] {
                    if (m_host.stopCopying) m_host.stopCopying(id);
                },
                m_copies);
        } else {
            found->setCopy(copy);
            m_copyRows->removeWidget(found);
        }
        m_copyRows->insertWidget(i, found);
    }
    m_copies->setVisible(!m_inputs.copies.isEmpty());
}

void FilePanel::fillOptions(QMenu& menu) {
    menu.clear();
    QAction* hidden = menu.addAction(QStringLiteral("Show Hidden Files"));
    hidden->setCheckable(true);
    hidden->setChecked(m_inputs.showsHiddenFiles);
    const bool shows = m_inputs.showsHiddenFiles;
    connect(hidden, &QAction::triggered, this, [this, shows] {
        if (m_host.setShowsHiddenFiles) m_host.setShowsHiddenFiles(!shows);
    });
    if (m_inputs.rootURL) {
        menu.addSeparator();
        const QString root = *m_inputs.rootURL;
        connect(menu.addAction(QStringLiteral("Reveal in the File Manager")), &QAction::triggered, this,
                [this, root] {
                    if (m_host.revealExternally) m_host.revealExternally(root);
                });
    } else if (m_inputs.rootLocation && m_inputs.rootLocation->machine) {
        menu.addSeparator();
        const QString path = FilePathText::trimmed(m_inputs.rootLocation->path);
        connect(menu.addAction(QStringLiteral("Copy Path")), &QAction::triggered, this, [this, path] {
            if (m_host.copyToPasteboard) m_host.copyToPasteboard(path);
        });
    }
}

void FilePanel::pressNewFile() {
    if (m_newFile->isEnabled() && m_host.askForNewFile) m_host.askForNewFile();
}

QString FilePanel::shownTitle() const {
    return m_title->text();
}

QString FilePanel::drawnTitle() const {
    return m_title->shownText();
}

QString FilePanel::shownHelp() const {
    return m_title->toolTip();
}

bool FilePanel::showsMachineIcon() const {
    return !m_machine->isHidden();
}

bool FilePanel::canCreateFile() const {
    return m_newFile->isEnabled();
}

std::optional<QString> FilePanel::shownAwayLine() const {
    if (m_away->isHidden()) return std::nullopt;
    return m_awayText->text();
}

std::optional<QString> FilePanel::shownSentence() const {
    if (m_area->currentWidget() != m_sentence) return std::nullopt;
    return m_sentence->text();
}

bool FilePanel::showsTree() const {
    return m_area->currentWidget() == m_tree;
}

double FilePanel::treeOpacity() const {
    return m_tree->outline().opacity();
}

QList<CopyingRow*> FilePanel::copyRows() const {
    QList<CopyingRow*> rows;
    for (int i = 0; i < m_copyRows->count(); ++i)
        if (auto* row = qobject_cast<CopyingRow*>(m_copyRows->itemAt(i)->widget())) rows.append(row);
    return rows;
}

} // namespace corvane
