/*
 * Turns the bytes of a git status into counts, a list of changes and the branch headers. `parse`
 * splits the output at its NULs and sorts each record by its first letter, and the helpers above
 * it read one record, field or path. Counting and listing are separate steps, so a record can be
 * counted without giving a change. The last functions compare or hash the finished value, or name
 * the head it describes.
 */
#include "CorvaneCore/Git/GitPorcelain.h"

#include "CorvaneModel/Files/EscapedName.h"

#include <QStringList>
#include <QUtf8StringView>

namespace corvane {

namespace {

bool isAsciiBytes(QByteArrayView bytes) {
    // Gathers the bits of all bytes, so one byte of 0x80 or more shows in the result; empty input
    // counts as ASCII.
    unsigned char seen = 0;
    for (const char byte : bytes)
        seen |= static_cast<unsigned char>(byte);
    return seen < 0x80;
}

// The text of bytes, and whether it is exact (the bytes were valid UTF-8). ASCII, most paths, is
// exact without the round trip. A path that is not UTF-8 reads as `ls -b` writes it, so that the person
// can tell it (and two such paths each other) apart.
std::pair<QString, bool> porcelainPath(QByteArrayView bytes) {
    if (isAsciiBytes(bytes)) return {QString::fromLatin1(bytes), true};
    QString text = QString::fromUtf8(bytes);
    // Decoding puts a replacement character where bytes are invalid, so only valid UTF-8 encodes
    // back to the same bytes.
    if (text.toUtf8() == bytes) return {std::move(text), true};
    return {EscapedName::of(bytes), false};
}

// Text of one field; ASCII fields (all of git's own) skip the UTF-8 decoder.
QString fieldText(QByteArrayView bytes) {
    return isAsciiBytes(bytes) ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// A dot means no change on that side. Renames and copies count as added, since the change keeps
// only the new path, and an unknown letter reads as modified so that the file is still listed.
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
    // The path starts after this many spaces. For "1 .M N... 100644 100644 100644 h1 h2 a b.txt"
    // eight fields are taken and "a b.txt" is left whole, where a plain split would break it in
    // two.
    const int fieldCount = kind == '1' ? 8 : kind == '2' ? 9 : 10;
    // Only the fields read below become text.
    QByteArrayView fields[10];
    qsizetype position = 0;
    for (int index = 0; index < fieldCount; ++index) {
        const qsizetype space = record.indexOf(' ', position);
        if (space < 0) return std::nullopt;
        fields[index] = record.sliced(position, space - position);
        position = space + 1;
    }
    const QString xy = fieldText(fields[1]);
    // A record whose fields end it names no file: no change to list.
    if (xy.size() != 2 || position >= record.size()) return std::nullopt;
    auto [path, exact] = porcelainPath(record.sliced(position));
    GitChange change;
    change.path = std::move(path);
    change.isExactName = exact;
    const QString submodule = fieldText(fields[2]);
    change.isSubmodule = submodule.startsWith(u'S');
    // "N..." marks an ordinary file and "SC.." a submodule whose checked-out commit differs from
    // the recorded one.
    change.hasNewSubmoduleCommit = change.isSubmodule && submodule.size() > 1 && submodule[1] == u'C';
    if (kind == 'u') {
        // Both letters stay together, as in "UU". The fields of a conflict hold the modes and
        // objects of several stages, so the index fields read below have no counterpart here.
        change.conflict = xy;
    } else {
        change.staged = porcelainMark(xy[0]);
        change.unstaged = porcelainMark(xy[1]);
        change.indexObject = fieldText(fields[7]);
        change.indexMode = fieldText(fields[4]);
    }
    return change;
}

// The second of the record's space-separated words, runs of spaces counting as one.
std::optional<QString> secondWord(QByteArrayView record) {
    // Needs only the start of the record, so it finds the two state letters even where
    // `porcelainChange` gives up for want of a field or a path.
    int word = 0;
    qsizetype at = 0;
    while (at < record.size()) {
        while (at < record.size() && record[at] == ' ')
            ++at;
        if (at == record.size()) break;
        qsizetype end = record.indexOf(' ', at);
        if (end < 0) end = record.size();
        if (++word == 2) return fieldText(record.sliced(at, end - at));
        at = end;
    }
    return std::nullopt;
}

std::optional<qint64> porcelainCount(QStringView piece) {
    if (piece.size() < 2) return std::nullopt;
    bool ok = false;
    // The sign is dropped: "+3" gives 3 ahead and "-2" gives 2 behind. A sign alone is refused
    // above.
    const qint64 value = piece.mid(1).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::pair<QString, bool> GitPorcelain::pathText(QByteArrayView bytes) {
    return porcelainPath(bytes);
}

GitPorcelain GitPorcelain::parse(const QByteArray& output, bool isTruncated) {
    QList<QByteArrayView> records;
    records.reserve(output.count('\0') + 1);
    for (qsizetype start = 0; start < output.size();) {
        qsizetype end = output.indexOf('\0', start);
        if (end < 0) end = output.size();
        // Empty records are left out, so the loop below has at least one byte to look at in each.
        if (end > start) records.append(QByteArrayView(output).sliced(start, end - start));
        start = end + 1;
    }
    // A closing NUL proves the last record whole even in cut output; without it the path may be
    // shortened and would name another file.
    if (isTruncated && !output.endsWith('\0') && !records.isEmpty()) records.removeLast();

    GitPorcelain status;
    status.changeList.changes.reserve(records.size());
    std::optional<QString> upstreamName;
    std::optional<qint64> ahead;
    std::optional<qint64> behind;
    bool skipNext = false;
    for (const QByteArrayView record : records) {
        // This record is the old path of a rename. Read as an entry, a file named "? notes" would
        // be counted as untracked.
        if (skipNext) {
            skipNext = false;
            continue;
        }
        // Every kind is one ASCII letter; a record that begins otherwise is none of them.
        const char kind = record.front();
        if (kind == '#') {
            const QString text = QString::fromUtf8(record);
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
        } else if (kind == '1' || kind == '2') {
            // The counts rest on the two letters alone: "MM" adds one to staged and one to
            // unstaged, though the list gets a single change.
            if (const std::optional<QString> xy = secondWord(record); xy && xy->size() == 2) {
                if ((*xy)[0] != u'.') ++status.counts.staged;
                if ((*xy)[1] != u'.') ++status.counts.unstaged;
            }
            if (auto change = porcelainChange(record, kind))
                status.changeList.changes.append(std::move(*change));
            // The source path of a rename or copy follows as a record of its own.
            skipNext = kind == '2';
        } else if (kind == 'u') {
            ++status.counts.conflicted;
            if (auto change = porcelainChange(record, 'u'))
                status.changeList.changes.append(std::move(*change));
        } else if (kind == '?') {
            ++status.counts.untracked;
            // The mark and its space take two bytes, so three is the shortest record that holds a
            // name.
            if (record.size() >= 3) {
                GitChange change;
                std::tie(change.path, change.isExactName) = porcelainPath(record.sliced(2));
                change.isUntracked = true;
                status.changeList.changes.append(std::move(change));
            }
        }
    }
    // Built after the loop because the name and the two numbers come in separate headers; the
    // numbers stay absent when git sends none for the upstream.
    if (upstreamName) status.upstream = GitUpstream{*upstreamName, ahead, behind};
    status.counts.isComplete = !isTruncated;
    status.changeList.isComplete = !isTruncated;
    return status;
}

GitListedHead GitPorcelain::listedHead() const {
    // A branch without a commit is unborn. Without a branch the head is detached and shows the
    // commit's first seven characters, or empty text when no commit was read either.
    if (branch) return {commit ? GitHead::branch(*branch) : GitHead::unborn(*branch), commit};
    return {GitHead::detached(commit.value_or(QString()).left(7)), commit};
}

bool GitPorcelain::agrees(const GitHeadAnswer& answer) const {
    switch (answer.head.kind()) {
    case GitHead::Kind::branch:
        // The commit counts too, so a status read before a new commit on the same branch does not
        // agree.
        return branch == answer.head.text() && commit == answer.commit;
    case GitHead::Kind::unborn:
        return branch == answer.head.text() && !commit;
    case GitHead::Kind::detached:
        return !branch && commit == answer.commit;
    }
    return false;
}

size_t qHash(const GitPorcelain& porcelain, size_t seed) noexcept {
    // Whether a value is present is hashed beside the value, because an absent one is hashed as an
    // empty string.
    seed = qHashMulti(seed, porcelain.commit.value_or(QString()), porcelain.commit.has_value(),
                      porcelain.branch.value_or(QString()), porcelain.branch.has_value(), porcelain.counts,
                      porcelain.changeList);
    return porcelain.upstream ? qHash(*porcelain.upstream, seed) : seed;
}

} // namespace corvane
