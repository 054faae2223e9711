/*
 * Walks a file, folder or link into a flat list of what a copy has to create, with the total bytes
 * and a count of entries left out. FileCopyPlan::of builds the list with a folder ahead of its
 * contents and the top entry first; arriving relies on that first entry to rename the whole plan.
 * Nothing is written to disk here.
 */
#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>

namespace corvane {

namespace {

ProjectFileError notANameError(const QString& name) {
    return ProjectFileError::failed(FilePathText::quoted(name) + QStringLiteral(" can't be used as a name"));
}

// Every name in the folder, hidden ones included; throws `denied` with the system's words. Names that
// text cannot hold exactly are counted in `unheld`, not listed: their text would name another entry.
QStringList namesInFolder(const QString& folder, qint64& unheld) {
    const auto native = localfiles::nativePath(folder);
    DIR* directory = native ? ::opendir(native->constData()) : nullptr;
    if (!directory) throw ProjectFileError::denied(localfiles::errorText(native ? errno : EINVAL));
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(directory);
        if (!item) break;
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") continue;
        if (const std::optional<QString> exact = localfiles::exactText(name))
            names.append(*exact);
        else
            ++unheld;
    }
    // Saved first, because closedir may change errno.
    const int code = errno;
    ::closedir(directory);
    if (code != 0) throw ProjectFileError::denied(localfiles::errorText(code));
    return names;
}

} // namespace

FileCopyPlan FileCopyPlan::of(const QString& source, const QString& name) {
    if (!FilePathText::isPlainName(name)) throw notANameError(name);
    FileCopyPlan plan;
    // Pairs of the path to read and the path within the copy. An explicit stack replaces
    // recursion, so deep trees do not use up the call stack.
    QList<std::pair<QString, QString>> stack{{source, name}};
    bool top = true;
    while (!stack.isEmpty()) {
        const auto [absolute, relative] = stack.takeLast();
        struct stat status;
        if (!localfiles::lstatPath(absolute, status)) {
            // Only a missing top entry gets its own message. An entry that vanishes after its
            // folder was listed ends the plan as denied.
            if (top && errno == ENOENT)
                throw ProjectFileError::failed(QStringLiteral("it is no longer there"));
            throw ProjectFileError::denied(localfiles::errorText(errno));
        }
        // Keeps the permission bits alone; set-user-ID, set-group-ID and sticky bits are dropped.
        const auto mode = quint16(status.st_mode & 0777);
        if (S_ISREG(status.st_mode)) {
            plan.items.append(File{relative, absolute, qint64(status.st_size), mode});
            plan.bytes += status.st_size;
        } else if (S_ISDIR(status.st_mode)) {
            plan.items.append(Folder{relative, mode});
            QStringList names = namesInFolder(absolute, plan.skipped);
            // Sorted backwards because the stack is taken from its end: with "a" and "b" in a
            // folder, "b" is pushed first and "a" is visited first, followed by all below it.
            std::sort(names.begin(), names.end(), std::greater<>());
            for (const QString& child : names)
                stack.append({FilePathText::joined(absolute, child), relative + u'/' + child});
        } else if (S_ISLNK(status.st_mode)) {
            // Links are recorded by their target text and not followed, so a link to a parent
            // folder cannot make the walk endless.
            const auto target = localfiles::readLink(absolute);
            if (!target) throw ProjectFileError::denied(QStringLiteral("the link could not be read"));
            plan.items.append(Link{relative, *target});
        } else if (top) {
            throw ProjectFileError::failed(QStringLiteral("it is not a file, a folder or a link"));
        } else {
            // Sockets, FIFOs and devices inside a folder are counted and left out; as the top
            // entry they are an error.
            ++plan.skipped;
        }
        top = false;
    }
    return plan;
}

FileCopyPlan FileCopyPlan::arriving(const QString& name) const {
    if (!FilePathText::isPlainName(name)) throw notANameError(name);
    // The first item is the top entry, so its path is the old name that the other paths begin
    // with.
    if (items.isEmpty() || pathOf(items.first()) == name) return *this;
    const QString old = pathOf(items.first());
    FileCopyPlan renamed = *this;
    for (Item& item : renamed.items) {
        // From "src" to "lib", the top entry becomes "lib" and "src/a.txt" keeps "/a.txt" after
        // its first three characters, giving "lib/a.txt". File sources and link targets stay as
        // they are.
        std::visit(
            [&](auto& entry) { entry.path = entry.path == old ? name : name + entry.path.mid(old.size()); },
            item);
    }
    return renamed;
}

QList<std::pair<QString, quint16>> FileCopyPlan::foldersDeepestFirst() const {
    QList<std::pair<QString, quint16>> folders;
    for (const Item& item : items) {
        if (const auto* folder = std::get_if<Folder>(&item)) folders.append({folder->path, folder->mode});
    }
    // Depth is the number of path parts: "a/b/c" with 3 comes before "a/b" with 2, so a folder
    // follows the folders inside it. Equal depths keep the plan's order.
    const auto depth = [](const QString& path) { return path.split(u'/', Qt::SkipEmptyParts).size(); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const auto& a, const auto& b) { return depth(a.first) > depth(b.first); });
    return folders;
}

const QString& FileCopyPlan::pathOf(const Item& item) {
    return std::visit([](const auto& entry) -> const QString& { return entry.path; }, item);
}

size_t qHash(const FileCopyPlan::Item& item, size_t seed) noexcept {
    return std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            // The leading 0, 1 or 2 feeds the kind of item into the hash along with its fields.
            if constexpr (std::is_same_v<T, FileCopyPlan::Folder>)
                return qHashMulti(seed, 0, e.path, e.mode);
            else if constexpr (std::is_same_v<T, FileCopyPlan::File>)
                return qHashMulti(seed, 1, e.path, e.source, e.size, e.mode);
            else
                return qHashMulti(seed, 2, e.path, e.target);
        },
        item);
}

size_t qHash(const FileCopyPlan& plan, size_t seed) noexcept {
    // qHashRange depends on order, so the same items in another sequence generally hash
    // differently.
    return qHashMulti(seed, qHashRange(plan.items.cbegin(), plan.items.cend()), plan.bytes, plan.skipped);
}

} // namespace corvane
