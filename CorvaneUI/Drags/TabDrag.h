#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QPixmap>
#include <QString>
#include <QUrl>

#include <optional>

class QFont;
class QMimeData;
class QWidget;

namespace corvane {

// An editor tab dragged out of the tab strip: a file of this computer travels as its URL, one of another
// computer as its path in plain text.
struct TabDrag {
    struct Tab {
        // None for this computer.
        std::optional<MachineID> machine;
        // The file's path on its computer.
        QString path;
        // What a tab of this computer drags: its file URL, or for a diff tab the diff tab's drag URL.
        QUrl url;
    };

    // The drag's data; the caller owns it.
    static QMimeData* mimeData(const Tab& tab);
    // The tab's name on one line, padded 7 left and right and 3 above and below.
    static QPixmap preview(const QString& name, const QFont& font, qreal devicePixelRatio = 1);
    // Runs the drag from `source`, offering copying; answers whether something took it.
    static bool exec(QWidget* source, const Tab& tab, const QString& name);
};

} // namespace corvane
