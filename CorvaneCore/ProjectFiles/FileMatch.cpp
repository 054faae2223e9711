#include "CorvaneCore/ProjectFiles/FileMatch.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

using Bytes = QByteArrayView;

bool isSeparator(char byte) {
    return byte == ' ' || byte == '-' || byte == '.' || byte == '/' || byte == '_';
}

bool startsWord(Bytes h, qsizetype p) {
    return p == 0 || isSeparator(h[p - 1]);
}

qsizetype find(Bytes h, char byte, qsizetype from) {
    if (from >= h.size()) return -1;
    const void* found = std::memchr(h.data() + from, byte, size_t(h.size() - from));
    return found ? static_cast<const char*>(found) - h.data() : -1;
}

// The leftmost positions of the query's bytes in order from `start`.
bool greedyMatch(Bytes q, Bytes h, qsizetype start, std::vector<int>& positions) {
    positions.clear();
    qsizetype from = start;
    for (const char byte : q) {
        const qsizetype found = find(h, byte, from);
        if (found < 0) return false;
        positions.push_back(int(found));
        from = found + 1;
    }
    return true;
}

// Prefers, for each query byte, a word start within eight bytes of its first occurrence. Can fail where
// the greedy match succeeds, having jumped ahead to a word start.
bool preferringMatch(Bytes q, Bytes h, qsizetype start, std::vector<int>& positions) {
    positions.clear();
    qsizetype from = start;
    for (qsizetype i = 0; i < q.size(); ++i) {
        const qsizetype c = find(h, q[i], from);
        if (c < 0) return false;
        qsizetype taken = c;
        if (c != from && !startsWord(h, c)) {
            const qsizetype end = std::min(c + 8, h.size() - 1);
            for (qsizetype p = c + 1; p <= end; ++p) {
                if (h[p] == q[i] && startsWord(h, p)) {
                    taken = p;
                    break;
                }
            }
        }
        positions.push_back(int(taken));
        from = taken + 1;
        if (i + 1 < q.size() && from >= h.size()) return false;
    }
    return true;
}

// Whether the query matches from `start`, and where. The greedy pass runs first: when it fails
// nothing can match, so a path that does not match costs one scan.
bool match(Bytes q, Bytes h, qsizetype start, std::vector<int>& positions, std::vector<int>& scratch) {
    positions.clear();
    if (q.isEmpty()) return true;
    if (start >= h.size()) return false;
    if (!greedyMatch(q, h, start, scratch)) return false;
    if (!preferringMatch(q, h, start, positions)) positions.swap(scratch);
    return true;
}

int bonus(const std::vector<int>& positions, Bytes h, qsizetype start) {
    if (positions.empty()) return 0;
    int total = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (startsWord(h, positions[i])) total += 30;
        if (i > 0 && positions[i] == positions[i - 1] + 1) total += 20;
    }
    if (positions.front() == start) total += 40;
    return total - (positions.back() - positions.front());
}

struct Scratch {
    std::vector<int> positions;
    std::vector<int> spare;
};

std::optional<int> scoreInto(Bytes q, const FileMatch::Candidate& candidate, Scratch& scratch) {
    const Bytes h = candidate.bytes;
    if (!q.contains('/') && match(q, h, candidate.nameStart, scratch.positions, scratch.spare)) {
        const qsizetype nameLength = std::max<qsizetype>(h.size() - candidate.nameStart, 1);
        return 1000 + int(100 * q.size() / nameLength) + bonus(scratch.positions, h, candidate.nameStart);
    }
    if (match(q, h, 0, scratch.positions, scratch.spare)) return bonus(scratch.positions, h, 0);
    return std::nullopt;
}

struct Hit {
    qsizetype index;
    int score;
    QList<int> positions;
};

// Higher score first, then fewer bytes, then the path.
bool precedes(const Hit& a, const Hit& b, const QList<FileMatch::Candidate>& candidates) {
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
        return m_hits.size() < m_limit || precedes(Hit{index, score, {}}, m_hits.back(), m_candidates);
    }

    void add(Hit hit) {
        const auto place = std::upper_bound(m_hits.begin(), m_hits.end(), hit, [&](const Hit& a, const Hit& b) {
            return precedes(a, b, m_candidates);
        });
        m_hits.insert(place, std::move(hit));
        if (m_hits.size() > m_limit) m_hits.pop_back();
    }

    const std::vector<Hit>& hits() const { return m_hits; }

private:
    const QList<FileMatch::Candidate>& m_candidates;
    size_t m_limit;
    std::vector<Hit> m_hits;
};

int utf8Length(QStringView text) {
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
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
    Scratch scratch;
    const std::optional<int> value = scoreInto(foldedQuery, candidate, scratch);
    if (!value) return std::nullopt;
    return Score{*value, QList<int>(scratch.positions.begin(), scratch.positions.end())};
}

QList<FileMatch::Result> FileMatch::rank(const QString& query, const QList<Candidate>& candidates, int limit,
                                         std::stop_token stop) {
    if (limit <= 0) return {};
    QByteArray q = fold(query.toUtf8());
    q.removeIf([](char byte) { return byte == '\t' || byte == ' '; });

    BestHits best(candidates, limit);
    Scratch scratch;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (i % cancellationInterval == 0 && stop.stop_requested()) return {};
        if (q.isEmpty()) {
            if (best.wouldKeep(i, 0)) best.add(Hit{i, 0, {}});
            continue;
        }
        const std::optional<int> value = scoreInto(q, candidates[i], scratch);
        if (value && best.wouldKeep(i, *value))
            best.add(Hit{i, *value, QList<int>(scratch.positions.begin(), scratch.positions.end())});
    }

    QList<Result> results;
    results.reserve(qsizetype(best.hits().size()));
    for (const Hit& hit : best.hits()) {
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
        const int byteEnd = byteStart + utf8Length(QStringView(path).sliced(start, end - start));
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
    return qHashMulti(seed, result.path, result.score, qHashRange(result.matched.begin(), result.matched.end()));
}

} // namespace corvane
