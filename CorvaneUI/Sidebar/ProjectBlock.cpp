#include "CorvaneUI/Sidebar/ProjectBlock.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Until the compact row is handed in: the session's name on one line.
QWidget* plainSessionRow(QWidget* parent, const SessionSummary& session,
                         const std::optional<QString>& folder) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("projectSessionRow"));
    label->setTextFormat(Qt::PlainText);
    label->setText(folder ? *folder + QStringLiteral(" · ") + session.displayName() : session.displayName());
    label->setContentsMargins(7, 3, 7, 3);
    return label;
}

} // namespace

ProjectEarlierRow::ProjectEarlierRow(qsizetype count, bool isOpen, std::function<void(bool every)> toggle,
                                     QWidget* parent)
    : QToolButton(parent)
    , m_isOpen(isOpen)
    , m_toggle(std::move(toggle)) {
    setObjectName(QStringLiteral("projectEarlierRow"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    setForegroundRole(QPalette::PlaceholderText);
    setText(QStringLiteral("Earlier"));
    setIcon(SymbolIcons::icon(isOpen ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                              palette().color(QPalette::PlaceholderText), 9));
    setToolTip(PlainText::toolTip(AppModel::earlierHelp(count)));
    setAccessibleName(QStringLiteral("Earlier"));
    setAccessibleDescription(isOpen ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    connect(this, &QToolButton::clicked, this, [this] { click(QGuiApplication::keyboardModifiers()); });
}

void ProjectEarlierRow::click(Qt::KeyboardModifiers modifiers) {
    if (m_toggle) m_toggle(modifiers.testFlag(Qt::AltModifier));
}

std::optional<QString> ProjectBlock::folderLabel(bool spansFolders, const std::optional<QString>& knownName) {
    if (!spansFolders) return std::nullopt;
    return knownName.value_or(QStringLiteral("No folder"));
}

ProjectBlock::ProjectBlock(AppModel& app, const AppModel::ProjectSection& section, const ProjectsParts& parts,
                           QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_section(section)
    , m_parts(parts) {
    setObjectName(QStringLiteral("projectBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_row = new ProjectRow(app, section.project, parts.projectMenu, this);
    column->addWidget(m_row);
    const UserProjectID id = section.project.id;
    if (!app.expandedProjects().contains(id)) return;

    if (section.sessions.isEmpty()) {
        const bool offers = ProjectEmptyRow::offersNewSession(section.hidesSome, section.project.isArchived(),
                                                              app.runner() != nullptr);
        QPointer<AppModel> held(&app);
        m_empty = new ProjectEmptyRow(
            section.hidesSome, offers,
            [held, project = section.project] {
                if (held) held->showNewSession(project);
            },
            this);
        column->addWidget(m_empty);
    }
    const AppModel::ProjectSessions split = app.sessions(section);
    for (const SessionSummary& session : split.current)
        column->addWidget(sessionRow(session));
    if (split.earlier.isEmpty()) return;
    const bool open = app.openProjectEarlier().contains(id);
    QPointer<AppModel> held(&app);
    m_earlier = new ProjectEarlierRow(
        split.earlier.size(), open,
        [held, id, open](bool every) {
            if (!held) return;
            if (every)
                held->setEveryProjectEarlierOpen(!open);
            else
                held->setEarlierOpen(!open, id);
        },
        this);
    // Inset as the Earlier rows of the folder list are, padded 3 above and below.
    auto* holder = new QWidget(this);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(ProjectEarlierRow::inset, 3, 0, 3);
    m_earlier->setParent(holder);
    inset->addWidget(m_earlier);
    column->addWidget(holder);
    if (!open) return;
    for (const SessionSummary& session : split.earlier)
        column->addWidget(sessionRow(session));
}

QWidget* ProjectBlock::sessionRow(const SessionSummary& session) {
    const std::optional<QString> folder =
        folderLabel(m_section.spansFolders, AppModel::knownFolderName(session));
    auto* holder = new QWidget(this);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(sessionInset, 0, 0, 0);
    QWidget* row = m_parts.sessionRow ? m_parts.sessionRow(holder, session, m_section.project, folder)
                                      : plainSessionRow(holder, session, folder);
    inset->addWidget(row);
    m_sessionRows.append({session.key(), row});
    return holder;
}

} // namespace corvane
