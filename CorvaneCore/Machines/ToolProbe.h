#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Files/FileMetadata.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The script that asks another computer, for each agent program path, what file it is and which version it prints
// for "--version" within a deadline; and the reading of its answer.
struct ToolProbe {
    struct Answer {
        // As the script printed it, a leading "~" replaced by the home folder.
        QString path;
        // Absent unless the path leads to an executable regular file whose status could be read.
        std::optional<FileMetadata> metadata;
        std::optional<QString> version;

        bool operator==(const Answer&) const = default;
    };

    RemoteScript script;
    // In ascending order; only answers for these are read.
    QStringList keys;

    ToolProbe(const QMap<QString, QString>& paths, RemoteConnectReport::StatDialect stat,
              const std::optional<QString>& searchPath, const std::optional<QString>& runtimeFolder,
              int versionDeadlineSeconds);

    // The first "1.2.3"-shaped run with its suffix of letters, digits, ".", "+" and "-".
    static std::optional<QString> version(const QString& text);
    // Nothing when the run failed or its answer was cut before "end".
    std::optional<QMap<QString, Answer>> answers(const QByteArray& output, qint32 status) const;
};

size_t qHash(const ToolProbe::Answer& answer, size_t seed = 0) noexcept;

} // namespace corvane
