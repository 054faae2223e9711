#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Providers/ParseHealth.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

// Decodes the lines of one file and tallies what did not decode or was passed over. A line that
// fails never stops the reader.
struct TolerantDecoder {
    // The label of a passed-over record that has no type.
    static const QString& noTypeLabel();

    ParseHealth health;

    TolerantDecoder() { health.filesSeen = 1; }

    // The record `decode(line)` gives, or none (counted in `linesFailedToDecode`) when it throws a
    // DecodingError.
    template <class Decode>
    auto decode(QByteArrayView line, Decode&& decode)
        -> std::optional<std::invoke_result_t<Decode, QByteArrayView>> {
        try {
            return std::forward<Decode>(decode)(line);
        } catch (const DecodingError&) {
            ++health.linesFailedToDecode;
            return std::nullopt;
        }
    }

    void countFailedLine() { ++health.linesFailedToDecode; }

    // Counts a record that decoded but is not one the reader wants, under its type or "«no type»".
    void skip(const std::optional<QString>& recordType);
};

} // namespace corvane
