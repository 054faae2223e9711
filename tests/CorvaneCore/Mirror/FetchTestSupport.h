#pragma once

// Real gzip for the fetch stream's tests, and a fetch output put together from frames.

#include "CorvaneCore/Mirror/RemoteFetchStream.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvane::test {

// The bytes compressed by the gzip program.
inline QByteArray gzipped(const QByteArray& bytes, const QString& level = QStringLiteral("-1")) {
    QProcess gzip;
    gzip.start(QStandardPaths::findExecutable(QStringLiteral("gzip")), {level, QStringLiteral("-c")});
    EXPECT_TRUE(gzip.waitForStarted());
    gzip.write(bytes);
    gzip.closeWriteChannel();
    EXPECT_TRUE(gzip.waitForFinished(30000));
    return gzip.readAllStandardOutput();
}

inline QByteArray frame(const QByteArray& path, qint64 offset, const QByteArray& body,
                        const QByteArray& inode, const QByteArray& size) {
    return "#fetch\t" + path + '\t' + QByteArray::number(offset) + '\t' + QByteArray::number(body.size()) +
           '\n' + body + "#post\t" + path + '\t' + inode + '\t' + size + '\n';
}

// Every event of the output fed in one piece, then finished.
inline QList<RemoteFetchStream::Event> eventsOf(const QByteArray& output, const QString& mark) {
    RemoteFetchStream stream(mark);
    auto events = stream.feed(output);
    stream.finish();
    return events;
}

// The chunks of a whole fetch output.
inline QList<RemoteFetchChunk> chunksOf(const QByteArray& output, const QString& mark) {
    RemoteFetchCollector collector;
    return collector.add(eventsOf(output, mark));
}

} // namespace corvane::test
