// Saving with the person's answers, Revert to Saved, the comparison, unsaved files, and the preview toggle.

#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QPointer>

namespace corvane {

using namespace workspacefiles;

// -- saving --

QCoro::Task<bool> WorkspaceFiles::save(std::shared_ptr<EditorBuffer> buffer, SaveAnswers answers,
                                       bool thenClose) {
    // Makes one attempt and returns true only if the buffer was saved. When a question comes up it
    // does not wait for the reply: the alert carries the buffer, thenClose and the answers so far,
    // enough to call save again with one more answer. A save already allowed to overwrite can thus
    // still stop at the hard link question without losing the first reply.
    if (!buffer) co_return false;
    using Kind = EditorBuffer::SaveResult::Kind;
    const auto alive = m_lifetime.watch();
    auto saving = buffer->save(answers.overwriting, answers.splittingHardLink, answers.droppingAccessList);
    const EditorBuffer::SaveResult result = co_await std::move(saving);
    // If this object went away during the save, the result is still returned, but no tab is closed
    // and no alert raised.
    if (alive.isGone()) co_return result.kind == Kind::saved;
    switch (result.kind) {
    case Kind::saved:
        // The tab is looked up only now, since it may have been closed during the save.
        if (thenClose)
            if (const auto holding = tabShowing(*buffer)) removeTab(holding->id, holding->key, false);
        co_return true;
    case Kind::needsOverwriteConfirmation:
        setAlert(Alert{Alert::Overwrite{buffer, thenClose, answers}});
        co_return false;
    case Kind::needsHardLinkConfirmation:
        setAlert(Alert{Alert::SplitHardLink{buffer, result.linkCount, thenClose, answers}});
        co_return false;
    case Kind::needsACLConfirmation:
        setAlert(Alert{Alert::DropAccessList{buffer, thenClose, answers}});
        co_return false;
    case Kind::failed: {
        // A failure that brings no error of its own is reported as a plain "not saved" for the
        // buffer's URL.
        const CorvaneError error =
            result.error.value_or(CorvaneError::fileNotSaved(buffer->url().toString(), QString()));
        if (buffer->machine())
            setAlert(Alert{
                Alert::FailedOnMachine{error, QStringLiteral("Your changes are still in the editor.")}});
        else
            setAlert(Alert{Alert::Failed{error}});
        co_return false;
    }
    // These end without an alert from here; the caller learns only that nothing was saved.
    case Kind::unreachable:
    case Kind::notEditable:
    case Kind::unknown:
        co_return false;
    }
    co_return false;
}

// Saves the buffer in front. Dropping an access list is never agreed to in advance here, so that
// question is always left to the alert.
QCoro::Task<bool> WorkspaceFiles::save(bool overwriting, bool splittingHardLink) {
    const auto front = buffer();
    if (!front) co_return false;
    auto saving = save(front, SaveAnswers{overwriting, splittingHardLink, false}, false);
    co_return co_await std::move(saving);
}

// The tab closes only after a successful save; in every other case it stays open with its changes.
QCoro::Task<> WorkspaceFiles::closeEditorSaving(std::shared_ptr<EditorBuffer> buffer) {
    auto saving = save(std::move(buffer), SaveAnswers{}, true);
    co_await std::move(saving);
}

QCoro::Task<> WorkspaceFiles::revertToSaved() {
    const auto front = buffer();
    if (!front) co_return;
    // The buffer's own task; it outlives this controller safely.
    auto reloading = front->reloadFromDisk();
    co_await std::move(reloading);
}

void WorkspaceFiles::compare(const std::shared_ptr<EditorBuffer>& buffer) {
    if (!buffer) return;
    const auto conflict = buffer->conflict();
    // Only a conflict of kind changed starts a comparison; any other leaves m_comparing as it was.
    if (!conflict || conflict->kind != EditorBuffer::Conflict::Kind::changed) return;
    m_comparing = buffer;
    Q_EMIT comparingChanged();
}

void WorkspaceFiles::openUnsaved(const std::shared_ptr<EditorBuffer>& buffer) {
    if (!buffer) return;
    if (buffer->machine())
        open(buffer->location(), std::nullopt, true);
    else
        open(buffer->url(), std::nullopt, true);
}

bool WorkspaceFiles::isOnRootsFileSystem(const Editor& editor) const {
    const auto root = rootLocation();
    // With no root, the panel counts as being on this computer.
    if (!root) return !editor.location.machine;
    return editor.location.machine == root->machine;
}

// -- the preview --

bool WorkspaceFiles::canPreview() const {
    const auto front = editor();
    if (!front) return false;
    switch (front->content.kind()) {
    case EditorContent::Kind::text:
        // Once the text is there the buffer decides. While it is loading there may be no buffer to
        // ask, so the path decides instead.
        return front->buffer()->isMarkdown();
    case EditorContent::Kind::loading:
        return MarkdownHighlighter::isMarkdown(pathOf(front->url));
    default:
        return false;
    }
}

bool WorkspaceFiles::showsPreview() const {
    const auto front = editor();
    // canPreview comes first because it is false when nothing is in front, which keeps front from
    // being read while empty.
    return canPreview() && front->showsPreview;
}

void WorkspaceFiles::togglePreview() {
    const auto key = rootKey();
    if (!canPreview() || !key) return;
    const auto front = editor();
    setPreview(!front->showsPreview, front->id, *key);
}

// A place the person scrolled the preview to wins over the line noted when the preview was
// switched on.
std::optional<int> WorkspaceFiles::previewStart(const QUuid& tab) const {
    if (const auto scrolled = m_previewScrolls.constFind(tab); scrolled != m_previewScrolls.constEnd())
        return *scrolled;
    if (const auto start = m_previewStarts.constFind(tab); start != m_previewStarts.constEnd()) return *start;
    return std::nullopt;
}

void WorkspaceFiles::previewScrolled(const QUuid& tab, int line) {
    // A report for a tab that no strip holds any more is dropped, so no entry is left behind for
    // it.
    if (keyHolding(tab)) m_previewScrolls.insert(tab, line);
}

// Leaves the preview without moving the source: the preview's scroll is thrown away here, whereas
// setPreview carries it back to the source.
void WorkspaceFiles::showSource(const QUuid& id) {
    const auto key = keyHolding(id);
    if (!key) return;
    Tabs* tabs = strip(*key);
    const Editor* tab = tabs->find(id);
    if (!tab || !tab->showsPreview) return;
    m_previewScrolls.remove(id);
    tabs->setPreview(false, id);
    Q_EMIT editorsChanged();
    stateChanged();
}

void WorkspaceFiles::setPreview(bool on, const QUuid& id, const FileKey& key) {
    Tabs* tabs = strip(key);
    const Editor* found = tabs ? tabs->find(id) : nullptr;
    if (!found || found->showsPreview == on) return;
    // A copy, because found points into the strip, which the calls below might change; for the
    // same reason the strip is looked up again before the switch.
    const Editor tab = *found;
    // Read before the views change places. Only the selected tab of the current root can pass the
    // keyboard on.
    const bool heldKeyboard = key == rootKey() && tabs->selected == id && editorHoldsKeyboard();
    if (on) {
        // Notes the source line at the top so that the preview can open there. With no known
        // place, an older start is removed rather than reused.
        if (const auto top = sourceTopLine(tab))
            m_previewStarts.insert(id, *top);
        else
            m_previewStarts.remove(id);
        // An old scroll would win over the new start in previewStart.
        m_previewScrolls.remove(id);
        hideGoToLine();
    } else {
        // The source moves only if the preview was scrolled; otherwise it comes back where it was.
        // The line is copied before erase, which ends the iterator.
        const auto scrolled = m_previewScrolls.constFind(id);
        if (scrolled != m_previewScrolls.constEnd()) {
            const int line = *scrolled;
            m_previewScrolls.erase(scrolled);
            if (const auto buffer = tab.buffer()) returnSource(id, *buffer, line);
        }
    }
    strip(key)->setPreview(on, id);
    Q_EMIT editorsChanged();
    if (heldKeyboard) m_wantsEditorFocus = true;
    stateChanged();
}

// Asks the live page first, then the place kept for a tab without one. The offset is clamped
// because a kept place may lie beyond a text that has since become shorter.
std::optional<int> WorkspaceFiles::sourceTopLine(const Editor& tab) {
    const auto buffer = tab.buffer();
    if (!buffer) return std::nullopt;
    qint64 offset = 0;
    if (const auto page = m_pages.page(tab.id, *buffer)) {
        offset = page->topOffset();
    } else if (const auto kept = m_places.constFind(tab.id); kept != m_places.constEnd()) {
        offset = kept->top;
    } else {
        return std::nullopt;
    }
    const QString text = buffer->text();
    return MarkdownPreview::line(qsizetype(std::clamp<qint64>(offset, 0, text.size())),
                                 MarkdownPreview::lineStarts(text));
}

void WorkspaceFiles::returnSource(const QUuid& tab, const EditorBuffer& buffer, int line) {
    const QList<qsizetype> starts = MarkdownPreview::lineStarts(buffer.text());
    const qsizetype index = std::clamp<qsizetype>(line, 1, starts.size()) - 1;
    const qint64 start = starts[index];
    const EditorPlace place{EditorRange{start, 0}, start};
    // Without a live page the place is kept under the tab's id, where sourceTopLine also looks.
    if (const auto page = m_pages.page(tab, buffer))
        page->putAt(place);
    else
        m_places.insert(tab, place);
}

} // namespace corvane
