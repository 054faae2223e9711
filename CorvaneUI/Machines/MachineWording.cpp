#include "CorvaneUI/Machines/MachineWording.h"

namespace corvane {

QString MachineWording::abbreviated(const QString& path, const std::optional<QString>& home) {
    if (!home || home->isEmpty() || *home == u'/') return path;
    QString top = *home;
    if (top.size() > 1 && top.endsWith(u'/')) top.chop(1);
    if (path == top) return QStringLiteral("~");
    if (path.startsWith(top + u'/')) return u'~' + path.mid(top.size());
    return path;
}

} // namespace corvane
