#include "CorvaneModel/Files/FileSystemWatching.h"

namespace corvane {

FileSystemWatching::~FileSystemWatching() = default;

QCoro::AsyncGenerator<FileWatchEvent> FileSystemWatching::events(QStringList folders, QStringList excluding) {
    Q_UNUSED(excluding); // the default cannot leave folders out
    // Dropping this generator destroys `changes` with it, which ends the underlying watch.
    QCoro::AsyncGenerator<FileChange> changes = this->changes(std::move(folders));
    auto it = co_await changes.begin();
    while (it != changes.end()) {
        FileWatchEvent event = FileWatchEvent::changes(QList<FileChange>{*it});
        co_yield event;
        co_await ++it;
    }
}

} // namespace corvane
