#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneProviders/Reading/JSONLFile.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

namespace corvane {

// Backward reading of a JSON-lines transcript's end in growing windows, for the last turns of a
// conversation and for the last line that carries a given record.
namespace TranscriptTail {

inline constexpr quint64 turnsFirstWindow = 1024 * 1024;
inline constexpr quint64 turnsCeiling = 16 * 1024 * 1024;
inline constexpr qsizetype turnTextLimit = 20000;

// One line decoded into a turn.
struct DecodedTurn {
    ConversationTurn::Role role = ConversationTurn::Role::user;
    QString text;
    std::optional<Date> timestamp;
};

// Hands the file's lines to `visit` from the last to the first (each view valid during the call);
// `visit` answers true to stop. The first window is `firstWindow` bytes from the end; each next one
// covers min(4 × window, window + 16 MiB) bytes from the end, up to `ceiling` when one is given.
// True when the scan reached the start of the file without being stopped. Read errors and what
// `visit` throws propagate; a cancelled `token` (asked before each window and each line) ends the scan
// with CancellationError. `firstWindow` must be above 0.
bool scanBackward(const QString& url, quint64 size, const FileSystemReading& fileSystem, quint64 firstWindow,
                  std::optional<quint64> ceiling, const std::function<bool(QByteArrayView)>& visit,
                  const CancellationToken& token = CancellationToken());

// The last turns of a transcript, newest first, at most `limit` when one is given. A missing or
// empty file gives none; a limit below 1 gives no turns, not complete. Lines that decode to nothing
// are passed over. Throws the file system's errors, and CancellationError once `token` is cancelled.
ConversationTurns turns(const QString& url, const FileSystemReading& fileSystem, std::optional<qint64> limit,
                        const std::function<std::optional<DecodedTurn>(QByteArrayView)>& decode,
                        const CancellationToken& token = CancellationToken());

// The answer for the last line that contains `mentioning` and that `matches` answers for; none when
// there is none or the scan fails or is cancelled (errors are not passed on).
template <class Answer>
std::optional<Answer> lastLine(const QString& url, quint64 size, const FileSystemReading& fileSystem,
                               QByteArrayView mentioning, quint64 firstWindow, std::optional<quint64> ceiling,
                               const std::function<std::optional<Answer>(QByteArrayView)>& matches,
                               const CancellationToken& token = CancellationToken()) {
    std::optional<Answer> answer;
    try {
        scanBackward(
            url, size, fileSystem, firstWindow, ceiling,
            [&](QByteArrayView line) {
                if (!line.contains(mentioning)) return false;
                answer = matches(line);
                return answer.has_value();
            },
            token);
    } catch (...) {
        return std::nullopt;
    }
    return answer;
}

} // namespace TranscriptTail

// Trimmed of white space and line breaks; none when nothing is left; longer than `limit` user-perceived
// characters, its first `limit` followed by "…".
std::optional<QString> asTurnText(const QString& text, qint64 limit = std::numeric_limits<qint64>::max());

} // namespace corvane
