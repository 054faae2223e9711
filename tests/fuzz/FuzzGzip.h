#pragma once

// For the fuzz targets of readers that inflate what another computer sends through "gzip -1": the input
// compressed as that would, so that the fuzzer reaches the records behind the gzip stream.

#include <QByteArray>

#include <zlib.h>

namespace corvane::fuzz {

inline QByteArray gzipped(const QByteArray& plain) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace corvane::fuzz
