/*
 * Lists one remote folder: list builds a shell script and a reader for its answer, and both share
 * one sentinel and one dialect, since the markers the script prints must be those the reader looks
 * for. The script's first line tells whether the folder can be read; after it come the entries,
 * then facts about the targets of links. gnuListing or bsdListing turns those sections into a
 * RawListing, joining links to their targets by name. parseList then filters the names, works out
 * paths, applies the limit and sorts. An entry that cannot be read clears isComplete instead of
 * throwing.
 */
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <QCollatorSortKey>

#include <algorithm>
#include <array>
#include <vector>

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

// A record's pieces at tabs, at most eleven, the last keeping any tabs it holds; views into the answer.
struct TabPieces {
    // Eleven matches the fields of a first-pass GNU record: writable, own type, followed type,
    // inode, size, time, mode, links, uid, gid and link target.
    std::array<QByteArrayView, 11> piece;
    qsizetype count = 0;
};

TabPieces tabPieces(QByteArrayView record) {
    TabPieces cut;
    qsizetype start = 0;
    // One slot is held back for the rest of the record, so a link target with a tab in it stays in
    // one piece. An empty record still gives a count of 1.
    while (cut.count + 1 < qsizetype(cut.piece.size())) {
        const qsizetype tab = record.indexOf('\t', start);
        if (tab < 0) break;
        cut.piece[cut.count++] = record.sliced(start, tab - start);
        start = tab + 1;
    }
    cut.piece[cut.count++] = record.sliced(start);
    return cut;
}

// The ten words of a GNU record as bytes; the type letters and numbers read the same as they would as text,
// since neither a replaced sequence nor any other non-ASCII character is a digit or a letter compared.
std::optional<FileStat> gnuStatOf(const QByteArrayView* word, const std::optional<QString>& link) {
    const auto inode = integer<quint64>(word[3]);
    const auto size = integer<qint64>(word[4]);
    const auto modified = fileTime(word[5]);
    const auto mode = integer<quint16>(word[6], 8);
    const auto links = integer<qint64>(word[7]);
    const auto uid = integer<quint32>(word[8]);
    const auto gid = integer<quint32>(word[9]);
    if (!inode || !size || !modified || !mode || !links || !uid || !gid) return std::nullopt;
    FileStat stat;
    const QByteArrayView type = word[1];
    // An "l" means the link was not followed: after the first pass gnuListing settles it from the
    // link pass, and under find -L it remains for a link whose target cannot be reached.
    stat.kind = type == "f"   ? FileStat::Kind::regular
                : type == "d" ? FileStat::Kind::folder
                : type == "l" ? FileStat::Kind::missing
                              : FileStat::Kind::other;
    stat.symlinkTarget = link;
    stat.inode = *inode;
    stat.size = *size;
    stat.modified = *modified;
    stat.mode = quint16(*mode & 07777);
    stat.linkCount = *links;
    stat.uid = *uid;
    stat.gid = *gid;
    stat.isWritable = word[0] == "w";
    return stat;
}

// A listing record's own stat; nothing when it has fewer than eleven pieces or a word does not read.
std::optional<FileStat> recordStat(const TabPieces& pieces, const std::optional<QString>& link) {
    if (pieces.count < 11) return std::nullopt;
    return gnuStatOf(pieces.piece.data(), link);
}

QStringList wordsOf(const QList<QByteArray>& pieces, qsizetype count) {
    QStringList words;
    for (qsizetype i = 0; i < count && i < pieces.size(); ++i) words.append(QString::fromUtf8(pieces[i]));
    return words;
}

QString nameFilter(bool showingHidden) {
    // The names always left out all begin with ".": without hidden names one test per entry leaves them out too.
    if (!showingHidden) return QStringLiteral("! -name '.*'");
    return QStringLiteral("! -name .git ! -name .DS_Store ! -name '") + RemoteStagingFile::namePattern +
           QStringLiteral("'");
}

} // namespace

