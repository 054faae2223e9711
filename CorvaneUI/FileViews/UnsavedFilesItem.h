#pragma once

#include "CorvaneUI/Editors/FileOwners.h"
#include "CorvaneUI/Editors/OpenFolder.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QToolButton;

namespace corvane {

class EditorBuffer;
class FittingRow;

// The status bar's count of files with unsaved edits across the program, those of the project in front
// and those elsewhere, each a menu grouped by project from which a file opens in this window's editor.
class UnsavedFilesItem final : public QWidget {
    Q_OBJECT

public:
    explicit UnsavedFilesItem(std::function<void(EditorBuffer&)> openUnsaved, QWidget* parent = nullptr);

    // The window's list (none when nothing anywhere is unsaved) and whether its editor can open files.
    void setList(const std::optional<UnsavedList>& list, bool canOpen);

    static QString hereLabel(int n);
    static QString allLabel(int n);
    static QString elsewhereLabel(int n);
    static QString elsewhereTitle(int n, bool besideHere);
    static QString helpHere(int n, bool canOpen);
    static QString helpAll(int n);
    static QString helpElsewhere(int n, bool canOpen);
    // The one unsaved dot of the program.
    static const QIcon& dot();

    // The first and the second menu's buttons; none while absent.
    QToolButton* firstMenu() const { return m_first; }
    QToolButton* secondMenu() const { return m_second; }

private:
    QToolButton* menuButton(const QString& title, const QString& help, const QString& label, bool canOpen);
    void fillMenu(QMenu& menu, const UnsavedList& list);

    std::function<void(EditorBuffer&)> m_openUnsaved;
    QToolButton* m_first = nullptr;
    QToolButton* m_second = nullptr;
};

// The line above a text tab whose file belongs to another session's folder than the project in front: it
// names that project, says which sessions are open there and offers to go to one.
class AnotherProjectLine final : public QWidget {
    Q_OBJECT

public:
    struct Project {
        // The home's name, with " on " and its computer for another computer's folder.
        QString title;
        QList<OpenFolder::Session> sessions;
        bool operator==(const Project&) const = default;
    };

    // `open` shows a session in this window, the sidebar as it is.
    explicit AnotherProjectLine(std::function<void(const SessionKey&)> open, QWidget* parent = nullptr);

    // None: the file lies in the project in front or in no open session's folder; the line takes no room.
    void setProject(const std::optional<Project>& project);

    static QString sessions(const QStringList& names);
    FittingRow* row() const { return m_row; }
    // The go control: none, a button, or a button with a menu.
    QToolButton* goControl() const;

private:
    std::function<void(const SessionKey&)> m_open;
    FittingRow* m_row;
    std::optional<Project> m_project;
};

} // namespace corvane
