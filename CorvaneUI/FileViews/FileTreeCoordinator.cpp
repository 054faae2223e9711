/*
 * Keeps an outline view in step with a file tree model and passes the user's actions on to the
 * callbacks in `m_files`. `attach` wires the outline once, and `apply` then compares each update
 * with the values last seen. Changes of the tree enter through `changed`, which reloads at once
 * or, during a flush, holds the folders for `takeHeld` to show in short slices. `reload` syncs the
 * rows, opens folders again and restores the selection. Asynchronous reveals carry a serial, so an
 * outdated one ends without effect.
 */
#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeCoordinator_p.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"
#include "CorvaneUI/Files/FileCellView.h"
#include "CorvaneUI/Files/FileCells.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

namespace {

// The rows' cells at the panel's one height.
class FileOutlineCells : public FileCellView {
public:
    // The items are kept by reference, so they must outlive the use of this delegate.
    FileOutlineCells(Lookup lookup, const FileTreeItems& items, QObject* parent)
        : FileCellView(std::move(lookup), parent)
        , m_items(items) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {option.rect.width(), FileTreeCoordinator::rowHeight(m_items.notice(index).get())};
    }

private:
    const FileTreeItems& m_items;
};

// Where a row stands in the outline's order: its rows from the top level down.
QList<int> outlinePlace(QModelIndex index) {
    QList<int> place;
    for (; index.isValid(); index = index.parent())
        place.prepend(index.row());
    return place;
}

// The longest a flush's changes wait to be shown.
constexpr std::chrono::milliseconds heldLimit{200};

// The longest one turn spends showing held folders: the outline hears of each folder's rows apart, and Qt
// walks every index the outline keeps (one an open folder) for each, about 0.1 ms a folder in a large tree.
// The outline lays every shown row out right after a slice, in the same stretch of the event loop, so a
// slice takes what that layout leaves of `sliceAndLayout`, at least `shortestSlice`.
constexpr std::chrono::milliseconds heldSlice{5};
constexpr std::chrono::milliseconds shortestSlice{1};
constexpr std::chrono::milliseconds sliceAndLayout{10};
constexpr std::chrono::milliseconds heldPause{3};

} // namespace

// `attach` turns on uniform row heights, which holds only while this answers the same value for
// every row.
int FileTreeCoordinator::rowHeight(const FileNotice*) {
    // One height for every row, notices too: rows of one height spare the outline laying every expanded row
    // out again after an insertion. A notice too long for its row is cut, and its whole text is its tip.
    return 24;
}

FileTreeCoordinator::FileTreeCoordinator(Files files, QObject* parent)
    : QObject(parent)
    , m_files(std::move(files))
    , m_items(std::make_unique<FileTreeItems>()) {
    m_items->extraData = [this](const QModelIndex& index, int role) { return extraData(index, role); };
    m_arc = new QTimer(this);
    m_arc->setInterval(60);
    connect(m_arc, &QTimer::timeout, this, [this] {
        // Angles are in sixteenths of a degree: each tick takes off 480, or 30 degrees, so twelve
        // ticks of 60 ms make a full turn in 720 ms. The remainder keeps the minus sign, so the
        // value runs from 0 down to -5280 and back to 0.
        m_arcAngle = (m_arcAngle - 16 * 30) % (360 * 16);
        if (m_cells) m_cells->setArcAngle(m_arcAngle);
        if (m_outline) m_outline->viewport()->update();
    });
    // A long flush still shows its progress.
    m_heldLimit = new QTimer(this);
    m_heldLimit->setSingleShot(true);
    m_heldLimit->setInterval(heldLimit);
    connect(m_heldLimit, &QTimer::timeout, this, &FileTreeCoordinator::takeHeld);
    // The next slice waits a little: one due at once ran in the same stretch as the outline's layout of the
    // one before, and the two stalls added up.
    m_heldNext = new QTimer(this);
    m_heldNext->setSingleShot(true);
    m_heldNext->setTimerType(Qt::PreciseTimer);
    m_heldNext->setInterval(heldPause);
    connect(m_heldNext, &QTimer::timeout, this, &FileTreeCoordinator::takeHeld);
    m_heldSlice = heldSlice;
    trackUnsaved();
}

