/*
 * Holds unsent messages and running commits per worktree, and emits a signal only when a call
 * really changes what is stored. Lookups and changes go through the same key, so two spellings of
 * one worktree's path share an entry.
 */
#include "CorvaneUI/Changes/CommitMessages.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

CommitMessages::CommitMessages(QObject* parent)
    : QObject(parent) {}

CommitMessages::~CommitMessages() = default;

FileLocation CommitMessages::key(const FileLocation& worktree) {
    return {worktree.machine, FilePathText::trimmed(worktree.path)};
}

QString CommitMessages::message(const FileLocation& worktree) const {
    return m_messages.value(key(worktree));
}

void CommitMessages::set(const QString& text, const FileLocation& worktree) {
    const FileLocation at = key(worktree);
    if (text.isEmpty()) {
        if (m_messages.remove(at)) Q_EMIT messagesChanged();
        return;
    }
    auto found = m_messages.find(at);
    // Setting the text already held emits nothing, so a listener that writes the text back does
    // not start a loop.
    if (found != m_messages.end() && *found == text) return;
    m_messages.insert(at, text);
    Q_EMIT messagesChanged();
}

void CommitMessages::setCommitting(bool committing, const FileLocation& worktree) {
    const FileLocation at = key(worktree);
    // Calls are not counted: one false ends the state however often true was set.
    if (committing == m_committing.contains(at)) return;
    if (committing)
        m_committing.insert(at);
    else
        m_committing.remove(at);
    Q_EMIT committingChanged();
}

bool CommitMessages::isCommitting(const FileLocation& worktree) const {
    return m_committing.contains(key(worktree));
}

} // namespace corvane
