#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class EditorBuffer;

namespace UnsavedAside {

// Writes the text of each buffer, without touching its file, into a new folder "Unsaved/<date and
// time>" of the support folder (0700): one 0600 file per buffer named after its file, and
// "Locations.txt" listing where each came from. Answers the folder, none when nothing could be written.
// Blocking; for a quit that cannot ask.
std::optional<QString> keep(const QList<std::shared_ptr<EditorBuffer>>& buffers, const QString& supportFolder,
                            const QDateTime& now = QDateTime::currentDateTime());

} // namespace UnsavedAside

} // namespace corvane
