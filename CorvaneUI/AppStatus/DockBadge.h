#pragma once

#include <QObject>
#include <QProperty>
#include <QString>

#include <optional>

namespace corvane {

class MachinesModel;
class SessionRunner;

// What holds the application's badge: none shows no badge.
class DockBadgeTile {
public:
    virtual ~DockBadgeTile() = default;
    virtual std::optional<QString> badgeLabel() const = 0;
    virtual void setBadgeLabel(const std::optional<QString>& label) = 0;
};

// Keeps the launcher's badge equal to the number of sessions that wait for the person, for as long as it
// lives, by following the runner rather than asking it again and again. Each change is written once, on the
// next turn of the event loop, and only when the tile shows something else.
//
// Main thread only; the runner and the tile must outlive it.
class DockBadge final : public QObject {
    Q_OBJECT

public:
    DockBadge(SessionRunner& runner, DockBadgeTile& tile, QObject* parent = nullptr);
    ~DockBadge() override;

    // Evaluates the count again whenever the computers change: a session on another computer counts only
    // while that computer is connected. The model must outlive the badge or go first.
    void followMachines(MachinesModel& machines);

    // The count in decimal digits while it is 1 or more; none otherwise.
    static std::optional<QString> label(int blocked);

private:
    void schedule();
    void track();
    void reevaluate();

    SessionRunner& m_runner;
    DockBadgeTile& m_tile;
    QProperty<std::optional<QString>> m_label;
    QPropertyNotifier m_labelNotifier;
    bool m_scheduled = false;
};

} // namespace corvane
