#pragma once

// The scripts of a staged copy into another computer: a private staging folder beside the target, chunks that
// fill it and seal each file by its digest, and a finish that moves the copy into place in one rename.

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/RemoteFiles/RemoteFileRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

// One thing to do inside a staging folder; paths are relative to it, the first part the target's own name.
struct RemoteCopyStep {
    struct Folder {
        QString path;
        bool operator==(const Folder&) const = default;
    };
    struct Link {
        QString path;
        QString target;
        bool operator==(const Link&) const = default;
    };
    // `first` creates the file, which must not exist yet; otherwise the bytes are appended.
    struct Bytes {
        QString path;
        QByteArray data;
        bool first = false;
        bool operator==(const Bytes&) const = default;
    };
    // The file is complete: its SHA-256 (lower-case hex) must be `digest`; then it gets the mode's low nine bits.
    struct Seal {
        QString path;
        QString digest;
        quint16 mode = 0;
        qint64 size = 0;
        bool operator==(const Seal&) const = default;
    };
    std::variant<Folder, Link, Bytes, Seal> value;

    bool operator==(const RemoteCopyStep&) const = default;
};

// Where a finished copy landed, and whether an entry there was replaced.
struct RemoteCopyLanding {
    QString path;
    bool replaced = false;
    bool operator==(const RemoteCopyLanding&) const = default;
};

// A copy script that did not run to an answer: `mayHaveRun` false when it certainly never started there.
class CopyStepFailure final : public std::exception {
public:
    CopyStepFailure(std::exception_ptr error, bool mayHaveRun)
        : m_error(std::move(error))
        , m_mayHaveRun(mayHaveRun) {}
    const std::exception_ptr& error() const { return m_error; }
    bool mayHaveRun() const { return m_mayHaveRun; }
    const char* what() const noexcept override { return "a copy script did not answer"; }

private:
    std::exception_ptr m_error;
    bool m_mayHaveRun = true;
};

} // namespace corvane

namespace corvane::RemoteFileScripts {

// The builders throw `ProjectFileError` before anything is built: for a target or staging path that is not plain,
// a staging folder not named as one, a step path that could leave it, and a computer that cannot take writes.
RemoteFileRequest<QString> copyBegin(const QString& target, const QString& stagingName, bool replacing,
                                     const QStringList& protectedRoots, const RemoteFileDialect& dialect);
// Answers true once every step was done; a refusal is thrown.
RemoteFileRequest<bool> copyChunk(const QList<RemoteCopyStep>& steps, const QString& staging,
                                            const RemoteFileDialect& dialect);
RemoteFileRequest<RemoteCopyLanding> copyFinish(const QString& staging, const QString& target, bool replacing,
                                                const QList<std::pair<QString, quint16>>& folderModes,
                                                const QStringList& protectedRoots, const RemoteFileDialect& dialect);
// Unpacks the archive that follows the script on its input into the staging folder with the computer's own tar:
// it says "send" once it reads the archive, and answers true when the whole archive, ended by the marker file,
// was unpacked; false, having read nothing, when there is no tar there. A refusal is thrown. `marker` is a plain
// name, the archive's last entry.
RemoteFileRequest<bool> copyStream(const QString& staging, const QString& marker, std::chrono::milliseconds timeout);
// Look only: the target's path when the staged entry is gone and the target is there.
RemoteFileRequest<std::optional<QString>> copyLanded(const QString& staging, const QString& target,
                                                     const RemoteFileDialect& dialect);
// Whether the staging folder is gone afterwards.
RemoteFileRequest<bool> copyAbandon(const QString& staging);

// The script's length in UTF-8 bytes as `data()` makes them, counted without making them.
qint64 sentBytes(const RemoteScript& script);

void parseCopyStep(QByteArrayView output);
bool parseCopyStream(QByteArrayView output);
RemoteCopyLanding parseCopyFinish(QByteArrayView output);

} // namespace corvane::RemoteFileScripts
