/*
 * Holds the state that tab and panel actions work on: strips of tabs, alert identities, default
 * callbacks, keyboard flags and panel settings. Strips live in m_editors under the key of their
 * root, and tabs(), editor() and buffer() look up the current root on demand, so changing the root
 * changes their answers without copying. Tabs edits its own list, selection and use order without
 * any signal, so code that changes a strip has to emit editorsChanged itself. Settings that differ
 * from before end in stateChanged(), which calls onStateChange if one is set.
 */
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace workspacefiles {

Q_LOGGING_CATEGORY(logFiles, "app.corvane.Corvane.files")

bool liesAtOrUnder(const QString& path, const QString& root) {
    // Settled lexically so that "/p/../x" is not taken for a file of "/p".
    const QString settled = MarkdownPreview::lexicallySettled(path);
    // The root is settled the same way, so that a root written as "/r/../p" still matches a path
    // under "/p".
    const QString base = MarkdownPreview::lexicallySettled(root);
    return FilePathText::relative(settled, base).has_value();
}

} // namespace workspacefiles

using namespace workspacefiles;

namespace {

QChar nul() {
    // A path cannot contain this character, so paths joined with it in an alert id stay distinct.
    // With a comma, one file named "a,b" would look like two files a and b.
    return QChar(u'\0');
}

QString keyText(const FileKey& key) {
    // A local file has an empty machine part, as in ":/p/a.txt", and so differs from the same path
    // on a machine.
    return (key.machine ? key.machine->rawValue() : QString()) + u':' + key.path;
}

QString placeText(const FileLocation& location) {
    return (location.machine ? location.machine->rawValue() : QString()) + u':' + location.path;
}

QString subjectOf(const QStringList& names) {
    // A single name is quoted; any other count is given as a number, so three names yield "3
    // items" and an empty list "0 items" without touching first().
    if (names.size() == 1) return u'“' + names.first() + u'”';
    return QString::number(names.size()) + QStringLiteral(" items");
}

} // namespace

// -- placement --

QString WorkspaceFiles::toRaw(Placement placement) {
    return placement == Placement::beside ? QStringLiteral("beside") : QStringLiteral("below");
}

std::optional<WorkspaceFiles::Placement> WorkspaceFiles::placementFromRaw(const QString& text) {
    // Has to accept exactly the words toRaw writes. Anything else gives no value, which leaves the
    // choice of a default to the caller.
    if (text == u"below") return Placement::below;
    if (text == u"beside") return Placement::beside;
    return std::nullopt;
}

// -- contents and tabs --

WorkspaceFiles::EditorContent::Kind WorkspaceFiles::EditorContent::kind() const {
    // The numbers are positions in the variant m_value. Reordering its alternatives, or adding
    // one, needs a matching change here, since whatever is not listed counts as a diff.
    switch (m_value.index()) {
    case 0:
        return Kind::loading;
    case 1:
        return Kind::text;
    case 2:
        return Kind::card;
    case 3:
        return Kind::failed;
    default:
        return Kind::diff;
    }
}

std::shared_ptr<EditorBuffer> WorkspaceFiles::EditorContent::buffer() const {
    // Null for anything but text, so a tab that is still loading reports no buffer even if one is
    // being opened for it.
    const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&m_value);
    return buffer ? *buffer : nullptr;
}

std::shared_ptr<DiffTab> WorkspaceFiles::EditorContent::diffTab() const {
    const auto* diff = std::get_if<std::shared_ptr<DiffTab>>(&m_value);
    return diff ? *diff : nullptr;
}

QString WorkspaceFiles::Editor::title() const {
    const QString name = FilePathText::name(pathOf(url));
    // A diff tab adds its side to the name, for example "main.cpp — Staged"; a file tab shows the
    // bare name.
    if (!diffTarget) return name;
    return name + QStringLiteral(" — ") +
           (diffTarget->side == GitDiffSide::staged ? QStringLiteral("Staged") : QStringLiteral("Unstaged"));
}

const WorkspaceFiles::Editor* WorkspaceFiles::Tabs::front() const {
    return find(selected);
}

