#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class EditorBuffer;

namespace UnsavedAside {

// What a keep wrote: the folder, and where the buffers kept and those that could not be written came from.
struct Kept {
    // None when not even the folder could be made.
    std::optional<QString> folder;
    QStringList kept;
    QStringList lost;
};

// Writes the text of each buffer, without touching its file, into a new folder "Unsaved/<date and
// time>" of the support folder (0700): one 0600 file per buffer named after its file, and
// "Locations.txt" listing where each came from. A copy counts as kept once it and its name are on the
// disk; a buffer that cannot be written does not stop the others. Blocking; for a quit that cannot ask.
Kept keep(const QList<std::shared_ptr<EditorBuffer>>& buffers, const QString& supportFolder,
          const QDateTime& now = QDateTime::currentDateTime());

} // namespace UnsavedAside

} // namespace corvane
