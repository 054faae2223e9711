// Opening, loading, bringing forward, moving, dropping onto and closing tabs.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QFileInfo>
#include <QPointer>

namespace corvane {

using namespace workspacefiles;

// -- file keys --

FileKey WorkspaceFiles::fileKey(const FileLocation& location, const std::optional<QUrl>& url) const {
    // A local key holds the resolved path, taken from the URL when there is one. A remote path is
    // not resolved here. Instead the open buffers of that machine are searched, and one whose
    // given or resolved path matches lends its id. Without such a buffer the trimmed path serves,
    // so the key of a remote file can change once its buffer is there; Tabs::setContent then takes
    // over the new one.
    if (!location.machine) {
        const QString path = url ? pathOf(*url) : location.path;
        return FileKey{std::nullopt, FilePaths::key(ResolvedPaths::shared().resolved(path))};
    }
    const QString path = FilePathText::trimmed(location.path);
    for (const auto& buffer : m_services.buffers().buffers()) {
        if (buffer->machine() != location.machine) continue;
        if (buffer->location().path == path || buffer->resolvedLocation().path == path) return buffer->id();
    }
    return FileKey{location.machine, path};
}

// -- opening and loading --

void WorkspaceFiles::openTab(const FileLocation& location, const QUrl& url, std::optional<TextLocation> at,
                             bool focus) {
    // A file already shown in the current strip is brought forward rather than opened twice.
    // Without a root there is no strip to put a tab in, so the call does nothing.
    const auto key = rootKey();
    if (!key) return;
    const FileKey file = fileKey(location, url);
    if (Tabs* tabs = strip(*key)) {
        if (const auto index = tabs->indexShowing(file)) {
            const Editor existing = tabs->files[*index];
            if (existing.hasFailed()) {
                // A failed tab is read again under a new identity, in its place.
                Editor fresh{.id = QUuid::createUuid(),
                             .location = location,
                             .url = url,
                             .content = EditorContent::loading(),
                             .fileKey = file};
                // Tabs::replace keeps the position and the place in the use order, and moves the
                // selection to the new id if the old one had it. The select that follows also
                // covers a failed tab that was not in front.
                tabs->replace(existing.id, fresh);
                tabs->select(fresh.id);
                Q_EMIT editorsChanged();
                // Comes before load, because a read that ends in a card or a failure drops the
                // line request that starting has just set.
                starting(fresh, at, focus);
                load(fresh, focus);
                return;
            }
            bringForward(existing.id, *key, true);
            if (at) requestLine(existing.id, *at);
            if (focus && existing.content.takesKeyboard()) m_wantsEditorFocus = true;
            return;
        }
    }
    Editor fresh{.id = QUuid::createUuid(),
                 .location = location,
                 .url = url,
                 .content = EditorContent::loading(),
                 .fileKey = file};
    if (Tabs* tabs = strip(*key)) {
        tabs->files.append(fresh);
        tabs->select(fresh.id);
    } else {
        // A strip exists in m_editors only while it has tabs: it is created here with its first
        // one, and removeTab erases it with its last.
        m_editors.insert(*key, Tabs{.files = {fresh}, .selected = fresh.id, .used = {fresh.id}});
    }
    Q_EMIT editorsChanged();
    // Reached for a newly added tab only; both the retry of a failed tab and the return to an open
    // one have left by now. A remote file counts twice, once as editor use and once as remote use.
    if (countUsage) {
        countUsage(UsageWeek::Event::used(UsageWeek::Feature::editor));
        if (location.machine) countUsage(UsageWeek::Event::used(UsageWeek::Feature::remote));
    }
    starting(fresh, at, focus);
    load(fresh, focus);
}

void WorkspaceFiles::load(const Editor& tab, bool focus) {
    // The root is read now and handed over by value, so switching roots during the read does not
    // change which project the file is opened for. The returned task is not awaited; the coroutine
    // runs on by itself.
    loading(tab, focus, rootLocation(), m_rootURL);
}

QCoro::Task<> WorkspaceFiles::loading(Editor tab, bool focus, std::optional<FileLocation> root,
                                      std::optional<QUrl> rootURL) {
    // The workspace and the buffer store can both be destroyed while the read is suspended. The
    // watch and the QPointer are taken before the first co_await so that either loss can be
    // noticed afterwards. For the same reason the tab and the root are parameters by value:
    // references would not outlast the caller.
    const auto alive = m_lifetime.watch();
    QPointer<BufferStore> store(&m_services.buffers());
    OpenedFile opened = CorvaneError::fileNotOpened(tab.url.toString(), QString());
    try {
        if (!tab.location.machine) {
            std::optional<QUrl> project;
            if (rootURL) project = *rootURL;
            auto task = store->open(tab.url, tab.id, project);
            opened = co_await std::move(task);
        } else {
            auto task = store->open(tab.location, tab.id, root);
            opened = co_await std::move(task);
        }
    } catch (const CancellationError&) {
        // Leaves without touching a member, which matters because the lifetime check has not been
        // made yet.
        co_return;
    }
    // Null when the result is a card or an error. In that case letGo has nothing to give back.
    const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
    const auto letGo = [&] {
        if (buffer && store) store->release(*buffer, tab.id);
    };
    // Has to precede keyHolding and all other member access, since the object may be gone by now.
    if (alive.isGone()) {
        letGo();
        co_return;
    }
    const auto key = keyHolding(tab.id);
    if (!key) {
        // Closed while it was read.
        letGo();
        co_return;
    }
    Tabs* tabs = strip(*key);
    // The lookup cannot fail: keyHolding has just found the tab in this strip and nothing suspends
    // in between. The fresh copy is compared with the one from before the read.
    const Editor now = *tabs->find(tab.id);
    if (now.location != tab.location) {
        // Moved or renamed meanwhile: the buffer fits only when it is the file's at its new place.
        if (!(buffer && (*buffer)->id() == fileKey(now.location, now.url))) {
            letGo();
            load(now, focus);
            co_return;
        }
    }
    // During the read the user may have turned to another tab or root. The keyboard wish is
    // changed below only if this tab is still the selected one of the current root.
    const bool inFront = key == rootKey() && tabs->selected == tab.id;
    if (buffer) {
        // Two different paths can lead to one buffer, which shows only after the read. The tab
        // then gives way to the one that already holds the buffer.
        if (dropDuplicate(tab.id, *buffer, *key, focus && inFront)) co_return;
        strip(*key)->setContent(EditorContent::text(*buffer), tab.id);
        Q_EMIT editorsChanged();
        if (focus && inFront) m_wantsEditorFocus = true;
        co_return;
    }
    if (const auto* card = std::get_if<FileCard>(&opened))
        tabs->setContent(EditorContent::card(*card), tab.id);
    else
        tabs->setContent(EditorContent::failed(std::get<CorvaneError>(opened)), tab.id);
    Q_EMIT editorsChanged();
    // Neither a card nor a failure has text to scroll to, so a request waiting for this tab is
    // dropped.
    if (const auto request = lineRequest(); request && request->editor == tab.id) dropLineRequest();
    if (inFront) m_wantsEditorFocus = false;
}

void WorkspaceFiles::readIfUnread(const QUuid& tab) {
    // Removing the id doubles as the test for it, so a restored tab is loaded from here at most
    // once, however often it comes to the front.
    if (!m_unread.remove(tab)) return;
    const auto key = keyHolding(tab);
    if (!key) return;
    load(*m_editors[*key].find(tab), false);
}

void WorkspaceFiles::openRestoredTabs() {
    const auto key = rootKey();
    // An existing strip wins over the saved one; restoring never merges into tabs that are already
    // open.
    if (!key || m_editors.contains(*key)) return;
    const auto restored = m_private->restoredFiles.constFind(*key);
    if (restored == m_private->restoredFiles.constEnd()) return;
    // Copied because the erase destroys the entry. Erasing it also means the saved tabs are used
    // once: closing all of them and calling this again does not bring them back.
    const Private::RestoredTabs saved = *restored;
    m_private->restoredFiles.erase(restored);
    const auto root = *rootLocation();
    const QString rootPath = FilePathText::trimmed(root.path);
    Tabs tabs;
    QSet<FileKey> seen;
    const QSet<QString> previews(saved.previews.cbegin(), saved.previews.cend());
    for (const QString& path : saved.files) {
        // A saved path names a file of the root or is left out.
        if (!path.startsWith(u'/') || path.contains(QChar(u'\0')) || !liesAtOrUnder(path, rootPath)) continue;
        const FileLocation location{root.machine, path};
        const QUrl url = fileURL(path);
        const FileKey file = fileKey(location, url);
        // Saved paths that come to the same key give one tab, at the place of the first.
        if (seen.contains(file)) continue;
        seen.insert(file);
        Editor tab{.id = QUuid::createUuid(),
                   .location = location,
                   .url = url,
                   .content = EditorContent::loading(),
                   .showsPreview = previews.contains(path),
                   .fileKey = file};
        tabs.files.append(tab);
        // Nothing is read yet. The tab stays in the loading state until readIfUnread finds its id
        // here, which happens when it is brought to the front.
        m_unread.insert(tab.id);
    }
    if (tabs.files.isEmpty()) return;
    // As if each were selected in turn: the last in front, the use order last to first.
    tabs.selected = tabs.files.last().id;
    for (auto it = tabs.files.crbegin(); it != tabs.files.crend(); ++it)
        tabs.used.append(it->id);
    m_editors.insert(*key, tabs);
    Q_EMIT editorsChanged();
    // Falls back to the last tab when no front was saved, or when the saved one was left out
    // above.
    QUuid shown = tabs.selected;
    if (saved.front) {
        if (const auto index =
                tabs.indexShowing(fileKey({root.machine, *saved.front}, fileURL(*saved.front))))
            shown = tabs.files[*index].id;
    }
    // bringForward returns at once for a tab that is already selected and would never read it, so
    // the last tab is read directly.
    if (shown == tabs.selected)
        readIfUnread(shown);
    else
        bringForward(shown, *key, false);
    stateChanged();
}

// -- removing --

void WorkspaceFiles::removeTab(const QUuid& id, const FileKey& key, bool discarding) {
    Tabs* tabs = strip(key);
    if (!tabs || !tabs->contains(id)) return;
    // A copy, because the element itself is destroyed by tabs->remove below while its content is
    // still needed. The two flags after it are also taken now, since the removal changes the
    // selection.
    const Editor tab = *tabs->find(id);
    const bool wasFront = key == rootKey() && tabs->selected == id;
    const bool heldKeyboard = wasFront && editorHoldsKeyboard();
    if (m_comparing && tab.buffer() == m_comparing) stopComparing();
    // The let-go handler set in the constructor stores a place for a tab that a strip still holds.
    // The page is therefore dropped before m_places is cleared, so that no entry for the closed
    // tab is left behind.
    m_pages.drop(id);
    if (const auto buffer = tab.buffer()) {
        if (discarding)
            m_services.buffers().discard(buffer, id);
        else
            m_services.buffers().release(buffer, id);
    } else if (const auto diff = tab.diff()) {
        diff->pause();
        diff->close();
    }
    if (const auto request = lineRequest(); request && request->editor == id) dropLineRequest();
    m_places.remove(id);
    m_previewStarts.remove(id);
    m_previewScrolls.remove(id);
    m_unread.remove(id);
    tabs->remove(id);
    if (wasFront) hideGoToLine();
    // Erasing the strip leaves the tabs pointer dangling, so this branch returns without using it
    // again.
    if (tabs->files.isEmpty()) {
        m_editors.remove(key);
        Q_EMIT editorsChanged();
        stateChanged();
        if (wasFront) focusTerminal();
        return;
    }
    Q_EMIT editorsChanged();
    // Tabs::remove has already selected the next tab by recency: with a use order of b, a, c,
    // closing b puts a in front. The strip is looked up anew because handlers of the signal may
    // have changed m_editors.
    const Editor* front = wasFront ? strip(key)->front() : nullptr;
    const bool frontTakesKeyboard = front && front->content.takesKeyboard();
    if (front) {
        // The id is copied and the keyboard answer taken beforehand, so that nothing below has to
        // go through front once the read has started.
        const QUuid frontID = front->id;
        readIfUnread(frontID);
        if (!frontTakesKeyboard) m_wantsEditorFocus = false;
        followFrontDiff();
    }
    stateChanged();
    // The keyboard moves on only if the closed tab's editor had it. Closing a tab while typing in
    // the terminal takes no focus away.
    if (heldKeyboard) {
        if (frontTakesKeyboard)
            m_wantsEditorFocus = true;
        else
            focusTerminal();
    }
}

bool WorkspaceFiles::dropDuplicate(const QUuid& id, const std::shared_ptr<EditorBuffer>& buffer,
                                   const FileKey& key, bool focus) {
    Tabs* tabs = strip(key);
    if (!tabs) return false;
    const auto other = std::find_if(tabs->files.cbegin(), tabs->files.cend(),
                                    [&](const Editor& e) { return e.id != id && e.buffer() == buffer; });
    if (other == tabs->files.cend()) return false;
    // Kept by value, since other points into the strip that removeTab is about to change.
    const QUuid otherID = other->id;
    // The content of this tab has not been set to the buffer yet, so removeTab would see none to
    // release. The hold taken under its id is given back here.
    m_services.buffers().release(buffer, id);
    std::optional<TextLocation> location;
    // Saved first, because bringForward and removeTab both drop a request that belongs to the
    // duplicate. It is issued again for the surviving tab at the end.
    if (const auto request = lineRequest(); request && request->editor == id) location = request->location;
    if (tabs->selected == id) bringForward(otherID, key, true);
    removeTab(id, key, false);
    if (location) requestLine(otherID, *location);
    if (focus) m_wantsEditorFocus = true;
    return true;
}

std::optional<WorkspaceFiles::TabHolding> WorkspaceFiles::tabShowing(const EditorBuffer& buffer) const {
    const auto showing = [&](const Tabs& tabs) -> std::optional<QUuid> {
        for (const Editor& tab : tabs.files)
            if (tab.buffer().get() == &buffer) return tab.id;
        return std::nullopt;
    };
    // One buffer can be shown under several roots. The current root is asked first, so that the
    // tab the user can see is preferred; the others follow in hash order.
    if (const auto key = rootKey(); key && m_editors.contains(*key))
        if (const auto id = showing(m_editors[*key])) return TabHolding{*key, *id};
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        if (const auto id = showing(*it)) return TabHolding{it.key(), *id};
    return std::nullopt;
}

// -- the front tab --

void WorkspaceFiles::bringForward(const QUuid& id, const FileKey& key, bool keepingKeyboard) {
    Tabs* tabs = strip(key);
    if (!tabs || !tabs->contains(id) || tabs->selected == id) return;
    const bool current = key == rootKey();
    // Asked before the selection changes, as it has to describe the tab being left.
    const bool heldKeyboard = current && editorHoldsKeyboard();
    tabs->select(id);
    Q_EMIT editorsChanged();
    if (current) {
        if (const Editor* front = strip(key)->front()) {
            // A copy, because stopComparing below emits a signal whose handlers may alter the
            // strip.
            const EditorContent content = front->content;
            hideGoToLine();
            if (const auto request = lineRequest(); request && request->editor != id) dropLineRequest();
            if (m_comparing && content.buffer() != m_comparing) stopComparing();
            // A tab that cannot take the keyboard cancels a pending wish. The terminal gets the
            // focus only if the editor had it and the caller wants it kept in use.
            if (!content.takesKeyboard()) {
                m_wantsEditorFocus = false;
                if (heldKeyboard && keepingKeyboard) focusTerminal();
            } else if (heldKeyboard && keepingKeyboard) {
                m_wantsEditorFocus = true;
            }
        }
    }
    readIfUnread(id);
    followFrontDiff();
    stateChanged();
}

// Shared by both ways of starting a read in openTab. Without a target line, a request left from an
// earlier tab is dropped so that it cannot linger.
void WorkspaceFiles::starting(const Editor& tab, std::optional<TextLocation> at, bool focus) {
    hideGoToLine();
    if (m_comparing && tab.buffer() != m_comparing) stopComparing();
    if (at)
        requestLine(tab.id, *at);
    else
        dropLineRequest();
    if (!focus) m_wantsEditorFocus = false;
    followFrontDiff();
    stateChanged();
}

void WorkspaceFiles::remember(const EditorPlace& place, const QUuid& tab) {
    // A tab that has left its strip is ignored; its entry in m_places would never be removed.
    if (keyHolding(tab)) m_places.insert(tab, place);
}

void WorkspaceFiles::requestLine(const QUuid& tab, const TextLocation& location) {
    showSource(tab);
    // The rising serial makes two requests for the same line of the same tab differ, so a repeated
    // jump can be told from the earlier one.
    m_lineRequest = LineRequest{location, tab, ++m_lineSerial};
}

void WorkspaceFiles::dropLineRequest() {
    m_lineRequest = std::nullopt;
}

void WorkspaceFiles::hideGoToLine() {
    m_isGoToLineVisible = false;
}

// -- the strip --

void WorkspaceFiles::selectTab(const QUuid& id, bool focus) {
    const auto key = rootKey();
    if (!key) return;
    const Tabs* tabs = strip(*key);
    if (!tabs || !tabs->contains(id)) return;
    // Does nothing for the tab already in front, which is why the keyboard wish is set separately
    // below.
    bringForward(id, *key, focus);
    if (!focus) return;
    if (const Editor* tab = strip(*key)->find(id); tab && tab->content.takesKeyboard())
        m_wantsEditorFocus = true;
}

void WorkspaceFiles::moveTab(const QUuid& id, const QUuid& toPositionOf) {
    const auto key = rootKey();
    if (!key) return;
    Tabs* tabs = strip(*key);
    if (!tabs || !tabs->contains(id) || !tabs->contains(toPositionOf) || id == toPositionOf) return;
    tabs->move(id, toPositionOf);
    Q_EMIT editorsChanged();
    stateChanged();
}

bool WorkspaceFiles::dropFiles(const QList<QUrl>& urls, const QUuid& onTab) {
    const auto key = rootKey();
    if (!key) return false;
    // First pass: a dragged tab shows itself by a marker followed by its id in the URL fragment.
    // If the id belongs to this strip the tab is moved and the drop is finished. An id from
    // elsewhere falls through and is treated as a plain file.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString fragment = url.fragment(QUrl::FullyDecoded);
        if (!fragment.startsWith(DiffTab::dragMarker())) continue;
        const QUuid id = QUuid::fromString(QStringView(fragment).mid(DiffTab::dragMarker().size()));
        if (id.isNull()) continue;
        if (const Tabs* tabs = strip(*key); tabs && tabs->contains(id)) {
            moveTab(id, onTab);
            return true;
        }
    }
    // Dropped URLs name files on this computer, which a root on another machine does not take.
    if (rootLocation()->machine) return false;
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        const QUrl plain = DiffTab::fileURL(url);
        if (!plain.isLocalFile() || QFileInfo(pathOf(plain)).isDir()) continue;
        kept.append(plain);
    }
    if (kept.isEmpty()) return false;
    const auto matching = [&](const QString& path) -> std::optional<QUuid> {
        const Tabs* tabs = strip(*key);
        if (!tabs) return std::nullopt;
        for (const Editor& tab : tabs->files)
            if (tab.isFile() && !tab.fileKey.machine && tab.fileKey.path == path) return tab.id;
        return std::nullopt;
    };
    std::optional<QUuid> last;
    // Suppose new files a and b are dropped on t in the strip [t]. Opening a gives [t, a], and
    // moving it gives [a, t]. Then b makes [a, t, b] and finally [a, b, t], so the dropped order
    // is kept.
    for (const QUrl& url : kept) {
        const QString path = FilePaths::key(ResolvedPaths::shared().resolved(pathOf(url)));
        if (!matching(path)) open(url, std::nullopt, false);
        // Looked up again because a tab opened just above has a new id, and there may be none if
        // the file was not opened.
        last = matching(path);
        if (last) moveTab(*last, onTab);
    }
    if (last) selectTab(*last, true);
    return true;
}

