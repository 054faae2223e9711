#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace corvane {

// The words and buttons of the one file alert a window shows: a question before a file operation or its
// failure. Pure functions over what the alert holds, so every text is built and compared without a view.
namespace FileAlerts {

struct CloseUnsaved {
    QString name;
};
struct Overwrite {
    QString name;
    std::optional<MachineID> machine;
};
struct SplitHardLink {
    QString name;
    qint64 linkCount = 2;
};
struct DropAccessList {
    QString name;
    std::optional<MachineID> machine;
};
struct Failed {
    CorvaneError error;
};
struct FailedOnMachine {
    CorvaneError error;
    std::optional<QString> recovery;
};
struct NewFile {
    FileLocation folder;
};
struct NewFolder {
    FileLocation folder;
};
struct Remove {
    QList<FileLocation> entries;
    QStringList unsaved;
    std::optional<MachineID> machine;
    std::optional<QString> machineName;
};
struct ReplaceOnDrop {
    QStringList sources;
    FileLocation folder;
    bool copying = false;
    QStringList taken;
    QStringList unsaved;
    std::optional<QString> machineName;
};
using Alert = std::variant<CloseUnsaved, Overwrite, SplitHardLink, DropAccessList, Failed, FailedOnMachine,
                           NewFile, NewFolder, Remove, ReplaceOnDrop>;

// What the words need of the controller's alert.
Alert of(const WorkspaceFiles::Alert& alert);

// A computer's name by its badge; none when it has none.
using MachineName = std::function<std::optional<QString>(const MachineID&)>;

QString title(const std::optional<Alert>& alert, const MachineName& machineName);
// `root` is the panel's root folder on this computer, `rootLocation` its location on any.
QString message(const Alert& alert, const std::optional<QString>& root,
                const std::optional<FileLocation>& rootLocation);
// Where a new item goes, as "In …" names it.
QString place(const FileLocation& folder, const std::optional<QString>& root,
              const std::optional<FileLocation>& rootLocation);
// One name in curly quotes, or the count and " items".
QString subject(const QStringList& names);
QString unsavedParagraph(const QStringList& names);

struct Button {
    enum class Role { none, destructive, cancel };
    QString title;
    Role role = Role::none;
    // Its operation runs a moment after the alert has gone, so that an alert it raises shows in its turn;
    // a cancel button does nothing.
    bool later = false;
    bool operator==(const Button&) const = default;
};
QList<Button> buttons(const Alert& alert);
// The label of the name field of the New File and New Folder alerts; none for the others.
std::optional<QString> fieldLabel(const Alert& alert);

} // namespace FileAlerts

} // namespace corvane
