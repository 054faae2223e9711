#include "CorvaneUI/Editors/UnsavedAside.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>

namespace corvane::UnsavedAside {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A new file in the folder, on the disk whole or not there at all: a part written before a failure is not
// left looking like a whole copy.
bool writeNew(int folder, const QString& name, const QByteArray& bytes) {
    StagedFile file(folder, QFile::encodeName(name), 0600);
    if (!file.isOpen() || !file.fill(bytes) || !file.close()) return false;
    file.placed();
    return true;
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

Kept keep(const QList<std::shared_ptr<EditorBuffer>>& buffers, const QString& supportFolder,
          const QDateTime& now) {
    Kept result;
    const auto whereFrom = [](const EditorBuffer& buffer) {
        const FileLocation location = buffer.location();
        return location.machine ? location.path + QStringLiteral(" on ") + location.machine->rawValue()
                                : location.path;
    };
    const auto loseAll = [&] {
        for (const auto& buffer : buffers) result.lost.append(whereFrom(*buffer));
        return result;
    };
    if (buffers.isEmpty()) return result;
    const QString unsaved = QDir(supportFolder).filePath(QStringLiteral("Unsaved"));
    if (!QDir().mkpath(unsaved)) return loseAll();
    QFile::setPermissions(unsaved, ownerOnlyFolder);
    QString folder = QDir(unsaved).filePath(now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = QDir(unsaved).filePath(now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
                                        QStringLiteral(" %1").arg(n));
    if (!QDir().mkdir(folder, ownerOnlyFolder)) return loseAll();
    result.folder = folder;
    const FileDescriptor opened(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) return loseAll();

    QSet<QString> taken;
    QString locations;
    for (const auto& buffer : buffers) {
        const QString name = freeName(buffer->url().fileName(), taken);
        const QString from = whereFrom(*buffer);
        if (!writeNew(opened.get(), name, buffer->text().toUtf8())) {
            result.lost.append(from);
            continue;
        }
        result.kept.append(from);
        locations += name + u'\t' + from + u'\n';
    }
    // Without the list the copies are still there, under their files' names.
    writeNew(opened.get(), QStringLiteral("Locations.txt"), locations.toUtf8());
    // The copies' names, and their folder's in Unsaved, on the disk too; until they are, none counts as kept.
    const FileDescriptor parent(
        ::open(QFile::encodeName(unsaved).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!syncFolder(opened.get()) || !parent.isOpen() || !syncFolder(parent.get())) {
        result.lost += result.kept;
        result.kept.clear();
    }
    return result;
}

} // namespace corvane::UnsavedAside
