#pragma once

#include "CorvaneUI/FileViews/CopyingRow.h"
#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include <QWidget>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ElidedText;
class FileTreeView;
class MachineIcon;
class WorkspaceFiles;

// The column at the workspace's leading edge that shows the front session's folder: a header with its name,
// its computer, the new-file button and the options menu; a line while another computer's files are only as
// last seen; the tree; a row per running copy. It holds no state: every update brings what it shows, every
// action is one of `Host`'s calls.
class FilePanel : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        // The root folder when it lies on this computer.
        std::optional<QString> rootURL;
        std::optional<FileLocation> rootLocation;
        // The root's computer; none for this one.
        std::optional<MachineBadge> badge;
        // That computer's connection; none when it is not known.
        std::optional<MachineState> machineState;
        std::optional<QString> rootProblem;
        bool hasRootFileSystem = false;
        bool isAskingForFileSystem = false;
        // What the tree shows; no tree yet when `tree.tree` is none.
        FileTreeCoordinator::Inputs tree;
        bool showsHiddenFiles = false;
        QList<CopyingRow::Copy> copies;
    };
    struct Host {
        FileTreeCoordinator::Files files;
        // A name asked for in the folder chosen in the tree, else at the root.
        std::function<void()> askForNewFile;
        std::function<void(bool shows)> setShowsHiddenFiles;
        std::function<void(const QString& path)> revealExternally;
        std::function<void(const QString& text)> copyToPasteboard;
        std::function<void(const QUuid& copy)> stopCopying;
    };

    // Builds what holds the tree's place (the changes split under it); returns the tree itself to keep it
    // alone.
    using Content = std::function<QWidget*(QWidget* tree, QWidget* parent)>;
    // What the panel over a window's files controller reads of the window beyond it.
    struct Window {
        // None for this computer; a stand-in badge for a computer the window does not know.
        std::function<std::optional<MachineBadge>(const std::optional<MachineID>&)> machineBadge;
        std::function<std::optional<MachineState>(const MachineID&)> machineState;
        // Calls `changed` at every change of the computers' badges or states for as long as `context` lives.
        std::function<void(QObject* context, std::function<void()> changed)> followMachines;
        Content content;
    };

    FilePanel(Host host, const Inputs& inputs, QWidget* parent = nullptr);
    ~FilePanel() override;

    // The panel of a window's files controller, following it (and its buffers' unsaved edits) on the next
    // turn after each change.
    static FilePanel* forWorkspace(WorkspaceFiles& files, Window window, QWidget* parent = nullptr);
    static Inputs inputsOf(const WorkspaceFiles& files, const Window& window);
    static Host hostOf(WorkspaceFiles& files);
    static FileTreeCoordinator::Files filesOf(WorkspaceFiles& files);

    void apply(const Inputs& inputs);
    // Puts what `content` builds around the tree's place in its stead; once.
    void setContent(const Content& content);
    // The tree's place: the tree, its sentence or a blank.
    QWidget& treeArea() const;

    static QString newFileHelp();
    static bool isAway(const Inputs& inputs);
    static QString title(const Inputs& inputs);
    static QString rootHelp(const Inputs& inputs);
    // What the tree's place shows when it is not the tree: a sentence, or nothing.
    static std::optional<QString> sentence(const Inputs& inputs);
    // The computer's state in words, a connected one as still connecting.
    static QString notConnectedClause(const Inputs& inputs);

    // What a person sees, for tests.
    QString shownTitle() const;
    // The title as it is drawn at its present width.
    QString drawnTitle() const;
    QString shownHelp() const;
    bool showsMachineIcon() const;
    bool canCreateFile() const;
    std::optional<QString> shownAwayLine() const;
    std::optional<QString> shownSentence() const;
    bool showsTree() const;
    double treeOpacity() const;
    QList<CopyingRow*> copyRows() const;
    FileTreeView& tree() const { return *m_tree; }
    void fillOptions(QMenu& menu);
    void pressNewFile();

private:
    void rebuildCopies();

    Host m_host;
    Inputs m_inputs;
    std::optional<bool> m_seenHidden;
    ElidedText* m_title;
    MachineIcon* m_machine;
    QToolButton* m_newFile;
    QToolButton* m_options;
    QWidget* m_away;
    QLabel* m_awayText;
    QStackedWidget* m_area;
    QLabel* m_sentence;
    QWidget* m_blank;
    FileTreeView* m_tree;
    QWidget* m_copies;
    QVBoxLayout* m_copyRows;
};

} // namespace corvane
