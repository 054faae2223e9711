#pragma once

// One POSIX sh script that reads many byte ranges of many files on another computer in one round trip: each
// range is staged in the runtime folder there, the staged files and their sources are stat'ed in one command
// per group, and a frame per request (header line, bytes, trailer line) goes out through "gzip -1" while the
// next group is being staged. Where perl is there, one perl process reads the ranges and writes the same
// frames instead, compressed at the same level through perl's own zlib for a large fetch, through "gzip -1"
// for a small one, or, where the caller asks, not at all for a small one.
//
// The stream, once inflated, is for each request in order:
//     "#fetch" TAB path TAB offset TAB N LF, N bytes of the file from the offset, "#post" TAB path TAB inode
//     TAB size LF
// with "-" for the inode and the size when stat gave nothing for the file. Frames sent uncompressed are
// followed by a "#ended" LF line.
//
// A gated fetch sends its stream only as far as this computer allows: the script's standard input carries
// lines of one decimal number each, the count of the stream's bytes it may have sent by then; the first
// limit is in the script. perl holds the stream at the limit, else dd in whole blocks where it reads them
// (iflag=fullblock), else nothing does.

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Mirror/RemoteFetchRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

struct FetchScript {
    // Why a list of requests cannot become a script; thrown before any text is made.
    class Refusal final : public std::exception {
    public:
        enum class Kind { path, length, unknownStat };
        static Refusal path(QString path) { return Refusal(Kind::path, std::move(path)); }
        static Refusal length(QString path) { return Refusal(Kind::length, std::move(path)); }
        static Refusal unknownStat() { return Refusal(Kind::unknownStat, {}); }

        Kind kind() const { return m_kind; }
        const QString& requestPath() const { return m_path; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Refusal& other) const {
            return m_kind == other.m_kind && m_path == other.m_path;
        }

    private:
        Refusal(Kind kind, QString path);
        Kind m_kind;
        QString m_path;
        QByteArray m_what;
    };

    RemoteScript script;
    QList<RemoteFetchRequest> requests;
    // The runtime folder, "/fetch." and 16 fresh hexadecimal digits: every staging file begins with it.
    QString stagingPrefix;

    // How perl's frames go out below `perlCompressesFrom`: through "gzip -1", or uncompressed, which spares
    // a process where the link is fast enough for the bytes. The shell's reading always compresses.
    enum class Coding { gzip, plainWhenSmall };

    // Throws `Refusal`. The caller runs `script` and reads its output with a `RemoteFetchStream` made with
    // the same start mark. With `gate`, the fetch is gated, its first limit that many bytes (at least 1), and
    // the script reads its input.
    FetchScript(QList<RemoteFetchRequest> requests, const QString& runtimeFolder,
                RemoteConnectReport::StatDialect stat, const QString& startMark, Coding coding = Coding::gzip,
                std::optional<qint64> gate = std::nullopt);

    // Runs of consecutive requests: the first of at most 8, the second of at most 32, the rest of at most
    // 128, each of at most 128 KiB of path weight unless one request alone is heavier.
    static QList<QList<qsizetype>> groups(const QList<RemoteFetchRequest>& requests);

    // Where perl reads: the lanes that read and compress at once, as runs of consecutive requests of about
    // equal bytes, one lane for each `laneBytes` asked for, at most `maximumLanes`. Empty for no requests.
    static constexpr qint64 laneBytes = 8 << 20;
    static constexpr qsizetype maximumLanes = 4;
    static QList<QList<qsizetype>> lanes(const QList<RemoteFetchRequest>& requests);
    // Where perl reads: from how many bytes asked for in all it compresses them itself, through perl's zlib;
    // below, loading that takes longer than "gzip -1" in a pipe behind it. A lane's request lines up to
    // `listInEnvironmentUpTo` bytes reach it in its environment, longer ones in a here-document.
    static constexpr qint64 perlCompressesFrom = 4 << 20;
    static constexpr qsizetype listInEnvironmentUpTo = 65536;

    bool operator==(const FetchScript&) const = default;
};

} // namespace corvane
