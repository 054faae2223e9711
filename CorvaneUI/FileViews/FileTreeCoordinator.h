#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/Files/FileCellView.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QMenu;
class QMimeData;
class QModelIndex;
class QTimer;

namespace corvane {

class FileTreeItems;

// Between the file panel's outline and the window's files controller: the tree's changes become row
// changes that keep selection and expansion; the controller's select, reveal and focus requests reach the
// outline; opens, selection and expansion go back to the controller. Also the context menu, the rename field
// and drags and drops. The panel never changes files itself: every change is one of `Files`' calls.
// Main thread only.
class FileTreeCoordinator : public QObject {
    Q_OBJECT

public:
    // What the panel asks of the window's files controller.
    struct Files {
        // Opens a file without a text location; a file of this computer by its path.
        std::function<void(const FileLocation& file, bool focus)> open;
        // The selected row's folder (its own, or a file's) and the selected files, in row order.
        std::function<void(const std::optional<QString>& folder, const QStringList& files)>
            panelSelectionChanged;
        std::function<void()> focusTerminal;
        // The saved window state covers the expanded folders.
        std::function<void()> stateChanged;
        // Clears the controller's request for the panel's keyboard.
        std::function<void()> panelFocusTaken;
        // A session in front can take a mention.
        std::function<bool()> canMention;
        std::function<void(const QStringList& urls)> mention;
        std::function<void(const std::optional<QString>& folder)> askForNewFile;
        std::function<void(const std::optional<QString>& folder)> askForNewFolder;
        std::function<void(const QList<FileLocation>& entries)> askToRemove;
        // Answers whether the entry was renamed; the name goes as typed.
        std::function<QCoro::Task<bool>(FileLocation entry, QString name)> rename;
        std::function<QCoro::Task<void>(QList<FileLocation> entries, FileLocation folder)> move;
        // Copies or moves files of this computer into the folder; the paths of the new entries.
        std::function<QCoro::Task<QStringList>(QStringList paths, FileLocation folder, bool copying)>
            dropFiles;
        std::function<void(const QString& text)> copyToPasteboard;
        // Opens a file of this computer with its default application (revealing what would run).
        std::function<void(const QString& path)> openExternally;
        // Shows an entry of this computer in the file manager.
        std::function<void(const QString& path)> revealExternally;
        std::function<bool()> showsHiddenFiles;
        std::function<void(bool shows)> setShowsHiddenFiles;
        std::function<QSet<FileKey>()> unsavedKeys;
        // An entry of this computer, by its resolved path, that is never removed, renamed or moved.
        std::function<bool(const QString& resolvedPath)> isProtected;
    };

    // What the panel shows at one update.
    struct Inputs {
        std::shared_ptr<FileTreeModel> tree;
        // The selected tab's file, when it lies on the root's file system.
        std::optional<QString> selected;
        // A new value reveals `selected`.
        int revealRequest = 0;
        // The panel takes the keyboard at this update.
        bool focuses = false;
        // The root's computer; none for this one.
        std::optional<MachineBadge> machine;
        std::optional<MachineState> machineState;
        std::optional<QString> folderToReveal;
        int folderRevealRequest = 0;
    };

    // A drop from outside the panel.
    struct OutsideDrop {
        struct LocalFiles {
            QStringList paths;
            bool copying = false;
            bool operator==(const LocalFiles&) const = default;
        };
        struct MachineFiles {
            QList<FileLocation> locations;
            bool operator==(const MachineFiles&) const = default;
        };
        std::variant<LocalFiles, MachineFiles> what;
        bool operator==(const OutsideDrop&) const = default;
    };
    struct MachineRow {
        MachineID machine;
        QString path;
    };

    explicit FileTreeCoordinator(Files files, QObject* parent = nullptr);
    ~FileTreeCoordinator() override;

    void setFiles(Files files) { m_files = std::move(files); }
    // Builds the outline's wiring: model, delegate, keys, menu, drops.
    void attach(FileOutlineView* outline, const Inputs& inputs);
    // One update of the panel's values.
    void apply(const Inputs& inputs);

    FileTreeItems& items() const { return *m_items; }
    FileOutlineView* outline() const { return m_outline; }
    const std::shared_ptr<FileTreeModel>& tree() const { return m_tree; }

    void show(const std::shared_ptr<FileTreeModel>& tree);
    void reload(const std::shared_ptr<FileNode>& node);
    // Several folders at once, the outline told of them in one turn so that it lays its rows out once; a
    // null folder or the root: every folder.
    void reload(const QList<std::shared_ptr<FileNode>>& nodes);
    // As many of the folders, in order, as `slice` allows, at least one; answers how many were shown.
    qsizetype reload(const QList<std::shared_ptr<FileNode>>& nodes, std::chrono::nanoseconds slice);
    void changed(const std::shared_ptr<FileNode>& node);
    // Shows the folders a flush changed, in slices of at most `setHeldSlice` a turn.
    void takeHeld();
    void setHeldSlice(std::chrono::nanoseconds slice);
    void reopen(const std::shared_ptr<FileNode>& node);
    // A folder row the outline has just been told of, opened again if it was open, with what was open below.
    void reopenInserted(const std::shared_ptr<FileNode>& folder);
    void select(const std::optional<QString>& url, bool revealing);
    void reveal(const QString& folder);
    void selectPending();
    QList<std::shared_ptr<FileNode>> selectedNodes() const;
    // Whether a folder's slow read is shown turning.
    bool showsReading() const;
    // 36 for a notice on two lines, 24 for every other row.
    static int rowHeight(const FileNotice* notice);
    void takeKeyboard();
    // The buffer store's unsaved files changed.
    void trackUnsaved();
    void redrawNotices();
    std::shared_ptr<FileNode> folderOf(const std::optional<FileTreeModel::Row>& item) const;
    std::optional<QString> targetFolder(const std::shared_ptr<FileNode>& node) const;
    void open(const FileNode& node, bool focus);
    // What the cell of a row draws.
    FileCellView::Row cell(const QModelIndex& index) const;

