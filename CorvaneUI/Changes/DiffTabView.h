#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DiffPageView;
class DiffTab;
class DiffTabContent;
class WorkspaceFiles;

// A diff tab as the editor area places it: its content in a keyboard host that takes the keyboard when
// the window's files ask the editor to, at the editor text size, in the colours of the terminal theme.
class DiffTabView final : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // The other computer that holds the worktree; none for this computer.
        std::optional<QString> machineName;
        // Escape or cancel in the page: give the keyboard to the window's terminal.
        std::function<void()> onEscape;
    };

    DiffTabView(std::shared_ptr<DiffTab> diff, WorkspaceFiles& files, const TerminalTheme& theme, Parts parts,
                QWidget* parent = nullptr);
    ~DiffTabView() override;

    void setTheme(const TerminalTheme& theme);

    DiffPageView* page() const { return m_page; }
    DiffTabContent* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void serveFocus();

    std::shared_ptr<DiffTab> m_diff;
    WorkspaceFiles& m_files;
    DiffTabContent* m_content;
    DiffPageView* m_page;
};

} // namespace corvane
