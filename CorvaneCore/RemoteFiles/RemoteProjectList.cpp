/*
 * Lists a project's files on another computer with one shell script and turns the script's gzipped
 * answer back into a listing. The script asks git first and walks the folder with find when git is
 * absent or fails. Its output is a run of NUL-ended records: a word naming the section, then for
 * git and walk the paths and an end record of token, tab and status. The parser depends on exactly
 * this layout, so script and parser must change together.
 */
#include "CorvaneCore/RemoteFiles/RemoteProjectList.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Mirror/GzipStreamDecoder.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QLocale>
#include <QStringDecoder>

#include <algorithm>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

constexpr std::chrono::seconds projectListTimeout{30};
// The run's output is gzip data, so the inflated list can be larger than these 16 MiB.
constexpr qint64 projectListOutputLimit = 16 << 20;

// Invalid UTF-8 becomes replacement characters here, which is fine for section words and statuses;
// paths go through exactText instead.
QString repairedText(QByteArrayView bytes) {
    return QString::fromUtf8(bytes);
}

// The paths are views into the inflated buffer, which must outlive the section. No status means
// the end record never arrived.
struct ListSection {
    QList<QByteArrayView> paths;
    std::optional<QString> status;
    // The record after the section's end.
    qsizetype next = 0;
};

// With the records git, a, b, token-tab-128, walk and a start at 1, the paths are a and b, the
// status is "128" and next is 4. Without an end record, next equals the number of records.
ListSection readListSection(const QList<QByteArrayView>& records, qsizetype from, QByteArrayView endMark) {
    ListSection section;
    qsizetype at = from;
    for (; at < records.size(); ++at) {
        if (records[at].startsWith(endMark)) {
            section.status = repairedText(records[at].sliced(endMark.size()));
            ++at;
            break;
        }
        section.paths.append(records[at]);
    }
    section.next = at;
    return section;
}

// Judges only the last component. Trailing slashes go first because git prints an untracked nested
// repository as "sub/", whose last component would otherwise be empty.
bool isLeftOutOfList(QStringView path) {
    while (path.endsWith(u'/')) path.chop(1);
    if (path.isEmpty()) return true;
    const QStringView last = path.sliced(path.lastIndexOf(u'/') + 1);
    return ProjectDirectory::isAlwaysHidden(last) || ProjectDirectory::isTransient(last);
}

ProjectFileLister::Listing listingOfSection(const QList<QByteArrayView>& raw, bool walked, bool complete,
                                            const QString& cutNotice, bool showingHidden) {
    ProjectFileLister::Listing listing;
    listing.paths.reserve(raw.size());
    qint64 unshowable = 0;
    for (const QByteArrayView bytes : raw) {
        // A repaired name would point at no real file, so a path that isn't exact text is counted
        // and dropped.
        std::optional<QString> path = exactText(bytes);
        if (!path) {
            ++unshowable;
            continue;
        }
        // find prints "./src/a.cpp" where git prints "src/a.cpp"; both end up in git's form.
        if (walked && path->startsWith(QLatin1String("./"))) path->remove(0, 2);
        if (path->isEmpty() || isLeftOutOfList(*path)) continue;
        // The walk has already pruned hidden names, but the git command has no such filter.
        if (!showingHidden && ProjectFileLister::isHiddenPath(*path)) continue;
        listing.paths.append(std::move(*path));
    }
    // Being cut off takes precedence: the names that can't be shown are then not mentioned.
    if (!complete) {
        listing.isComplete = false;
        listing.notice = cutNotice;
    } else if (unshowable > 0) {
        listing.isComplete = false;
        listing.notice = unshowable == 1 ? QStringLiteral("1 name can't be shown")
                                         : QString::number(unshowable) + QStringLiteral(" names can't be shown");
    }
    return listing;
}

ProjectFileLister::Listing listRefused(QString notice) {
    return ProjectFileLister::Listing{.paths = {}, .isComplete = false, .notice = std::move(notice)};
}

} // namespace

