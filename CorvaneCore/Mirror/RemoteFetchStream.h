#pragma once

// An incremental reader of a fetch script's output: it waits for the start mark, inflates the gzip stream and
// splits it into frames, handing out events as the pieces arrive. Used by one task at a time. Output whose
// first byte is "#" is the frames uncompressed, which end with a "#ended" line: without gzip's trailer, that
// line is what tells a whole answer from one cut off between two frames.

#include "CorvaneCore/Mirror/GzipStreamDecoder.h"
#include "CorvaneCore/Mirror/RemoteFetchRequest.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class RemoteFetchStream {
public:
    // A header or trailer line that reaches this length without its line feed is not a frame.
    static constexpr qsizetype lineLimit = 65536;

    struct Begin {
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
        bool operator==(const Begin&) const = default;
    };
    struct Bytes {
        QByteArray data;
        bool operator==(const Bytes&) const = default;
    };
    struct End {
        QString path;
        std::optional<quint64> inode;
        std::optional<qint64> size;
        bool operator==(const End&) const = default;
    };
    struct Record {
        QString tag;
        QStringList fields;
        bool operator==(const Record&) const = default;
    };
    using Event = std::variant<Begin, Bytes, End, Record>;

    class Failure final : public std::exception {
    public:
        enum class Kind { gzip, frame, noStartMark, truncated };
        static Failure gzip(GzipStreamDecoder::Failure failure);
        static Failure frame(QString line);
        static Failure noStartMark() { return Failure(Kind::noStartMark, {}, std::nullopt); }
        static Failure truncated() { return Failure(Kind::truncated, {}, std::nullopt); }

        Kind kind() const { return m_kind; }
        // For `frame`: the offending line.
        const QString& line() const { return m_line; }
        const std::optional<GzipStreamDecoder::Failure>& gzipFailure() const { return m_gzip; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Failure& other) const {
            return m_kind == other.m_kind && m_line == other.m_line && m_gzip == other.m_gzip;
        }

    private:
        Failure(Kind kind, QString line, std::optional<GzipStreamDecoder::Failure> gzip);
        Kind m_kind;
        QString m_line;
        std::optional<GzipStreamDecoder::Failure> m_gzip;
        QByteArray m_what;
    };

    // Skips everything up to the start mark's line.
    explicit RemoteFetchStream(QString startMark);
    // For output whose start mark the caller removed; record lines with one of the tags pass between frames.
    static RemoteFetchStream afterStartMark(QSet<QString> recordTags);

    RemoteFetchStream(RemoteFetchStream&&) noexcept = default;
    RemoteFetchStream& operator=(RemoteFetchStream&&) noexcept = default;

    // The events the piece completed, in order; throws `Failure`.
    QList<Event> feed(const QByteArray& piece);
    // Once after the last piece; throws `Failure` when the output was cut off or never started.
    void finish() const;

private:
    struct BodyState {
        QString path;
        qint64 remaining = 0;
    };
    struct PostState {
        QString path;
    };
    struct HeaderState {};
    using State = std::variant<BodyState, PostState, HeaderState>;

    RemoteFetchStream(QString startMark, bool started, QSet<QString> recordTags);
    void parse(QList<Event>& events);
    std::optional<QString> takeLine();

    enum class Coding { unknown, gzip, plain };

    QString m_startMark;
    std::unique_ptr<GzipStreamDecoder> m_decoder;
    bool m_started = false;
    Coding m_coding = Coding::unknown;
    // Plain frames only: their end line came.
    bool m_ended = false;
    QByteArray m_raw;
    QByteArray m_plain;
    qsizetype m_read = 0;
    State m_state = HeaderState{};
    QSet<QString> m_recordTags;
};

// Assembles a fetch stream's events into the chunks the judge decides on; a chunk may span several feeds.
struct RemoteFetchCollector {
    std::optional<RemoteFetchChunk> current;
    qint64 announced = 0; // the current chunk's length as its header gave it

    QList<RemoteFetchChunk> add(QList<RemoteFetchStream::Event> events);
};

} // namespace corvane