FileTreeCoordinator::~FileTreeCoordinator() {
    // The tree is shared and may outlive the coordinator, so the callbacks that point here are
    // taken off.
    if (m_tree) {
        m_tree->onChange = nullptr;
        m_tree->onProgressChange = nullptr;
        m_tree->onFlushing = nullptr;
    }
    // The field is a child of the outline's viewport, not of this object, so it would otherwise
    // stay behind on the outline.
    if (m_renaming && m_renaming->field) delete m_renaming->field;
}

void FileTreeCoordinator::attach(FileOutlineView* outline, const Inputs& inputs) {
    m_outline = outline;
    outline->setHeaderHidden(true);
    // The one column is as wide as the outline, however narrow.
    outline->header()->setStretchLastSection(true);
    outline->header()->setMinimumSectionSize(1);
    outline->header()->setDefaultSectionSize(1);
    outline->setIndentation(14);
    // Lets the view measure one row for all; it depends on `rowHeight` being constant.
    outline->setUniformRowHeights(true);
    outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // `doubleClicked` toggles folders itself; with the view's own toggle on as well, a double
    // click would open and close at once.
    outline->setExpandsOnDoubleClick(false);
    outline->setFrameShape(QFrame::NoFrame);
    outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outline->setDragEnabled(true);
    outline->setAcceptDrops(true);
    outline->viewport()->setAcceptDrops(true);
    outline->setDragDropMode(QAbstractItemView::DragDrop);
    outline->setDropIndicatorShown(false);
    outline->setAutoScroll(true);
    outline->setContextMenuPolicy(Qt::CustomContextMenu);
    outline->setAccessibleName(QStringLiteral("Project files"));
    // `setModel` gives the view a new selection model, so the connection to `selectionModel()`
    // below has to come after it.
    outline->setModel(m_items.get());
    m_cells =
        new FileOutlineCells([this](const QModelIndex& index) { return cell(index); }, *m_items, outline);
    outline->setItemDelegate(m_cells);

    // The outline keeps these callbacks and can outlive the coordinator, hence the guarded
    // pointer. The `connect` calls further down need none, as Qt drops them together with `this`.
    const QPointer<FileTreeCoordinator> self(this);
    outline->onReturn = [self] {
        if (self) self->openSelected();
    };
    outline->onEscape = [self] {
        if (self && self->m_files.focusTerminal) self->m_files.focusTerminal();
    };
    outline->onRemove = [self] {
        if (self) self->removeSelected();
    };
    outline->onRename = [self] {
        if (self) self->renameSelected();
    };
    outline->onClick = [self](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        if (self) self->clicked(index, modifiers);
    };
    outline->onFrameChanged = [self] {
        if (self) self->placeRenameField();
    };
    outline->onStartDrag = [self] {
        if (self) self->startDrag();
    };
    outline->onValidateDrop = [self](const QDropEvent& event, const QModelIndex& proposed) {
        FileOutlineView::DropTarget target;
        if (!self || !event.mimeData()) return target;
        const DropTarget decided = self->validateDrop(*event.mimeData(), event.source(),
                                                      event.possibleActions(), self->m_items->node(proposed));
        target.action = decided.action;
        // The root has no row of its own, so a drop into it leaves `target.row` invalid while the
        // action still tells that it is accepted.
        if (decided.folder && self->m_tree && decided.folder != self->m_tree->rootNode())
            target.row = self->m_items->indexOf(decided.folder.get());
        return target;
    };
    outline->onDrop = [self](const QDropEvent& event, const QModelIndex& proposed) {
        return self && event.mimeData() &&
               self->acceptDrop(*event.mimeData(), event.source(), event.possibleActions(),
                                self->m_items->node(proposed));
    };
    connect(outline, &QTreeView::doubleClicked, this, &FileTreeCoordinator::doubleClicked);
    connect(outline, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { expansionChanged(index, true); });
    connect(outline, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { expansionChanged(index, false); });
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileTreeCoordinator::selectionChanged);
    // For a scroll area Qt reports this point in viewport coordinates, which is what `indexAt`
    // expects and why the viewport maps it to the screen.
    connect(outline, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!m_outline) return;
        QMenu menu(m_outline);
        fillMenu(menu, m_outline->indexAt(at));
        if (!menu.isEmpty()) menu.exec(m_outline->viewport()->mapToGlobal(at));
    });

    // The first update reveals a selection asked for before it; the folder reveal waits for a new serial.
    m_machine = inputs.machine;
    m_machineState = inputs.machineState;
    // Stored ahead of `apply` so that it finds no difference in them. `m_revealRequest` is left
    // alone, so a first request other than 0 does reveal.
    m_folderRevealRequest = inputs.folderRevealRequest;
    show(inputs.tree);
    apply(inputs);
}

