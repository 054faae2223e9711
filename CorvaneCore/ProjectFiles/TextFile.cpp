#include "CorvaneCore/ProjectFiles/TextFile.h"

#include "CorvaneCore/ProjectFiles/CommonEnds.h"

#include <QHashFunctions>
#include <QStringDecoder>

#include <algorithm>

namespace corvane {

namespace {

// A byte-order mark inside the rest is kept as text, as every other character is.
std::optional<QString> decodedUtf8(QByteArrayView bytes, QString storage) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const qsizetype room = decoder.requiredSpace(bytes.size());
    // Sized once; the units past the decoded text are never read. Storage much larger than asked for is
    // left, or a text that shrank would hold on to the room of the old.
    const bool fits = storage.capacity() >= room && storage.capacity() - room <= room / 8 + 65536;
    if (storage.isDetached() && fits)
        storage.resize(room);
    else
        storage = QString(room, Qt::Uninitialized);
    const QChar* end = decoder.appendToBuffer(storage.data(), bytes);
    if (decoder.hasError()) return std::nullopt;
    storage.resize(end - storage.constData());
    return storage;
}

// Fails on an odd number of bytes and on surrogates that do not pair.
std::optional<QString> decodedUtf16(QByteArrayView bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char a = in[2 * i];
        const unsigned char b = in[2 * i + 1];
        out[i] = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (QChar::isHighSurrogate(out[i])) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(out[i + 1])) return std::nullopt;
            ++i;
        } else if (QChar::isLowSurrogate(out[i])) {
            return std::nullopt;
        }
    }
    return text;
}

// Changes found from the bytes.

// Bytes of common context kept on each side of a changed stretch: its text is compared with the known
// text there, which shows the stretch was put in its right place.
constexpr qsizetype changeContext = 32;

qsizetype commonPrefix(QByteArrayView a, QByteArrayView b) {
    return commonEnds::start(a.data(), b.data(), std::min(a.size(), b.size()));
}

qsizetype commonSuffix(QByteArrayView a, QByteArrayView b, qsizetype limit) {
    return commonEnds::end(a.data() + a.size(), b.data() + b.size(), limit);
}

// The UTF-16 units of whole UTF-8 characters, less one for every carriage return (each of which, in
// a file of CR LF lines, goes with its line feed). Counted in blocks the compiler vectorises.
qsizetype utf8UnitsLessReturns(QByteArrayView bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto units = [](unsigned char byte) -> unsigned char {
        return (unsigned char)(((byte & 0xC0) != 0x80) + (byte >= 0xF0) - (byte == '\r'));
    };
    // At most two a byte: a block's count fits in a byte.
    constexpr qsizetype block = 64;
    qsizetype total = 0;
    qsizetype at = 0;
    for (; at + block <= bytes.size(); at += block) {
        unsigned char count = 0;
        for (qsizetype i = 0; i < block; ++i)
            count += units(in[at + i]);
        total += count;
    }
    for (; at < bytes.size(); ++at)
        total += units(in[at]);
    return total;
}

char16_t utf16Unit(QByteArrayView bytes, qsizetype at, bool bigEndian) {
    const auto a = (unsigned char)bytes[at];
    const auto b = (unsigned char)bytes[at + 1];
    return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
}

qsizetype utf16UnitsLessReturns(QByteArrayView bytes, bool bigEndian) {
    qsizetype returns = 0;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
        returns += utf16Unit(bytes, at, bigEndian) == u'\r';
    return bytes.size() / 2 - returns;
}

bool holdsReturn(QByteArrayView bytes, bool utf16, bool bigEndian) {
    if (!utf16) return bytes.contains('\r');
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
        if (utf16Unit(bytes, at, bigEndian) == u'\r') return true;
    return false;
}

// Every carriage return is followed by a line feed and every line feed follows one.
bool onlyPairs(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) return false;
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) return false;
    }
    return true;
}

// Where two texts differ, never inside a surrogate pair.
TextFile::Change narrowed(qsizetype location, QStringView removed, QString inserted) {
    const qsizetype m = std::min(removed.size(), inserted.size());
    qsizetype p = 0;
    while (p < m && removed[p] == inserted[p])
        ++p;
    if (p > 0 && p < m && removed[p - 1].isHighSurrogate()) --p;
    qsizetype s = 0;
    while (s < m - p && removed[removed.size() - 1 - s] == inserted[inserted.size() - 1 - s])
        ++s;
    if (s > 0 && s < m - p && removed[removed.size() - s].isLowSurrogate()) --s;
    return TextFile::Change{location + p, removed.size() - p - s, inserted.mid(p, inserted.size() - p - s)};
}

TextFile withLineEnding(QString text, TextFormat::Encoding encoding, bool byteOrderMark) {
    const TextFormat::LineEnding ending = TextFormat::detectLineEnding(text);
    if (ending == TextFormat::LineEnding::crlf) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return TextFile{std::move(text), TextFormat{encoding, byteOrderMark, ending}};
}

} // namespace

TextFile TextFile::decode(QByteArrayView data) {
    return decode(data, QString());
}

TextFile TextFile::decode(QByteArrayView data, QString storage) {
    using Encoding = TextFormat::Encoding;
    if (data.startsWith("\xEF\xBB\xBF")) {
        if (auto text = decodedUtf8(data.sliced(3), std::move(storage)))
            return withLineEnding(std::move(*text), Encoding::utf8, true);
    }
    if (data.startsWith("\xFE\xFF")) {
        if (auto text = decodedUtf16(data.sliced(2), true))
            return withLineEnding(std::move(*text), Encoding::utf16BigEndian, true);
    }
    if (data.startsWith("\xFF\xFE")) {
        if (auto text = decodedUtf16(data.sliced(2), false))
            return withLineEnding(std::move(*text), Encoding::utf16LittleEndian, true);
    }
    if (auto text = decodedUtf8(data, std::move(storage)))
        return withLineEnding(std::move(*text), Encoding::utf8, false);
    return withLineEnding(QString::fromLatin1(data), Encoding::unknown, false);
}