std::optional<FileStat> gnuStat(const QStringList& words, const std::optional<QString>& link) {
    if (words.size() != 10) return std::nullopt;
    std::array<QByteArray, 10> bytes;
    std::array<QByteArrayView, 10> views;
    // Each view points into bytes[i], not into the temporary from toUtf8, so bytes must live until
    // gnuStatOf returns.
    for (qsizetype i = 0; i < 10; ++i) views[i] = bytes[i] = words[i].toUtf8();
    return gnuStatOf(views.data(), link);
}

// Prints one status line, then the sections that gnuListing or bsdListing reads; a change to the
// order of fields or markers here needs the same change there.
QString listBody(const QString& folder, bool showingHidden, qint64 limit, const QString& sentinel,
                 const RemoteFileDialect& dialect) {
    const QString quotedFolder = singleQuoted(folder);
    const QString F = nameFilter(showingHidden);
    QString body = QStringLiteral("vq_d=") + quotedFolder + u'\n';
    // The order decides the answer: existence, then kind, then access. Each refusal exits with 0
    // after its own word, which parseList turns into an error. -e follows links, so a dangling
    // link counts as missing.
    body += QStringLiteral("if [ ! -e \"$vq_d\" ]; then printf 'missing\\nend\\n'; exit 0; fi\n"
                           "[ -d \"$vq_d\" ] || { printf 'notfolder\\nend\\n'; exit 0; }\n"
                           "{ [ -r \"$vq_d\" ] && [ -x \"$vq_d\" ]; } || { printf 'denied\\n'; printf 'end\\n'; exit 0; }\n"
                           "cd -- \"$vq_d\" 2>/dev/null || { printf 'denied\\n'; printf 'end\\n'; exit 0; }\n"
                           "if [ -w . ] && [ -x . ]; then printf 'folder\\tw\\n'; else printf 'folder\\t-\\n'; fi\n");
    const QString head = QStringLiteral("find . -mindepth 1 -maxdepth 1 ") + F;
    if (dialect.flavour == RemoteFileDialect::Flavour::gnu) {
        const QString W = QStringLiteral("\\( -writable -printf w -o -printf - \\)");
        const QString R = QStringLiteral("\\t%y\\t%Y\\t%i\\t%s\\t%T@\\t%m\\t%n\\t%U\\t%G\\t");
        // Each entry prints two NUL-ended pieces, so the cap doubles; the one entry past the limit
        // is what shows there were more. A limit of 100 gives 202 pieces here and 101 for C1.
        const QString C2 = capNUL(2 * (limit + 1), dialect);
        const QString C1 = capNUL(limit + 1, dialect);
        // The one pass over the folder also tells whether it holds a link: a link makes find's status nonzero
        // through -exec false. Other errors and the cap's cut do too, which costs only link passes that find
        // nothing; the status comes back on its own descriptor past the cap. (A flag find wrote to a file of its
        // own would be lost in its buffer when the cap's cut ends it.)
        body += QStringLiteral("exec 7>&1\nvq_s=$( { { ") + head + u' ' + W + QStringLiteral(" -printf '") + R +
                QStringLiteral("%l\\0%f\\0' -type l -exec false {} + 2>/dev/null; printf '%s' \"$?\" >&8; } | ") + C2 +
                QStringLiteral(" >&7; } 8>&1 )\n");
        body += QStringLiteral("printf '#links\\000'\n");
        body += QStringLiteral("if [ \"$vq_s\" != 0 ]; then\n");
        // Under -L, -xtype looks at the link itself while the printed fields describe its target,
        // so this picks just the links and reports what they lead to.
        body += QStringLiteral("  find -L . -mindepth 1 -maxdepth 1 ") + F + QStringLiteral(" -xtype l ") + W +
                QStringLiteral(" -printf '") + R + QStringLiteral("\\0%f\\0' 2>/dev/null | ") + C2 + u'\n';
        body += QStringLiteral("  printf '#real\\000'\n");
        // Each link sends realpath two paths: a tag "/sentinel/name", which -m passes through
        // although nothing is there, and the link itself. The answer is thus a tag followed by the
        // real path, and a link that gives none leaves just its tag, so later links don't shift.
        if (dialect.resolvesMissing) {
            body += QStringLiteral("  ") + head + QStringLiteral(" -type l -printf '/") + sentinel +
                    QStringLiteral("/%f\\0%p\\0' 2>/dev/null | ") + C2 +
                    QStringLiteral(" | xargs -0 -r realpath -m -z -- 2>/dev/null\n");
        } else {
            // Without realpath -m each link's real path comes from the shell resolver.
            const QString inner = resolveFunction(dialect) + QStringLiteral("vq_dir=") + quotedFolder +
                                  QStringLiteral("\nfor vq_f; do\n  printf '/") + sentinel +
                                  QStringLiteral("/%s\\000' \"${vq_f#./}\"\n"
                                                 "  if vq_resolve \"${vq_dir%/}/${vq_f#./}\"; then printf '%s\\000' "
                                                 "\"$vq_r\"; fi\ndone");
            // -print0 alone gives one piece per link, hence C1. The inner script holds quotes of
            // its own and must go through singleQuoted; the last sh fills $0, so the names start
            // at $1.
            body += QStringLiteral("  ") + head + QStringLiteral(" -type l -print0 2>/dev/null | ") + C1 +
                    QStringLiteral(" | xargs -0 -r sh -c ") + singleQuoted(inner) + QStringLiteral(" sh\n");
        }
        body += QStringLiteral("fi\nprintf '#end\\000'\n");
    } else {
        const QString FT = sentinel + QStringLiteral("_F");
        const QString ST = sentinel + QStringLiteral("_S");
        // A record opens with FT and closes with FT and stat's newline, with eleven fields
        // between: T holds ten, with the flags at 8 and the name at 9, and each stat command below
        // adds the link target or the real path at 10.
        const QString T = FT + QStringLiteral("o%p") + FT + QStringLiteral("%i") + FT + QStringLiteral("%z") + FT +
                          QStringLiteral("%Fm") + FT + QStringLiteral("%Lp") + FT + QStringLiteral("%l") + FT +
                          QStringLiteral("%u") + FT + QStringLiteral("%g") + FT + QStringLiteral("%f") + FT +
                          QStringLiteral("%N");
        // head counts lines here, so a name with a newline in it uses up more than one, and a
        // record cut in half is later read as partial.
        const QString cap = QStringLiteral(" -- 2>/dev/null | head -n %1\n").arg(limit + 1);
        body += QStringLiteral("printf 'ids\\t%s\\t%s\\n' \"$(id -u)\" \"$(id -G)\"\n");
        body += head + QStringLiteral(" -print0 2>/dev/null | xargs -0 stat -f '") + T + FT + QStringLiteral("%Y") +
                FT + u'\'' + cap;
        body += QStringLiteral("printf '%s\\n' '") + ST + QStringLiteral("links'\n");
        // -L describes the target and %R gives its real path; the name in %N stays that of the
        // link, which is how bsdListing pairs the two passes.
        body += head + QStringLiteral(" -type l -print0 2>/dev/null | xargs -0 stat -L -f '") + T + FT +
                QStringLiteral("%R") + FT + u'\'' + cap;
        body += QStringLiteral("printf '%s\\n' '") + ST + QStringLiteral("end'\n");
    }
    return body;
}

