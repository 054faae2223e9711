#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace corvane {

// Ranks the paths of a project's listing against a typed name, for the open-file finder: a fuzzy
// match over folded UTF-8 bytes that prefers the file name, word starts and runs of letters.
namespace FileMatch {

// A ranking asks whether it was stopped before every this many candidates.
inline constexpr int cancellationInterval = 4096;

// A path prepared once, when the listing arrives.
struct Candidate {
    QString path;
    // The path's UTF-8 bytes, folded; as long as the UTF-8 form.
    QByteArray bytes;
    // Index in `bytes` just after the last "/" (0 when there is none).
    int nameStart = 0;

    Candidate() = default;
    explicit Candidate(const QString& path);
};

struct Result {
    QString path;
    // 0 for the results of an empty query.
    int score = 0;
    // Offsets of the path's user-perceived characters that hold a matched byte, ascending, each once.
    QList<int> matched;

    bool operator==(const Result&) const = default;
};

struct Score {
    int score = 0;
    // Byte positions in the candidate's bytes, one per query byte.
    QList<int> positions;

    bool operator==(const Score&) const = default;
};

// Lower-cases ASCII capitals and the two-byte UTF-8 forms of the Latin-1 capitals (À to Þ, not ×).
QByteArray fold(QByteArrayView bytes);

// At most `limit` results, best first. Spaces and tabs of the query are dropped; an empty query gives
// the shortest paths. A stopped ranking answers nothing.
QList<Result> rank(const QString& query, const QList<Candidate>& candidates, int limit,
                   std::stop_token stop = {});
QList<Result> rank(const QString& query, const QStringList& paths, int limit, std::stop_token stop = {});

// Nothing when the folded query does not match the candidate.
std::optional<Score> score(QByteArrayView foldedQuery, const Candidate& candidate);

// The offsets of the characters of `path` whose UTF-8 bytes hold any of the byte positions.
QList<int> characterOffsets(const QList<int>& positions, const QString& path);

size_t qHash(const Result& result, size_t seed = 0) noexcept;

} // namespace FileMatch

} // namespace corvane
