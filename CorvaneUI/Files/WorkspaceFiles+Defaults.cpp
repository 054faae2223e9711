// The desktop's services the controller reaches by default: opening, revealing, the default application.

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Files/FolderReveal.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace corvane {

using namespace workspacefiles;

namespace {

QString lowerExtension(const QString& path) {
    const QString name = FilePathText::name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Whether opening the file with its default application would run or install something. Blocking.
bool wouldRun(const QString& path) {
    using Kind = FileLink::Kind;
    const Kind kind = FileLink::kindOf(path);
    if (kind == Kind::executableFile || kind == Kind::application || kind == Kind::other) return true;
    const QString extension = lowerExtension(path);
    if (kind == Kind::package && FileLink::launchedBundleExtensions().contains(extension)) return true;
    if (FileLink::runningExtensions().contains(extension)) return true;
    const auto handler = WorkspaceFiles::systemHandler(path);
    return handler && FileLink::runningHandlers().contains(*handler);
}

QCoro::Task<> openOrReveal(QUrl url) {
    const QString path = pathOf(url);
    auto deciding = runOnWorker([path] { return wouldRun(path); });
    if (co_await std::move(deciding))
        FolderReveal::show(path);
    else
        QDesktopServices::openUrl(url);
}

// The mimeapps.list files, most important first.
QStringList mimeAppsLists() {
    QStringList lists;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    return lists;
}

// The first entry the list's section names for the type.
std::optional<QString> defaultIn(const QString& list, const QString& type) {
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    bool inDefaults = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inDefaults = line == u"[Default Applications]";
            continue;
        }
        if (!inDefaults) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed() != type) continue;
        for (const QString& entry : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts))
            if (!entry.trimmed().isEmpty()) return entry.trimmed();
    }
    return std::nullopt;
}

} // namespace

void WorkspaceFiles::systemOpen(const QUrl& url) {
    if (!url.isLocalFile()) {
        QDesktopServices::openUrl(url);
        return;
    }
    openOrReveal(url);
}

void WorkspaceFiles::systemReveal(const QUrl& url) {
    FolderReveal::show(pathOf(url));
}

std::optional<QString> WorkspaceFiles::systemHandler(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!type.isValid()) return std::nullopt;
    QStringList names{type.name()};
    names.append(type.aliases());
    for (const QString& list : mimeAppsLists())
        for (const QString& name : std::as_const(names))
            if (auto entry = defaultIn(list, name)) return entry;
    return std::nullopt;
}

} // namespace corvane
