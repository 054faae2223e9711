#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// The form in which a text file's bytes were found, so that it can be written back the same way.
struct TextFormat {
    enum class Encoding {
        utf8,
        utf16BigEndian,
        utf16LittleEndian,
        // No valid UTF-8 and no byte-order mark: the text was read as ISO Latin-1.
        unknown,
    };

    enum class LineEnding {
        // No carriage return anywhere (also: no line break at all).
        lf,
        // Every line break is a carriage return plus line feed.
        crlf,
        // Any other mixture, lone carriage returns included; the text keeps its breaks as found.
        asFound,
    };

    Encoding encoding = Encoding::utf8;
    // The bytes began with a byte-order mark, which is not part of the text.
    bool hasByteOrderMark = false;
    LineEnding lineEnding = LineEnding::lf;

    // UTF-8 without byte-order mark, line feeds.
    static TextFormat standard() { return {}; }

    // Only UTF-8 files are written back.
    bool isEditable() const { return encoding == Encoding::utf8; }

    static LineEnding detectLineEnding(QStringView text);

    bool operator==(const TextFormat&) const = default;
};

QString displayName(TextFormat::Encoding encoding);
QString displayName(TextFormat::LineEnding lineEnding);

size_t qHash(const TextFormat& format, size_t seed = 0) noexcept;

} // namespace corvane
