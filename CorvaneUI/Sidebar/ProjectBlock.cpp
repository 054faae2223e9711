#include "CorvaneUI/Sidebar/ProjectBlock.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Sidebar/WidgetOrder.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/NewSessions.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWidgetItem>

#include <memory>
#include <tuple>

namespace corvane {

namespace {

// The last reading's sessions can be the last copies of thousands of rows, and freeing them took a good part
// of a redraw. Their data is only ever shared through atomic counts, so a worker lets go of them.
void releaseManyOnWorker(QList<SessionSummary> sessions) {
    constexpr qsizetype worthAWorker = 256;
    if (sessions.size() >= worthAWorker) releaseOnWorker(std::move(sessions));
}

// Until the compact row is handed in: the session's name on one line.
QWidget* plainSessionRow(QWidget* parent, const SessionSummary& session,
                         const std::optional<QString>& folder) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("projectSessionRow"));
    label->setTextFormat(Qt::PlainText);
    const QString name = isolated(session.displayName());
    label->setText(folder ? isolated(*folder) + QStringLiteral(" · ") + name : name);
    label->setContentsMargins(7, 3, 7, 3);
    // As the compact row's name: the row takes the block's width, whatever its text's.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A session row inset from the block's left edge. It places its one row itself, as a one-item layout
// would, and asks the block's layout again only when its sizes changed: a layout of its own would ask on
// every change of the row, and the block would lay out its thousands of rows for each.
class InsetSessionRow final : public QWidget {
public:
    explicit InsetSessionRow(QWidget* parent)
        : QWidget(parent) {
        // As tall as it asks: with room to grow, the block's layout would share out its height among
        // thousands of rows in passes over them all.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Takes `row`, a child of this one, in the place of the last; the last is left to the caller. Shown
    // already, the row is placed and shown at once: measured hidden, it would count for nothing.
    void setRow(QWidget* row) {
        m_item = std::make_unique<QWidgetItem>(row);
        if (isVisible()) {
            row->setGeometry(placeFor());
            row->show();
        }
        place();
        follow();
    }

    QSize sizeHint() const override {
        if (!m_item || m_item->isEmpty()) return {ProjectBlock::sessionInset, 0};
        const QSize least = m_item->minimumSize();
        const QSize hint =
            m_item->sizeHint().expandedTo(least).boundedTo(m_item->maximumSize().expandedTo(least));
        return hint + QSize(ProjectBlock::sessionInset, 0);
    }
    QSize minimumSizeHint() const override {
        if (!m_item || m_item->isEmpty()) return {ProjectBlock::sessionInset, 0};
        return m_item->minimumSize() + QSize(ProjectBlock::sessionInset, 0);
    }
    bool hasHeightForWidth() const override {
        return m_item && !m_item->isEmpty() && m_item->hasHeightForWidth();
    }
    int heightForWidth(int width) const override {
        return hasHeightForWidth() ? m_item->heightForWidth(width - ProjectBlock::sessionInset) : -1;
    }

protected:
    bool event(QEvent* event) override {
        // The row asked to be measured again, or may have changed while this was hidden.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
            place();
            follow();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        place();
        QWidget::resizeEvent(event);
    }

private:
    QRect placeFor() const {
        return {ProjectBlock::sessionInset, 0, width() - ProjectBlock::sessionInset, height()};
    }
    void place() {
        if (m_item) m_item->setGeometry(placeFor());
    }
    void follow() {
        std::tuple now{sizeHint(), minimumSizeHint(), hasHeightForWidth()};
        if (now == m_told) return;
        m_told = now;
        updateGeometry();
    }

    std::unique_ptr<QWidgetItem> m_item;
    // What the block's layout was last told.
    std::tuple<QSize, QSize, bool> m_told;
};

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
    // The very rows of the last reading (held till now, so their place cannot be another list's): every row
    // kept from it still stands for its session.
    const bool sameRows = section.sessions.constData() == m_section.sessions.constData() &&
                          section.sessions.size() == m_section.sessions.size();
    releaseManyOnWorker(std::exchange(m_section, section).sessions);
    m_row->setProject(section.project);
    // The row reads the model's folding as it draws.
    m_row->refresh();
    // What follows the project's row, in order; placed at the end, so that rows that stay keep their places.
    QList<QWidget*> shown;
    QList<QWidget*> made;
    m_sessionRows.reset();
    // A row keeps the project it was made with, for its menu: a changed project makes its rows anew.
    if (!sameProject) {
        for (const auto& [key, row] : m_held)
            drop(row.holder);
        m_held.clear();
    }
    // Still alive: rows are let go only after a reading, and only those it did not show.
    std::vector<Shown> order;
    if (sameProject) order.swap(m_order);
    m_order.clear();
    m_order.reserve(order.size());
    shown.reserve(qsizetype(order.size()) + 2);
    const quint64 reading = ++m_reading;
    ProjectEmptyRow* const wasEmpty = std::exchange(m_empty, nullptr);
    QWidget* const wasEarlier = std::exchange(m_earlierHolder, nullptr);
    m_earlier = nullptr;
    const auto place = [&](const SessionSummary& session) {
        const size_t at = m_order.size();
        Held* found = nullptr;
        bool same = sameRows;
        if (at < order.size() && order[at].fields == &session.fields()) {
            found = order[at].held;
            same = true;
        } else if (const auto held = m_held.find(session.key()); held != m_held.end()) {
            found = &held->second;
        }
        if (found && found->reading == reading) return; // listed twice: shown once
        // The folder label follows from the session, once the project's spanning is known.
        if (!found) {
            found = &m_held
                         .emplace(session.key(),
                                  sessionRow(session, folderLabel(m_section.spansFolders,
                                                                  WindowProjects::knownFolderName(session))))
                         .first->second;
            made.append(found->holder);
        } else if (found->spans != m_section.spansFolders || (!same && found->session != session)) {
            // The holder keeps its place and size: the block lays nothing out again for a changed row.
            QWidget* const was = std::exchange(
                found->row,
                madeRow(*found->holder, session,
                        folderLabel(m_section.spansFolders, WindowProjects::knownFolderName(session))));
            found->session = session;
            found->spans = m_section.spansFolders;
            drop(was);
        }
        found->reading = reading;
        m_order.push_back({&session.fields(), found});
        shown.append(found->holder);
    };
    const auto finish = qScopeGuard([&] {
        // Every row kept or made is in this reading; others are looked for only when some are left.
        for (auto row = m_held.begin(); m_held.size() > m_order.size() && row != m_held.end();) {
            if (row->second.reading == reading) {
                ++row;
                continue;
            }
            drop(row->second.holder);
            row = m_held.erase(row);
        }
        if (wasEmpty != m_empty) drop(wasEmpty);
        if (wasEarlier != m_earlierHolder) drop(wasEarlier);
        placeInOrder(*static_cast<QVBoxLayout*>(layout()), 1, shown);
        // Shown once placed, not on the layout's later turn: a row laid out hidden counts for nothing, and
        // every row below it would move up, then down again once it showed. Each showing would lay the block
        // out again at once: the layout waits for its one turn after them all. A block not shown yet shows
        // its rows with it.
        if (made.isEmpty() || !isVisible()) return;
        QLayout* column = layout();
        column->setEnabled(false);
        for (QWidget* row : std::as_const(made))
            row->show();
        column->setEnabled(true);
        column->invalidate();
    });