void WorkspaceFiles::closeTab(const QUuid& id) {
    const auto key = rootKey();
    if (!key) return;
    const Tabs* tabs = strip(*key);
    const Editor* tab = tabs ? tabs->find(id) : nullptr;
    if (!tab) return;
    const auto buffer = tab->buffer();
    // Unsaved text would be lost only if no other tab holds the buffer. In that case the tab is
    // shown, the alert is raised and the tab stays open.
    if (buffer && buffer->isDirty() && !m_services.buffers().isHeldElsewhere(buffer, id)) {
        bringForward(id, *key, true);
        setAlert(Alert{Alert::CloseUnsaved{buffer}});
        return;
    }
    removeTab(id, *key, false);
}

void WorkspaceFiles::closeEditor() {
    if (const auto front = editor()) closeTab(front->id);
}

void WorkspaceFiles::closeOtherTabs(const QUuid& than) {
    const auto key = rootKey();
    if (!key) return;
    const Tabs* tabs = strip(*key);
    if (!tabs || !tabs->contains(than)) return;
    // With the kept tab in front first, none of the removals below hits the front tab, so
    // removeTab moves neither selection nor keyboard.
    bringForward(than, *key, true);
    // A copy to walk over, since removeTab changes the strip and may not be iterated under.
    const QList<Editor> before = strip(*key)->files;
    for (const Editor& tab : before) {
        if (tab.id == than) continue;
        const auto buffer = tab.buffer();
        // Tabs holding the last hold on unsaved text stay open, without an alert.
        if (buffer && buffer->isDirty() && !m_services.buffers().isHeldElsewhere(buffer, tab.id)) continue;
        removeTab(tab.id, *key, false);
    }
}

bool WorkspaceFiles::canCloseOtherTabs(const QUuid& than) const {
    for (const Editor& tab : tabs()) {
        if (tab.id == than) continue;
        const auto buffer = tab.buffer();
        // The exact opposite of the skip condition in closeOtherTabs. The two must change
        // together, or the command would be offered with nothing to close.
        if (!buffer || !buffer->isDirty() || m_services.buffers().isHeldElsewhere(buffer, tab.id))
            return true;
    }
    return false;
}

void WorkspaceFiles::closeEditorDiscarding(const std::shared_ptr<EditorBuffer>& buffer) {
    if (!buffer) return;
    if (const auto holding = tabShowing(*buffer)) removeTab(holding->id, holding->key, true);
}

} // namespace corvane