void FileTreeCoordinator::apply(const Inputs& inputs) {
    // The tree comes first because the selection and the reveals below look their nodes up in
    // `m_tree`.
    if (!m_tree || m_tree != inputs.tree) show(inputs.tree);
    if (inputs.machine != m_machine || inputs.machineState != m_machineState) {
        m_machine = inputs.machine;
        m_machineState = inputs.machineState;
        redrawNotices();
    }
    if (inputs.folderRevealRequest != m_folderRevealRequest) {
        m_folderRevealRequest = inputs.folderRevealRequest;
        // If `revealRequest` changes in the same update, the `select` below cancels this reveal if
        // it is still running, and the selected file wins.
        if (inputs.folderToReveal) reveal(*inputs.folderToReveal);
    }
    if (inputs.revealRequest == m_revealRequest) {
        // A changed selection without a new request selects the row only if its node is loaded; no
        // folder is opened for it.
        if (inputs.selected != m_selected) select(inputs.selected, false);
    } else {
        m_revealRequest = inputs.revealRequest;
        select(inputs.selected, true);
    }
    if (inputs.focuses) takeKeyboard();
}

// Everything tied to the old tree goes before `m_tree` is replaced: its callbacks, held folders, a
// running reveal, an open rename (discarded) and the raw node pointers in `m_slowRows`.
// `m_selected` stays, so the closing `reload` can select the same path in the new tree.
void FileTreeCoordinator::show(const std::shared_ptr<FileTreeModel>& tree) {
    if (m_tree) {
        m_tree->onChange = nullptr;
        m_tree->onProgressChange = nullptr;
        m_tree->onFlushing = nullptr;
    }
    m_flushing = false;
    m_held.clear();
    m_heldNodes.clear();
    m_heldLimit->stop();
    m_heldNext->stop();
    cancelReveal();
    endRename(false);
    m_pendingSelection.reset();
    m_slowRows.clear();
    m_arc->stop();
    m_tree = tree;
    if (m_tree) {
        const auto alive = m_lifetime.watch();
        m_tree->onChange = [this, alive](const std::shared_ptr<FileNode>& node) {
            if (!alive.isGone()) changed(node);
        };
        // The end of a flush shows the first slice right away rather than waiting for the 200 ms
        // limit.
        m_tree->onFlushing = [this, alive](bool reading) {
            if (alive.isGone()) return;
            m_flushing = reading;
            if (!reading) takeHeld();
        };
        m_tree->onProgressChange = [this, alive](const std::shared_ptr<FileNode>& node) {
            if (!alive.isGone()) progressChanged(node);
        };
    }
    m_items->setTree(m_tree.get());
    reload(nullptr);
}

bool FileTreeCoordinator::showsReading() const {
    return m_arc->isActive();
}

// Keeps one rule: the arc timer runs exactly while `m_slowRows` holds a node. Callers make sure
// that `m_tree` is set.
void FileTreeCoordinator::followReading(const std::shared_ptr<FileNode>& node) {
    if (m_tree->isReadingSlowly(node))
        m_slowRows.insert(node.get());
    else
        m_slowRows.remove(node.get());
    if (m_slowRows.isEmpty())
        m_arc->stop();
    else if (!m_arc->isActive())
        m_arc->start();
}

