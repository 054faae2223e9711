#pragma once

#include "CorvaneUI/FileViews/EditorSplit.h"
#include "CorvaneUI/FileViews/FilePanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>

namespace corvane {

class SplitHandle;
class WorkspaceFiles;

// A window's session side with its files: the file panel at the leading edge behind its divider, then the
// terminal and the editor beside or below it, and the footer under both. Which of them show, the panel's
// width and the editor's share come from the window's files controller, which keeps them; the views only ask
// it for changes.
class FilesWorkspace : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<QWidget*(QWidget* parent)>;
    struct Parts {
        // The session's terminal side.
        Builder terminal;
        // The row under terminal and editor (in the window, a divider and the status bar).
        Builder footer;
        // The editor pane.
        Builder editor;
        // What the file panel reads of the window, with what holds its tree.
        FilePanel::Window panel;
    };

    FilesWorkspace(WorkspaceFiles& files, Parts parts, QWidget* parent = nullptr);
    ~FilesWorkspace() override;

    // The settings of the editor split as the controller gives them.
    static EditorSplit::Settings splitSettings(const WorkspaceFiles& files);

    // The width last measured; infinite before the first.
    double measuredWidth() const { return m_width; }
    // The panel's width now.
    int shownPanelWidth() const;

    FilePanel* panel() const { return m_panel; }
    SplitHandle* panelHandle() const { return m_panelHandle; }
    EditorSplit& split() const { return *m_split; }
    QWidget* footer() const { return m_footer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void placePanel();

    QPointer<WorkspaceFiles> m_files;
    double m_width = std::numeric_limits<double>::infinity();
    FilePanel* m_panel = nullptr;
    SplitHandle* m_panelHandle = nullptr;
    EditorSplit* m_split = nullptr;
    QWidget* m_footer = nullptr;
};

} // namespace corvane
