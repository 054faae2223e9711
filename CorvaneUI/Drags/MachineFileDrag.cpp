#include "CorvaneUI/Drags/MachineFileDrag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace corvane {

const QString& MachineFileDrag::type() {
    static const QString name = QStringLiteral("application/x-app.corvane.Corvane.machine-files");
    return name;
}

QList<MachineFileDrag::File> MachineFileDrag::files(const QMimeData& data) {
    if (!data.hasFormat(type())) return {};
    const QJsonDocument document = QJsonDocument::fromJson(data.data(type()));
    if (!document.isArray()) return {};
    QList<File> files;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue machine = object.value(QStringLiteral("machine"));
        const QJsonValue path = object.value(QStringLiteral("path"));
        if (!machine.isString() || !path.isString() || path.toString().isEmpty()) return {};
        files.append(File{machine.toString(), path.toString()});
    }
    return files;
}

QByteArray MachineFileDrag::encoded(const QList<File>& files) {
    QJsonArray array;
    for (const File& file : files)
        array.append(QJsonObject{{QStringLiteral("machine"), file.machine}, {QStringLiteral("path"), file.path}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace corvane
