#include "CorvaneCore/ProjectFiles/TextFile.h"

#include <QHashFunctions>
#include <QStringDecoder>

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
