/*
 * Packs files of another computer into drag data and reads them back. Writing stores compact JSON
 * under the application's own type beside the plain-text paths. Reading expects that data to be
 * malformed at times: a wrong outer shape gives an empty list, and a bad item is dropped without
 * losing the others.
 */
#include "CorvaneUI/Drags/MachineFileDrag.h"

#include "CorvaneModel/Identity/MachineID.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QStringList>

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
    for (const QJsonValue& item : document.array()) {
        const QJsonArray pair = item.toArray();
        // An item that is not an array turns into an empty one in toArray, so the size test drops
        // it as well: in [["id","/a"],["id"],7] only the first item can pass.
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString()) continue;
        const QString machine = pair.at(0).toString();
        const QString path = pair.at(1).toString();
        if (!MachineID::fromRaw(machine) || path.isEmpty()) continue;
        files.append(File{machine, path});
    }
    return files;
}

QByteArray MachineFileDrag::encoded(const QList<File>& files) {
    QJsonArray array;
    for (const File& file : files)
        array.append(QJsonArray{file.machine, file.path});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void MachineFileDrag::write(QMimeData& data, const QList<File>& files) {
    QStringList paths;
    for (const File& file : files)
        paths.append(file.path);
    data.setData(type(), encoded(files));
    data.setText(paths.join(u'\n'));
}

} // namespace corvane
