/*
 * Lays an edit field over a tree row and turns the typed name into a call of `m_files.rename`.
 * `beginRename` creates the field, `placeRenameField` keeps it on its row, and `endRename` takes
 * it down and hands a changed name to `runRename`. The field reports Return, Escape and lost focus
 * through `onEnd`, which leads back to `endRename`. The rename in progress lives in `m_renaming`;
 * once it is empty, further calls to `endRename` do nothing.
 */
#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FileTreeCoordinator_p.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"

#include <QApplication>
#include <QKeyEvent>

namespace corvane {

void FileRenameField::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter arrives with `KeypadModifier` set; masking it lets that key commit like
    // Return.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (held == Qt::NoModifier && onEnd) {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return onEnd(false);
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return onEnd(true);
        }
    }
    QLineEdit::keyPressEvent(event);
}

bool FileRenameField::event(QEvent* event) {
    // Return and Escape end the rename rather than reach the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FileRenameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Clicking elsewhere keeps the typed name. A menu or a popup taking the keyboard for a moment does not.
    if (event->reason() == Qt::PopupFocusReason) return;
    // `endRename` clears `onEnd` before it moves the focus, so a cancelled rename is not committed
    // from here.
    if (onEnd) onEnd(true);
}

QLineEdit* FileTreeCoordinator::renameField() const {
    return m_renaming ? m_renaming->field.data() : nullptr;
}

void FileTreeCoordinator::beginRename(const std::shared_ptr<FileNode>& node) {
    // A rename still open on another row is committed first, since there is one `m_renaming`.
    endRename(true);
    if (!m_outline || !node) return;
    const QModelIndex index = m_items->indexOf(node.get());
    if (!index.isValid()) return;
    // The viewport is the parent because `visualRect`, which places the field, answers in viewport
    // coordinates.
    auto* field = new FileRenameField(node->name(), m_outline->viewport());
    field->setFrame(true);
    field->setFont(QApplication::font());
    field->setAccessibleName(QStringLiteral("Name of ") + node->name());
    const QPointer<FileTreeCoordinator> self(this);
    field->onEnd = [self, field](bool committing) {
        // Comparing fields keeps one that was already replaced from ending the rename that
        // followed it.
        if (self && self->renameField() == field) self->endRename(committing);
    };
    m_renaming = std::make_unique<Renaming>(Renaming{node, field});
    placeRenameField();
    // Placing ends the rename when the row has no index, which empties `m_renaming`.
    if (!m_renaming) return;
    m_outline->scrollTo(index);
    placeRenameField();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // A file's name without its extension; a folder's whole name, as is a name that is all extension.
    const QString name = node->name();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "notes.txt" has its dot at 5, so 5 characters are selected; "a.tar.gz" selects "a.tar".
    // ".profile" (dot at 0), "README" (-1) and "name." (last character) are selected whole.
    const bool wholly = node->isDirectory() || dot <= 0 || dot == name.size() - 1;
    field->setSelection(0, static_cast<int>(wholly ? name.size() : dot));
}

void FileTreeCoordinator::placeRenameField() {
    if (!m_renaming || !m_outline) return;
    const QModelIndex index = m_items->indexOf(m_renaming->node.get());
    if (!index.isValid()) return endRename(false);
    const QRect cell = m_outline->visualRect(index);
    const int x = cell.left() + 17;
    const int right = cell.left() + cell.width();
    const int y = cell.top() + cell.height() / 2 - 11;
    // A cell at left 14, 200 wide, gives x = 31 and a width of 214 - 31 - 4 = 179; cells under 81
    // wide get the minimum of 60. In a 24-high row the 22-high field leaves one pixel above and
    // below.
    if (m_renaming->field) m_renaming->field->setGeometry(x, y, std::max(right - x - 4, 60), 22);
}

void FileTreeCoordinator::endRename(bool committing) {
    if (!m_renaming) return;
    // Emptying `m_renaming` before anything else makes a nested call, such as one from a focus
    // change, return at once.
    const std::unique_ptr<Renaming> renaming = std::move(m_renaming);
    QLineEdit* field = renaming->field;
    const QString text = field ? field->text() : renaming->node->name();
    if (field) {
        static_cast<FileRenameField*>(field)->onEnd = nullptr;
        if (field->hasFocus() && m_outline) m_outline->setFocus(Qt::OtherFocusReason);
        field->hide();
        // Deleted later because this may be running inside the field's own key or focus handler.
        field->deleteLater();
    }
    if (!committing || text == renaming->node->name()) return;

    const FileNode& node = *renaming->node;
    const QString parent = FilePathText::trimmed(FilePathText::parent(node.path));
    // The root is joined without a second slash: "/" and "a.txt" give "/a.txt", "/work" gives
    // "/work/a.txt". A folder's path gets a closing slash below.
    const QString path = (parent == QStringLiteral("/") ? parent : parent + u'/') + text.trimmed();
    runRename(node.location(), text, node.isDirectory() ? path + u'/' : path);
}

// The parameters are taken by value because the coroutine can outlive the caller's variables.
QCoro::Task<void> FileTreeCoordinator::runRename(FileLocation entry, QString typed, QString newURL) {
    if (!m_files.rename) co_return;
    const auto alive = m_lifetime.watch();
    // The function stays in this frame while its task runs: a lambda's captures live in it.
    const auto rename = m_files.rename;
    auto renaming = rename(std::move(entry), std::move(typed));
    bool renamed = false;
    try {
        renamed = co_await alive(std::move(renaming));
    } catch (const CancellationError&) {
        co_return;
    }
    if (!renamed) co_return;
    // If the renamed entry is not loaded yet, the path stays pending and a later `reload` selects
    // it.
    m_pendingSelection = newURL;
    selectPending();
}

} // namespace corvane
