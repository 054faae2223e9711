#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace corvane {

// The files a later discovery pass must still look at: names (identifiers) of files that could
// not be examined, and the folders that could not be listed at the last note.
struct WaitingFiles {
    QSet<QString> names;
    QSet<QString> folders;

    // A listed file: its name and the folder it lies in.
    using Listed = QList<std::pair<QString, QString>>;

    // Adds the unsure names; for each folder that could not be listed before but can be now, adds
    // the listed files in or below it (`listed` is called at most once, only then); the folders
    // become this pass's unlisted ones. Never removes a name.
    void note(const QStringList& unsure, const QStringList& unlisted, const std::function<Listed()>& listed);

    bool operator==(const WaitingFiles&) const = default;
};

// {"names": [...], "folders": [...]}; both required.
QJsonValue toJson(const WaitingFiles& waiting);
template <>
WaitingFiles fromJson<WaitingFiles>(const QJsonValue& value);

} // namespace corvane