RemoteFileRequest<ProjectFileLister::Listing> listProject(const QString& folder, bool showingHidden,
                                                          const RemoteFileDialect& dialect) {
    checkAbsolute(folder);
    const QString token = RemoteToken::make(QStringLiteral("CORVANE_LIST_"));

    QStringList skipped(ProjectFileLister::skippedFolders().cbegin(), ProjectFileLister::skippedFolders().cend());
    std::sort(skipped.begin(), skipped.end());
    QStringList names;
    for (const QString& name : skipped) names.append(QStringLiteral("-name ") + singleQuoted(name));
    // The starting folder is itself named "." and would match '.*', so without the -path test the
    // whole walk would be pruned.
    const QString hidden = showingHidden ? QString() : QStringLiteral("! -path . -name '.*' -prune -o ");

    // vq_gs starts at a failing status, so without git in the dialect the script goes straight to
    // the fallback.
    QStringList lines{
        QStringLiteral("GIT_OPTIONAL_LOCKS=0; GIT_NO_LAZY_FETCH=1; GIT_TERMINAL_PROMPT=0"),
        QStringLiteral("export GIT_OPTIONAL_LOCKS GIT_NO_LAZY_FETCH GIT_TERMINAL_PROMPT"),
        QStringLiteral("{"),
        QStringLiteral("if cd -- ") + singleQuoted(folder) + QStringLiteral(" 2>/dev/null; then"),
        QStringLiteral("  vq_gs=127"),
    };
    if (dialect.git) {
        lines << QStringLiteral("  printf 'git\\000'")
              << QStringLiteral("  ") + singleQuoted(*dialect.git)
                     + QStringLiteral(" ls-files -z --cached --others --exclude-standard --deduplicate 2>/dev/null; vq_gs=$?")
              << QStringLiteral("  printf '%s\\t%s\\000' '") + token + QStringLiteral("' \"$vq_gs\"");
    }
    lines << QStringLiteral("  if [ \"$vq_gs\" != 0 ]; then");
    // Only the fallback refuses the home folder and those above it; a repository there is still
    // listed through git.
    if (isHomeOrAbove(folder, dialect.home)) {
        lines << QStringLiteral("    printf 'home\\000'");
    } else {
        // One path beyond the limit is let through, so the parser can tell a folder exactly at the
        // limit from a larger one. The end record's 0 is fixed and says nothing of find's own
        // status.
        lines << QStringLiteral("    printf 'walk\\000'")
              << QStringLiteral("    find . ") + hidden + QStringLiteral("-type d \\( ") + names.join(QStringLiteral(" -o "))
                     + QStringLiteral(" \\) -prune -o -type f -print0 2>/dev/null | ")
                     + capNUL(projectWalkLimit + 1, dialect)
              << QStringLiteral("    printf '%s\\t0\\000' '") + token + QStringLiteral("'");
    }
    lines << QStringLiteral("  fi") << QStringLiteral("else") << QStringLiteral("  printf 'missing\\000'")
          << QStringLiteral("fi") << QStringLiteral("} | gzip -1");

    return RemoteFileRequest<ProjectFileLister::Listing>{
        .script = script(lines.join(u'\n') + u'\n'),
        .timeout = projectListTimeout,
        .outputLimit = projectListOutputLimit,
        .stagingFile = std::nullopt,
        .reader = [token, showingHidden](const RemoteRunResult& result) {
            return parseProjectList(result, token, showingHidden);
        }};
}

ProjectFileLister::Listing parseProjectList(const RemoteRunResult& result, const QString& token, bool showingHidden) {
    QByteArray inflated;
    bool complete = !result.isTruncated;
    try {
        GzipStreamDecoder decoder;
        inflated = decoder.decode(result.output);
        // A stream that stops before its gzip end still gives the paths inflated so far, but the
        // list no longer counts as complete.
        if (!decoder.isAtEnd()) complete = false;
    } catch (const GzipStreamDecoder::Failure&) {
        inflated.clear();
    }
    // Even an empty folder yields a section word, so no bytes at all is a failure and not an empty
    // list.
    if (inflated.isEmpty()) throw ProjectFileError::failed(QStringLiteral("Open File's list did not read"));
    const QList<QByteArrayView> records = nulViews(inflated);
    if (records.isEmpty()) throw ProjectFileError::failed(QStringLiteral("Open File's list stopped before it began"));

    const QByteArray endMark = token.toUtf8() + '\t';
    qsizetype at = 0;
    QString first = repairedText(records[at]);
    if (first == QLatin1String("missing")) return listRefused(QStringLiteral("The project's folder is not there."));
    if (first == QLatin1String("git")) {
        const ListSection section = readListSection(records, 1, endMark);
        static const QString tooMany = QStringLiteral("The repository lists more files than Open File can show.");
        // Output that ended inside git's section still shows the paths that arrived, marked
        // incomplete.
        if (!section.status) return listingOfSection(section.paths, false, false, tooMany, showingHidden);
        if (*section.status == QLatin1String("0")) return listingOfSection(section.paths, false, complete, tooMany, showingHidden);
        if (section.next >= records.size()) {
            if (!complete) return listRefused(QStringLiteral("Open File's list was cut off."));
            throw ProjectFileError::failed(QStringLiteral("Open File's list stopped after git"));
        }
        // git failed, so its paths are dropped and the fallback's section is read. For git,
        // token-tab-128, walk, next is 2 and the word there is "walk".
        at = section.next;
        first = repairedText(records[at]);
    }
    if (first == QLatin1String("home"))
        return listRefused(QStringLiteral("Open File doesn\u2019t list the home folder. Use the file panel to find files here."));
    if (first == QLatin1String("walk")) {
        const ListSection section = readListSection(records, at + 1, endMark);
        const QString cut = QStringLiteral("Only the first ") + QLocale().toString(projectWalkLimit)
                          + QStringLiteral(" files of this folder are listed.");
        if (section.paths.size() > projectWalkLimit)
            return listingOfSection(section.paths.first(projectWalkLimit), true, false, cut, showingHidden);
        // Complete needs both an undamaged stream to its end and the walk's end record.
        return listingOfSection(section.paths, true, complete && section.status.has_value(), cut, showingHidden);
    }
    throw ProjectFileError::failed(QStringLiteral("Open File's list answered something else"));
}

} // namespace corvane::RemoteFileScripts
