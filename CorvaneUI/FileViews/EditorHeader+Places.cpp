/*
 * Turns a tab's file into the words shown about it: a short place, a sentence for a file outside
 * the project in front, a link target, a format label and a help text of several lines. The place
 * of a tab is decided from the owners passed in; a local file that no project claims goes on to
 * the overload that takes plain paths. The help text gathers the other results into lines and
 * works out the place itself when the caller has not. An empty place means there is nothing to
 * say, as for a file at the top of the project in front. No header state is read or changed here.
 */
#include "CorvaneUI/FileViews/EditorHeader.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/Editors/ProjectPaths.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "CorvaneUI/Files/FileCells.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QDir>
#include <QKeySequence>
#include <QStringList>

namespace corvane {

namespace {

// The file's path inside a folder of this computer, by their standard forms and else by their resolved
// ones (from the cache, never the disk).
std::optional<QString> inside(const QString& file, const QString& folder) {
    // The standard forms settle the plain case; the resolved ones are needed when the file and the
    // folder are written through different symbolic links and so share no prefix as text.
    if (auto path = ProjectPaths::prefixed(FilePaths::standardized(file), FilePaths::standardized(folder)))
        return path;
    ResolvedPaths& paths = ResolvedPaths::shared();
    return ProjectPaths::prefixed(paths.resolved(file), paths.canonicalDirectory(folder));
}

// The relative path without its last component; empty at the top.
QString folderPart(const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

QString elsewhereSentence(const QString& name) {
    return QStringLiteral("This file is in ") + name + QStringLiteral(", not in the project in front.");
}

// Builds the place of a file in another project. "Site" with "docs/" gives the text "Site ·
// docs/"; with an empty folder the text is just "Site" and the folder is left unset, so a reader
// of the place need not test for an empty string.
EditorHeader::Place elsewhere(const QString& name, const QString& folder) {
    return EditorHeader::Place{
        .text = folder.isEmpty() ? name : name + QStringLiteral(" · ") + folder,
        .elsewhere = elsewhereSentence(name),
        .project = name,
        .folder = folder.isEmpty() ? std::nullopt : std::optional(folder),
    };
}

} // namespace

const QString& EditorHeader::notInFront() {
    static const QString text = QStringLiteral("This file is not in the project in front.");
    return text;
}

const QString& EditorHeader::unsavedLine() {
    // Built on the first call rather than at program start, because the standard Save shortcut
    // comes from the platform theme, which needs a running application. The text then stays as it
    // is for the life of the process.
    static const QString text = QStringLiteral("Unsaved changes — ") +
                                QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText) +
                                QStringLiteral(" saves.");
    return text;
}

// Asks the owners two separate questions: which project is the file's home, and what its path is
// inside the project in front. The answers are tried in that order, then the machine, then the
// plain local path.
std::optional<EditorHeader::Place> EditorHeader::place(const TabFile& tab, const FileOwners& owners) {
    const std::optional<MachineID>& machine = tab.location.machine;
    // An open buffer supplies its own paths. Without one, a path on another machine is used as it
    // stands, while a local path is resolved and turned into a key before the owners are asked.
    QStringList paths;
    if (tab.buffer)
        paths = FileBelonging::paths(*tab.buffer);
    else if (machine)
        paths = {tab.location.path};
    else
        paths = {FilePaths::key(ResolvedPaths::shared().resolved(tab.url.path()))};
    const std::optional<FileLocation> openedUnder = tab.buffer ? tab.buffer->project() : std::nullopt;
    const std::optional<FileHome> home = owners.home(paths, machine, openedUnder);
    const std::optional<QString> inFront = owners.pathInFront(paths, machine);

    // A home that is not in front wins even if the front project also contains the path, as when
    // one project is nested in another. A home marked as front still counts as elsewhere when no
    // path inside the front was found.
    if ((home && !home->isFront) || (home && !inFront)) {
        QString name = home->name;
        if (const auto& on = home->root.machine) {
            // The callback may be unset or may not know the machine; the text then reads "Site on
            // its computer" for a project named "Site".
            const std::optional<QString> named = owners.machineName ? owners.machineName(*on) : std::nullopt;
            name += QStringLiteral(" on ") + named.value_or(QStringLiteral("its computer"));
        }
        return elsewhere(name, home->folder().value_or(QString()));
    }
    if (inFront) {
        // The path as the tab spells it is preferred over the one the owners matched, so a file
        // reached through a link shows the folder it was opened in. The owners' path is the
        // fallback.
        std::optional<QString> relative;
        if (const auto& front = owners.front) {
            if (front->machine) {
                relative = FilePathText::relative(tab.location.path, front->path);
                // An empty relative path has no folder to show, so it is dropped and the owners'
                // path is used below.
                if (relative && relative->isEmpty()) relative.reset();
            } else {
                relative = ProjectPaths::prefixed(FilePaths::standardized(tab.url.path()),
                                                  FilePaths::standardized(front->path));
            }
        }
        const QString parent = FilePathText::parent(relative.value_or(*inFront));
        // A bare file name has "." as its parent, which means the top of the project: no place is
        // shown. "src/ui/a.cpp" gives "src/ui/".
        if (parent == u'.') return std::nullopt;
        return Place{.text = parent + u'/'};
    }
    if (machine)
        return Place{.text = FilePathText::parent(tab.location.path) + u'/', .elsewhere = notInFront()};
    return place(tab.url.path(), std::nullopt, std::nullopt, owners.localHome);
}

// Tries the root, then the project, then the home folder, and stops at the first that contains the
// file. With root "/p", "/p/src/a.cpp" gives "src/" and "/p/a.cpp" gives no place. With project
// "/q", "/q/docs/a.md" gives "q · docs/" and the sentence naming q.
std::optional<EditorHeader::Place> EditorHeader::place(const QString& file,
                                                       const std::optional<QString>& root,
                                                       const std::optional<QString>& project,
                                                       const QString& home) {
    if (root) {
        if (const auto relative = inside(file, *root)) {
            const QString folder = folderPart(*relative);
            if (folder.isEmpty()) return std::nullopt;
            return Place{.text = folder + u'/'};
        }
    }
    if (project) {
        if (const auto relative = inside(file, *project)) {
            const QString folder = folderPart(*relative);
            return elsewhere(FilePathText::name(*project), folder.isEmpty() ? QString() : folder + u'/');
        }
    }
    QString text = FilePathText::parent(file);
    // Shortens the folder when it lies under home: with home "/home/u", "/home/u/notes/a.md" gives
    // "~/notes/" and a file directly in home gives "~/". An empty home skips this and keeps the
    // full parent path.
    if (!home.isEmpty()) {
        if (const auto relative = inside(file, home)) {
            const QString folder = folderPart(*relative);
            text = folder.isEmpty() ? QStringLiteral("~/") : QStringLiteral("~/") + folder + u'/';
        }
    }
    return Place{.text = text, .elsewhere = notInFront()};
}

std::optional<QString> EditorHeader::linkTarget(const TabFile& tab, const EditorBuffer& buffer,
                                                const std::optional<FileLocation>& root,
                                                const std::optional<QString>& home) {
    if (!buffer.opensThroughLink()) return std::nullopt;
    // The buffer's link describes the location the buffer holds, so a tab with another path gets
    // no target from it.
    if (FilePathText::trimmed(tab.location.path) != FilePathText::trimmed(buffer.location().path))
        return std::nullopt;
    const QString target = buffer.resolvedLocation().path;
    // A relative path makes sense only on the same machine as the root. A target outside the root,
    // or equal to it, is shown as an abbreviated full path instead.
    if (root && root->machine == buffer.id().machine) {
        const auto relative = FilePathText::relative(target, root->path);
        if (relative && !relative->isEmpty()) return relative;
    }
    return MachineWording::abbreviated(target, home);
}

// Names just what departs from UTF-8 without a byte order mark and with LF line endings; such a
// file gets no label. UTF-8 with a mark and CRLF gives "BOM · CRLF".
std::optional<QString> EditorHeader::formatLabel(const TextFormat& format) {
    QStringList parts;
    switch (format.encoding) {
    case TextFormat::Encoding::utf8:
        if (format.hasByteOrderMark) parts.append(QStringLiteral("BOM"));
        break;
    case TextFormat::Encoding::utf16BigEndian:
        parts.append(QStringLiteral("UTF-16 (big-endian)"));
        break;
    case TextFormat::Encoding::utf16LittleEndian:
        parts.append(QStringLiteral("UTF-16 (little-endian)"));
        break;
    case TextFormat::Encoding::unknown:
        parts.append(QStringLiteral("not UTF-8"));
        break;
    }
    switch (format.lineEnding) {
    case TextFormat::LineEnding::lf:
        break;
    case TextFormat::LineEnding::crlf:
        parts.append(QStringLiteral("CRLF"));
        break;
    case TextFormat::LineEnding::asFound:
        parts.append(QStringLiteral("Mixed"));
        break;
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString EditorHeader::help(const TabFile& tab, const std::optional<FileLocation>& root,
                           const std::optional<TextFormat>& format, bool isDirty,
                           const std::optional<QString>& machineName,
                           const std::optional<QString>& machineHome,
                           const std::optional<std::optional<Place>>& place, const QString& localHome) {
    const QString home = localHome.isEmpty() ? QDir::homePath() : localHome;
    std::optional<Place> placed;
    // The outer optional says whether the caller worked out the place, the inner one whether there
    // is any. An outer value holding nothing is therefore kept as "no place" and not computed
    // again.
    if (place) {
        placed = *place;
    } else {
        // With no owners at hand, the root alone stands for the project in front, with no other
        // folders and no machine names.
        const auto none = [](const MachineID&) { return std::optional<QString>(); };
        placed = EditorHeader::place(
            tab,
            FileOwners{
                .front = root, .folders = {}, .machineHome = none, .machineName = none, .localHome = home});
    }
    const std::optional<QString> placeLine = placed ? placed->elsewhere : std::nullopt;
    const std::optional<QString> label = format ? formatLabel(*format) : std::nullopt;
    const QString name = FilePathText::name(tab.url.path());

    QStringList lines;
    if (tab.location.machine) {
        lines.append(machineName ? *machineName + QStringLiteral(": ") + tab.location.path
                                 : tab.location.path);
        if (tab.buffer)
            if (const auto target = linkTarget(tab, *tab.buffer, root, machineHome))
                lines.append(SymbolicLink::help(name, *target));
        if (placeLine) lines.append(*placeLine);
        if (label) lines.append(*label);
        if (tab.buffer)
            if (const auto reason = tab.buffer->readOnlyReason()) lines.append(*reason);
    } else {
        lines.append(tab.url.path());
        // A root on another machine is withheld, since its path would mean nothing for a link on
        // this computer.
        const std::optional<QString> localRoot =
            root && !root->machine ? std::optional(root->path) : std::nullopt;
        if (const auto target = SymbolicLink::target(tab.url.path(), localRoot, home))
            lines.append(SymbolicLink::help(name, *target));
        if (placeLine) lines.append(*placeLine);
        if (label) lines.append(*label);
    }
    if (isDirty) lines.append(unsavedLine());
    return lines.join(u'\n');
}

} // namespace corvane
