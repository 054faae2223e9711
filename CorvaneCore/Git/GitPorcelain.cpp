#include "CorvaneCore/Git/GitPorcelain.h"

#include <QStringList>
#include <QUtf8StringView>

namespace corvane {

namespace {

// The text of bytes, and whether it is exact (the bytes were valid UTF-8).
std::pair<QString, bool> porcelainPath(QByteArrayView bytes) {
    const QString text = QString::fromUtf8(bytes);
    return {text, text.toUtf8() == bytes};
}

std::optional<GitChange::Mark> porcelainMark(QChar letter) {
    switch (letter.unicode()) {
    case u'.':
        return std::nullopt;
    case u'M':
        return GitChange::Mark::modified;
    case u'A':
    case u'R':
    case u'C':
        return GitChange::Mark::added;
    case u'D':
        return GitChange::Mark::deleted;
    case u'T':
        return GitChange::Mark::typeChanged;
    default:
        return GitChange::Mark::modified;
    }
}

// One entry of kind "1", "2" or "u": a fixed number of space-separated fields, then the path, which
// may hold spaces.
std::optional<GitChange> porcelainChange(QByteArrayView record, char kind) {
    const int fieldCount = kind == '1' ? 8 : kind == '2' ? 9 : 10;
    QStringList fields;
    qsizetype position = 0;
    for (int index = 0; index < fieldCount; ++index) {
        const qsizetype space = record.indexOf(' ', position);
        if (space < 0) return std::nullopt;
        fields.append(QString::fromUtf8(record.sliced(position, space - position)));
        position = space + 1;
    }
    const QString& xy = fields[1];
    // A record whose fields end it names no file: no change to list.
    if (xy.size() != 2 || position >= record.size()) return std::nullopt;
    const auto [path, exact] = porcelainPath(record.sliced(position));
    GitChange change;
    change.path = path;
    change.isExactName = exact;
    change.isSubmodule = fields[2].startsWith(u'S');
    change.hasNewSubmoduleCommit = change.isSubmodule && fields[2].size() > 1 && fields[2][1] == u'C';
    if (kind == 'u') {
        change.conflict = xy;
    } else {
        change.staged = porcelainMark(xy[0]);
        change.unstaged = porcelainMark(xy[1]);
        change.indexObject = fields[7];
        change.indexMode = fields[4];
    }
    return change;
}

std::optional<qint64> porcelainCount(QStringView piece) {
    if (piece.size() < 2) return std::nullopt;
    bool ok = false;
    const qint64 value = piece.mid(1).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

GitPorcelain GitPorcelain::parse(const QByteArray& output, bool isTruncated) {
    QList<QByteArrayView> records;
    for (qsizetype start = 0; start < output.size();) {
        qsizetype end = output.indexOf('\0', start);
        if (end < 0) end = output.size();
        if (end > start) records.append(QByteArrayView(output).sliced(start, end - start));
        start = end + 1;
    }
    if (isTruncated && !output.endsWith('\0') && !records.isEmpty()) records.removeLast();

    GitPorcelain status;
    std::optional<QString> upstreamName;
    std::optional<qint64> ahead;
    std::optional<qint64> behind;
    bool skipNext = false;
    for (const QByteArrayView record : records) {
        if (skipNext) {
            skipNext = false;
            continue;
        }
        const QString text = QString::fromUtf8(record);
        if (text.isEmpty()) continue;
        const QChar kind = text[0];
        if (kind == u'#') {
            const QStringView header = QStringView(text).mid(2);
            const auto valueAfter = [&](QLatin1String prefix) -> std::optional<QString> {
                if (!header.startsWith(prefix)) return std::nullopt;
                return header.mid(prefix.size()).toString();
            };
            if (auto value = valueAfter(QLatin1String("branch.oid "))) {
                status.commit = *value == QLatin1String("(initial)") ? std::nullopt : value;
            } else if (auto value = valueAfter(QLatin1String("branch.head "))) {
                status.branch = *value == QLatin1String("(detached)") ? std::nullopt : value;
            } else if (auto value = valueAfter(QLatin1String("branch.upstream "))) {
                upstreamName = value;
            } else if (auto value = valueAfter(QLatin1String("branch.ab "))) {
                const QStringList pieces = value->split(u' ', Qt::SkipEmptyParts);
                if (pieces.size() == 2) {
                    ahead = porcelainCount(pieces[0]);
                    behind = porcelainCount(pieces[1]);
                }
            }
        } else if (kind == u'1' || kind == u'2') {
            const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
            if (pieces.size() >= 2 && pieces[1].size() == 2) {
                if (pieces[1][0] != u'.') ++status.counts.staged;
                if (pieces[1][1] != u'.') ++status.counts.unstaged;
            }
            if (auto change = porcelainChange(record, kind.toLatin1()))
                status.changeList.changes.append(*change);
            // The source path of a rename or copy follows as a record of its own.
            skipNext = kind == u'2';
        } else if (kind == u'u') {
            ++status.counts.conflicted;
            if (auto change = porcelainChange(record, 'u')) status.changeList.changes.append(*change);
        } else if (kind == u'?') {
            ++status.counts.untracked;
            if (record.size() >= 3) {
                GitChange change;
                std::tie(change.path, change.isExactName) = porcelainPath(record.sliced(2));
                change.isUntracked = true;
                status.changeList.changes.append(std::move(change));
            }
        }
    }
    if (upstreamName) status.upstream = GitUpstream{*upstreamName, ahead, behind};
    status.counts.isComplete = !isTruncated;
    status.changeList.isComplete = !isTruncated;
    return status;
}

GitListedHead GitPorcelain::listedHead() const {
    if (branch) return {commit ? GitHead::branch(*branch) : GitHead::unborn(*branch), commit};
    return {GitHead::detached(commit.value_or(QString()).left(7)), commit};
}

bool GitPorcelain::agrees(const GitHeadAnswer& answer) const {
    switch (answer.head.kind()) {
    case GitHead::Kind::branch:
        return branch == answer.head.text() && commit == answer.commit;
    case GitHead::Kind::unborn:
        return branch == answer.head.text() && !commit;
    case GitHead::Kind::detached:
        return !branch && commit == answer.commit;
    }
    return false;
}

size_t qHash(const GitPorcelain& porcelain, size_t seed) noexcept {
    seed = qHashMulti(seed, porcelain.commit.value_or(QString()), porcelain.commit.has_value(),
                      porcelain.branch.value_or(QString()), porcelain.branch.has_value(), porcelain.counts,
                      porcelain.changeList);
    return porcelain.upstream ? qHash(*porcelain.upstream, seed) : seed;
}

} // namespace corvane
