#pragma once

// A checked and indexed view of one line of a JSON Lines transcript: the line is validated in one
// pass and the position of every value is recorded, but nothing is decoded, built or copied until a
// caller asks for it. Adapters use it to test a few members of a large line, read a few strings, and
// rewrite a line with chosen large values emptied while every other byte stays as it was.
//
// Every position is a byte offset into the line and every comparison is on UTF-8 bytes.

#include "CorvaneModel/Foundation/RawValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace corvane {

namespace detail {
struct JSONLineData; // the bytes and the node of every value; defined with the scanner
}

class JSONLine {
public:
    // The deepest nesting of arrays and objects a line may have; the outermost container is depth 1.
    static constexpr int depthLimit = 128;

    enum class Kind : quint8 { object = 0, array = 1, string = 2, number = 3, boolean = 4, null = 5 };

    // Half-open range of byte offsets into the line.
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype size() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    struct Member;

    // One value of a line (never an object's key). Keeps its line alive.
    class Value {
    public:
        Kind kind() const;
        Range range() const;

        // The value of the one member with this key; none when no member or several members have it,
        // or when this is not an object. Keys compare by their decoded UTF-8 bytes.
        std::optional<Value> operator[](QByteArrayView utf8Key) const;
        std::optional<Value> operator[](QStringView key) const;
        // The values of all members with this key, in document order; empty when this is not an object.
        QList<Value> membersNamed(QByteArrayView utf8Key) const;
        QList<Value> membersNamed(QStringView key) const;
        // All members in document order, keys decoded; empty when this is not an object.
        QList<Member> members() const;
        // The elements in order; empty when this is not an array.
        QList<Value> elements() const;

        // The decoded text of a string (escapes resolved, invalid UTF-8 as U+FFFD); none for other kinds.
        std::optional<QString> string() const;
        // Whether this is a string whose decoded text has exactly these UTF-8 bytes.
        bool isString(QByteArrayView utf8) const;
        bool isString(QStringView text) const;
        // Whether the needle occurs in the value's raw bytes as written (quotes and escapes included);
        // with `ignoringCase`, ASCII letters compare case-insensitively.
        bool contains(QByteArrayView needle, bool ignoringCase = false) const;
        bool contains(QStringView needle, bool ignoringCase = false) const;

        bool operator==(const Value& other) const {
            return m_line.data() == other.m_line.data() && m_index == other.m_index;
        }

        Value(const Value&);
        Value(Value&&) noexcept;
        Value& operator=(const Value&);
        Value& operator=(Value&&) noexcept;
        ~Value();

    private:
        friend class JSONLine;
        Value(const detail::JSONLineData* line, quint32 index);
        template <class Visit>
        void forEachMember(Visit&& visit) const;
        bool keyOrStringEquals(quint32 index, QByteArrayView utf8) const;

        QExplicitlySharedDataPointer<const detail::JSONLineData> m_line;
        quint32 m_index = 0;
    };

    // Scans `bytes` as one JSON value with optional surrounding whitespace (space, tab, line feed,
    // carriage return). None when it is not exactly one well-formed value, nests deeper than
    // `depthLimit`, or is 4 GiB or longer. The bytes are shared, not copied.
    static std::optional<JSONLine> scan(const QByteArray& bytes);

    const QByteArray& bytes() const;
    Value root() const;

    // The line with each chosen non-empty string replaced by "", object by "{}" and array by "[]";
    // every other byte, whitespace included, stays. Values inside another chosen value, repeated
    // values and values of another line are ignored. With nothing to replace, the line's own bytes.
    QByteArray emptying(const QList<Value>& values) const;

    bool operator==(const JSONLine& other) const { return bytes() == other.bytes(); }

    JSONLine(const JSONLine&);
    JSONLine(JSONLine&&) noexcept;
    JSONLine& operator=(const JSONLine&);
    JSONLine& operator=(JSONLine&&) noexcept;
    ~JSONLine();

private:
    explicit JSONLine(const detail::JSONLineData* data);
    QExplicitlySharedDataPointer<const detail::JSONLineData> m_data;
};

struct JSONLine::Member {
    QString key;
    Value value;
    bool operator==(const Member&) const = default;
};

quint8 toRaw(JSONLine::Kind kind);
template <>
std::optional<JSONLine::Kind> fromRaw<JSONLine::Kind>(int raw);
inline size_t qHash(JSONLine::Kind kind, size_t seed = 0) noexcept {
    return qHashEnum(kind, seed);
}

} // namespace corvane
