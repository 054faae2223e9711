#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class EditorBuffer;

// The questions and failures a window's files put on screen, and the progress rows of running copies.
namespace workspacefiles {

struct SaveAnswers {
    bool overwriting = false;
    bool splittingHardLink = false;
    bool droppingAccessList = false;
    bool operator==(const SaveAnswers&) const = default;
};

// The question before removing entries.
struct Removal {
    QList<FileLocation> entries;
    // Names of files among them with unsaved edits.
    QStringList unsaved;
    std::optional<MachineID> machine;
    std::optional<QString> machineName;

    // On this computer entries go to the Trash; elsewhere they are deleted.
    bool trashes() const { return !machine.has_value(); }
    QString subject() const;
    bool operator==(const Removal&) const = default;
};

// The question before a drop replaces items.
struct DropClash {
    QList<QUrl> sources;
    FileLocation folder;
    bool copying = false;
    QStringList taken;
    QStringList unsaved;
    std::optional<QString> machineName;

    QString subject() const;
    bool operator==(const DropClash&) const = default;
};

enum class DropChoice { replace, keepBoth };

// One progress row of a running copy.
struct Copying {
    QUuid id;
    QString title;
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const Copying&) const = default;
};

// The file alert on screen.
struct Alert {
    struct CloseUnsaved {
        std::shared_ptr<EditorBuffer> buffer;
        bool operator==(const CloseUnsaved&) const = default;
    };
    struct Overwrite {
        std::shared_ptr<EditorBuffer> buffer;
        bool thenClose = false;
        SaveAnswers answers;
        bool operator==(const Overwrite&) const = default;
    };
    struct SplitHardLink {
        std::shared_ptr<EditorBuffer> buffer;
        qint64 linkCount = 0;
        bool thenClose = false;
        SaveAnswers answers;
        bool operator==(const SplitHardLink&) const = default;
    };
    struct DropAccessList {
        std::shared_ptr<EditorBuffer> buffer;
        bool thenClose = false;
        SaveAnswers answers;
        bool operator==(const DropAccessList&) const = default;
    };
    struct Failed {
        CorvaneError error;
        bool operator==(const Failed&) const = default;
    };
    struct FailedOnMachine {
        CorvaneError error;
        std::optional<QString> recovery;
        bool operator==(const FailedOnMachine&) const = default;
    };
    struct NewFile {
        FileLocation folder;
        bool operator==(const NewFile&) const = default;
    };
    struct NewFolder {
        FileLocation folder;
        bool operator==(const NewFolder&) const = default;
    };
    struct Remove {
        Removal removal;
        bool operator==(const Remove&) const = default;
    };
    struct ReplaceOnDrop {
        DropClash clash;
        bool operator==(const ReplaceOnDrop&) const = default;
    };

    std::variant<CloseUnsaved, Overwrite, SplitHardLink, DropAccessList, Failed, FailedOnMachine, NewFile,
                 NewFolder, Remove, ReplaceOnDrop>
        value;

    // The alert's identity: a prefix and its subject.
    QString id() const;
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    bool operator==(const Alert&) const = default;
};

} // namespace workspacefiles
} // namespace corvane
