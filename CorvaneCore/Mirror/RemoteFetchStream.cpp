/*
 * Decodes a fetch's output piece by piece into events and gathers these into chunks. `feed` skips
 * to the start mark, settles whether the rest is plain or gzip, and buffers the plain bytes for
 * `parse`, a state machine going from header to body to post line and back. Its state survives
 * between calls, so a piece may break off anywhere. `finish` must follow the last piece, as only
 * it tells a complete output from a cut one. `RemoteFetchCollector` needs the events in order and
 * releases a chunk at its `End`.
 */
#include "CorvaneCore/Mirror/RemoteFetchStream.h"

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Accepts ASCII digits alone, so a sign or a space gives none; `ok` then rules out values too
// large for 64 bits.
std::optional<quint64> unsignedField(const QString& field) {
    if (field.isEmpty()) return std::nullopt;
    for (const QChar c : field)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const quint64 value = field.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// One leading minus is allowed: `-5` is read, while `-` and `--5` give none.
std::optional<qint64> signedField(const QString& field) {
    const QStringView digits = field.startsWith(u'-') ? QStringView(field).mid(1) : QStringView(field);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

RemoteFetchStream::Failure RemoteFetchStream::Failure::gzip(GzipStreamDecoder::Failure failure) {
    return Failure(Kind::gzip, {}, std::move(failure));
}

RemoteFetchStream::Failure RemoteFetchStream::Failure::frame(QString line) {
    return Failure(Kind::frame, std::move(line), std::nullopt);
}

// `m_what` is built by `description`, which reads the other three members, so they must be
// initialized before it.
RemoteFetchStream::Failure::Failure(Kind kind, QString line, std::optional<GzipStreamDecoder::Failure> gzip)
    : m_kind(kind)
    , m_line(std::move(line))
    , m_gzip(std::move(gzip))
    , m_what(description().toUtf8()) {}

QString RemoteFetchStream::Failure::description() const {
    switch (m_kind) {
    case Kind::gzip:
        return m_gzip ? m_gzip->description() : QString();
    case Kind::frame:
        return QStringLiteral("the fetch sent a frame it should not have: ") + FilePathText::quoted(m_line);
    case Kind::noStartMark:
        return QStringLiteral("the fetch did not start");
    case Kind::truncated:
        return QStringLiteral("the fetch was cut off");
    }
    return {};
}

RemoteFetchStream::RemoteFetchStream(QString startMark)
    : RemoteFetchStream(std::move(startMark), false, {}) {}

RemoteFetchStream::RemoteFetchStream(QString startMark, bool started, QSet<QString> recordTags)
    : m_startMark(std::move(startMark))
    , m_decoder(std::make_unique<GzipStreamDecoder>())
    , m_started(started)
    , m_recordTags(std::move(recordTags)) {}

RemoteFetchStream RemoteFetchStream::afterStartMark(QSet<QString> recordTags) {
    return RemoteFetchStream(QString(), true, std::move(recordTags));
}

QList<RemoteFetchStream::Event> RemoteFetchStream::feed(const QByteArray& piece) {
    QByteArray input = piece;
    if (!m_started) {
        // The mark may be split over pieces, so everything is kept and searched again until it is
        // found; from then on pieces are no longer gathered here.
        m_raw.append(piece);
        const auto after = RemoteScript::output(m_raw, m_startMark);
        if (!after) return {};
        m_started = true;
        input = *after;
        m_raw = QByteArray();
    }
    // Decided once, by the first byte after the mark: plain output must therefore open with a `#`
    // line, and anything else goes to the gzip decoder.
    if (m_coding == Coding::unknown && !input.isEmpty())
        m_coding = input.front() == '#' ? Coding::plain : Coding::gzip;
    QByteArray inflated;
    if (m_coding == Coding::plain) {
        inflated = std::move(input);
    } else {
        try {
            inflated = m_decoder->decode(input);
        } catch (const GzipStreamDecoder::Failure& failure) {
            // Rewrapped so that callers such as `RemoteFetchFeed::next` need to catch only one
            // failure type.
            throw Failure::gzip(failure);
        }
    }
    // Most passes consume everything: the next piece's bytes then take the buffer's place uncopied.
    if (m_plain.isEmpty())
        m_plain = std::move(inflated);
    else
        m_plain.append(inflated);
    QList<Event> events;
    // Removes the read bytes once per call rather than after each line, and also when `parse`
    // throws. What is left, such as half a line, waits for the next piece.
    struct Consumed {
        RemoteFetchStream& stream;
        ~Consumed() {
            stream.m_plain.remove(0, stream.m_read);
            stream.m_read = 0;
        }
    } consumed{*this};
    parse(events);
    return events;
}

// Without a line feed yet, nothing is consumed and the caller tries again with more bytes. Text is
// decoded only from a whole line, so a character split over two pieces stays intact. The limit
// keeps an endless line from filling the buffer.
std::optional<QString> RemoteFetchStream::takeLine() {
    const qsizetype feed = m_plain.indexOf('\n', m_read);
    if (feed < 0) {
        if (m_plain.size() - m_read >= lineLimit)
            throw Failure::frame(QString::fromUtf8(m_plain.mid(m_read, 256)));
        return std::nullopt;
    }
    if (feed - m_read >= lineLimit) throw Failure::frame(QString::fromUtf8(m_plain.mid(m_read, 256)));
    const QString line = QString::fromUtf8(m_plain.constData() + m_read, feed - m_read);
    m_read = feed + 1;
    return line;
}

// Runs until the current state needs more bytes than are buffered.
void RemoteFetchStream::parse(QList<Event>& events) {
    for (;;) {
        if (auto* body = std::get_if<BodyState>(&m_state)) {
            const qsizetype left = m_plain.size() - m_read;
            if (left == 0) return;
            // Never reads past the body: with 100 bytes remaining and 150 buffered, 100 go out as
            // `Bytes` and the other 50 are read as the post line.
            const qsizetype count = static_cast<qsizetype>(std::min<qint64>(left, body->remaining));
            // A piece wholly inside a body, the common case, is handed on without a copy.
            if (m_read == 0 && count == m_plain.size()) {
                events.append(Bytes{std::exchange(m_plain, QByteArray())});
            } else {
                events.append(Bytes{m_plain.mid(m_read, count)});
                m_read += count;
            }
            body->remaining -= count;
            if (body->remaining == 0) m_state = PostState{std::move(body->path)};
            continue;
        }
        if (auto* post = std::get_if<PostState>(&m_state)) {
            const auto line = takeLine();
            if (!line) return;
            // The post line follows the body's last byte directly and must name the header's path.
            // An inode or size that is not a number becomes an empty value instead of a failure,
            // which `RemoteFetchRequest::judge` answers with `gone`.
            const QStringList fields = line->split(u'\t');
            if (fields.size() != 4 || fields[0] != u"#post" || fields[1] != post->path)
                throw Failure::frame(*line);
            events.append(End{fields[1], unsignedField(fields[2]), signedField(fields[3])});
            m_state = HeaderState{};
            continue;
        }
        const auto line = takeLine();
        if (!line) return;
        // After `#ended` no further line is allowed. Only plain output has that line, as gzip
        // marks its own end.
        if (m_ended) throw Failure::frame(*line);
        if (m_coding == Coding::plain && *line == u"#ended") {
            m_ended = true;
            continue;
        }
        QStringList fields = line->split(u'\t');
        // Tags are looked up before the header check, so a tagged line comes out as a `Record`
        // instead of failing as a bad header.
        if (!m_recordTags.isEmpty() && m_recordTags.contains(fields.first())) {
            const QString tag = fields.takeFirst();
            events.append(Record{tag, fields});
            continue;
        }
        const auto offset = fields.size() == 4 ? signedField(fields[2]) : std::nullopt;
        const auto length = fields.size() == 4 ? signedField(fields[3]) : std::nullopt;
        if (fields.size() != 4 || fields[0] != u"#fetch" || !offset || !length || *length < 0)
            throw Failure::frame(*line);
        // The fields `#fetch`, `/a`, `936`, `2064` begin a body of 2064 bytes for `/a`. An empty
        // body goes straight to its post line, so a `BodyState` has at least one byte to come.
        events.append(Begin{fields[1], *offset, *length});
        if (*length == 0)
            m_state = PostState{fields[1]};
        else
            m_state = BodyState{fields[1], *length};
    }
}

void RemoteFetchStream::finish() const {
    if (!m_started) throw Failure::noStartMark();
    // The end of the encoding alone is not enough: the next check also requires that no frame is
    // open and no partial line is left over.
    if (m_coding == Coding::plain ? !m_ended : !m_decoder->isAtEnd()) throw Failure::truncated();
    if (!std::holds_alternative<HeaderState>(m_state) || m_read < m_plain.size()) throw Failure::truncated();
}

// `current` outlives the call, so a body may spread over several; its chunk comes out of the call
// that brings the `End`.
QList<RemoteFetchChunk> RemoteFetchCollector::add(QList<RemoteFetchStream::Event> events) {
    // The header's length is the other computer's word: room is made for at most one run's worth.
    constexpr qint64 roomLimit = qint64(64) << 20;
    QList<RemoteFetchChunk> chunks;
    for (auto& event : events) {
        if (const auto* begin = std::get_if<RemoteFetchStream::Begin>(&event)) {
            current = RemoteFetchChunk{begin->path, begin->offset, {}, std::nullopt, std::nullopt};
            announced = std::clamp<qint64>(begin->length, 0, roomLimit);
        } else if (auto* bytes = std::get_if<RemoteFetchStream::Bytes>(&event)) {
            if (!current) continue;
            // A first piece that already holds the announced bytes is moved in whole. Otherwise
            // room is reserved once, and a body above the limit simply grows past it.
            if (current->data.isEmpty() && bytes->data.size() >= announced) {
                current->data = std::move(bytes->data);
            } else {
                if (current->data.isEmpty()) current->data.reserve(static_cast<qsizetype>(announced));
                current->data.append(bytes->data);
            }
        } else if (const auto* end = std::get_if<RemoteFetchStream::End>(&event)) {
            if (!current) continue;
            current->postInode = end->inode;
            current->postSize = end->size;
            chunks.append(std::move(*current));
            current.reset();
        }
    }
    return chunks;
}

} // namespace corvane
