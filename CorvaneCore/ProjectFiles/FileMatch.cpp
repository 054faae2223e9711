#include "CorvaneCore/ProjectFiles/FileMatch.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace corvane {

namespace {

using Bytes = QByteArrayView;

bool isWordSeparator(char byte) {
    return byte == ' ' || byte == '-' || byte == '.' || byte == '/' || byte == '_';
}

bool startsWordAt(Bytes h, qsizetype p) {
    return p == 0 || isWordSeparator(h[p - 1]);
}

qsizetype findByte(Bytes h, char byte, qsizetype from) {
    if (from >= h.size()) return -1;
    const void* found = std::memchr(h.data() + from, byte, size_t(h.size() - from));
    return found ? static_cast<const char*>(found) - h.data() : -1;
}

// The leftmost positions of the query's bytes in order from `start`, one per query byte.
bool greedyMatch(Bytes q, Bytes h, qsizetype start, int* positions) {
    qsizetype from = start;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const qsizetype found = findByte(h, q[i], from);
        if (found < 0) return false;
        positions[i] = int(found);
        from = found + 1;
    }
    return true;
}

// Prefers, for each query byte, a word start within eight bytes of its first occurrence. Can fail where
// the greedy match succeeds, having jumped ahead to a word start.
bool preferringMatch(Bytes q, Bytes h, qsizetype start, int* positions) {
    qsizetype from = start;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const qsizetype c = findByte(h, q[i], from);
        if (c < 0) return false;
        qsizetype taken = c;
        if (c != from && !startsWordAt(h, c)) {
            const qsizetype end = std::min(c + 8, h.size() - 1);
            for (qsizetype p = c + 1; p <= end; ++p) {
                if (h[p] == q[i] && startsWordAt(h, p)) {
                    taken = p;
                    break;
                }
            }
        }
        positions[i] = int(taken);
        from = taken + 1;
        if (i + 1 < q.size() && from >= h.size()) return false;
    }
    return true;
}

int matchBonus(const int* positions, qsizetype count, Bytes h, qsizetype start) {
    if (count == 0) return 0;
    int total = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (startsWordAt(h, positions[i])) total += 30;
        if (i > 0 && positions[i] == positions[i - 1] + 1) total += 20;
    }
    if (positions[0] == start) total += 40;
    return total - (positions[count - 1] - positions[0]);
}

// One ranking's query and working space.
class CandidateScorer {
public:
    explicit CandidateScorer(QByteArrayView foldedQuery)
        : m_query(foldedQuery)
        , m_hasSlash(foldedQuery.contains('/'))
        , m_positions(size_t(foldedQuery.size()))
        , m_greedy(size_t(foldedQuery.size())) {}

    // The name is tried first unless the query holds a "/", then the whole path. The greedy match from
    // the path's start runs first: when it fails nothing can match, so a path that does not match costs
    // one scan.
    std::optional<int> score(const FileMatch::Candidate& candidate) {
        const Bytes q = m_query;
        const Bytes h = candidate.bytes;
        // An empty query matches every name, at no positions.
        if (q.isEmpty()) return 1000;
        if (!greedyMatch(q, h, 0, m_greedy.data())) return std::nullopt;
        const qsizetype name = candidate.nameStart;
        if (!m_hasSlash && name < h.size()) {
            // A leftmost match that begins in the name is the name's own leftmost match.
            if (m_greedy[0] >= name || greedyMatch(q, h, name, m_greedy.data())) {
                settle(q, h, name);
                const qsizetype nameLength = std::max<qsizetype>(h.size() - name, 1);
                return 1000 + int(100 * q.size() / nameLength) +
                       matchBonus(m_positions.data(), q.size(), h, name);
            }
            greedyMatch(q, h, 0, m_greedy.data());
        }
        settle(q, h, 0);
        return matchBonus(m_positions.data(), q.size(), h, 0);
    }

    QList<int> positions() const { return QList<int>(m_positions.begin(), m_positions.end()); }

private:
    // The preferring match where it succeeds, else the greedy one already found.
    void settle(Bytes q, Bytes h, qsizetype start) {
        if (!preferringMatch(q, h, start, m_positions.data())) m_positions = m_greedy;
    }

    Bytes m_query;
    bool m_hasSlash;
    std::vector<int> m_positions;
    std::vector<int> m_greedy;
};

struct RankedHit {
    qsizetype index;
    int score;
    QList<int> positions;
};

// Higher score first, then fewer bytes, then the path.
bool ranksBefore(const RankedHit& a, const RankedHit& b, const QList<FileMatch::Candidate>& candidates) {
    if (a.score != b.score) return a.score > b.score;
    const FileMatch::Candidate& x = candidates[a.index];
    const FileMatch::Candidate& y = candidates[b.index];
    if (x.bytes.size() != y.bytes.size()) return x.bytes.size() < y.bytes.size();
    return x.path < y.path;
}

// The best `limit` hits so far, kept sorted; equal hits keep the candidates' order.
class BestHits {
public:
    BestHits(const QList<FileMatch::Candidate>& candidates, int limit)
        : m_candidates(candidates)
        , m_limit(size_t(limit)) {}