// Reads pairs of record and name up to "#links", then the same for link targets up to "#real" or
// "#end", then tags and real paths. The pieces and both hashes are views into body, so what goes
// into an entry is copied.
RawListing gnuListing(QByteArrayView body, const QString& sentinel) {
    RawListing listing;
    const QList<QByteArrayView> parts = nulViews(body);
    const qsizetype end = qsizetype(parts.size());
    qsizetype at = 0;
    std::vector<std::pair<QByteArrayView, QByteArrayView>> pairs;
    pairs.reserve(std::size_t(end / 2));
    bool sawLinks = false;
    while (at < end) {
        // The marker is looked for just where a record may start: a file named "#links" is the
        // second half of its pair and is never compared.
        if (parts[at] == "#links") {
            sawLinks = true;
            ++at;
            break;
        }
        if (at + 1 >= end) break;
        pairs.emplace_back(parts[at], parts[at + 1]);
        at += 2;
    }
    QHash<QByteArrayView, QByteArrayView> linkRecords;
    while (sawLinks && at < end && parts[at] != "#real" && parts[at] != "#end") {
        if (at + 1 >= end) break;
        linkRecords.insert(parts[at + 1], parts[at]);
        at += 2;
    }
    QHash<QByteArrayView, QByteArrayView> realPaths;
    if (sawLinks && at < end && parts[at] == "#real") {
        const QByteArray marker = '/' + sentinel.toLatin1() + '/';
        std::optional<QByteArrayView> current;
        for (++at; at < end && parts[at] != "#end"; ++at) {
            // Each tag takes at most one path, and current is cleared after it; a tag with no path
            // is simply overtaken by the next tag.
            if (parts[at].startsWith(marker)) {
                current = parts[at].sliced(marker.size());
            } else if (current) {
                realPaths.insert(*current, parts[at]);
                current.reset();
            }
        }
    }
    listing.complete = sawLinks && at < end && parts[at] == "#end";
    listing.capped = qsizetype(pairs.size()) > FolderListing::limit;

    listing.entries.reserve(qsizetype(pairs.size()));
    for (const auto& [record, name] : pairs) {
        const TabPieces pieces = tabPieces(record);
        const auto own = recordStat(pieces, std::nullopt);
        if (!own) {
            listing.complete = false;
            continue;
        }
        RawEntry entry{.name = name.toByteArray(), .stat = *own, .resolved = std::nullopt, .hiddenFlag = false};
        if (pieces.piece[1] == "l") {
            const QString target = QString::fromUtf8(pieces.piece[10]);
            std::optional<FileStat> followed;
            if (const auto found = linkRecords.constFind(name); found != linkRecords.cend()) {
                // Up to its first ten pieces: a link record short of them reads as one that is not there.
                const TabPieces linked = tabPieces(*found);
                if (linked.count >= 10) followed = gnuStatOf(linked.piece.data(), target);
            }
            if (followed) {
                entry.stat = *followed;
            } else {
                entry.stat.kind = FileStat::Kind::missing;
                entry.stat.symlinkTarget = target;
            }
            // An absent real path is left for parseList, which skips the entry and clears
            // isComplete unless the target itself is missing.
            if (const auto real = realPaths.constFind(name); real != realPaths.cend())
                entry.resolved = real->toByteArray();
        }
        listing.entries.append(std::move(entry));
    }
    return listing;
}