std::optional<TextFile::Change> TextFile::changeOf(QByteArrayView knownData, QStringView knownText,
                                                   const TextFormat& knownFormat, QByteArrayView data) {
    using Encoding = TextFormat::Encoding;
    using LineEnding = TextFormat::LineEnding;
    // Text with lone carriage returns keeps them, and a Latin-1 file may have become UTF-8.
    if (knownFormat.lineEnding == LineEnding::asFound || knownFormat.encoding == Encoding::unknown)
        return std::nullopt;
    const bool utf16 = knownFormat.encoding != Encoding::utf8;
    const bool bigEndian = knownFormat.encoding == Encoding::utf16BigEndian;
    // UTF-16 is only told by its mark.
    if (utf16 && !knownFormat.hasByteOrderMark) return std::nullopt;
    const qsizetype unit = utf16 ? 2 : 1;
    if (utf16 && (data.size() % 2 != 0 || knownData.size() % 2 != 0)) return std::nullopt;
    const qsizetype start = knownFormat.hasByteOrderMark ? (utf16 ? 2 : 3) : 0;
    if (knownData.size() < start) return std::nullopt;
    // Without a mark the bytes must not begin to carry one.
    if (start == 0 && data.startsWith("\xEF\xBB\xBF")) return std::nullopt;

    const qsizetype shorter = std::min(knownData.size(), data.size());
    qsizetype p = commonPrefix(knownData, data);
    if (p < start) return std::nullopt;
    qsizetype s = commonSuffix(knownData, data, shorter - p);
    p -= p % unit;
    s -= s % unit;
    // The stretch starts and ends at characters, never between a carriage return and its line feed.
    const auto at = [&](qsizetype offset) -> char16_t {
        return utf16 ? utf16Unit(data, offset, bigEndian) : char16_t((unsigned char)data[offset]);
    };
    const auto inCharacter = [&](qsizetype offset) {
        if (offset >= data.size()) return false;
        return utf16 ? QChar::isLowSurrogate(at(offset)) : (at(offset) & 0xC0) == 0x80;
    };
    p = std::max(start, p - changeContext);
    while (p > start && (inCharacter(p) || at(p - unit) == u'\r'))
        p -= unit;
    s = std::max<qsizetype>(0, s - changeContext);
    while (s > 0 && (inCharacter(data.size() - s) || at(data.size() - s) == u'\n'))
        s -= unit;

    const QByteArrayView removedBytes = knownData.sliced(p, knownData.size() - s - p);
    const QByteArrayView insertedBytes = data.sliced(p, data.size() - s - p);
    auto removed = utf16 ? decodedUtf16(removedBytes, bigEndian) : decodedUtf8(removedBytes, {});
    auto inserted = utf16 ? decodedUtf16(insertedBytes, bigEndian) : decodedUtf8(insertedBytes, {});
    if (!removed || !inserted) return std::nullopt;
    const QByteArrayView before = data.sliced(start, p - start);
    const QByteArrayView after = data.sliced(data.size() - s);
    if (knownFormat.lineEnding == LineEnding::lf) {
        if (inserted->contains(u'\r')) return std::nullopt;
    } else {
        if (!onlyPairs(*inserted)) return std::nullopt;
        // A file of CR LF lines that loses its last pair is one line.
        if (removed->contains(u'\n') && !inserted->contains(u'\n') &&
            !holdsReturn(before, utf16, bigEndian) && !holdsReturn(after, utf16, bigEndian))
            return std::nullopt;
        removed->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        inserted->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // The place in the text, counted over the shorter of the bytes before and after the stretch.
    const auto units = [&](QByteArrayView bytes) {
        return utf16 ? utf16UnitsLessReturns(bytes, bigEndian) : utf8UnitsLessReturns(bytes);
    };
    const qsizetype location =
        before.size() <= after.size() ? units(before) : knownText.size() - units(after) - removed->size();
    if (location < 0 || location + removed->size() > knownText.size()) return std::nullopt;
    if (knownText.sliced(location, removed->size()) != *removed) return std::nullopt;
    TextFile::Change change = narrowed(location, *removed, std::move(*inserted));
    // Nothing changed only where no byte did.
    if (change.removed == 0 && change.inserted.isEmpty() && removedBytes != insertedBytes)
        return std::nullopt;
    return change;
}

std::optional<QByteArray> TextFile::encode(const QString& text, const TextFormat& format) {
    if (format.encoding != TextFormat::Encoding::utf8) return std::nullopt;
    QByteArray data = format.hasByteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    if (format.lineEnding == TextFormat::LineEnding::crlf) {
        // Pairs already in the text are not doubled.
        QString normalised = text;
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(u'\n', QStringLiteral("\r\n"));
        data += normalised.toUtf8();
    } else {
        data += text.toUtf8();
    }
    return data;
}

std::optional<QString> TextFile::readOnlyReason() const {
    if (format.encoding == TextFormat::Encoding::utf8) return std::nullopt;
    return QStringLiteral("This file is ") + displayName(format.encoding) +
           QStringLiteral(". Corvane edits UTF-8 files only, so it is open read-only.");
}

size_t qHash(const TextFile& file, size_t seed) noexcept {
    return qHashMulti(seed, file.text, file.format);
}

} // namespace corvane