const WorkspaceFiles::Editor* WorkspaceFiles::Tabs::find(const QUuid& id) const {
    const auto found =
        std::find_if(files.cbegin(), files.cend(), [&](const Editor& e) { return e.id == id; });
    // Points into files, so it holds only until the list is next changed. Null means no tab has
    // the id.
    return found == files.cend() ? nullptr : &*found;
}

std::optional<qsizetype> WorkspaceFiles::Tabs::indexShowing(const FileKey& key) const {
    for (qsizetype i = 0; i < files.size(); ++i)
        if (files[i].isFile() && files[i].fileKey == key) return i;
    return std::nullopt;
}

std::optional<qsizetype> WorkspaceFiles::Tabs::indexShowingDiff(const GitDiffTarget& target) const {
    // Sides are compared as staged or not staged, so all other sides count as the same one.
    const bool staged = target.side == GitDiffSide::staged;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto& other = files[i].diffTarget;
        if (other && other->worktree == target.worktree && other->path == target.path &&
            (other->side == GitDiffSide::staged) == staged)
            return i;
    }
    return std::nullopt;
}

void WorkspaceFiles::Tabs::select(const QUuid& id) {
    selected = id;
    // Removing before prepending keeps one entry per tab, the most recent first: with a, b, c in
    // use, selecting c gives c, a, b.
    used.removeAll(id);
    used.prepend(id);
}

void WorkspaceFiles::Tabs::replace(const QUuid& id, Editor editor) {
    const auto found = std::find_if(files.begin(), files.end(), [&](const Editor& e) { return e.id == id; });
    if (found == files.end()) return;
    // Read before the move below, which leaves editor unspecified.
    const QUuid newID = editor.id;
    *found = std::move(editor);
    for (QUuid& each : used)
        if (each == id) each = newID;
    if (selected == id) selected = newID;
}

void WorkspaceFiles::Tabs::setPreview(bool on, const QUuid& id) {
    for (Editor& each : files) {
        if (each.id != id) continue;
        each.showsPreview = on;
        return;
    }
}

void WorkspaceFiles::Tabs::setContent(EditorContent content, const QUuid& id) {
    for (Editor& each : files) {
        if (each.id != id) continue;
        // The key of a remote file was formed before its buffer was known. Taking the buffer's id
        // lets indexShowing find this tab when the file is opened by another path. Local keys are
        // already resolved and stay as they are.
        if (const auto buffer = content.buffer();
            buffer && buffer->id().machine && buffer->id() != each.fileKey)
            each.fileKey = buffer->id();
        each.content = std::move(content);
        return;
    }
}

void WorkspaceFiles::Tabs::remove(const QUuid& id) {
    files.removeIf([&](const Editor& e) { return e.id == id; });
    used.removeAll(id);
    // The next tab in front is the one used last before, not the neighbour. When the last tab
    // goes, selected keeps the old id and front() returns null; removeTab erases such a strip.
    if (selected == id && !used.isEmpty()) selected = used.first();
}

void WorkspaceFiles::Tabs::move(const QUuid& id, const QUuid& toPositionOf) {
    if (id == toPositionOf) return;
    const auto index = [&](const QUuid& which) -> qsizetype {
        for (qsizetype i = 0; i < files.size(); ++i)
            if (files[i].id == which) return i;
        return -1;
    };
    const qsizetype from = index(id);
    const qsizetype to = index(toPositionOf);
    if (from < 0 || to < 0) return;
    // The tab takes the target's index, so the direction matters. In [a, b, c, d], moving a onto c
    // gives [b, c, a, d], behind the target, while moving d onto b gives [a, d, b, c], before it.
    files.move(from, to);
}

// -- alerts --

QString WorkspaceFiles::Removal::subject() const {
    QStringList names;
    for (const auto& entry : entries)
        names.append(FilePathText::name(entry.path));
    return subjectOf(names);
}

QString WorkspaceFiles::DropClash::subject() const {
    return subjectOf(taken);
}

