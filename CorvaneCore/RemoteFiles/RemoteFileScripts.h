#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteFiles/RemoteFileRequest.h"
#include "CorvaneModel/Files/FileStat.h"
#include "CorvaneModel/Files/FileTime.h"
#include "CorvaneModel/Files/FileReading.h"
#include "CorvaneModel/Files/FolderListing.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/FileRemoval.h"
#include "CorvaneModel/Files/SaveOutcome.h"

#include <QSet>
#include <variant>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <limits>
#include <optional>
#include <type_traits>

namespace corvane::RemoteFileScripts {

// The head of every file script: the C locale, `vq_nl` and `vq_tab` holding one line break and one tab, and
// `vq_b64`, which writes its input as base64 on one line.
extern const QString preamble;

// A script whose start mark is fresh and whose body is the preamble followed by `body`.
RemoteScript script(const QString& body);

// Throw `ProjectFileError::failed` naming the path. Reading accepts any absolute path without NUL; changing
// takes only a plain one: no empty, "." or ".." component, so neither "/" nor a trailing "/".
void checkAbsolute(const QString& path);
void checkPlain(const QString& path);

// Appends base64 text in lines of 76 characters, without a line feed after the last, as here-documents carry
// it; answers the characters appended.
qsizetype appendBase64Lines(QString& text, QByteArrayView encoded);

// The pieces each ended by NUL, or by a line break; an unfinished last piece is dropped.
QList<QByteArray> nulParts(QByteArrayView answer);
// The same as views into the answer, for long answers read without a copy of each piece.
QList<QByteArrayView> nulViews(QByteArrayView answer);
// The bytes as text when they are UTF-8 exactly, none otherwise; ASCII, the common case, needs no decoder.
std::optional<QString> exactText(QByteArrayView bytes);
QList<QByteArray> completeLines(QByteArrayView answer);
// The pieces between matches of the separator, always the rest after the last: never empty.
QList<QByteArray> split(QByteArrayView bytes, QByteArrayView separator);

struct TokenRecords {
    QList<QList<QByteArray>> records;
    // The input stopped or went astray before its end; the records read until then stay.
    bool partial = false;
};
// Records written token, field, token, field, …, token, line break, each with `count` fields.
TokenRecords tokenRecords(QByteArrayView bytes, QByteArrayView token, int count);

// A time as find's %T@ and BSD stat's %Fm print it: optional "-", the whole seconds (floored before 1970), optional
// "." and the digits of the nanoseconds that follow them.
std::optional<FileTime> fileTime(QByteArrayView text);

namespace detail {
std::optional<quint64> magnitude(QByteArrayView digits, int base);
}

// An optional sign and digits of the base and nothing else, within the type's range; unsigned types take "-0".
template <typename T>
std::optional<T> integer(QByteArrayView text, int base = 10) {
    static_assert(std::is_integral_v<T>);
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    const auto value = detail::magnitude(text, base);
    if (!value) return std::nullopt;
    if constexpr (std::is_unsigned_v<T>) {
        if (negative) return *value == 0 ? std::optional<T>(0) : std::nullopt;
        if (*value > std::numeric_limits<T>::max()) return std::nullopt;
        return T(*value);
    } else {
        using U = std::make_unsigned_t<T>;
        const quint64 limit = negative ? quint64(U(std::numeric_limits<T>::max())) + 1
                                       : quint64(std::numeric_limits<T>::max());
        if (*value > limit) return std::nullopt;
        if (!negative || *value == 0) return T(*value);
        return T(-qint64(*value - 1) - 1);
    }
}

// The reason a "denied\t" line carries, as the person is shown it; "Permission denied" when it says none.
QString deniedWords(QByteArrayView line);

// A pipeline stage letting through the first `count` NUL-terminated records.
QString capNUL(qint64 count, const RemoteFileDialect& dialect);

// The shell functions `vq_canon` and `vq_resolve`: `vq_resolve PATH` leaves the path's real form in `vq_r`, the
// missing last components appended as written, or fails.
QString resolveFunction(const RemoteFileDialect& dialect);

// A GNU stat record's first ten words (writable, %y, %Y, %i, %s, %T@, %m, %n, %U, %G); nothing when one
// does not read.
std::optional<FileStat> gnuStat(const QStringList& words, const std::optional<QString>& link);

// `vq_st`, `vq_post` and `vq_attrs` for the flavour; `vq_stat PATH` prints one stat answer line.
QString statFunctions(const RemoteFileDialect& dialect);
QString statAnswerFunction();

// A BSD record's words 2 to 9; writable by the account's ids, never when the uid is unknown.
std::optional<FileStat> bsdStat(const QStringList& words, std::optional<quint32> uid, const QSet<quint32>& groups);
// The words after "stat" and its tab; nothing when they do not read.
std::optional<FileStat> statRecord(const QString& record, const RemoteFileDialect& dialect);
// One stat answer line: nothing for "none"; throws `denied` for a refusal, `failed` for what does not read.
std::optional<FileStat> statAnswer(const QString& line, const RemoteFileDialect& dialect);

// One path's stat in a batch: what it is (nothing when it does not exist), or why it could not be told.
using StatResult = std::variant<std::optional<FileStat>, ProjectFileError>;

// Throw `ProjectFileError` for a path that is not absolute, before anything is built.
RemoteFileRequest<std::optional<FileStat>> stat(const QString& path, const RemoteFileDialect& dialect);
RemoteFileRequest<std::optional<FilePeek>> peek(const QString& path, const RemoteFileDialect& dialect);
RemoteFileRequest<QString> resolve(const QString& path, const RemoteFileDialect& dialect);
RemoteFileRequest<QList<StatResult>> stats(const QStringList& paths, const RemoteFileDialect& dialect);
RemoteFileRequest<QList<std::optional<QString>>> resolveAll(const QStringList& paths, const RemoteFileDialect& dialect);

std::optional<FileStat> parseStat(const RemoteRunResult& result, const RemoteFileDialect& dialect);
std::optional<FilePeek> parsePeek(const RemoteRunResult& result, const RemoteFileDialect& dialect);
// One result per mark; a path whose answer was cut fails alone.
QList<StatResult> parseStats(const RemoteRunResult& result, const QStringList& marks, const RemoteFileDialect& dialect);
QString parseResolve(const RemoteRunResult& result);
QList<std::optional<QString>> parseResolveAll(const RemoteRunResult& result, qint64 count);

// A case pattern matching exactly the text; folding case matches ASCII letters in either case.
QString patternLiteral(const QString& text, bool foldingCase);
// The alternatives of one case pattern matching the absolute roots and what lies under them; a pattern no
// path matches when there are none.
QString protectedPatterns(const QStringList& roots, bool foldingCase);
// The lines a changing script runs before it touches the entry at `path` (already checked plain): they answer
// "denied" for a parent that cannot be resolved and "protected" for a protected entry, or one that is or holds
// a protected root, the home or the program's folder. `vq_resolve` must be defined before them.
QString entryChecks(const QString& path, const QStringList& protectedRoots, const RemoteFileDialect& dialect);
// Exact texts, one trailing "/" on either side ignored.
bool isHomeOrAbove(const QString& path, const std::optional<QString>& home);

// One folder entry as the answer gives it, before its name is examined.
struct RawEntry {
    QByteArray name;
    FileStat stat;
    // The real path of a link's target.
    std::optional<QByteArray> resolved;
    bool hiddenFlag = false;
};

struct RawListing {
    QList<RawEntry> entries;
    qint64 unshowableCount = 0;
    bool complete = false;
    // More entries came than a listing keeps: the script's cut was reached.
    bool capped = false;
};

// The body after the first line.
RawListing gnuListing(QByteArrayView body, const QString& sentinel);
RawListing bsdListing(QByteArrayView body, const QString& sentinel);

// One folder's entries with their stats, where its links lead and whether it takes new entries.
// Throws `ProjectFileError` for a path that is not absolute.
RemoteFileRequest<FolderListing> list(const QString& folder, bool showingHidden, const RemoteFileDialect& dialect);
QString listBody(const QString& folder, bool showingHidden, qint64 limit, const QString& sentinel,
                 const RemoteFileDialect& dialect);
// Throws `ProjectFileError::denied` for a missing, non-folder or closed folder, `failed` for an answer
// that never began.
FolderListing parseList(const RemoteRunResult& result, const QString& folder, bool showingHidden,
                        const QString& sentinel, const RemoteFileDialect& dialect);

} // namespace corvane::RemoteFileScripts

