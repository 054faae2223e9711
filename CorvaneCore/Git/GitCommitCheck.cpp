#include "CorvaneCore/Git/GitCommitCheck.h"

#include <QHash>
#include <QStringList>

namespace corvane::gitcommitcheck {

namespace {

// One field of a raw record, as the status way would hold it.
bool sameField(const std::optional<QString>& held, QByteArrayView field) {
    return held && QLatin1StringView(field.data(), field.size()) == *held;
}

// A branch's reference as the status names it; absent for one outside refs/heads/, which the status
// names in its own way.
std::optional<QString> statusBranch(const QString& reference) {
    static const QLatin1String heads("refs/heads/");
    if (!reference.startsWith(heads) || reference.size() == heads.size()) return std::nullopt;
    return reference.mid(heads.size());
}

QCoro::Task<std::optional<CommandResult>> quickCall(const Call& call, std::optional<Command> command,
                                                    std::exception_ptr& error) {
    if (!command) co_return std::nullopt;
    try {
        auto calling = call(std::move(*command));
        co_return co_await std::move(calling);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace

QSet<StagedEntry> stagedOf(const QList<GitChange>& changes) {
    QSet<StagedEntry> entries;
    entries.reserve(changes.size());
    for (const GitChange& change : changes) {
        if (change.staged) entries.insert(StagedEntry{change.path, change.indexMode, change.indexObject});
    }
    return entries;
}

Verdict ofStatus(const GitPorcelain& read, const QSet<StagedEntry>& expected,
                 const std::optional<GitListedHead>& under) {
    if (under && !read.agrees(GitHeadAnswer{under->head, under->commit})) return Verdict::headMoved;
    if (stagedOf(read.changeList.changes) != expected) return Verdict::stagedChanged;
    return Verdict::commits;
}

std::optional<bool> diffStages(QByteArrayView output, const QSet<StagedEntry>& expected) {
    QHash<QString, const StagedEntry*> byPath;
    byPath.reserve(expected.size());
    for (const StagedEntry& entry : expected) {
        // Two entries of one path: names that were not UTF-8 and read alike. The status way compares
        // them as it read them.
        if (byPath.contains(entry.path)) return std::nullopt;
        byPath.insert(entry.path, &entry);
    }
    qsizetype matched = 0;
    bool same = true;
    for (qsizetype at = 0; at < output.size();) {
        // ":<old mode> <new mode> <old object> <new object> <letter>", NUL, the path, NUL.
        const qsizetype headerEnd = output.indexOf('\0', at);
        if (headerEnd < 0 || output[at] != ':') return std::nullopt;
        const QByteArrayView header = output.sliced(at + 1, headerEnd - at - 1);
        const qsizetype pathEnd = output.indexOf('\0', headerEnd + 1);
        if (pathEnd < 0 || pathEnd == headerEnd + 1) return std::nullopt;
        const QByteArrayView pathBytes = output.sliced(headerEnd + 1, pathEnd - headerEnd - 1);
        at = pathEnd + 1;

        QByteArrayView fields[5];
        qsizetype start = 0;
        for (int index = 0; index < 5; ++index) {
            const qsizetype space = index < 4 ? header.indexOf(' ', start) : header.size();
            if (space < 0) return std::nullopt;
            fields[index] = header.sliced(start, space - start);
            start = space + 1;
        }
        if (fields[4].size() != 1) return std::nullopt;
        switch (fields[4][0]) {
        case 'U':
            // Unmerged: the status lists it as a conflict, with no staged side.
            continue;
        case 'A':
        case 'D':
        case 'M':
        case 'T':
            break;
        default:
            return std::nullopt;
        }
        if (!same) continue;
        const auto found = byPath.constFind(GitPorcelain::pathText(pathBytes).first);
        if (found == byPath.constEnd() || !sameField((*found)->indexMode, fields[1]) ||
            !sameField((*found)->indexObject, fields[3])) {
            same = false;
            continue;
        }
        ++matched;
    }
    return same && matched == expected.size();
}

QCoro::Task<Quick> quick(GitCommands commands, Call call, std::chrono::nanoseconds deadline, qint64 outputLimit,
                         QSet<StagedEntry> expected, std::optional<GitListedHead> under, QString folder) {
    const auto build = [&](const QStringList& arguments) {
        return commands.command(arguments, folder, deadline, outputLimit);
    };
    // All three asked at once, the longest first, since they are started one after another. The diff
    // compares the index with HEAD as it is when it reads; a HEAD that moved between the reads differs
    // from what was expected, or from the index, or both.
    std::exception_ptr errors[3];
    auto diffing = quickCall(call, build(GitCommands::stagedArguments()), errors[2]);
    auto committing = quickCall(call, build(GitCommands::headArgumentsForAStop()), errors[0]);
    auto naming = quickCall(call, build(GitCommands::unbornArguments()), errors[1]);
    const std::optional<CommandResult> commit = co_await std::move(committing);
    const std::optional<CommandResult> reference = co_await std::move(naming);
    const std::optional<CommandResult> diff = co_await std::move(diffing);
    for (const std::exception_ptr& error : errors)
        if (error) co_return Quick{Quick::Kind::threw, std::nullopt, error};
    if (!commit || !reference || !diff) co_return Quick{};
    if (commit->isTruncated || reference->isTruncated || diff->isTruncated) co_return Quick{};

    // HEAD as the status reads it: a commit unless the branch has none, a branch unless detached.
    GitPorcelain read;
    if (commit->exitCode == 0) {
        QString text = commit->outputText();
        if (!text.endsWith(u'\n') || text.size() < 2) co_return Quick{};
        text.chop(1);
        read.commit = text;
    } else if (commit->exitCode != 1 || !commit->standardOutput.isEmpty() ||
               !commit->standardError.isEmpty()) {
        co_return Quick{};
    }
    if (reference->exitCode == 0) {
        QString text = reference->outputText();
        if (!text.endsWith(u'\n')) co_return Quick{};
        text.chop(1);
        read.branch = statusBranch(text);
        if (!read.branch) co_return Quick{};
    } else if (reference->exitCode != 1 || !read.commit) {
        co_return Quick{};
    }
    if (under && !read.agrees(GitHeadAnswer{under->head, under->commit})) co_return Quick{};

    if (diff->exitCode != 0 || diffStages(diff->standardOutput, expected) != true) co_return Quick{};
    co_return Quick{Quick::Kind::commits, read.commit, nullptr};
}

} // namespace corvane::gitcommitcheck
