#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneUI/Editors/OpenFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class EditorBuffer;

// The folder under which a file is shown.
struct FileHome {
    FileLocation root;
    QString name;
    // Inside the root; never empty.
    QString path;
    // The root is the project in front of the window.
    bool isFront = false;

    // The folder part of `path` with a trailing "/"; none for a file right in the root.
    std::optional<QString> folder() const;
    bool operator==(const FileHome&) const = default;
};

// One window's situation, which decides the folder a file belongs to. A value; main thread.
struct FileOwners {
    // The window's file panel root.
    std::optional<FileLocation> front;
    QList<OpenFolder> folders;
    // A computer's home folder and name, as far as the machines model knows them.
    std::function<std::optional<QString>(const MachineID&)> machineHome;
    std::function<std::optional<QString>(const MachineID&)> machineName;
    QString localHome;

    // The deepest candidate folder that holds the file: open folders, then the front, then the folder
    // it was opened under; folders that hold everything (the home folder and above) never count.
    std::optional<FileHome> home(const QStringList& paths, const std::optional<MachineID>& machine,
                                 const std::optional<FileLocation>& openedUnder) const;
    std::optional<QString> pathInFront(const QStringList& paths,
                                       const std::optional<MachineID>& machine) const;
    QList<OpenFolder::Session> sessions(const FileHome& home) const;
    bool holdsEverything(const FileLocation& root, const QString& resolved) const;
};

// The unsaved buffers grouped for one window: the front project's, the other projects' by title, and
// those of no project; with how many concern this window.
struct UnsavedList {
    struct Entry {
        std::shared_ptr<EditorBuffer> buffer;
        QString path;
        bool operator==(const Entry&) const = default;
    };
    struct Group {
        QString id;
        QString title;
        QList<Entry> files;
        bool operator==(const Group&) const = default;
    };

    static const QString& noProject();

    // `buffers` in the store's order; `isShownHere` tells whether a tab of the window shows a buffer.
    UnsavedList(const QList<std::shared_ptr<EditorBuffer>>& buffers, const FileOwners& owners,
                const std::function<bool(const EditorBuffer&)>& isShownHere);

    bool hasFront = false;
    QList<Group> groups;
    int hereCount = 0;
    int elsewhereCount = 0;

    bool isEmpty() const { return groups.isEmpty(); }
};

} // namespace corvane