namespace corvane {

// The answer of the open-read script: where the path leads, whether it is a link, and the file's bytes there
// (none when no file is there) or why they could not be read.
struct RemoteOpenedRead {
    QString resolved;
    bool isLink = false;
    std::variant<std::optional<FileReading>, ProjectFileError> reading;

    bool operator==(const RemoteOpenedRead&) const = default;
};

} // namespace corvane

namespace corvane::RemoteFileScripts {

// `vq_read PATH LIMIT`: the file's stat, then its bytes (its first 8000 when it is larger than the limit) in a
// frame, proven unchanged by a second stat; tried twice when the file changes meanwhile. Uses `VQ_X`.
QString readFunction(const RemoteFileDialect& dialect);
// Both read at least 8000 bytes and need the dialect's runtime folder for their temporary copy; they throw
// `ProjectFileError` for a path that is not absolute and when there is no runtime folder.
RemoteFileRequest<RemoteOpenedRead> openRead(const QString& path, qint64 limit, const RemoteFileDialect& dialect);
RemoteFileRequest<std::optional<FileReading>> read(const QString& path, qint64 limit, const RemoteFileDialect& dialect);
// The gzip stream `vq_read` and its end mark answer; `limit` is the one the script was given.
std::optional<FileReading> reading(QByteArrayView answer, qint64 limit, const RemoteFileDialect& dialect);
std::optional<FileReading> parseRead(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect);
RemoteOpenedRead parseOpenRead(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect);

} // namespace corvane::RemoteFileScripts