void FileTreeCoordinator::progressChanged(const std::shared_ptr<FileNode>& node) {
    // Progress changes no rows, so a repaint is enough here and `reload` is not involved.
    if (!m_tree || !node) return;
    followReading(node);
    if (!m_outline) return;
    // The whole viewport, as the arc's turns do: the row's own rectangle is found by a search through every
    // shown row, after laying them all out if a flush changed some, in whatever turn a read ends.
    if (m_items->indexOf(node.get()).isValid()) m_outline->viewport()->update();
    placeRenameField();
}

void FileTreeCoordinator::changed(const std::shared_ptr<FileNode>& node) {
    // A slow read that changed the rows ends with this call alone: without it the arc turned, and the
    // outline was repainted every 60 ms, for good.
    if (m_tree) {
        const std::shared_ptr<FileNode> folder = node ? node : m_tree->rootNode();
        if (m_slowRows.contains(folder.get())) followReading(folder);
    }
    // A null node stands for the whole tree, both here and in the held list.
    if (!m_flushing) return reload(node);
    // A folder that changes several times during one flush is held once, at the place of its first
    // change.
    if (!m_heldNodes.contains(node.get())) {
        m_heldNodes.insert(node.get());
        m_held.append(node);
    }
    // Not restarted for later folders, so the 200 ms count from the first one held; restarting
    // would put the display off for as long as changes kept coming.
    if (!m_heldLimit->isActive()) m_heldLimit->start();
}

void FileTreeCoordinator::takeHeld() {
    // Runs from either timer or at the end of a flush, so both timers are stopped to keep the same
    // work from being started twice.
    m_heldLimit->stop();
    m_heldNext->stop();
    const QList<std::shared_ptr<FileNode>> held = std::exchange(m_held, {});
    m_heldNodes.clear();
    if (held.isEmpty()) return;
    const std::chrono::nanoseconds layout = m_outline ? m_outline->lastLayout() : std::chrono::nanoseconds();
    // The last layout's time is taken off 10 ms, with 1 ms as the floor and `m_heldSlice` as the
    // ceiling. With the default 5 ms, a layout of 4 ms leaves min(5, 6) = 5, one of 7 ms leaves 3,
    // and one of 12 ms gives -2, raised to 1.
    const std::chrono::nanoseconds slice =
        std::min(m_heldSlice, std::max<std::chrono::nanoseconds>(shortestSlice, sliceAndLayout - layout));
    const qsizetype shown = reload(held, slice);
    // Also true without an outline or a tree, since `reload` then answers the full count and
    // nothing is tried again.
    if (shown >= held.size()) return;
    // The rest in the next turns, ahead of what was held since.
    QList<std::shared_ptr<FileNode>> rest = held.mid(shown);
    for (const auto& node : std::as_const(rest))
        m_heldNodes.insert(node.get());
    for (const auto& node : std::as_const(m_held))
        if (!m_heldNodes.contains(node.get())) {
            m_heldNodes.insert(node.get());
            rest.append(node);
        }
    m_held = std::move(rest);
    // A pause of 3 ms gives the event loop room for layout and input before the next slice.
    m_heldNext->start();
}

// Even a slice of zero makes progress, because `reload` looks at the clock only after a folder is
// synced.
void FileTreeCoordinator::setHeldSlice(std::chrono::nanoseconds slice) {
    m_heldSlice = slice;
}

void FileTreeCoordinator::reload(const std::shared_ptr<FileNode>& node) {
    reload(QList<std::shared_ptr<FileNode>>{node});
}

void FileTreeCoordinator::reload(const QList<std::shared_ptr<FileNode>>& nodes) {
    // The largest duration means no limit, so the whole list is shown in this call.
    reload(nodes, std::chrono::nanoseconds::max());
}

