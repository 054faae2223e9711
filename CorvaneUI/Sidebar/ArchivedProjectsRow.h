#pragma once

#include <QToolButton>

#include <functional>

namespace corvane {

// The row under the active projects that folds and unfolds the archived ones.
class ArchivedProjectsRow : public QToolButton {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Archived Projects"); }
    static QString help() {
        return QStringLiteral("Projects put away. Their folders add nothing until they are unarchived.");
    }

    ArchivedProjectsRow(bool isOpen, std::function<void()> toggle, QWidget* parent = nullptr);

    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open);

private:
    void follow();

    bool m_isOpen = false;
    std::function<void()> m_toggle;
};

} // namespace corvane
