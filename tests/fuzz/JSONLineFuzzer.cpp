// Feeds arbitrary bytes to the line scanner. Besides crashes and sanitizer reports, it stops on:
// - a line the scanner accepts and QJsonDocument refuses, or the other way round, except where the
//   two grammars differ on purpose (invalid UTF-8, raw control bytes inside strings, numbers too
//   large for a double, and two kinds of input Qt takes: a number with a point but no digit on one
//   side of it, and a backslash before a byte that begins no escape; nesting beyond the limit);
// - a decoded string, array length or member that differs from QJsonDocument's;
// - an emptied line that no longer scans, or a raw-byte search that misses bytes of its own value.
//
// QJsonDocument takes only an object or array at the top, while a line may be any one value, so
// the line is compared wrapped as "[" line "]", which must give an array of exactly one element.

#include "CorvaneModel/Providers/JSONLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace corvane;

namespace {

[[noreturn]] void disagree(const char* what, const QByteArray& bytes) {
    std::fprintf(stderr, "disagreement: %s\nline: %s\n", what, bytes.toPercentEncoding().constData());
    std::abort();
}

// Facts of a line that Qt accepted: the deepest nesting, whether a string holds a raw control
// byte or an unknown escape, and whether a number has a point without a digit before or after it.
struct Shape {
    int depth = 0;
    bool controlInString = false;
    bool laxEscape = false;
    bool laxNumber = false;
};

Shape shapeOf(const QByteArray& bytes) {
    Shape shape;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (inString) {
            if (c == '\\') {
                const char next = i + 1 < bytes.size() ? bytes[i + 1] : '"';
                if (next == 0 || !std::strchr("\"\\/bfnrtu", next)) shape.laxEscape = true;
                ++i;
            } else if (c == '"')
                inString = false;
            else if (c < 0x20)
                shape.controlInString = true;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            shape.depth = std::max(shape.depth, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '.') {
            const auto isDigit = [&](qsizetype at) {
                return at >= 0 && at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9';
            };
            if (!isDigit(i - 1) || !isDigit(i + 1)) shape.laxNumber = true;
        }
    }
    return shape;
}

// Walks the scanner's values beside Qt's decoding of the same line.
void compare(const JSONLine::Value& value, const QJsonValue& qt, const QByteArray& bytes) {
    switch (value.kind()) {
    case JSONLine::Kind::object: {
        if (!qt.isObject()) disagree("object kind", bytes);
        const QJsonObject object = qt.toObject();
        for (const auto& member : value.members()) {
            const auto named = value.membersNamed(member.key);
            if (named.isEmpty()) disagree("member not found by its own key", bytes);
            if (named.size() == 1) {
                if (!(value[member.key] == member.value)) disagree("subscript", bytes);
                if (!member.key.contains(QChar::ReplacementCharacter) && object.contains(member.key))
                    compare(member.value, object.value(member.key), bytes);
            } else if (value[member.key]) {
                disagree("subscript of a repeated key", bytes);
            }
        }
        break;
    }
    case JSONLine::Kind::array: {
        if (!qt.isArray()) disagree("array kind", bytes);
        const auto elements = value.elements();
        const QJsonArray array = qt.toArray();
        if (elements.size() != array.size()) disagree("array length", bytes);
        for (qsizetype i = 0; i < elements.size(); ++i)
            compare(elements[i], array[i], bytes);
        break;
    }
    case JSONLine::Kind::string: {
        if (!qt.isString()) disagree("string kind", bytes);
        const QString text = *value.string();
        // Unpaired surrogate escapes decode to U+FFFD here; Qt keeps them as they are.
        if (!text.contains(QChar::ReplacementCharacter) && text != qt.toString())
            disagree("string text", bytes);
        break;
    }
    case JSONLine::Kind::number:
        if (!qt.isDouble()) disagree("number kind", bytes);
        break;
    case JSONLine::Kind::boolean:
        if (!qt.isBool()) disagree("bool kind", bytes);
        break;
    case JSONLine::Kind::null:
        if (!qt.isNull()) disagree("null kind", bytes);
        break;
    }
}

// Checks that hold for every accepted line, whatever Qt says.
void exercise(const JSONLine& line, const QByteArray& bytes, std::uint32_t seed) {
    QList<JSONLine::Value> all{line.root()};
    for (qsizetype i = 0; i < all.size() && all.size() < 4096; ++i) {
        const auto value = all[i];
        for (const auto& element : value.elements())
            all.append(element);
        for (const auto& member : value.members())
            all.append(member.value);

        const JSONLine::Range range = value.range();
        if (range.start < 0 || range.end > bytes.size() || range.size() <= 0) disagree("range", bytes);
        const QByteArray raw = bytes.sliced(range.start, range.size());
        const QByteArray part = raw.sliced(seed % raw.size() / 2, std::min<qsizetype>(raw.size() / 2, 5));
        if (!value.contains(part) || !value.contains(part.toUpper(), true) ||
            !value.contains(QByteArrayView()))
            disagree("contains", bytes);
        if (const auto text = value.string()) {
            if (!text->contains(QChar::ReplacementCharacter) && !value.isString(*text))
                disagree("isString", bytes);
        }
    }

    if (line.emptying({}) != bytes) disagree("emptying nothing", bytes);
    QList<JSONLine::Value> chosen;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if ((seed >> (i % 32)) & 1) chosen.append(all[i]);
    }
    const QByteArray emptied = line.emptying(chosen);
    if (emptied.size() > bytes.size() || !JSONLine::scan(emptied)) disagree("emptied line", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto line = JSONLine::scan(bytes);

    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        seed = (seed ^ data[i]) * 16777619u;
    if (line) exercise(*line, bytes, seed);

    if (!QByteArrayView(bytes).isValidUtf8()) return 0; // the scanner does not check UTF-8; Qt does
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &error);
    const bool qtAccepts = !document.isNull() && document.array().size() == 1;

    if (line && !qtAccepts) {
        if (error.error != QJsonParseError::IllegalNumber) disagree("scanner accepts, Qt refuses", bytes);
    } else if (!line && qtAccepts) {
        const Shape shape = shapeOf(bytes);
        if (!shape.controlInString && !shape.laxEscape && !shape.laxNumber &&
            shape.depth <= JSONLine::depthLimit)
            disagree("Qt accepts, scanner refuses", bytes);
    } else if (line) {
        compare(line->root(), document.array().at(0), bytes);
    }
    return 0;
}
