#pragma once

#include "CorvaneCore/ProjectFiles/FolderChoice.h"
#include "CorvaneCore/ProjectFiles/SubfolderReading.h"
#include "CorvaneCore/Store/FolderSearch.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class WallClock;

// The completion of folder paths typed into the session switcher's search field: whether a text is a
// folder path, and which folders of this computer to offer for it.
namespace FolderPaths {

// How many choices the switcher asks for.
inline constexpr int limit = 8;

// A typed folder path.
struct Typed {
    struct Start {
        enum class Kind { named, home, root };
        Kind kind = Kind::root;
        // For `named`: the relative path's first name, looked up among known folders and in the home
        // folder.
        QString name;

        bool operator==(const Start&) const = default;
    };

    Start start;
    // The names between the start and the last piece, without empty and "." pieces.
    QStringList middle;
    // The last piece; empty when the text ended with "/".
    QString last;

    // The path starts at "~" or "/".
    bool isFromTheTop() const { return start.kind != Start::Kind::named; }

    bool operator==(const Typed&) const = default;
};

// "~", "~/…", "/…" or "name/…"; none for any other text, which is an ordinary search.
std::optional<Typed> parse(const QString& text);

// The folders to offer for a typed path, at most `limit`: the folder it names, subfolders whose names
// begin with its last piece (those where sessions ran first), folders that could be made; else the
// known folders that the typed words match. Reads at most 16 folders through `folders`, and none once
// its keystroke budget has passed since the call began or `token` is cancelled. `known` are the store's
// prepared folders where sessions ran. Never fails. `clock` (none: the system's) must outlive the call.
QCoro::Task<QList<FolderChoice>> choices(Typed typed, QList<FolderSearch::Candidate> known, QString home,
                                         std::shared_ptr<SubfolderReading> folders, int limit,
                                         CancellationToken token = {}, const WallClock* clock = nullptr);

} // namespace FolderPaths

} // namespace corvane
