#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteScript.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// A file script ready to run on another computer, with what it may cost and how its answer is read.
// The reader carries copies of all it needs, so the request can be run later and on any thread.
template <typename Answer>
struct RemoteFileRequest {
    RemoteScript script;
    std::chrono::milliseconds timeout{0};
    // The most answer bytes taken from the machine.
    qint64 outputLimit = 0;
    // What the script may leave behind when it is killed.
    std::optional<RemoteStagingFile> stagingFile;
    // Written after the script on its standard input once it asks for them; only for a script that reads input.
    std::optional<QByteArray> upload;
    // Throws `ProjectFileError`.
    std::function<Answer(const RemoteRunResult&)> reader;

    Answer answer(const RemoteRunResult& result) const { return reader(result); }
};

} // namespace corvane