qsizetype FileTreeCoordinator::reload(const QList<std::shared_ptr<FileNode>>& nodes,
                                      std::chrono::nanoseconds slice) {
    // With nothing to show them in, the folders count as shown, so callers do not keep them.
    if (!m_outline || !m_tree) return nodes.size();
    qsizetype taken = nodes.size();
    // Taken as nodes before the sync, because row numbers may differ afterwards.
    const QList<std::shared_ptr<FileNode>> captured = selectedNodes();
    // Tells `expansionChanged` that folders now open by program: their stored state is not
    // rewritten and no state change is reported.
    m_reloading = true;
    // One null or root entry turns the list into a full sync. The slice does not apply then, and
    // `taken` keeps the full count.
    const bool whole = std::any_of(nodes.begin(), nodes.end(),
                                   [&](const auto& node) { return !node || node == m_tree->rootNode(); });
    if (whole) {
        m_items->sync(nullptr);
        reopen(m_tree->rootNode());
    } else {
        // The outline keeps the folders it had open through row changes: only a folder row it hears of as
        // new, or a folder whose rows it never had, is opened again, so that a flush does not walk every
        // open folder below the ones it changed.
        QList<std::shared_ptr<FileNode>> unmirrored;
        QList<std::shared_ptr<FileNode>> inserted;
        const auto start = std::chrono::steady_clock::now();
        for (taken = 0; taken < nodes.size();) {
            const auto& node = nodes.at(taken++);
            // `sync` answers the folder rows it inserted, or nothing for a folder whose rows were
            // not mirrored. The two need different reopening: only the new folders in the first
            // case, the folder's whole open subtree in the second.
            if (auto synced = m_items->sync(node))
                inserted.append(std::move(*synced));
            else
                unmirrored.append(node);
            // Checked after the work, so at least one folder is taken per call. The reopening
            // below comes on top of the measured time.
            if (std::chrono::steady_clock::now() - start >= slice) break;
        }
        for (const auto& node : std::as_const(unmirrored))
            reopen(node);
        for (const auto& folder : std::as_const(inserted))
            reopenInserted(folder);
    }

    QList<QModelIndex> rows;
    for (const auto& kept : captured)
        if (const QModelIndex index = m_items->indexOf(kept.get()); index.isValid()) rows.append(index);
    // None of the selected nodes has a row any more, or nothing was selected, so the selection
    // falls back to the path last asked for.
    if (rows.isEmpty()) {
        select(m_selected, false);
    } else {
        QItemSelection wanted;
        for (const QModelIndex& index : std::as_const(rows))
            wanted.select(index, index);
        QModelIndexList now = m_outline->selectionModel()->selectedRows();
        std::sort(now.begin(), now.end());
        std::sort(rows.begin(), rows.end());
        // Both lists are sorted so that only a real difference counts; an unchanged selection is
        // not set again.
        if (now != rows)
            m_outline->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    }
    // Rows may have moved or gone: the rename field follows its row, or the rename is dropped with
    // it.
    placeRenameField();
    // New rows may include the entry that a finished rename is waiting to select.
    selectPending();
    m_reloading = false;
    return taken;
}

// Brings the outline in line with the nodes' stored `isExpanded`, recursing into each folder it
// opens. Folders whose children are not loaded, and those closed in the outline, end the
// recursion.
void FileTreeCoordinator::reopen(const std::shared_ptr<FileNode>& node) {
    if (!m_outline || !node || !node->children) return;
    // Only what shows opens, top down. A folder's rows are mirrored when first asked for, which a view that
    // has not laid out yet does only later: without them the folders below have no index to open.
    const QModelIndex shown = node == m_tree->rootNode() ? QModelIndex() : m_items->indexOf(node.get());
    if (node != m_tree->rootNode() && !(shown.isValid() && m_outline->isExpanded(shown))) return;
    // Called for its effect, not its answer: asking for the count makes the model mirror the rows,
    // so that the children have indexes.
    m_items->rowCount(shown);
    for (const auto& child : std::as_const(*node->children)) {
        if (!child->isDirectory() || !child->isExpanded) continue;
        const QModelIndex index = m_items->indexOf(child.get());
        if (!index.isValid()) continue;
        // The earlier value is put back rather than false, since this often runs inside a `reload`
        // that still needs the flag.
        const bool wasReloading = m_reloading;
        m_reloading = true;
        m_outline->expand(index);
        m_reloading = wasReloading;
        reopen(child);
    }
}