    // The outline's actions.
    void clicked(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    void doubleClicked(const QModelIndex& index);
    void openSelected();
    void selectionChanged();
    void expansionChanged(const QModelIndex& index, bool expanded);

    // The context menu, refilled for the row at each opening.
    void fillMenu(QMenu& menu, const QModelIndex& clicked);
    QList<std::shared_ptr<FileNode>> entriesActedOnFrom(const std::shared_ptr<FileNode>& node) const;
    bool isProtected(const FileNode& node) const;
    void removeSelected();
    void renameSelected();

    // The rename field laid over a row.
    void beginRename(const std::shared_ptr<FileNode>& node);
    void placeRenameField();
    void endRename(bool committing);
    QLineEdit* renameField() const;
    std::optional<QString> pendingSelection() const { return m_pendingSelection; }

    // Drags out of the outline.
    QMimeData* mimeData(const QList<std::shared_ptr<FileNode>>& nodes) const;
    void dragBegan(const QList<std::shared_ptr<FileNode>>& nodes);
    void dragEnded();
    const QList<std::shared_ptr<FileNode>>& dragged() const { return m_dragged; }

    // Drops: the action offered, none for a refusal, and the folder a drop lands in.
    struct DropTarget {
        Qt::DropAction action = Qt::IgnoreAction;
        std::shared_ptr<FileNode> folder;
        std::optional<OutsideDrop> outside;
    };
    DropTarget validateDrop(const QMimeData& data, const QObject* source, Qt::DropActions possible,
                            const std::shared_ptr<FileNode>& proposed);
    bool acceptDrop(const QMimeData& data, const QObject* source, Qt::DropActions possible,
                    const std::shared_ptr<FileNode>& proposed);
    std::shared_ptr<FileNode> dropFolder(const std::shared_ptr<FileNode>& proposed,
                                         const QList<std::shared_ptr<FileNode>>& carrying) const;
    std::shared_ptr<FileNode> folderFor(const std::shared_ptr<FileNode>& proposed) const;
    std::optional<OutsideDrop> outsideDrop(const QMimeData& data, Qt::DropActions allowed,
                                           const FileNode& folder) const;
    static std::optional<OutsideDrop> outsideDrop(const QStringList& files,
                                                  const QList<MachineRow>& machineRows,
                                                  Qt::DropActions allowed, const FileLocation& into,
                                                  bool fromAnotherVolume);
    static bool isFromAnotherVolume(const QStringList& paths, const QString& folder);
    // The file paths of a URI list; none when one of them is not an absolute local path that can be named.
    static std::optional<QStringList> droppedPaths(const QMimeData& data);
    void drop(const QList<std::shared_ptr<FileNode>>& nodes, const std::shared_ptr<FileNode>& folder);
    void drop(const OutsideDrop& drop, const std::shared_ptr<FileNode>& folder);

Q_SIGNALS:
    // The rows drawn with unsaved dots changed.
    void unsavedChanged();

private:
    struct Renaming;
    void selectNode(const std::shared_ptr<FileNode>& node, bool revealing);
    void deselectAll();
    void expandNode(const std::shared_ptr<FileNode>& node);
    void restyleVisible();
    void followReading(const std::shared_ptr<FileNode>& node);
    void progressChanged(const std::shared_ptr<FileNode>& node);
    QCoro::Task<void> runReveal(int serial, QString url, std::shared_ptr<FileTreeModel> tree, bool isFolder);
    QCoro::Task<void> runRename(FileLocation entry, QString typed, QString newURL);
    QCoro::Task<void> runMove(QList<FileLocation> sources, FileLocation target,
                              std::optional<QString> newURL);
    QCoro::Task<void> runDropFiles(QStringList paths, FileLocation target, bool copying);
    QCoro::Task<void> runMachineMove(QList<FileLocation> sources, FileLocation target);
    void cancelReveal();
    QVariant extraData(const QModelIndex& index, int role) const;
    std::shared_ptr<FileNode> lastSelected() const;
    void startDrag();

    Files m_files;
    QPointer<FileOutlineView> m_outline;
    std::unique_ptr<FileTreeItems> m_items;
    FileCellView* m_cells = nullptr;
    QTimer* m_arc = nullptr;
    int m_arcAngle = 0;
    QSet<const FileNode*> m_slowRows;
    std::shared_ptr<FileTreeModel> m_tree;
    std::optional<QString> m_selected;
    int m_revealRequest = 0;
    std::optional<MachineBadge> m_machine;
    std::optional<MachineState> m_machineState;
    int m_folderRevealRequest = 0;
    bool m_reloading = false;
    // While a watch's flush reads folders one after another, the ones it changed wait here to be shown
    // together: the outline lays every shown row out again in each turn an expanded folder gains a row.
    bool m_flushing = false;
    QList<std::shared_ptr<FileNode>> m_held;
    QSet<const FileNode*> m_heldNodes;
    QTimer* m_heldLimit = nullptr;
    // The next slice of what is held.
    QTimer* m_heldNext = nullptr;
    std::chrono::nanoseconds m_heldSlice{};
    QSet<FileKey> m_unsaved;
    int m_revealSerial = 0;
    bool m_revealing = false;
    std::unique_ptr<Renaming> m_renaming;
    std::optional<QString> m_pendingSelection;
    QList<std::shared_ptr<FileNode>> m_dragged;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