    const UserProjectID id = section.project.id;
    if (!m_model.projects.expandedProjects().contains(id)) return;

    if (section.sessions.isEmpty()) {
        const bool offers = ProjectEmptyRow::offersNewSession(section.hidesSome, section.project.isArchived(),
                                                              m_model.runner() != nullptr);
        // Its button starts a session in the project it was made for.
        if (wasEmpty && sameProject && m_emptyHides == section.hidesSome && m_emptyOffers == offers) {
            m_empty = wasEmpty;
        } else {
            QPointer<NewSessions> sessions(&m_model.newSessions);
            m_empty = new ProjectEmptyRow(
                section.hidesSome, offers,
                [sessions, project = section.project] {
                    if (sessions) sessions->showNewSession(project);
                },
                this);
            m_emptyHides = section.hidesSome;
            m_emptyOffers = offers;
        }
        shown.append(m_empty);
    }
    const WindowProjects::ProjectSessions split = m_model.projects.sessions(section);
    for (const SessionSummary& session : split.current)
        place(session);
    if (split.earlier.isEmpty()) return;
    const bool open = m_model.projects.openProjectEarlier().contains(id);
    // The fold's click and tooltip carry its state and count.
    if (wasEarlier && m_earlierOpen == open && m_earlierCount == split.earlier.size()) {
        m_earlierHolder = wasEarlier;
        m_earlier = m_earlierHolder->findChild<ProjectEarlierRow*>();
    } else {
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
        m_earlierOpen = open;
        m_earlierCount = split.earlier.size();
    }
    shown.append(m_earlierHolder);
    if (!open) return;
    for (const SessionSummary& session : split.earlier)
        place(session);
}

const QList<QPair<SessionKey, QWidget*>>& ProjectBlock::sessionRows() const {
    if (!m_sessionRows) {
        m_sessionRows.emplace();
        m_sessionRows->reserve(qsizetype(m_order.size()));
        for (const Shown& shown : m_order)
            m_sessionRows->append({shown.held->session.key(), shown.held->row});
    }
    return *m_sessionRows;
}

ProjectBlock::Held ProjectBlock::sessionRow(const SessionSummary& session,
                                            const std::optional<QString>& folder) {
    auto* holder = new InsetSessionRow(this);
    QWidget* row = madeRow(*holder, session, folder);
    return {.session = session, .spans = m_section.spansFolders, .holder = holder, .row = row};
}

QWidget* ProjectBlock::madeRow(QWidget& holder, const SessionSummary& session,
                               const std::optional<QString>& folder) {
    QWidget* row = m_parts.sessionRow ? m_parts.sessionRow(&holder, session, m_section.project, folder)
                                      : plainSessionRow(&holder, session, folder);
    static_cast<InsetSessionRow&>(holder).setRow(row);
    return row;
}

} // namespace corvane
