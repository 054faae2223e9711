#include "CorvaneCore/ProjectFiles/TextFormat.h"

#include "CorvaneModel/Foundation/RawValue.h"

#include <QHashFunctions>

namespace corvane {

// Carriage returns and line feeds are single code units in UTF-16 as in UTF-8, so walking the units
// counts exactly what walking the UTF-8 bytes would.
TextFormat::LineEnding TextFormat::detectLineEnding(QStringView text) {
    // Most files hold no carriage return, which one vectorised search shows.
    if (!text.contains(u'\r')) return LineEnding::lf;
    qsizetype pairs = 0;
    qsizetype others = 0;
    bool afterReturn = false;
    bool anyReturn = false;
    for (const QChar unit : text) {
        if (unit == u'\n') {
            if (afterReturn)
                ++pairs;
            else
                ++others;
        } else if (afterReturn) {
            ++others;
        }
        afterReturn = unit == u'\r';
        anyReturn = anyReturn || afterReturn;
    }
    if (afterReturn) ++others;
    if (pairs > 0) return others == 0 ? LineEnding::crlf : LineEnding::asFound;
    return anyReturn ? LineEnding::asFound : LineEnding::lf;
}

QString displayName(TextFormat::Encoding encoding) {
    switch (encoding) {
    case TextFormat::Encoding::utf8:
        return QStringLiteral("UTF-8");
    case TextFormat::Encoding::utf16BigEndian:
        return QStringLiteral("UTF-16 (big-endian)");
    case TextFormat::Encoding::utf16LittleEndian:
        return QStringLiteral("UTF-16 (little-endian)");
    case TextFormat::Encoding::unknown:
        return QStringLiteral("not UTF-8");
    }
    return {};
}

QString displayName(TextFormat::LineEnding lineEnding) {
    switch (lineEnding) {
    case TextFormat::LineEnding::lf:
        return QStringLiteral("LF");
    case TextFormat::LineEnding::crlf:
        return QStringLiteral("CRLF");
    case TextFormat::LineEnding::asFound:
        return QStringLiteral("Mixed");
    }
    return {};
}

size_t qHash(const TextFormat& format, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(format.encoding), format.hasByteOrderMark,
                      qHashEnum(format.lineEnding));
}

} // namespace corvane
