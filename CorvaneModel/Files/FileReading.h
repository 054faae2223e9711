#pragma once

#include "CorvaneModel/Files/FileStat.h"

#include <QByteArray>

namespace corvane {

// What was read from a file.
struct FileReading {
    // The length of a file's head throughout the system: what a peek reads, what sniffing text from
    // other content looks at, and the most a read that cannot take the whole file returns.
    static constexpr qint64 peekLength = 8000;

    // The file's status at the time of reading.
    FileStat stat;
    QByteArray data;
    // False when the file was larger than the reader's limit and `data` holds only its head.
    bool isWhole = true;

    bool operator==(const FileReading&) const = default;
};

size_t qHash(const FileReading& reading, size_t seed = 0) noexcept;

// The head of a file: at most FileReading::peekLength leading bytes.
struct FilePeek {
    FileStat stat;
    QByteArray head;

    bool operator==(const FilePeek&) const = default;
};

size_t qHash(const FilePeek& peek, size_t seed = 0) noexcept;

} // namespace corvane