    // Whether a hit of this score at this candidate would be kept (so that its positions are worth copying).
    bool wouldKeep(qsizetype index, int score) const {
        if (m_hits.size() < m_limit) return true;
        const RankedHit& last = m_hits.back();
        if (score != last.score) return score > last.score;
        const FileMatch::Candidate& candidate = m_candidates[index];
        const FileMatch::Candidate& kept = m_candidates[last.index];
        if (candidate.bytes.size() != kept.bytes.size()) return candidate.bytes.size() < kept.bytes.size();
        return candidate.path < kept.path;
    }

    void add(RankedHit hit) {
        const auto place =
            std::upper_bound(m_hits.begin(), m_hits.end(), hit, [&](const RankedHit& a, const RankedHit& b) {
                return ranksBefore(a, b, m_candidates);
            });
        m_hits.insert(place, std::move(hit));
        if (m_hits.size() > m_limit) m_hits.pop_back();
    }

    // Byte count above which no candidate can be kept any more, whatever its score of 0.
    qsizetype emptyQueryBound() const {
        return m_hits.size() < m_limit || m_hits.back().score > 0
                   ? std::numeric_limits<qsizetype>::max()
                   : m_candidates[m_hits.back().index].bytes.size();
    }

    const std::vector<RankedHit>& hits() const { return m_hits; }

private:
    const QList<FileMatch::Candidate>& m_candidates;
    size_t m_limit;
    std::vector<RankedHit> m_hits;
};

int utf8LengthOf(QStringView text) {
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text[i + 1].unicode()))
            length += 4, ++i;
        else
            length += 3;
    }
    return length;
}

} // namespace

FileMatch::Candidate::Candidate(const QString& path)
    : path(path)
    , bytes(fold(path.toUtf8()))
    , nameStart(int(bytes.lastIndexOf('/') + 1)) {}

QByteArray FileMatch::fold(QByteArrayView bytes) {
    QByteArray folded(bytes.size(), Qt::Uninitialized);
    unsigned char previous = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 'A' && byte <= 'Z')
            byte |= 32;
        else if (previous == 0xC3 && byte >= 0x80 && byte <= 0x9E && byte != 0x97)
            byte |= 32;
        folded[i] = char(byte);
        previous = byte;
    }
    return folded;
}

std::optional<FileMatch::Score> FileMatch::score(QByteArrayView foldedQuery, const Candidate& candidate) {
    CandidateScorer scorer(foldedQuery);
    const std::optional<int> value = scorer.score(candidate);
    if (!value) return std::nullopt;
    return Score{*value, scorer.positions()};
}

QList<FileMatch::Result> FileMatch::rank(const QString& query, const QList<Candidate>& candidates, int limit,
                                         std::stop_token stop) {
    if (limit <= 0) return {};
    QByteArray q = fold(query.toUtf8());
    q.removeIf([](char byte) { return byte == '\t' || byte == ' '; });

    BestHits best(candidates, limit);
    CandidateScorer scorer(q);
    qsizetype bound = best.emptyQueryBound();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (i % cancellationInterval == 0 && stop.stop_requested()) return {};
        if (q.isEmpty()) {
            // The shortest paths: most candidates are turned away by their length alone.
            if (candidates[i].bytes.size() > bound || !best.wouldKeep(i, 0)) continue;
            best.add(RankedHit{i, 0, {}});
            bound = best.emptyQueryBound();
            continue;
        }
        const std::optional<int> value = scorer.score(candidates[i]);
        if (value && best.wouldKeep(i, *value)) best.add(RankedHit{i, *value, scorer.positions()});
    }

    QList<Result> results;
    results.reserve(qsizetype(best.hits().size()));
    for (const RankedHit& hit : best.hits()) {
        const QString& path = candidates[hit.index].path;
        results.append(Result{path, hit.score, characterOffsets(hit.positions, path)});
    }
    return results;
}

QList<FileMatch::Result> FileMatch::rank(const QString& query, const QStringList& paths, int limit,
                                         std::stop_token stop) {
    QList<Candidate> candidates;
    candidates.reserve(paths.size());
    for (const QString& path : paths)
        candidates.append(Candidate(path));
    return rank(query, candidates, limit, std::move(stop));
}

QList<int> FileMatch::characterOffsets(const QList<int>& positions, const QString& path) {
    QList<int> offsets;
    if (positions.isEmpty()) return offsets;
    QList<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, path);
    qsizetype start = 0;
    int byteStart = 0;
    int character = 0;
    auto position = sorted.cbegin();
    while (position != sorted.cend()) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0) break;
        const int byteEnd = byteStart + utf8LengthOf(QStringView(path).sliced(start, end - start));
        while (position != sorted.cend() && *position < byteStart)
            ++position;
        if (position != sorted.cend() && *position < byteEnd) offsets.append(character);
        start = end;
        byteStart = byteEnd;
        ++character;
    }
    return offsets;
}

size_t FileMatch::qHash(const Result& result, size_t seed) noexcept {
    return qHashMulti(seed, result.path, result.score,
                      qHashRange(result.matched.begin(), result.matched.end()));
}

} // namespace corvane