// Expects an ids line, the entries, then the "links" and "end" sections. An empty entries section
// is not partial, so an empty folder can still be complete.
RawListing bsdListing(QByteArrayView body, const QString& sentinel) {
    RawListing listing;
    std::optional<quint32> uid;
    QSet<quint32> groups;
    QByteArrayView rest = body;
    if (body.startsWith("ids\t") && body.contains('\n')) {
        const qsizetype end = body.indexOf('\n');
        const QStringList pieces = QString::fromUtf8(body.first(end)).split(u'\t');
        if (pieces.size() > 1) uid = integer<quint32>(pieces[1].toLatin1());
        if (pieces.size() > 2)
            for (const QString& group : pieces[2].split(u' ', Qt::SkipEmptyParts))
                if (const auto id = integer<quint32>(group.toLatin1())) groups.insert(*id);
        rest = body.sliced(end + 1);
    }
    const QByteArray fieldToken = sentinel.toLatin1() + "_F";
    const QList<QByteArray> sections = split(rest, sentinel.toLatin1() + "_S");
    const TokenRecords entries = tokenRecords(sections[0], fieldToken, 11);
    const bool hasLinks = sections.size() > 1 && sections[1].startsWith("links\n");
    const TokenRecords links =
        hasLinks ? tokenRecords(QByteArrayView(sections[1]).sliced(6), fieldToken, 11) : TokenRecords{};
    // An answer cut short fails one of these: a section is absent, "end" is not whole, or a record
    // is partial.
    listing.complete = sections.size() >= 3 && hasLinks && sections[2] == "end\n" && !entries.partial &&
                       !links.partial;
    listing.capped = entries.records.size() > FolderListing::limit;

    QHash<QByteArray, QList<QByteArray>> linkTable;
    for (const auto& record : links.records)
        if (record[9].startsWith("./")) linkTable.insert(record[9].sliced(2), record);

    for (const auto& record : entries.records) {
        if (!record[9].startsWith("./")) {
            listing.complete = false;
            continue;
        }
        const QByteArray name = record[9].sliced(2);
        const auto own = bsdStat(wordsOf(record, 9), uid, groups);
        if (!own) {
            listing.complete = false;
            continue;
        }
        RawEntry entry{.name = name, .stat = *own, .resolved = std::nullopt, .hiddenFlag = false};
        const auto flags = integer<quint32>(record[8]);
        entry.hiddenFlag = flags && (*flags & 0x8000) != 0;
        if (own->symlinkTarget) {
            const QString target = QString::fromUtf8(record[10]);
            std::optional<FileStat> followed;
            const auto found = linkTable.constFind(name);
            if (found != linkTable.cend()) followed = bsdStat(wordsOf(*found, 9), uid, groups);
            if (followed) {
                entry.stat = *followed;
                entry.stat.symlinkTarget = target;
                // A real path is kept just for a target that exists; parseList asks for none when
                // it is missing.
                if (followed->kind != FileStat::Kind::missing) entry.resolved = (*found)[10];
            } else {
                entry.stat.kind = FileStat::Kind::missing;
                entry.stat.symlinkTarget = target;
            }
        }
        listing.entries.append(std::move(entry));
    }
    return listing;
}

