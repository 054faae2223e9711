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

    // The files a drag carries under `type()`; empty when there are none or the data is not ours.
    static QList<File> files(const QMimeData& data);
    // The data carried under `type()` for `files`.
    static QByteArray encoded(const QList<File>& files);
};

} // namespace corvane
