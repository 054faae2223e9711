#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QMimeData;

namespace corvane {

// Files dragged from another computer's file panel: which computer and which paths there.
struct MachineFileDrag {
    struct File {
        QString machine; // the computer's MachineID text
        QString path;

        bool operator==(const File&) const = default;
    };

    // The application's own MIME type for such a drag.
    static const QString& type();

    // The files a drag carries under `type()`, in order: an item that is not exactly two strings, or whose
    // first is not a computer's identifier, is skipped. Empty when there are none or the data is not ours.
    static QList<File> files(const QMimeData& data);
    // The data carried under `type()` for `files`: one array of [identifier, path] pairs.
    static QByteArray encoded(const QList<File>& files);
    // Puts `files` into a drag: under `type()`, and their paths as plain text, one a line.
    static void write(QMimeData& data, const QList<File>& files);
};

} // namespace corvane
