#pragma once

#include "CorvaneCore/ProjectFiles/TextFormat.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneUI/Editors/FileOwners.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

class EditorBuffer;

// The editor's header. For now: where a tab's file lies (in the project in front, in another open
// project, in none) and the help text of a file tab, worked out once per redraw for every tab.
class EditorHeader {
public:
    // What a tab shows after its name, and what it says about the file lying elsewhere.
    struct Place {
        // A folder path ending in "/", or a project's name, with " on " and a computer, and " · " and a
        // folder.
        QString text;
        // The sentence that the file lies outside the project in front; none when inside.
        std::optional<QString> elsewhere;
        // The other project that holds the file.
        std::optional<QString> project;
        // The file's folder inside that project, ending in "/"; none at its top.
        std::optional<QString> folder;
        bool operator==(const Place&) const = default;
    };

    // What the places and help texts read of a tab.
    struct TabFile {
        FileLocation location;
        QUrl url;
        // The tab's buffer when it shows text; none for a card, a failure, a diff or while loading.
        const EditorBuffer* buffer = nullptr;
    };

    // None: the file lies at the top of the project in front.
    static std::optional<Place> place(const TabFile& tab, const FileOwners& owners);
    // A file of this computer against an optional root and project folder and the home folder.
    static std::optional<Place> place(const QString& file, const std::optional<QString>& root,
                                      const std::optional<QString>& project, const QString& home);
    // Where a text tab opened through a symbolic link leads: inside the root on the same computer, else
    // with the home written "~".
    static std::optional<QString> linkTarget(const TabFile& tab, const EditorBuffer& buffer,
                                             const std::optional<FileLocation>& root,
                                             const std::optional<QString>& home);
    // "BOM", "UTF-16 (big-endian)", "CRLF", "Mixed" and so on joined by " · "; none for plain UTF-8 with
    // line feeds.
    static std::optional<QString> formatLabel(const TextFormat& format);
    // The lines of a file tab's help tooltip. Without `place` it is worked out against the root alone;
    // with it (even holding none) that place is used.
    static QString help(const TabFile& tab, const std::optional<FileLocation>& root,
                        const std::optional<TextFormat>& format, bool isDirty,
                        const std::optional<QString>& machineName, const std::optional<QString>& machineHome,
                        const std::optional<std::optional<Place>>& place = std::nullopt,
                        const QString& localHome = QString());

    static const QString& notInFront();
    static const QString& unsavedLine();
};

} // namespace corvane