void FileTreeCoordinator::reopenInserted(const std::shared_ptr<FileNode>& folder) {
    if (!m_outline || !folder->isExpanded) return;
    const QModelIndex index = m_items->indexOf(folder.get());
    if (!index.isValid()) return;
    const QModelIndex above = index.parent();
    // A new folder below a closed one is not shown, so it is left as it is.
    if (above.isValid() && !m_outline->isExpanded(above)) return;
    const bool wasReloading = std::exchange(m_reloading, true);
    m_outline->expand(index);
    m_reloading = wasReloading;
    reopen(folder);
}

// A running `runReveal` keeps the serial it was started with; raising the number makes its check
// fail when it resumes.
void FileTreeCoordinator::cancelReveal() {
    ++m_revealSerial;
    m_revealing = false;
}

void FileTreeCoordinator::select(const std::optional<QString>& url, bool revealing) {
    // Stored even when there is no outline or tree yet, so that a later `reload` can select it.
    m_selected = url;
    if (revealing) cancelReveal();
    if (!m_outline || !m_tree) return;
    if (!url) return deselectAll();
    if (!revealing) {
        // Only nodes already loaded are looked up here. A path outside them clears the selection,
        // so the panel does not go on marking another file.
        if (const auto node = m_tree->loadedNode(*url))
            selectNode(node, false);
        else
            deselectAll();
        return;
    }
    m_revealing = true;
    runReveal(m_revealSerial, *url, m_tree, false);
}

void FileTreeCoordinator::reveal(const QString& folder) {
    cancelReveal();
    if (!m_tree) return;
    m_revealing = true;
    runReveal(m_revealSerial, folder, m_tree, true);
}

// `url` and `tree` are taken by value because they must last across the wait. A path outside the
// tree has no relative path, so `node` stays null.
QCoro::Task<void> FileTreeCoordinator::runReveal(int serial, QString url, std::shared_ptr<FileTreeModel> tree,
                                                 bool isFolder) {
    const auto alive = m_lifetime.watch();
    std::shared_ptr<FileNode> node;
    try {
        if (const std::optional<QString> relative = tree->relativePath(url)) {
            auto finding = tree->nodeAtRelative(*relative, true);
            node = co_await alive(std::move(finding));
        }
    } catch (const CancellationError&) {
        co_return;
    }
    // The lifetime check has to come first, because the other two read members. They catch a newer
    // reveal and a replaced tree.
    if (alive.isGone() || serial != m_revealSerial || m_tree != tree) co_return;
    // A `select` without reveal changes `m_selected` but not the serial, so the path itself is
    // compared too.
    if (!isFolder && m_selected != url) co_return;
    m_revealing = false;
    if (!node) {
        if (!isFolder) deselectAll();
        co_return;
    }
    selectNode(node, true);
    // The root has no row that could be expanded.
    if (isFolder && node->isDirectory() && node != m_tree->rootNode()) expandNode(node);
}

// Unlike `reopen`, this leaves `m_reloading` alone, so a folder opened for a reveal is recorded as
// expanded and reported as a state change.
void FileTreeCoordinator::expandNode(const std::shared_ptr<FileNode>& node) {
    if (!m_outline) return;
    const QModelIndex index = m_items->indexOf(node.get());
    if (index.isValid()) m_outline->expand(index);
}

