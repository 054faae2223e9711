/*
 * Turns the alerts held by the files model into plain values and writes what their dialogs show: a
 * title, a message, the buttons and, for the two naming alerts, a field label. An alert first goes
 * through the conversion, which replaces live buffers with names and machines. The text functions
 * then work from that value alone, so they need no buffer. They share no mutable state and can be
 * called in any order. For removals, the title, message and button label each test the alert's
 * machine to choose between the Trash and deleting for good, so a change to that rule has to be
 * made in all three.
 */
#include "CorvaneUI/FileViews/FileAlerts.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Machines/MachineWording.h"

namespace corvane::FileAlerts {

namespace {

// Stands in for a machine whose name is not known. It is worded to fit after a preposition, as in
// "on its computer?".
const QString itsComputer = QStringLiteral("its computer");

// Joined by concatenation, so a name containing %1 stays as it is; chained arg() calls could
// substitute into it.
QString quotedName(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// A blank line separates the parts. A single part comes back unchanged and an empty list gives an
// empty string, so callers can append only the parts they have.
QString paragraphs(const QStringList& parts) {
    return parts.join(QStringLiteral("\n\n"));
}

// Merges several lambdas into one visitor with an overload for each alternative. The visits below
// use no catch-all lambda, so an alert type added to the variant does not compile until each of
// them handles it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be written out as template
// arguments.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Tries three sources in order: the name looked up now, the fallback given by the caller, then the
// general wording.
QString machineOr(const std::optional<MachineID>& machine, const MachineName& machineName,
                  const std::optional<QString>& fallback = std::nullopt) {
    // The lookup itself may be empty, so it is tested before it is called. It may also return no
    // name for a machine, which leads to the fallback too.
    if (machine && machineName)
        if (const auto name = machineName(*machine)) return *name;
    return fallback.value_or(itsComputer);
}

} // namespace

// Held names the model's alert types, and the unqualified names are this namespace's own types of
// the same name. File names and machines are read from the buffers here, so a later change to a
// buffer does not reach an alert already converted.
Alert of(const WorkspaceFiles::Alert& alert) {
    // A null buffer gives an empty name, which the title then shows as an empty pair of quotes.
    const auto nameOf = [](const std::shared_ptr<EditorBuffer>& buffer) {
        return buffer ? FilePathText::name(buffer->url().path()) : QString();
    };
    // A null buffer counts as having no machine, so its alert gets the wording for a local file.
    const auto machineOf = [](const std::shared_ptr<EditorBuffer>& buffer) {
        return buffer ? buffer->id().machine : std::nullopt;
    };
    using Held = WorkspaceFiles::Alert;
    // Each lambda states its return type because std::visit needs the same type from all of them,
    // and each body builds a different alternative.
    return std::visit(
        Overloaded{
            [&](const Held::CloseUnsaved& a) -> Alert { return CloseUnsaved{nameOf(a.buffer)}; },
            [&](const Held::Overwrite& a) -> Alert {
                return Overwrite{nameOf(a.buffer), machineOf(a.buffer)};
            },
            [&](const Held::SplitHardLink& a) -> Alert {
                return SplitHardLink{nameOf(a.buffer), a.linkCount};
            },
            [&](const Held::DropAccessList& a) -> Alert {
                return DropAccessList{nameOf(a.buffer), machineOf(a.buffer)};
            },
            [](const Held::Failed& a) -> Alert { return Failed{a.error}; },
            [](const Held::FailedOnMachine& a) -> Alert {
                return FailedOnMachine{a.error, a.recovery};
            },
            [](const Held::NewFile& a) -> Alert { return NewFile{a.folder}; },
            [](const Held::NewFolder& a) -> Alert { return NewFolder{a.folder}; },
            [](const Held::Remove& a) -> Alert {
                // Filled by position, so this order has to match the order of the fields in
                // Remove.
                return Remove{a.removal.entries, a.removal.unsaved, a.removal.machine, a.removal.machineName};
            },
            [](const Held::ReplaceOnDrop& a) -> Alert {
                QStringList sources;
                // These are whole URLs as text, scheme included, not bare paths.
                for (const QUrl& url : a.clash.sources)
                    sources.append(url.toString());
                return ReplaceOnDrop{sources,       a.clash.folder,  a.clash.copying,
                                     a.clash.taken, a.clash.unsaved, a.clash.machineName};
            },
        },
        alert.value);
}

// One name is quoted and any other number becomes a count: three names give "3 items", and an
// empty list gives "0 items".
QString subject(const QStringList& names) {
    if (names.size() == 1) return quotedName(names.first());
    return QString::number(names.size()) + QStringLiteral(" items");
}

// Two names give "2 files have unsaved changes, which will be lost: “a”, “b”." An empty list would
// read "0 files", so message() tests for that before calling.
QString unsavedParagraph(const QStringList& names) {
    if (names.size() == 1)
        return quotedName(names.first()) + QStringLiteral(" has unsaved changes, which will be lost.");
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(quotedName(name));
    return QString::number(names.size()) +
           QStringLiteral(" files have unsaved changes, which will be lost: ") +
           quoted.join(QStringLiteral(", ")) + u'.';
}

// No alert gives an empty title. The lookup is used only by the alerts that carry a machine
// identifier.
QString title(const std::optional<Alert>& alert, const MachineName& machineName) {
    if (!alert) return {};
    return std::visit(
        Overloaded{
            [](const CloseUnsaved& a) {
                return QStringLiteral("Do you want to save the changes you made to ") + quotedName(a.name) +
                       u'?';
            },
            [&](const Overwrite& a) {
                // Without a machine the title is a statement; with one it is a question worded for
                // that machine.
                if (!a.machine) return quotedName(a.name) + QStringLiteral(" changed on disk.");
                return MachineWording::changedQuestion(a.name, machineOr(a.machine, machineName));
            },
            [](const SplitHardLink& a) {
                return quotedName(a.name) + QStringLiteral(" has other hard links.");
            },
            [&](const DropAccessList& a) {
                return MachineWording::accessListQuestion(a.name, machineOr(a.machine, machineName));
            },
            [](const Failed& a) { return a.error.userMessage(); },
            [](const FailedOnMachine& a) { return a.error.userMessage(); },
            [](const NewFile&) { return QStringLiteral("New File"); },
            [](const NewFolder&) { return QStringLiteral("New Folder"); },
            [&](const Remove& a) {
                QStringList names;
                for (const FileLocation& entry : a.entries)
                    names.append(FilePathText::name(entry.path));
                if (!a.machine)
                    return QStringLiteral("Move ") + subject(names) + QStringLiteral(" to the Trash?");
                // The name carried by the alert is the fallback here, so the title can still name
                // a machine that the lookup no longer knows.
                return QStringLiteral("Delete ") + subject(names) + QStringLiteral(" on ") +
                       machineOr(a.machine, machineName, a.machineName) + u'?';
            },
            [](const ReplaceOnDrop& a) {
                // Depends on the machine's name alone, as this alert carries no machine
                // identifier. Without a name the sentence ends after the folder.
                const QString where = a.machineName ? QStringLiteral(" on ") + *a.machineName : QString();
                const QString folder = quotedName(FilePathText::name(a.folder.path));
                if (a.taken.size() == 1)
                    return QStringLiteral("An item named ") + subject(a.taken) +
                           QStringLiteral(" already exists in ") + folder + where + u'.';
                return subject(a.taken) + QStringLiteral(" with the same names already exist in ") + folder +
                       where + u'.';
            },
        },
        *alert);
}

// The root and its location matter only to the New File and New Folder alerts, which pass them on
// to place().
QString message(const Alert& alert, const std::optional<QString>& root,
                const std::optional<FileLocation>& rootLocation) {
    return std::visit(
        Overloaded{
            [](const CloseUnsaved&) {
                return QStringLiteral("Your changes will be lost if you don\u2019t save them.");
            },
            [](const Overwrite&) {
                return QStringLiteral("It was changed by something else since you opened it. Saving replaces "
                                      "that version with yours.");
            },
            [](const SplitHardLink& a) {
                // The count includes the name being saved. With 2 links the text ends "the other
                // name keeps the old contents."; with 3 it ends "the other names keep the old
                // contents."
                return QStringLiteral("It is one of ") + QString::number(a.linkCount) +
                       QStringLiteral(
                           " names for the same file. Saving gives this name a file of its own; the other ") +
                       (a.linkCount - 1 == 1 ? QStringLiteral("name keeps") : QStringLiteral("names keep")) +
                       QStringLiteral(" the old contents.");
            },
            [](const DropAccessList&) {
                return MachineWording::accessListExplanation();
            },
            [](const Failed& a) {
                // The title already shows the error's user message, so only the cause and the
                // advice go here. Either may be absent, and with neither the message is empty.
                QStringList parts;
                if (const auto underlying = a.error.underlyingDescription()) parts.append(*underlying);
                if (const auto recovery = a.error.recoverySuggestion()) parts.append(*recovery);
                return paragraphs(parts);
            },
            [](const FailedOnMachine& a) {
                QStringList parts;
                if (const auto underlying = a.error.underlyingDescription()) parts.append(*underlying);
                // The advice comes from the alert, not from the error as it does for Failed.
                if (a.recovery) parts.append(*a.recovery);
                return paragraphs(parts);
            },
            [&](const NewFile& a) {
                return QStringLiteral("In ") + place(a.folder, root, rootLocation) +
                       QStringLiteral(". A name with / in it makes the folders on the way.");
            },
            [&](const NewFolder& a) {
                return QStringLiteral("In ") + place(a.folder, root, rootLocation) +
                       QStringLiteral(". A name with / in it makes the folders on the way.");
            },
            [](const Remove& a) {
                // There is no lookup here, so the machine is named as the alert carries it. The
                // paragraphs run from deleting for good, through unsaved changes, to the note
                // about the Trash, which appears only without a machine.
                QStringList parts;
                if (a.machine)
                    parts.append(MachineWording::deleteForGood(a.machineName.value_or(itsComputer)));
                if (!a.unsaved.isEmpty()) parts.append(unsavedParagraph(a.unsaved));
                if (!a.machine)
                    parts.append(QStringLiteral("What goes to the Trash can be put back from there."));
                return paragraphs(parts);
            },
            [](const ReplaceOnDrop& a) {
                // Singular or plural follows the number of names already taken, not the number of
                // items dropped: five items with one clash still ask about "it".
                const bool one = a.taken.size() == 1;
                const QString verb = a.copying ? QStringLiteral("copying") : QStringLiteral("moving");
                QStringList parts;
                parts.append(one ? QStringLiteral("Do you want to replace it with the one you\u2019re ") +
                                       verb + u'?'
                                 : QStringLiteral("Do you want to replace them with the ones you\u2019re ") +
                                       verb + u'?');
                parts.append(a.machineName
                                 ? MachineWording::replacedForGood(*a.machineName)
                                 : QStringLiteral("What is replaced goes to the Trash."));
                if (!a.unsaved.isEmpty()) parts.append(unsavedParagraph(a.unsaved));
                parts.append(one ? QStringLiteral("Keep Both gives the new one a numbered name.")
                                 : QStringLiteral("Keep Both gives the new ones numbered names."));
                return paragraphs(parts);
            },
        },
        alert);
}

// Describes a folder relative to the project's root when it lies inside, and by its own name
// otherwise.
QString place(const FileLocation& folder, const std::optional<QString>& root,
              const std::optional<FileLocation>& rootLocation) {
    if (folder.machine) {
        // Paths on different machines cannot be compared. A root without a machine differs from a
        // folder that has one, so it also ends here.
        if (!rootLocation || rootLocation->machine != folder.machine) return FilePathText::name(folder.path);
        const auto relative = FilePathText::relative(folder.path, rootLocation->path);
        // An empty relative path would leave a gap in the sentence, so the folder's name is used
        // instead.
        return relative && !relative->isEmpty() ? *relative : FilePathText::name(folder.path);
    }
    // Both sides are standardized before they are compared, since the test below works on plain
    // text.
    const QString path = FilePaths::standardized(folder.path);
    if (root) {
        const QString base = FilePaths::standardized(*root);
        // Whole components only: /p/project2 does not lie in /p/project.
        if (path == base) return FilePathText::name(base);
        // A root of "/" already ends in the separator. Adding another would give "//", which
        // "/etc" does not start with.
        const QString prefix = base == QStringLiteral("/") ? base : base + u'/';
        if (path.startsWith(prefix)) {
            // For a root of /p/project, the path /p/project/src/ leaves "src/", shown as "src". If
            // only slashes are left, the folder is the root itself and gets the root's name.
            QString rest = path.mid(prefix.size());
            while (rest.endsWith(u'/'))
                rest.chop(1);
            if (!rest.isEmpty()) return rest;
            return FilePathText::name(base);
        }
    }
    return FilePathText::name(path);
}

// Each list ends with its one button in the cancel role, including the lone OK of the failures.
// Code that picks a button by role relies on there being just one.
QList<Button> buttons(const Alert& alert) {
    using Role = Button::Role;
    return std::visit(Overloaded{
                          [](const CloseUnsaved&) {
                              return QList<Button>{{QStringLiteral("Save"), Role::none, true},
                                                   {QStringLiteral("Don\u2019t Save"), Role::destructive},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const Overwrite&) {
                              return QList<Button>{{QStringLiteral("Save Anyway"), Role::destructive, true},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const SplitHardLink&) {
                              return QList<Button>{{QStringLiteral("Save"), Role::none, true},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const DropAccessList&) {
                              return QList<Button>{{QStringLiteral("Save Anyway"), Role::destructive, true},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const Failed&) {
                              return QList<Button>{{QStringLiteral("OK"), Role::cancel}};
                          },
                          [](const FailedOnMachine&) {
                              return QList<Button>{{QStringLiteral("OK"), Role::cancel}};
                          },
                          [](const NewFile&) {
                              return QList<Button>{{QStringLiteral("Create"), Role::none, true},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const NewFolder&) {
                              return QList<Button>{{QStringLiteral("Create"), Role::none, true},
                                                   {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const Remove& a) {
                              // The label follows the same machine test as the title, so the
                              // button names the action that the question asks about.
                              return QList<Button>{
                                  {a.machine ? QStringLiteral("Delete") : QStringLiteral("Move to Trash"),
                                   Role::destructive, true},
                                  {QStringLiteral("Cancel"), Role::cancel}};
                          },
                          [](const ReplaceOnDrop&) {
                              return QList<Button>{{QStringLiteral("Replace"), Role::destructive, true},
                                                   {QStringLiteral("Keep Both"), Role::none, true},
                                                   {QStringLiteral("Stop"), Role::cancel}};
                          },
                      },
                      alert);
}

// Only the two alerts that ask for a name have a label. This is a chain of tests and not a visit,
// so the compiler does not point out a new alert that needs a field.
std::optional<QString> fieldLabel(const Alert& alert) {
    if (std::holds_alternative<NewFile>(alert)) return QStringLiteral("File name");
    if (std::holds_alternative<NewFolder>(alert)) return QStringLiteral("Folder name");
    return std::nullopt;
}

} // namespace corvane::FileAlerts
