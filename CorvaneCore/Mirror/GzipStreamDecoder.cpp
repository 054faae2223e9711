/*
 * Inflates gzip data piece by piece and returns what each piece yields. `decode` opens a zlib
 * stream when a member begins, keeps it open across pieces while that member lasts, and closes it
 * at the member's end, going on with the rest of the same piece as a new member. `finish` is for
 * after the last piece and judges only by the two flags `decode` left.
 */
#include "CorvaneCore/Mirror/GzipStreamDecoder.h"

#include <zlib.h>

#include <limits>

namespace corvane {

namespace {
constexpr qsizetype outputBufferSize = 262144;
}

// zlib's inner state points back at its `z_stream`, so the struct must keep one address while a
// stream is open.
struct GzipStreamDecoder::Stream {
    z_stream z{};
};

// `m_what` comes last because `description()` reads the two members before it.
GzipStreamDecoder::Failure::Failure(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(description().toUtf8()) {}

QString GzipStreamDecoder::Failure::description() const {
    if (m_kind == Kind::truncated) return QStringLiteral("the fetch's gzip stream was cut off");
    return QStringLiteral("the fetch's gzip stream is damaged: ") + m_message;
}

GzipStreamDecoder::GzipStreamDecoder()
    : m_stream(std::make_unique<Stream>()) {}

GzipStreamDecoder::~GzipStreamDecoder() {
    if (m_isOpen) inflateEnd(&m_stream->z);
}

QByteArray GzipStreamDecoder::decode(const QByteArray& piece) {
    QByteArray result;
    if (piece.isEmpty()) return result;
    // `avail_in` is a `uInt`; a longer piece would be cut short by the cast below.
    if (piece.size() > std::numeric_limits<uInt>::max())
        throw Failure::corrupt(QStringLiteral("a piece too large"));
    QByteArray buffer(outputBufferSize, Qt::Uninitialized);
    z_stream& z = m_stream->z;
    qsizetype consumed = 0;
    for (;;) {
        if (!m_isOpen) {
            z = z_stream{};
            // 15 is the largest window, and adding 16 makes zlib accept a gzip header only.
            if (inflateInit2(&z, 15 + 16) != Z_OK)
                throw Failure::corrupt(QStringLiteral("zlib would not start"));
            m_isOpen = true;
        }
        // Any new input clears the flag, so a further member that stops halfway makes `finish`
        // throw.
        m_isAtEnd = false;
        const qsizetype before = consumed;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData() + consumed));
        z.avail_in = static_cast<uInt>(piece.size() - consumed);
        int status = Z_OK;
        // A full buffer may hide more output. A piece inflating to 600000 bytes takes three
        // rounds: 262144, 262144 and 75712.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            status = inflate(&z, Z_NO_FLUSH);
            result.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(z.avail_out));
        } while (status == Z_OK && z.avail_out == 0);
        consumed = piece.size() - static_cast<qsizetype>(z.avail_in);

        if (status == Z_STREAM_END) {
            inflateEnd(&z);
            m_isOpen = false;
            m_isAtEnd = true;
            if (consumed < piece.size()) continue;
            return result;
        }
        if (status == Z_DATA_ERROR)
            throw Failure::corrupt(z.msg ? QString::fromUtf8(z.msg) : QStringLiteral("bad data"));
        // `Z_BUF_ERROR` only says that nothing more could be done with the input at hand.
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw Failure::corrupt(QStringLiteral("zlib status ") + QString::number(status));
        if (consumed >= piece.size()) return result;
        if (consumed == before) throw Failure::corrupt(QStringLiteral("zlib made no progress"));
    }
}

void GzipStreamDecoder::finish() const {
    if (!m_isAtEnd || m_isOpen) throw Failure::truncated();
}

} // namespace corvane
