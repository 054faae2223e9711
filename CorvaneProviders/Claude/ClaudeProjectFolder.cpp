// Claude Code's project folder names: a working folder's encoding, and a transcript's project folder.

#include "CorvaneProviders/Claude/ClaudeProjectFolder.h"

#include <cstdint>
#include <cstdlib>

namespace corvane {

namespace {

QString base36(std::uint64_t value) {
    // The loop below would give an empty text for zero.
    if (value == 0) return QStringLiteral("0");
    QString digits;
    while (value > 0) {
        const int digit = int(value % 36);
        // Remainders arrive lowest digit first, hence the prepend: 35 gives "z", 36 gives "10".
        digits.prepend(QChar(digit < 10 ? u'0' + digit : u'a' + digit - 10));
        value /= 36;
    }
    return digits;
}

// 31 × hash + unit over the UTF-16 units, wrapping in 32-bit two's complement.
std::uint64_t pathHash(const QString& path) {
    std::uint32_t hash = 0;
    for (const QChar unit : path)
        hash = hash * 31u + unit.unicode();
    // Widened before the sign is dropped, because the magnitude of -2147483648 does not fit in 32
    // signed bits.
    const std::int64_t signedHash = std::int32_t(hash);
    return std::uint64_t(signedHash < 0 ? -signedHash : signedHash);
}

} // namespace

QString ClaudeProjectFolder::name(const QString& path) {
    QString encoded(path.size(), u'-');
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        const bool keep = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') ||
                          (unit >= u'a' && unit <= u'z');
        if (keep) encoded[i] = QChar(unit);
    }
    if (encoded.size() <= maximumPlainLength) return encoded;
    // The hash covers the full path, so paths sharing their first 200 units can still differ.
    return encoded.left(maximumPlainLength) + u'-' + base36(pathHash(path));
}

std::optional<QString> ClaudeProjectFolder::home(const QString& folder, const QString& projectFolderName) {
    QString path = folder;
    // A trailing "/" would encode as an extra "-" and miss the match; "/" alone is kept.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    for (;;) {
        if (name(path) == projectFolderName) return path.endsWith(u'/') ? path : path + u'/';
        if (path == u"/") return std::nullopt;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0) return std::nullopt;
        // "/home" leads to "/", not to an empty text, so the root is tried before the walk ends.
        path = slash == 0 ? QStringLiteral("/") : path.left(slash);
    }
}

} // namespace corvane
