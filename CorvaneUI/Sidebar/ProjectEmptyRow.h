#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// What an unfolded project with no sessions to list says, and, where one can be started, "New Session…".
class ProjectEmptyRow : public QWidget {
    Q_OBJECT

public:
    static QString text(bool hidesSome);
    // Not while the filter hides some of its sessions, for an archived project, or without a runner.
    static bool offersNewSession(bool hidesSome, bool isArchived, bool hasRunner);

    ProjectEmptyRow(bool hidesSome, bool offersNewSession, std::function<void()> newSession,
                    QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    // None when not offered.
    QPushButton* newSessionButton() const { return m_newSession; }

private:
    QLabel* m_label = nullptr;
    QPushButton* m_newSession = nullptr;
};

} // namespace corvane