QString WorkspaceFiles::Alert::id() const {
    // The prefix keeps kinds of alert apart and the rest names the subject, so the same question
    // about the same files has the same id. Both failure kinds share one prefix and differ by
    // their message alone. The last branch takes whatever is not listed, so a new kind of alert
    // needs a branch of its own.
    return std::visit(
        [](const auto& alert) -> QString {
            using Case = std::decay_t<decltype(alert)>;
            if constexpr (std::is_same_v<Case, CloseUnsaved>)
                return QStringLiteral("close:") + keyText(alert.buffer->id());
            else if constexpr (std::is_same_v<Case, Overwrite>)
                return QStringLiteral("overwrite:") + keyText(alert.buffer->id());
            else if constexpr (std::is_same_v<Case, SplitHardLink>)
                return QStringLiteral("link:") + keyText(alert.buffer->id());
            else if constexpr (std::is_same_v<Case, DropAccessList>)
                return QStringLiteral("acl:") + keyText(alert.buffer->id());
            else if constexpr (std::is_same_v<Case, Failed> || std::is_same_v<Case, FailedOnMachine>)
                return QStringLiteral("failed:") + alert.error.userMessage();
            else if constexpr (std::is_same_v<Case, NewFile>)
                return QStringLiteral("new:") + placeText(alert.folder);
            else if constexpr (std::is_same_v<Case, NewFolder>)
                return QStringLiteral("folder:") + placeText(alert.folder);
            else if constexpr (std::is_same_v<Case, Remove>) {
                QStringList paths;
                for (const auto& entry : alert.removal.entries)
                    paths.append(entry.path);
                const QString machine = alert.removal.machine ? alert.removal.machine->rawValue() : QString();
                // The machine is part of the id, since equal paths on two machines are different
                // files.
                return QStringLiteral("remove:") + machine + u':' + paths.join(nul());
            } else {
                QStringList paths;
                for (const auto& url : alert.clash.sources)
                    paths.append(pathOf(url));
                return QStringLiteral("drop:") + placeText(alert.clash.folder) + u':' + paths.join(nul());
            }
        },
        value);
}

// -- construction --

