#include "CorvaneUI/Sidebar/ProjectBlock.h"

#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/NewSessions.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Until the compact row is handed in: the session's name on one line.
QWidget* plainSessionRow(QWidget* parent, const SessionSummary& session,
                         const std::optional<QString>& folder) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("projectSessionRow"));
    label->setTextFormat(Qt::PlainText);
    const QString name = isolated(session.displayName());
    label->setText(folder ? isolated(*folder) + QStringLiteral(" · ") + name : name);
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
    setToolTip(PlainText::toolTip(ListPresentation::earlierHelp(count)));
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

ProjectBlock::ProjectBlock(const SidebarModel& model, const WindowProjects::ProjectSection& section,
                           const ProjectsParts& parts, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_section(section)
    , m_parts(parts) {
    setObjectName(QStringLiteral("projectBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_row = new ProjectRow(model, section.project, parts.projectMenu, this);
    column->addWidget(m_row);
    update(section);
}

void ProjectBlock::drop(QWidget* widget) {
    if (!widget) return;
    // Later: the click that asked for this update may still be running in it.
    widget->hide();
    widget->deleteLater();
}

void ProjectBlock::update(const WindowProjects::ProjectSection& section) {
    const bool sameProject = section.project == m_section.project;
    m_section = section;
    m_row->setProject(section.project);
    // The row reads the model's folding as it draws.
    m_row->refresh();
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (column->count() > 1)
        delete column->takeAt(1);
    drop(m_empty);
    m_empty = nullptr;
    drop(m_earlierHolder);
    m_earlierHolder = nullptr;
    m_earlier = nullptr;
    m_sessionRows.clear();
    QHash<SessionKey, Held> held = std::exchange(m_held, {});
    // A row keeps the project it was made with, for its menu: a changed project makes its rows anew.
    if (!sameProject) {
        for (const Held& row : std::as_const(held))
            drop(row.holder);
        held.clear();
    }
    const auto place = [&](const SessionSummary& session) {
        const std::optional<QString> folder =
            folderLabel(m_section.spansFolders, WindowProjects::knownFolderName(session));
        const auto found = held.constFind(session.key());
        const bool keeps = found != held.cend() && found->session == session && found->folder == folder;
        const Held row = keeps ? *found : sessionRow(session, folder);
        if (keeps) held.erase(found);
        column->addWidget(row.holder);
        m_sessionRows.append({session.key(), row.row});
        m_held.insert(session.key(), row);
    };
    const auto finish = qScopeGuard([&] {
        for (const Held& row : std::as_const(held))
            drop(row.holder);
    });

    const UserProjectID id = section.project.id;
    if (!m_model.projects.expandedProjects().contains(id)) return;

    if (section.sessions.isEmpty()) {
        const bool offers = ProjectEmptyRow::offersNewSession(section.hidesSome, section.project.isArchived(),
                                                              m_model.runner() != nullptr);
        QPointer<NewSessions> sessions(&m_model.newSessions);
        m_empty = new ProjectEmptyRow(
            section.hidesSome, offers,
            [sessions, project = section.project] {
                if (sessions) sessions->showNewSession(project);
            },
            this);
        column->addWidget(m_empty);
    }
    const WindowProjects::ProjectSessions split = m_model.projects.sessions(section);
    for (const SessionSummary& session : split.current)
        place(session);
    if (split.earlier.isEmpty()) return;
    const bool open = m_model.projects.openProjectEarlier().contains(id);
    QPointer<WindowProjects> projects(&m_model.projects);
    m_earlier = new ProjectEarlierRow(
        split.earlier.size(), open,
        [projects, id, open](bool every) {
            if (!projects) return;
            if (every)
                projects->setEveryProjectEarlierOpen(!open);
            else
                projects->setEarlierOpen(!open, id);
        },
        this);
    // Inset as the Earlier rows of the folder list are, padded 3 above and below.
    m_earlierHolder = new QWidget(this);
    auto* inset = new QVBoxLayout(m_earlierHolder);
    inset->setContentsMargins(ProjectEarlierRow::inset, 3, 0, 3);
    m_earlier->setParent(m_earlierHolder);
    inset->addWidget(m_earlier);
    column->addWidget(m_earlierHolder);
    if (!open) return;
    for (const SessionSummary& session : split.earlier)
        place(session);
}

ProjectBlock::Held ProjectBlock::sessionRow(const SessionSummary& session,
                                            const std::optional<QString>& folder) {
    auto* holder = new QWidget(this);
    auto* inset = new QVBoxLayout(holder);
    inset->setContentsMargins(sessionInset, 0, 0, 0);
    QWidget* row = m_parts.sessionRow ? m_parts.sessionRow(holder, session, m_section.project, folder)
                                      : plainSessionRow(holder, session, folder);
    inset->addWidget(row);
    return {.session = session, .folder = folder, .holder = holder, .row = row};
}

} // namespace corvane
