#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace corvane {

// The banner of a failed read of the index: its message, and its suggestion when it has one.
class ListFailureBanner : public QWidget {
    Q_OBJECT

public:
    explicit ListFailureBanner(QWidget* parent = nullptr);
    void setError(const CorvaneError& error);
    QLabel* message() const { return m_message; }
    QLabel* suggestion() const { return m_suggestion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message = nullptr;
    QLabel* m_suggestion = nullptr;
};

// The computer a list is narrowed to, as its menu button names it.
struct MachineFilterMenu {
    static QString title(const std::optional<MachineScope>& scope, const QList<MachineBadge>& machines);
    static QString symbol(const std::optional<MachineScope>& scope, const QList<MachineBadge>& machines);
    static QString help(const std::optional<MachineScope>& scope, const QList<MachineBadge>& machines);
};

// The controls in the list's header: the computer menu (with other computers) and the "Archived" chip
// (while archived sessions exist or are shown). Each change writes a whole new filter.
class FilterBar : public QWidget {
    Q_OBJECT

public:
    static QString archivedHelp(bool on);

    explicit FilterBar(QWidget* parent = nullptr);
    void setInputs(const SessionFilter& filter, const QList<MachineBadge>& machines, bool showsArchived);

    QToolButton* machineMenu() const { return m_machine; }
    QToolButton* archivedChip() const { return m_archived; }
    std::function<void(const SessionFilter&)> onFilter;

private:
    void pick(const std::optional<MachineScope>& scope);

    SessionFilter m_filter;
    QList<MachineBadge> m_machines;
    QToolButton* m_machine = nullptr;
    QToolButton* m_archived = nullptr;
};

// Offers to undo the archiving or restoring of several sessions: the change's message on up to two lines,
// the undo shortcut when the window has an undo stack, and "Undo".
class UndoArchiveBar : public QWidget {
    Q_OBJECT

public:
    explicit UndoArchiveBar(QWidget* parent = nullptr);
    void setInputs(const QString& message, bool showsShortcut);
    QLabel* message() const { return m_message; }
    QLabel* shortcut() const { return m_shortcut; }
    QToolButton* undoButton() const { return m_undo; }
    std::function<void()> onUndo;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message = nullptr;
    QLabel* m_shortcut = nullptr;
    QToolButton* m_undo = nullptr;
};

// A folder group's two-way fold: it answers the remembered value once written, so that a second click
// before the model is read again toggles from the click, not from the stale fold.
struct FoldBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;

    static FoldBinding expansion(bool collapsed, std::function<void(bool expanded)> setExpanded);
};

} // namespace corvane