WorkspaceFiles::WorkspaceFiles(FileServices& services, WallClock* clock, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_clock(clock ? clock : &SystemWallClock::shared())
    , m_finder(std::make_unique<OpenFileModel>())
    , m_private(std::make_unique<Private>()) {
    // Starting values for the callbacks that reach the system; assigning another function replaces
    // them.
    openExternally = &WorkspaceFiles::systemOpen;
    revealExternally = &WorkspaceFiles::systemReveal;
    fileHandler = &WorkspaceFiles::systemHandler;
    beep = [] { beep::play(); };
    copyToPasteboard = [](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    // The handler may be called when the workspace is already gone, so it holds a QPointer rather
    // than this.
    QPointer<WorkspaceFiles> self(this);
    m_pages.setOnLetGo([self](const QUuid& tab, const EditorPlace& place) {
        if (self) self->remember(place, tab);
    });
    // Registered last, so that the services receive an object whose callbacks and page handler are
    // in place.
    m_services.registerWorkspace(*this);
}

WorkspaceFiles::~WorkspaceFiles() {
    // A tree owns no watch once stopped, and the pages leave the buffers' documents.
    for (const auto& tree : std::as_const(m_trees))
        tree->stopWatching();
    // Called here in the body, while all members still exist: the let-go handler ends in remember,
    // which reads m_editors and writes m_places.
    m_pages.dropAll();
    if (m_machines) {
        // This handler is removed by its own token. It is not a Qt connection, so the QObject
        // destructor would not undo it.
        if (m_machineRemovals) m_machines->removeRemovalHandler(*m_machineRemovals);
        if (m_machineChanges) QObject::disconnect(m_machines, nullptr, this, nullptr);
    }
}

// -- derived values --

FileKey WorkspaceFiles::rootKey(const FileLocation& location) {
    // Trimmed but not resolved, unlike the keys of local files. Strips are stored under this form,
    // so lookups have to build their key here too.
    return FileKey{location.machine, FilePathText::trimmed(location.path)};
}

std::optional<FileKey> WorkspaceFiles::rootKey() const {
    const auto root = rootLocation();
    if (!root) return std::nullopt;
    return rootKey(*root);
}

QList<WorkspaceFiles::Editor> WorkspaceFiles::tabs() const {
    const auto key = rootKey();
    if (!key) return {};
    // value() gives an empty strip for a root without tabs and, unlike operator[], adds no entry
    // to m_editors.
    return m_editors.value(*key).files;
}

std::optional<WorkspaceFiles::Editor> WorkspaceFiles::editor() const {
    const auto key = rootKey();
    if (!key) return std::nullopt;
    const auto strip = m_editors.constFind(*key);
    if (strip == m_editors.constEnd()) return std::nullopt;
    const Editor* front = strip->front();
    // Returned as a copy, so the caller may hold it while strips change, but it does not follow
    // later changes of the tab.
    return front ? std::optional(*front) : std::nullopt;
}

std::shared_ptr<EditorBuffer> WorkspaceFiles::buffer() const {
    const auto front = editor();
    return front ? front->buffer() : nullptr;
}

QList<std::shared_ptr<EditorBuffer>> WorkspaceFiles::shownBuffers() const {
    QList<std::shared_ptr<EditorBuffer>> buffers;
    // Covers the strips of all roots, not just the current one. A buffer shown in two tabs is
    // listed twice.
    for (const Tabs& strip : m_editors)
        for (const Editor& tab : strip.files)
            if (auto buffer = tab.buffer()) buffers.append(std::move(buffer));
    return buffers;
}

std::optional<FileKey> WorkspaceFiles::keyHolding(const QUuid& tab) const {
    // Searches all roots, because a tab may belong to one that is no longer current. Tab ids are
    // fresh UUIDs, so the first match is the only one.
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        if (it->contains(tab)) return it.key();
    return std::nullopt;
}

std::optional<EditorPlace> WorkspaceFiles::place(const QUuid& tab) const {
    const auto found = m_places.constFind(tab);
    if (found == m_places.constEnd()) return std::nullopt;
    return *found;
}

WorkspaceFiles::Tabs* WorkspaceFiles::strip(const FileKey& key) {
    const auto found = m_editors.find(key);
    // The pointer is into the hash and is lost when a strip is added or erased. Callers look it up
    // again after emitting a signal or removing a tab.
    return found == m_editors.end() ? nullptr : &*found;
}

void WorkspaceFiles::setEditors(QHash<FileKey, Tabs> editors) {
    m_editors = std::move(editors);
    Q_EMIT editorsChanged();
}

void WorkspaceFiles::setAlert(std::optional<Alert> alert) {
    m_alert = std::move(alert);
    Q_EMIT alertChanged();
}

void WorkspaceFiles::stopComparing() {
    m_comparing = nullptr;
    Q_EMIT comparingChanged();
}

void WorkspaceFiles::setTree(std::shared_ptr<FileTreeModel> tree) {
    m_tree = std::move(tree);
    Q_EMIT treeChanged();
}

void WorkspaceFiles::stateChanged() {
    if (onStateChange) onStateChange();
}

// -- keyboard --

KeyboardWatch& WorkspaceFiles::keyboard() {
    // Built on first use. Until then no watch reports to this object, and the two flags keep the
    // values they had.
    if (!m_keyboard) {
        QPointer<WorkspaceFiles> self(this);
        m_keyboard = std::make_unique<KeyboardWatch>([self](bool editor, bool panel) {
            if (!self) return;
            self->m_editorHasKeyboard = editor;
            self->m_panelHasKeyboard = panel;
        });
    }
    return *m_keyboard;
}

bool WorkspaceFiles::editorHoldsKeyboard() const {
    // The watch reports every change of the window's focus widget as it happens.
    return editorHasKeyboard();
}

void WorkspaceFiles::focusTerminal() {
    if (onFocusTerminal) onFocusTerminal();
}

void WorkspaceFiles::focusEditor() {
    // Records a wish and moves no focus itself. It is withdrawn when a tab that cannot take the
    // keyboard comes to the front.
    m_wantsEditorFocus = true;
}

// -- panel settings --

void WorkspaceFiles::setPanelVisible(bool visible) {
    // An unchanged value ends here, so usage is counted per actual showing and the tree is not
    // built again.
    if (visible == isPanelVisible()) return;
    m_isPanelVisible = visible;
    if (visible) {
        if (countUsage) countUsage(UsageWeek::Event::used(UsageWeek::Feature::files));
        showTree();
    } else {
        // The tree is shared, and another owner may keep it alive after it is let go here, so its
        // watch is stopped explicitly first.
        if (m_tree) m_tree->stopWatching();
        setTree(nullptr);
        m_panelSelectionFolder.reset();
        m_panelSelectedFiles = QList<QUrl>();
    }
    stateChanged();
}

void WorkspaceFiles::togglePanel() {
    setPanelVisible(!isPanelVisible());
}

void WorkspaceFiles::setPlacement(Placement placement) {
    if (placement == this->placement()) return;
    m_placement = placement;
    stateChanged();
}

void WorkspaceFiles::togglePlacement() {
    setPlacement(placement() == Placement::below ? Placement::beside : Placement::below);
}

void WorkspaceFiles::setEditorFraction(double fraction) {
    const double clamped = std::clamp(fraction, minimumFraction, maximumFraction);
    // Changes of 0.001 or less are ignored: going from 0.5 to 0.5005 neither stores a value nor
    // reports a change of state.
    if (std::abs(clamped - editorFraction()) <= 0.001) return;
    m_editorFraction = clamped;
    stateChanged();
}

double WorkspaceFiles::panelWidthInWorkspaceOf(double workspaceWidth) const {
    // room is the width the panel must leave free, larger when an editor stands beside it. If a
    // narrow window leaves less than the minimum, the minimum wins: with a minimum of 200 and 150
    // left over, the limit is 200. The stored width is not touched, so the panel regains it when
    // the window grows.
    const double room = placement() == Placement::beside && editor() ? maximumPanelWidth + editorMinimumWidth
                                                                     : maximumPanelWidth;
    return std::min(panelWidth(), std::max(minimumPanelWidth, workspaceWidth - room));
}

void WorkspaceFiles::setPanelWidth(double dragged, double workspaceWidth) {
    // The same rule as in panelWidthInWorkspaceOf; if the two differed, a dragged width would not
    // be the one shown.
    const double room = placement() == Placement::beside && editor() ? maximumPanelWidth + editorMinimumWidth
                                                                     : maximumPanelWidth;
    // Worked from the inside out: the drag is held to the free room, raised to the minimum, then
    // capped at the maximum. The minimum therefore beats the room, and the maximum beats both.
    const double width =
        std::min(maximumPanelWidth, std::max(minimumPanelWidth, std::min(dragged, workspaceWidth - room)));
    if (width == panelWidth()) return;
    m_panelWidth = width;
    stateChanged();
}

void WorkspaceFiles::setShowsHiddenFiles(bool shows) {
    m_services.setShowsHiddenFiles(shows);
    // The shared setting is stored first, and then an open tree is switched unless it already
    // agrees. With the panel hidden there is no tree to tell.
    if (m_tree && m_tree->showsHidden() != shows) m_tree->setShowsHidden(shows);
}

void WorkspaceFiles::panelSelectionChanged(std::optional<QUrl> folder, QList<QUrl> files) {
    m_panelSelectionFolder = std::move(folder);
    m_panelSelectedFiles = std::move(files);
}

QSet<MachineID> WorkspaceFiles::machinesConnected(const QSet<MachineID>& connected) {
    // Returns the machines that were not in the previous call: after {a, b}, a call with {b, c}
    // gives {c}. The whole set is then replaced, so a machine that drops out and comes back counts
    // as new again.
    QSet<MachineID> fresh = connected;
    fresh.subtract(m_connectedMachines);
    m_connectedMachines = connected;
    return fresh;
}

} // namespace corvane