FolderListing parseList(const RemoteRunResult& result, const QString& folder, bool showingHidden,
                        const QString& sentinel, const RemoteFileDialect& dialect) {
    const qsizetype lineEnd = result.output.indexOf('\n');
    if (lineEnd < 0) throw ProjectFileError::failed(QStringLiteral("the folder's listing stopped before it began"));
    const QString first = QString::fromUtf8(result.output.first(lineEnd));
    FolderListing listing;
    if (first == u"folder\tw") listing.isWritable = true;
    else if (first == u"folder\t-") listing.isWritable = false;
    else if (first == u"missing") throw ProjectFileError::denied(QStringLiteral("No such file or directory"));
    else if (first == u"notfolder") throw ProjectFileError::denied(QStringLiteral("Not a directory"));
    else if (first == u"denied") throw ProjectFileError::denied(QStringLiteral("Permission denied"));
    else throw ProjectFileError::failed(QStringLiteral("the folder's listing began with something else"));

    const QByteArrayView body = QByteArrayView(result.output).sliced(lineEnd + 1);
    const RawListing raw = dialect.flavour == RemoteFileDialect::Flavour::bsd ? bsdListing(body, sentinel)
                                                                               : gnuListing(body, sentinel);
    listing.isComplete = raw.complete && !result.isTruncated;

    listing.entries.reserve(raw.entries.size());
    for (const RawEntry& entry : raw.entries) {
        // A name whose bytes are not valid UTF-8 could not be turned back into the same path, so
        // it goes to leaveOut and is not shown with replaced characters.
        const auto name = exactText(entry.name);
        if (!name || name->isEmpty() || name->contains(u'/')) {
            listing.leaveOut(entry.name);
            continue;
        }
        if (*name == u".git" || *name == u".DS_Store" || ProjectDirectory::isTransient(*name) ||
            RemoteStagingFile::isStagingName(*name))
            continue;
        // The hidden test is repeated because find's filter sees just the leading dot, while
        // hiddenFlag comes from the BSD flags field.
        const bool hidden = name->startsWith(u'.') || entry.hiddenFlag;
        if (hidden && !showingHidden) continue;
        QString path;
        path.reserve(folder.size() + 1 + name->size());
        path += folder;
        if (!folder.endsWith(u'/')) path += u'/';
        path += *name;
        std::optional<QString> resolvedPath;
        // What is no link resolves to its own path, a link to its target's real path, and a
        // dangling link keeps resolvedPath empty. A reachable target without a real path can't be
        // placed, so the entry is skipped and the listing is incomplete.
        if (!entry.stat.symlinkTarget) {
            resolvedPath = path;
        } else if (entry.stat.kind != FileStat::Kind::missing) {
            if (!entry.resolved) {
                listing.isComplete = false;
                continue;
            }
            resolvedPath = exactText(*entry.resolved);
            if (!resolvedPath) {
                listing.leaveOut(entry.name);
                continue;
            }
        }
        listing.entries.append(FolderListing::Entry{.name = *name,
                                                    .path = std::move(path),
                                                    .resolvedPath = std::move(resolvedPath),
                                                    .stat = entry.stat,
                                                    .isHidden = hidden});
    }

    // The cut comes before the sort, so the entries kept are those found first and not the first
    // by name.
    const bool overLimit = listing.entries.size() > FolderListing::limit;
    if (overLimit) listing.entries.resize(FolderListing::limit);
    // raw.capped is needed too: if limit + 1 records came and one was left out above, exactly
    // limit remain and overLimit is false although the folder may hold more.
    const bool cut = overLimit || raw.capped;
    if (cut || listing.unshowableCount > 0) listing.isComplete = false;
    listing.notice = FolderListing::noticeFor(cut, listing.unshowableCount, QLocale::system());

    // One collation key per name: comparing keys costs far less than collating two names at every step. The
    // order is total (names of one folder differ), so an unstable sort gives the one order there is.
    struct Keyed {
        QCollatorSortKey key;
        bool isFolder;
        qsizetype index;
    };
    // Small keys with indexes are sorted in place of whole entries; the indexes hold only while
    // listing.entries stays as it is, so nothing is moved out before the sort is done.
    std::vector<Keyed> keyed;
    keyed.reserve(listing.entries.size());
    for (qsizetype i = 0; i < listing.entries.size(); ++i)
        keyed.push_back(
            {StandardOrder::sortKey(listing.entries[i].name), listing.entries[i].isFolder(), i});
    const auto& entries = listing.entries;
    std::sort(keyed.begin(), keyed.end(), [&entries](const Keyed& a, const Keyed& b) {
        // Folders come first; names that collate as equal fall back to a plain comparison, without
        // which their order would be left open.
        if (a.isFolder != b.isFolder) return a.isFolder;
        const int order = a.key.compare(b.key);
        if (order != 0) return order < 0;
        return entries[a.index].name < entries[b.index].name;
    });
    QList<FolderListing::Entry> sorted;
    sorted.reserve(listing.entries.size());
    for (const Keyed& entry : keyed) sorted.append(std::move(listing.entries[entry.index]));
    listing.entries = std::move(sorted);
    return listing;
}

RemoteFileRequest<FolderListing> list(const QString& folder, bool showingHidden, const RemoteFileDialect& dialect) {
    checkAbsolute(folder);
    const QString sentinel = RemoteToken::make(QStringLiteral("CORVANE_LINK_"));
    return {.script = script(listBody(folder, showingHidden, FolderListing::limit, sentinel, dialect)),
            .timeout = std::chrono::seconds(20),
            .outputLimit = 4194304,
            .stagingFile = std::nullopt,
            .reader = [folder, showingHidden, sentinel, dialect](const RemoteRunResult& result) {
                // The captures are copies, since the reader runs after list has returned and its
                // reference parameters may be gone.
                return parseList(result, folder, showingHidden, sentinel, dialect);
            }};
}

} // namespace corvane::RemoteFileScripts
