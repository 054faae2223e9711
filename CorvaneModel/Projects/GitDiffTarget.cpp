/*
 * Converts diff sides and diff targets to and from JSON, and hashes targets. The texts in `toRaw`
 * are the one source for both directions: `fromRaw` searches by them, and the JSON functions build
 * on the two. A target passes its folder and side through their own converters, so an unknown side
 * makes the whole target fail to decode.
 */
#include "CorvaneModel/Projects/GitDiffTarget.h"

namespace corvane {

QString toRaw(GitDiffSide side) {
    switch (side) {
    case GitDiffSide::staged:
        return QStringLiteral("staged");
    case GitDiffSide::unstaged:
        return QStringLiteral("unstaged");
    case GitDiffSide::untracked:
        return QStringLiteral("untracked");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<GitDiffSide> fromRaw<GitDiffSide>(const QString& raw) {
    // A new side must join this list as well as the switch in `toRaw`, or it could be written but
    // not read back. The match is exact: "staged" gives a side, "Staged" gives none.
    for (GitDiffSide side : {GitDiffSide::staged, GitDiffSide::unstaged, GitDiffSide::untracked})
        if (raw == toRaw(side)) return side;
    return std::nullopt;
}

QJsonValue toJson(GitDiffSide side) {
    return toRaw(side);
}

template <>
GitDiffSide fromJson<GitDiffSide>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto side = fromRaw<GitDiffSide>(raw)) return *side;
    throw DecodingError::corrupted(QStringLiteral("unknown diff side \"%1\"").arg(raw));
}

size_t qHash(const GitDiffTarget& t, size_t seed) noexcept {
    return qHashMulti(seed, t.worktree, t.path, t.side);
}

QJsonValue toJson(const GitDiffTarget& t) {
    return QJsonObject{{QLatin1StringView("worktree"), toJson(t.worktree)},
                       {QLatin1StringView("path"), t.path},
                       {QLatin1StringView("side"), toJson(t.side)}};
}

template <>
GitDiffTarget fromJson<GitDiffTarget>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a diff target object");
    return {coding::required<FileLocation>(o, QLatin1StringView("worktree")),
            coding::string(o, QLatin1StringView("path")),
            coding::required<GitDiffSide>(o, QLatin1StringView("side"))};
}

} // namespace corvane
