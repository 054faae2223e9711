#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Sidebar/ProjectRow.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane {

class ProjectEmptyRow;

// What the Projects section is handed that other views provide.
struct ProjectsParts {
    // Fills a project row's menu; an empty menu by default.
    ProjectRow::Menu projectMenu;
    // A member session's compact row, with the folder label when the project spans folders; a plain row
    // with the session's name by default.
    std::function<QWidget*(QWidget* parent, const SessionSummary& session, const UserProject& project,
                           const std::optional<QString>& folderLabel)>
        sessionRow;
};

// The "Earlier" fold of one project's older sessions; the click reports whether Alt was held.
class ProjectEarlierRow : public QToolButton {
    Q_OBJECT

public:
    static constexpr int inset = 23;

    ProjectEarlierRow(qsizetype count, bool isOpen, std::function<void(bool every)> toggle,
                      QWidget* parent = nullptr);
    bool isOpen() const { return m_isOpen; }
    // A click, with Alt or without.
    void click(Qt::KeyboardModifiers modifiers);

private:
    bool m_isOpen;
    std::function<void(bool every)> m_toggle;
};

// One project in the Projects section: its row and, while it is unfolded, its sessions, the Earlier fold of
// its older ones, or the row that says why none are listed.
class ProjectBlock : public QWidget {
    Q_OBJECT

public:
    static constexpr int sessionInset = 16;

    // The folder label of a session row: only when the project spans folders, then the known folder name
    // or "No folder".
    static std::optional<QString> folderLabel(bool spansFolders, const std::optional<QString>& knownName);

    ProjectBlock(const SidebarModel& model, const WindowProjects::ProjectSection& section,
                 const ProjectsParts& parts, QWidget* parent = nullptr);

    // Follows a new reading of the project and the model's folds: a session's row is kept while its
    // session, folder label and project are unchanged, and made only for what is new.
    void update(const WindowProjects::ProjectSection& section);

    ProjectRow* row() const { return m_row; }
    ProjectEmptyRow* emptyRow() const { return m_empty; }
    ProjectEarlierRow* earlierRow() const { return m_earlier; }
    // The session rows in the order shown, with the session each stands for.
    const QList<QPair<SessionKey, QWidget*>>& sessionRows() const;

private:
    struct Held {
        SessionSummary session;
        // Whether it was made with a folder label.
        bool spans = false;
        QWidget* holder = nullptr;
        QWidget* row = nullptr;
        // The last reading that showed it.
        quint64 reading = 0;
    };

    Held sessionRow(const SessionSummary& session, const std::optional<QString>& folder);
    // A session's row in `holder`, one that `sessionRow` made, in the place of the one it held.
    QWidget* madeRow(QWidget& holder, const SessionSummary& session, const std::optional<QString>& folder);
    void drop(QWidget* widget);

    const SidebarModel& m_model;
    WindowProjects::ProjectSection m_section;
    const ProjectsParts& m_parts;
    ProjectRow* m_row = nullptr;
    ProjectEmptyRow* m_empty = nullptr;
    ProjectEarlierRow* m_earlier = nullptr;
    // Made when asked for: a redraw need not copy thousands of keys.
    mutable std::optional<QList<QPair<SessionKey, QWidget*>>> m_sessionRows;
    QWidget* m_earlierHolder = nullptr;
    // What the kept empty row and Earlier fold were made for.
    bool m_emptyHides = false;
    bool m_emptyOffers = false;
    bool m_earlierOpen = false;
    qsizetype m_earlierCount = 0;
    struct KeyHash {
        size_t operator()(const SessionKey& key) const noexcept { return qHash(key); }
    };
    // Node-based, so that `m_order` may point into it while rows come and go.
    std::unordered_map<SessionKey, Held, KeyHash> m_held;
    // The rows of the last reading in the order shown: a new reading mostly lists the same rows in the same
    // places, and these are taken by identity without a look-up.
    struct Shown {
        // The fields of the session it showed, compared by address only.
        const void* fields = nullptr;
        Held* held = nullptr;
    };
    std::vector<Shown> m_order;
    quint64 m_reading = 0;
};

} // namespace corvane
