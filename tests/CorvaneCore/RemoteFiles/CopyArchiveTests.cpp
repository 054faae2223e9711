// The copy stream's archive headers, read by the tars another computer may have: GNU tar and BusyBox's.

#include "CorvaneCore/RemoteFiles/RemoteCopyStream.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Writes the archive of one file entry of `size` bytes whose data are a hole: the file is sparse, so a size
// of many gibibytes takes no disk, and tar skips the data by seeking.
bool writeSparseArchive(const QString& path, const QByteArray& header, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(header) != header.size()) return false;
    const qint64 dataEnd = header.size() + size + CopyArchive::padding(size);
    const QByteArray ending = CopyArchive::ending(dataEnd);
    if (!file.resize(dataEnd) || !file.seek(dataEnd)) return false;
    return file.write(ending) == ending.size();
}

// What `tar -tv` lists: one line for each entry, its size the third word.
QStringList listed(const QString& program, const QStringList& arguments) {
    QProcess tar;
    tar.start(program, arguments);
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << tar.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// A size past the eleven octal digits of the field (8 GiB and more) is written in base 256: a first byte of
// 0x80, then the size big-endian; below that it stays octal, as every tar writes it.
TEST(CopyArchive, ASizeOfEightGibibytesOrMoreIsWrittenInBase256AndTarsReadIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const qint64 eightGiB = qint64(1) << 33;
    const struct {
        qint64 size;
        bool base256;
    } cases[] = {{eightGiB - 1, false}, {eightGiB, true}, {(qint64(1) << 40) + 3, true}};
    const QString busybox = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray header =
            CopyArchive::header("big.bin", CopyArchive::Type::file, 0644, c.size, 1700000000);
        ASSERT_EQ(header.size(), CopyArchive::block);
        const QByteArray field = header.mid(124, 12);
        if (c.base256) {
            EXPECT_EQ(uchar(field[0]), 0x80);
            quint64 value = 0;
            for (qsizetype at = 1; at < field.size(); ++at)
                value = (value << 8) | uchar(field[at]);
            EXPECT_EQ(value, quint64(c.size));
        } else {
            EXPECT_EQ(field, QByteArray::number(c.size, 8).rightJustified(11, '0') + '\0');
        }

        const QString archive = folder.filePath(QStringLiteral("big.tar"));
        ASSERT_TRUE(writeSparseArchive(archive, header, c.size));
        QList<std::pair<QString, QStringList>> tars{
            {QStringLiteral("tar"), {QStringLiteral("-tvf"), archive}}};
        if (!busybox.isEmpty())
            tars.append({busybox, {QStringLiteral("tar"), QStringLiteral("-tvf"), archive}});
        for (const auto& [program, arguments] : tars) {
            SCOPED_TRACE(arguments.first().toStdString());
            const QStringList lines = listed(program, arguments);
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            const QStringList words = lines.first().split(u' ', Qt::SkipEmptyParts);
            ASSERT_GE(words.size(), 4) << lines.first().toStdString();
            EXPECT_EQ(words[2], QString::number(c.size)) << lines.first().toStdString();
            EXPECT_EQ(words.last(), QStringLiteral("big.bin"));
        }
        QFile::remove(archive);
    }
}