void FileTreeCoordinator::selectNode(const std::shared_ptr<FileNode>& node, bool revealing) {
    if (!m_outline || !m_tree) return;
    if (revealing) {
        // Opened from the outermost folder inwards, as a row may have no index before the rows
        // above it exist: for a/b/c.txt first a, then b.
        QList<std::shared_ptr<FileNode>> ancestors;
        for (auto parent = node->parent.lock(); parent && parent != m_tree->rootNode();
             parent = parent->parent.lock())
            ancestors.prepend(parent);
        for (const auto& ancestor : std::as_const(ancestors))
            expandNode(ancestor);
    }
    const QModelIndex index = m_items->indexOf(node.get());
    QItemSelectionModel& selection = *m_outline->selectionModel();
    // When several rows are selected and this one is among them, a plain update keeps them all:
    // with a, b and c selected, switching to b does not drop a and c. A reveal does replace them.
    if (!revealing && index.isValid()) {
        const QModelIndexList rows = selection.selectedRows();
        if (rows.size() >= 2 && rows.contains(index)) return;
    }
    if (!index.isValid()) return;
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (revealing) m_outline->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void FileTreeCoordinator::deselectAll() {
    // Leaves the view's current index in place, which is why `lastSelected` also asks whether that
    // index is selected.
    if (m_outline) m_outline->selectionModel()->clearSelection();
}

void FileTreeCoordinator::selectPending() {
    if (!m_pendingSelection || !m_outline || !m_tree) return;
    const auto node = m_tree->loadedNode(*m_pendingSelection);
    // Not loaded yet: the request stays for the next `reload`. Once the node is found the request
    // is used up, even if it has no row.
    if (!node) return;
    m_pendingSelection.reset();
    const QModelIndex index = m_items->indexOf(node.get());
    if (!index.isValid()) return;
    m_outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    m_outline->scrollTo(index, QAbstractItemView::EnsureVisible);
}

QList<std::shared_ptr<FileNode>> FileTreeCoordinator::selectedNodes() const {
    if (!m_outline) return {};
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // Selected rows come in no dependable order, and an index compares by its row within its
    // parent first: row 0 of a folder at top-level row 3 would sort before top-level row 1.
    // Comparing whole places gives the order seen on screen.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return outlinePlace(a) < outlinePlace(b); });
    QList<std::shared_ptr<FileNode>> nodes;
    for (const QModelIndex& index : std::as_const(rows))
        if (auto node = m_items->node(index)) nodes.append(std::move(node));
    return nodes;
}

std::shared_ptr<FileNode> FileTreeCoordinator::lastSelected() const {
    if (!m_outline) return nullptr;
    const QModelIndex current = m_outline->selectionModel()->currentIndex();
    // A Ctrl+click that deselects a row leaves it current but unselected; the lowest selected row
    // is then taken instead.
    if (current.isValid() && m_outline->selectionModel()->isSelected(current)) return m_items->node(current);
    const QList<std::shared_ptr<FileNode>> nodes = selectedNodes();
    return nodes.isEmpty() ? nullptr : nodes.last();
}

void FileTreeCoordinator::takeKeyboard() {
    // Put off to the next turn of the event loop, so the focus moves after the update that asked
    // for it. The request is reported as taken even if the outline already had the focus,
    // otherwise it would remain set.
    QTimer::singleShot(0, this, [this] {
        if (m_outline && m_outline->window() && m_outline->window()->focusWidget() != m_outline.data())
            m_outline->setFocus(Qt::OtherFocusReason);
        if (m_files.panelFocusTaken) m_files.panelFocusTaken();
    });
}

void FileTreeCoordinator::trackUnsaved() {
    QSet<FileKey> keys = m_files.unsavedKeys ? m_files.unsavedKeys() : QSet<FileKey>();
    // Equal sets end here, which spares a repaint each time the store reports without a change.
    if (keys == m_unsaved) return;
    m_unsaved = std::move(keys);
    if (m_outline) m_outline->viewport()->update();
}

void FileTreeCoordinator::redrawNotices() {
    // A repaint is enough, because `cell` builds a notice's text from the machine and its state
    // each time it is asked.
    if (m_outline) m_outline->viewport()->update();
}

std::shared_ptr<FileNode> FileTreeCoordinator::folderOf(const std::optional<FileTreeModel::Row>& item) const {
    if (!m_tree) return nullptr;
    // No item means the root, while a notice row answers null because it is no folder.
    if (!item) return m_tree->rootNode();
    const auto* node = std::get_if<std::shared_ptr<FileNode>>(&*item);
    return node ? *node : nullptr;
}

std::optional<QString> FileTreeCoordinator::targetFolder(const std::shared_ptr<FileNode>& node) const {
    if (!node) return m_tree ? std::optional<QString>(m_tree->root()) : std::nullopt;
    if (node->isDirectory()) return node->url();
    const QString parent = FilePathText::parent(node->url());
    // The parent gets a closing slash only if it lacks one: "/work/src" becomes "/work/src/", and
    // "/" stays.
    return parent.endsWith(u'/') ? parent : parent + u'/';
}

void FileTreeCoordinator::open(const FileNode& node, bool focus) {
    if (!m_files.open) return;
    // A node without a machine is passed by its path, with no machine in the location.
    m_files.open(node.machine ? node.location() : FileLocation{std::nullopt, node.url()}, focus);
}

void FileTreeCoordinator::clicked(const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
    const auto node = m_items->node(index);
    if (!node) return;
    // With Shift or Ctrl the click only changes the selection; a folder does not expand on one click.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) return;
    if (node->isDirectory()) return;
    // A single click opens without asking for the focus; `doubleClicked` opens with it.
    open(*node, false);
}

void FileTreeCoordinator::doubleClicked(const QModelIndex& index) {
    const auto node = m_items->node(index);
    if (!node || !m_outline) return;
    if (node->isDirectory())
        m_outline->setExpanded(index, !m_outline->isExpanded(index));
    else
        open(*node, true);
}

// Return acts like a double click on the last selected row, so it toggles a folder and opens a
// file.
void FileTreeCoordinator::openSelected() {
    const auto node = lastSelected();
    if (node) doubleClicked(m_items->indexOf(node.get()));
}

void FileTreeCoordinator::selectionChanged() {
    if (!m_files.panelSelectionChanged) return;
    const auto last = lastSelected();
    // An empty selection reports no folder rather than the root, which `targetFolder` would answer
    // for a null node.
    const std::optional<QString> folder = last ? targetFolder(last) : std::nullopt;
    QStringList files;
    for (const auto& node : selectedNodes())
        if (!node->isDirectory()) files.append(node->url());
    m_files.panelSelectionChanged(folder, files);
}

void FileTreeCoordinator::expansionChanged(const QModelIndex& index, bool expanded) {
    // Comes before the `m_reloading` check because the rows below move whether the user or a
    // reload opened the folder.
    placeRenameField();
    if (m_reloading) return;
    const auto node = m_items->node(index);
    if (!node) return;
    node->isExpanded = expanded;
    if (m_tree) m_tree->shownFoldersChanged();
    if (m_files.stateChanged) m_files.stateChanged();
}

FileCellView::Row FileTreeCoordinator::cell(const QModelIndex& index) const {
    const auto row = m_items->row(index);
    if (!row || !m_tree) return {};
    if (const auto* notice = std::get_if<std::shared_ptr<FileNotice>>(&*row))
        return FileCellView::NoticeCell{FileNoticeText::text(**notice, m_machine, m_machineState)};
    const auto& node = std::get<std::shared_ptr<FileNode>>(*row);
    FileCellView::Cell cell;
    cell.node = node;
    // Only files get the unsaved mark. They are looked up by their resolved key, the same kind of
    // key that `trackUnsaved` stores.
    cell.isUnsaved = !node->isDirectory() && m_unsaved.contains(node->resolvedKey());
    // Worked out only for entries without a machine, since the home path used here is this
    // computer's.
    if (!node->machine && node->entry.isSymbolicLink)
        cell.linkTarget = SymbolicLink::target(node->url(), m_tree->root(), QDir::homePath());
    cell.isReading = m_tree->isReadingSlowly(node.get());
    if (node->isDirectory())
        if (const auto slow = m_tree->slowRefresh(node))
            cell.help = MachineWording::refreshedEvery(slow->seconds, slow->entries);
    return cell;
}

QVariant FileTreeCoordinator::extraData(const QModelIndex& index, int role) const {
    // Other roles leave before `cell` runs, as building a cell takes several lookups in the tree.
    if (role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) return {};
    const FileCellView::Row row = cell(index);
    if (const auto* notice = std::get_if<FileCellView::NoticeCell>(&row)) return notice->text;
    if (const auto* entry = std::get_if<FileCellView::Cell>(&row)) {
        if (role == Qt::AccessibleTextRole) return FileCellView::accessibleName(*entry);
        if (const auto help = FileCellView::helpText(*entry)) return *help;
    }
    // An invalid value means there is nothing to tell, so Qt shows no tip for the row.
    return {};
}

} // namespace corvane
