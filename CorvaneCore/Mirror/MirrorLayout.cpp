/*
 * Turns each root and the folders of its patterns into lists of path components once, in the
 * constructor, and answers both questions from those lists. `m_compiled[r]` belongs to
 * `m_roots[r]`, and its `prefixes[p]` to that root's pattern `p`, so the lists must keep the same
 * order and length. Both `match` and `mayContain` split the path they are given in the same way,
 * so different spellings of one path get one answer.
 */
#include "CorvaneCore/Mirror/MirrorLayout.h"

#include "CorvaneCore/Mirror/MirrorPath.h"

#include <fnmatch.h>

namespace corvane {

namespace {

// The size test comes first because it keeps `from + i` within the list. `prefix` must itself hold
// at least `count` components.
bool beginsWith(const QStringList& list, qsizetype from, const QStringList& prefix, qsizetype count) {
    if (list.size() - from < count) return false;
    for (qsizetype i = 0; i < count; ++i)
        if (list[from + i] != prefix[i]) return false;
    return true;
}

bool globMatches(const QString& pattern, const QString& name) {
    const QByteArray patternBytes = pattern.toUtf8();
    const QByteArray nameBytes = name.toUtf8();
    // A NUL would end either text early and make it match more than it says.
    if (patternBytes.contains('\0') || nameBytes.contains('\0')) return false;
    // With no flags a wildcard also matches a leading dot, so "*" takes ".x". An error from
    // `fnmatch` is not 0 either and counts as no match.
    return ::fnmatch(patternBytes.constData(), nameBytes.constData(), 0) == 0;
}

} // namespace

MirrorLayout::MirrorLayout(QList<MirrorState::Root> roots)
    : m_roots(std::move(roots)) {
    for (const auto& root : m_roots) {
        Compiled compiled{MirrorPath::components(root.path), {}};
        for (const auto& pattern : root.patterns)
            compiled.prefixes.append(pattern.folderComponents());
        m_compiled.append(std::move(compiled));
    }
}

std::optional<MirrorLayout::Match> MirrorLayout::match(const QString& path) const {
    const QStringList parts = MirrorPath::components(path);
    const qsizetype l = parts.size();
    for (qsizetype r = 0; r < m_roots.size(); ++r) {
        const Compiled& compiled = m_compiled[r];
        const qsizetype rootLength = compiled.components.size();
        if (rootLength >= l || !beginsWith(parts, 0, compiled.components, rootLength)) continue;
        const qsizetype below = l - rootLength;
        for (qsizetype p = 0; p < m_roots[r].patterns.size(); ++p) {
            const auto& pattern = m_roots[r].patterns[p];
            const QStringList& prefix = compiled.prefixes[p];
            if (pattern.depth < 1) continue;
            // The depth is exact: with root "/r", folder "logs" and depth 2, "/r/logs/a/x.txt" has
            // 3 components below the root, which is 1 + 2. The middle name "a" may be anything,
            // for only the last one meets the glob.
            if (below != prefix.size() + pattern.depth) continue;
            if (!beginsWith(parts, rootLength, prefix, prefix.size())) continue;
            if (!globMatches(pattern.name, parts.last())) continue;
            return Match{m_roots[r], pattern};
        }
    }
    return std::nullopt;
}

bool MirrorLayout::mayContain(const QString& folder) const {
    const QStringList parts = MirrorPath::components(folder);
    for (qsizetype r = 0; r < m_roots.size(); ++r) {
        const Compiled& compiled = m_compiled[r];
        const qsizetype rootLength = compiled.components.size();
        if (!beginsWith(parts, 0, compiled.components, rootLength)) continue;
        const qsizetype k = parts.size() - rootLength;
        if (k == 0) return true;
        for (qsizetype p = 0; p < m_roots[r].patterns.size(); ++p) {
            const QStringList& prefix = compiled.prefixes[p];
            // Files lie exactly at prefix plus depth, so a folder that deep can hold none. Above
            // that only the components both sides have are compared, which lets folders on the way
            // down to the prefix through.
            if (k >= prefix.size() + m_roots[r].patterns[p].depth) continue;
            const qsizetype m = std::min(k, prefix.size());
            if (beginsWith(parts, rootLength, prefix, m)) return true;
        }
    }
    return false;
}

} // namespace corvane
