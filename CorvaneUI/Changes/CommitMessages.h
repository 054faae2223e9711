#pragma once

#include "CorvaneModel/Files/FileLocation.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace corvane {

// The program's unsent commit messages, one per worktree, and the worktrees whose commit runs now, shared
// by every window. Kept in memory only. A worktree is keyed by its computer and its path less trailing
// "/". Main thread only.
class CommitMessages : public QObject {
    Q_OBJECT

public:
    explicit CommitMessages(QObject* parent = nullptr);
    ~CommitMessages() override;

    // Empty when the worktree has none.
    QString message(const FileLocation& worktree) const;
    // An empty text removes the message.
    void set(const QString& text, const FileLocation& worktree);
    void setCommitting(bool committing, const FileLocation& worktree);
    bool isCommitting(const FileLocation& worktree) const;

Q_SIGNALS:
    void messagesChanged();
    void committingChanged();

private:
    static FileLocation key(const FileLocation& worktree);

    QHash<FileLocation, QString> m_messages;
    QSet<FileLocation> m_committing;
};

} // namespace corvane