namespace corvane {

// What one save answered.
struct RemoteSaveAnswer {
    SaveOutcome outcome = SaveOutcome::unknown();
    // Of the target after the rename; only for `saved`.
    std::optional<FileStat> stat;
    // Of the staging file just before it became the target; only for `saved`.
    std::optional<FileStamp> staged;

    bool operator==(const RemoteSaveAnswer&) const = default;
};

} // namespace corvane

namespace corvane::RemoteFileScripts {

// `vq_digest FILE`: the file's SHA-256 in lower-case hex in `vq_h`; fails when the tool does.
QString digestFunction(const RemoteFileDialect& dialect);
// Writes the contents beside the target through a staging file and renames it over the target only when the
// target still holds the expected bytes. Throws `ProjectFileError` for a path that is not plain and when the
// computer cannot take writes. Streamed, the base64 is not in the script but the request's `upload`, to be written
// on the script's standard input once it has printed "send" (a shell reads a here-document of megabytes slowly);
// otherwise it travels in a here-document.
RemoteFileRequest<RemoteSaveAnswer> save(const QByteArray& contents, const QString& target,
                                         const SaveExpectation& expecting, bool splittingHardLinks,
                                         bool droppingAccessList, const QStringList& protectedRoots,
                                         qint64 currentLimit, const RemoteFileDialect& dialect, bool streamed = false);
RemoteSaveAnswer parseSave(const RemoteRunResult& result, qint64 limit, const RemoteFileDialect& dialect);

// Changing scripts; the builders throw `ProjectFileError` for a path that is not plain.
RemoteFileRequest<FileStat> createEmpty(const QString& path, const QStringList& protectedRoots,
                                        const RemoteFileDialect& dialect);
RemoteFileRequest<FileStat> createFolder(const QString& path, const QStringList& protectedRoots,
                                         const RemoteFileDialect& dialect);
RemoteFileRequest<FileMove> move(const QString& path, const QString& destination, const QStringList& protectedRoots,
                                 const RemoteFileDialect& dialect);
RemoteFileRequest<FileRemoval> remove(const QString& path, const QStringList& protectedRoots,
                                      const RemoteFileDialect& dialect);
// Look only: the act's record when it shows as done, none when that cannot be told.
RemoteFileRequest<std::optional<FileMove>> moveLanded(const QString& path, const QString& destination,
                                                      const RemoteFileDialect& dialect);
RemoteFileRequest<std::optional<FileRemoval>> removeLanded(const QString& path, const RemoteFileDialect& dialect);
FileStat parseCreate(const RemoteRunResult& result, const RemoteFileDialect& dialect);
FileMove parseMove(const RemoteRunResult& result);
FileRemoval parseRemove(const RemoteRunResult& result);
// The `count` paths that follow the success word, each ended by NUL; throws the refusal the answer names.
QStringList changedPaths(QByteArrayView output, QByteArrayView word, qint64 count, const QString& act);

} // namespace corvane::RemoteFileScripts
