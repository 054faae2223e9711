#include "CorvaneUI/Editors/UnsavedAside.h"

#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace corvane::UnsavedAside {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool writeNew(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile)) return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

// The file's name, made unique among those already taken.
QString freeName(const QString& name, QSet<QString>& taken) {
    const QString plain = name.isEmpty() ? QStringLiteral("Untitled") : name;
    QString candidate = plain;
    const QFileInfo parts(plain);
    for (int n = 2; taken.contains(candidate) || candidate == QStringLiteral("Locations.txt"); ++n) {
        const QString suffix = parts.completeSuffix();
        candidate =
            parts.baseName() + QStringLiteral(" %1").arg(n) + (suffix.isEmpty() ? QString() : u'.' + suffix);
    }
    taken.insert(candidate);
    return candidate;
}

} // namespace

std::optional<QString> keep(const QList<std::shared_ptr<EditorBuffer>>& buffers, const QString& supportFolder,
                            const QDateTime& now) {
    if (buffers.isEmpty()) return std::nullopt;
    const QString unsaved = QDir(supportFolder).filePath(QStringLiteral("Unsaved"));
    if (!QDir().mkpath(unsaved)) return std::nullopt;
    QFile::setPermissions(unsaved, ownerOnlyFolder);
    QString folder = QDir(unsaved).filePath(now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = QDir(unsaved).filePath(now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
                                        QStringLiteral(" %1").arg(n));
    if (!QDir().mkdir(folder, ownerOnlyFolder)) return std::nullopt;

    QSet<QString> taken;
    QString locations;
    for (const auto& buffer : buffers) {
        const QString name = freeName(buffer->url().fileName(), taken);
        if (!writeNew(QDir(folder).filePath(name), buffer->text().toUtf8())) return std::nullopt;
        const FileLocation location = buffer->location();
        locations += name + u'\t' + location.path;
        if (location.machine) locations += QStringLiteral(" on ") + location.machine->rawValue();
        locations += u'\n';
    }
    if (!writeNew(QDir(folder).filePath(QStringLiteral("Locations.txt")), locations.toUtf8()))
        return std::nullopt;
    return folder;
}

} // namespace corvane::UnsavedAside
