/*
 * Checks one JSON text in a single pass and records it as a flat array of nodes over the original
 * bytes, so text is decoded only when asked for. The scanner appends a node for each value and
 * each object key in text order, and a node's next index leads past everything inside it, which
 * lets lookups step over whole subtrees. A successful scan puts the nodes in one reference-counted
 * block shared by the line and its values. The lookup code relies on what the scanner established:
 * string ranges include both quotation marks, escapes are well formed, and a key's value is the
 * node right after it.
 */
#include "CorvaneModel/Providers/JSONLine.h"

#include <QSharedData>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace corvane {

namespace detail {

// 16 bytes: offsets are 32-bit, which is why lines of 4 GiB or more are refused.
struct JSONLineNode {
    // Byte offsets into the line, the end exclusive. A string's range takes in its quotation
    // marks: "ab" at offset 5 runs from 5 to 9, its content from 6 to 8.
    quint32 start;
    quint32 end;
    quint32 next; // first node after this value and everything inside it
    JSONLine::Kind kind;
    bool isEscaped; // a string holding at least one backslash escape
};

// One allocation: the shared header followed by the nodes.
struct JSONLineData : QSharedData {
    QByteArray bytes;
    quint32 count = 0;

    // The nodes begin right behind the header, so this holds only for objects allocated by make.
    const JSONLineNode* nodes() const { return reinterpret_cast<const JSONLineNode*>(this + 1); }

    static JSONLineData* make(const QByteArray& bytes, const std::vector<JSONLineNode>& nodes) {
        void* memory = ::operator new(sizeof(JSONLineData) + nodes.size() * sizeof(JSONLineNode));
        auto* data = new (memory) JSONLineData;
        // QByteArray shares its buffer, so the text itself is not copied here.
        data->bytes = bytes;
        data->count = quint32(nodes.size());
        std::memcpy(static_cast<void*>(data + 1), nodes.data(), nodes.size() * sizeof(JSONLineNode));
        return data;
    }
    // Frees the whole block, nodes included. Without it, a sized global delete could be given the
    // size of the header alone, which is less than make allocated.
    static void operator delete(void* memory) { ::operator delete(memory); }
};
// Keeps the first node, placed directly after the header, correctly aligned.
static_assert(sizeof(JSONLineData) % alignof(JSONLineNode) == 0);

} // namespace detail

namespace {

using Node = detail::JSONLineNode;
using Kind = JSONLine::Kind;
using uchar = unsigned char;

// Multiplying this by a byte value repeats that byte in all eight positions.
constexpr quint64 onesEveryByte = 0x0101010101010101ULL;
constexpr quint64 highEveryByte = 0x8080808080808080ULL;

// Gives the word in little-endian order on either kind of machine, so the lowest byte is the first
// in the text. The memcpy allows an unaligned address.
inline quint64 loadWord(const uchar* p) {
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// High bit set in each byte of `word` that is '"', '\\' or below 0x20. Only the lowest flagged
// byte is exact (a borrow can flag bytes above it), which is all the scanner uses.
inline quint64 stringStopMask(quint64 word) {
    // The XOR turns a matching byte into zero. Subtracting 1 from zero sets the high bit, and the
    // AND with the complement drops bytes whose high bit was set already.
    const quint64 quote = word ^ (onesEveryByte * '"');
    const quint64 backslash = word ^ (onesEveryByte * '\\');
    const quint64 isQuote = (quote - onesEveryByte) & ~quote;
    const quint64 isBackslash = (backslash - onesEveryByte) & ~backslash;
    // A newline, 0x0A, minus 0x20 gives 0xEA with the high bit set. A UTF-8 byte such as 0xC3
    // gives 0xA3, but the complement clears it, so it is not flagged.
    const quint64 isControl = (word - onesEveryByte * 0x20) & ~word;
    return (isQuote | isBackslash | isControl) & highEveryByte;
}

inline bool isWhitespace(uchar c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
inline bool isDigit(uchar c) {
    return c >= '0' && c <= '9';
}

inline int hexValue(uchar c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool isHex4(const uchar* p) {
    // A bad digit gives -1, whose sign bit survives the OR; good digits stay between 0 and 15.
    return (hexValue(p[0]) | hexValue(p[1]) | hexValue(p[2]) | hexValue(p[3])) >= 0;
}

inline quint32 hex4(const uchar* p) {
    // The four bytes must have passed isHex4. For 00e9 the last two digits give 0xE0 | 0x9, which
    // is 233.
    return quint32(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]));
}

// One pass over the line; containers are tracked on a fixed stack instead of by recursion.
class Scanner {
public:
    Scanner(const QByteArray& bytes, std::vector<Node>& nodes)
        : m_p(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_n(bytes.size())
        , m_nodes(nodes) {}

    // Accepts exactly one value with optional whitespace around it; anything left over, as in 1 2,
    // fails the final position check.
    bool run() {
        skipWhitespace();
        if (!value()) return false;
        skipWhitespace();
        return m_pos == m_n;
    }

private:
    void skipWhitespace() {
        while (m_pos < m_n && isWhitespace(m_p[m_pos]))
            ++m_pos;
    }

    void push(Kind kind, qsizetype start, qsizetype end, bool escaped = false) {
        const auto index = quint32(m_nodes.size());
        // The next index is right at once for a scalar or key, which holds nothing; close
        // overwrites it for a container.
        m_nodes.push_back(Node{quint32(start), quint32(end), index + 1, kind, escaped});
    }

    // The whole value at the position, containers included.
    bool value() {
        for (;;) {
            if (m_pos >= m_n) return false;
            const uchar c = m_p[m_pos];
            if (c == '[' || c == '{') {
                if (!open(c == '{' ? Kind::object : Kind::array)) return false;
                // Reading this byte is within bounds because open returns true only when one is
                // left.
                if (m_p[m_pos] == (c == '{' ? '}' : ']')) {
                    close();
                } else {
                    if (c == '{' && !key()) return false;
                    continue; // the first element or member value
                }
            } else if (!scalar(c)) {
                return false;
            }
            // After a complete value: close containers or move to the next element or member.
            for (;;) {
                // No container is open, so the value just finished is the outermost one.
                if (m_depth == 0) return true;
                skipWhitespace();
                if (m_pos >= m_n) return false;
                // A call to key can grow the node vector and invalidate this reference, so the
                // container's kind is read before the call and the reference is not used after it.
                const Node& container = m_nodes[m_stack[m_depth - 1]];
                const uchar d = m_p[m_pos];
                if (d == ',') {
                    ++m_pos;
                    skipWhitespace();
                    if (container.kind == Kind::object && !key()) return false;
                    // Back to the outer loop, which demands a value. A trailing comma therefore
                    // fails: in [1,] the bracket is no scalar, and in an object key finds no
                    // quotation mark.
                    break;
                }
                if (d != (container.kind == Kind::object ? '}' : ']')) return false;
                close();
            }
        }
    }

    // Records a container and steps inside it; false past the depth limit or at the end of the bytes.
    bool open(Kind kind) {
        // The stack has depthLimit slots, so this check also keeps the write below inside the
        // array.
        if (m_depth >= JSONLine::depthLimit) return false;
        // The size before the push is the index the container's node is about to get, so this must
        // come first.
        m_stack[m_depth++] = quint32(m_nodes.size());
        // The end is unknown until close fills it in.
        push(kind, m_pos, 0);
        ++m_pos;
        skipWhitespace();
        return m_pos < m_n;
    }

    // At the closer of the innermost container.
    void close() {
        // The caller has already matched the closing character. The end lands just past it, and
        // the node count now equals the index of whatever follows the container.
        ++m_pos;
        Node& node = m_nodes[m_stack[--m_depth]];
        node.end = quint32(m_pos);
        node.next = quint32(m_nodes.size());
    }

    // An object member's key, the colon and the whitespace around it.
    bool key() {
        // Scanning the key pushes its node, and nothing else is pushed before the value, which is
        // why a value's index is its key's index plus one.
        if (m_pos >= m_n || m_p[m_pos] != '"' || !string()) return false;
        skipWhitespace();
        if (m_pos >= m_n || m_p[m_pos] != ':') return false;
        ++m_pos;
        skipWhitespace();
        return true;
    }

    bool scalar(uchar c) {
        switch (c) {
        case '"':
            return string();
        case 't':
            return literal("true", Kind::boolean);
        case 'f':
            return literal("false", Kind::boolean);
        case 'n':
            return literal("null", Kind::null);
        default:
            return (c == '-' || isDigit(c)) && number();
        }
    }

    bool literal(std::string_view word, Kind kind) {
        // The length is compared first so that memcmp does not read past the end of the bytes.
        if (m_n - m_pos < qsizetype(word.size()) || std::memcmp(m_p + m_pos, word.data(), word.size()) != 0)
            return false;
        push(kind, m_pos, m_pos + qsizetype(word.size()));
        m_pos += qsizetype(word.size());
        return true;
    }

    // Follows the JSON grammar and records only the range, converting nothing. A leading zero ends
    // the integer part, so 01 stops after the 0 and the caller rejects the 1.
    bool number() {
        const qsizetype start = m_pos;
        qsizetype i = m_pos;
        if (m_p[i] == '-') ++i;
        if (i >= m_n || !isDigit(m_p[i])) return false;
        if (m_p[i] == '0') {
            ++i;
        } else {
            while (i < m_n && isDigit(m_p[i]))
                ++i;
        }
        if (i < m_n && m_p[i] == '.') {
            ++i;
            if (i >= m_n || !isDigit(m_p[i])) return false;
            while (i < m_n && isDigit(m_p[i]))
                ++i;
        }
        if (i < m_n && (m_p[i] == 'e' || m_p[i] == 'E')) {
            ++i;
            if (i < m_n && (m_p[i] == '+' || m_p[i] == '-')) ++i;
            if (i >= m_n || !isDigit(m_p[i])) return false;
            while (i < m_n && isDigit(m_p[i]))
                ++i;
        }
        push(Kind::number, start, i);
        m_pos = i;
        return true;
    }

    // At the opening quotation mark. Whole words are skipped until one holds a byte that needs a look.
    bool string() {
        const qsizetype start = m_pos;
        qsizetype i = m_pos + 1;
        bool escaped = false;
        for (;;) {
            // A word is loaded only when eight whole bytes remain; the last seven or fewer are
            // checked one at a time below.
            while (i + 8 <= m_n) {
                const quint64 stops = stringStopMask(loadWord(m_p + i));
                if (stops != 0) {
                    // The flag is the top bit of its byte, so a quotation mark in byte 2 sets bit
                    // 23, and 23 >> 3 gives 2.
                    i += std::countr_zero(stops) >> 3;
                    break;
                }
                i += 8;
            }
            if (i >= m_n) return false;
            const uchar c = m_p[i];
            if (c == '"') {
                push(Kind::string, start, i + 1, escaped);
                m_pos = i + 1;
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= m_n) return false;
                switch (m_p[i + 1]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    i += 2;
                    break;
                case 'u':
                    // The escape takes six bytes: the backslash, the u and four hex digits.
                    if (m_n - i < 6 || !isHex4(m_p + i + 2)) return false;
                    i += 6;
                    break;
                default:
                    return false;
                }
                escaped = true;
                continue;
            }
            if (c < 0x20) return false;
            // An ordinary byte gets here only in the tail, since the word loop otherwise stops on
            // one that needs handling. UTF-8 is not validated during the scan.
            ++i;
        }
    }

    const uchar* m_p;
    qsizetype m_n;
    qsizetype m_pos = 0;
    std::vector<Node>& m_nodes;
    int m_depth = 0;
    // Node indices of the open containers, outermost first; only the first m_depth entries are
    // set.
    std::array<quint32, JSONLine::depthLimit> m_stack;
};

// The caller must pass no surrogate and nothing above U+10FFFF. U+00E9 takes the second branch and
// becomes 0xC3 0xA9.
void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// The bytes a scanned string's escapes stand for; the content between the quotes was checked by
// the scanner. Unpaired surrogate escapes become U+FFFD.
QByteArray unescape(QByteArrayView content) {
    const auto* p = reinterpret_cast<const uchar*>(content.data());
    const qsizetype n = content.size();
    QByteArray out;
    // Enough for the result, because each escape shrinks: two bytes become one, six become at most
    // three, and a surrogate pair's twelve become four.
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype plain = i;
        while (i < n && p[i] != '\\')
            ++i;
        out.append(content.sliced(plain, i - plain));
        if (i + 1 >= n) break;
        const uchar c = p[i + 1];
        i += 2;
        switch (c) {
        case 'b':
            out.append('\b');
            continue;
        case 'f':
            out.append('\f');
            continue;
        case 'n':
            out.append('\n');
            continue;
        case 'r':
            out.append('\r');
            continue;
        case 't':
            out.append('\t');
            continue;
        case 'u':
            break;
        default:
            // A quotation mark, backslash or slash stands for itself.
            out.append(char(c));
            continue;
        }
        if (n - i < 4) break;
        const char32_t unit = hex4(p + i);
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && n - i >= 6 && p[i] == '\\' && p[i + 1] == 'u' &&
            isHex4(p + i + 2)) {
            const char32_t low = hex4(p + i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D and DE00 this is 0x3D << 10, or 0xF400, plus 0x200 plus 0x10000, giving
                // U+1F600.
                appendUtf8(out, ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
                i += 6;
                continue;
            }
        }
        // Only the first escape has been consumed here, so one that follows an unpaired high
        // surrogate is decoded on its own in the next round.
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
    return out;
}

// Bytes that decode as `bytes` would once invalid sequences are replaced by U+FFFD.
QByteArray repairedUtf8(QByteArray bytes) {
    if (QByteArrayView(bytes).isValidUtf8()) return bytes;
    // Decoding to QString replaces the invalid sequences, and encoding again yields valid UTF-8.
    return QString::fromUtf8(bytes).toUtf8();
}

// Folds only A to Z; other bytes, including those of accented letters, must match exactly. Both
// pointers need n readable bytes.
bool equalFoldingAscii(const uchar* a, const uchar* b, qsizetype n) {
    for (qsizetype k = 0; k < n; ++k) {
        uchar x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

} // namespace

// MARK: JSONLine

std::optional<JSONLine> JSONLine::scan(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    // Nodes are gathered in a per-thread buffer and then copied once into a block of the exact size.
    thread_local std::vector<Node> scratch;
    // Clearing keeps the capacity, so later scans on this thread can reuse the memory.
    scratch.clear();
    const bool scanned = Scanner(bytes, scratch).run();
    std::optional<JSONLine> line;
    if (scanned) line = JSONLine(detail::JSONLineData::make(bytes, scratch));
    // Must come after make has copied the nodes. The limit equals 1 MiB at 16 bytes a node.
    if (scratch.capacity() > 65536) std::vector<Node>().swap(scratch); // keep no huge buffer around
    return line;
}

JSONLine::JSONLine(const detail::JSONLineData* data)
    : m_data(data) {}
// Defaulted here, where JSONLineData is complete, because dropping the last reference deletes it.
JSONLine::JSONLine(const JSONLine&) = default;
JSONLine::JSONLine(JSONLine&&) noexcept = default;
JSONLine& JSONLine::operator=(const JSONLine&) = default;
JSONLine& JSONLine::operator=(JSONLine&&) noexcept = default;
JSONLine::~JSONLine() = default;

const QByteArray& JSONLine::bytes() const {
    return m_data->bytes;
}

JSONLine::Value JSONLine::root() const {
    // The scanner pushes the outermost value first, so its node is always at index 0.
    return Value(m_data.data(), 0);
}

// Copies the line with the given values cut down to {}, [] or an empty string, and leaves the
// other bytes as they are. Numbers, booleans, nulls and values already empty are kept unchanged.
QByteArray JSONLine::emptying(const QList<Value>& values) const {
    struct Replacement {
        quint32 start;
        quint32 end;
        const char* text;
    };
    std::vector<Replacement> replacements;
    for (const Value& value : values) {
        // Offsets from another line would mean nothing in these bytes.
        if (value.m_line != m_data) continue;
        const Node& node = m_data->nodes()[value.m_index];
        // True when at least one node lies inside; a container holding only whitespace has none
        // and is not rewritten.
        const bool hasContent = node.next > value.m_index + 1;
        if (node.kind == Kind::object && hasContent) {
            replacements.push_back({node.start, node.end, "{}"});
        } else if (node.kind == Kind::array && hasContent) {
            replacements.push_back({node.start, node.end, "[]"});
        } else if (node.kind == Kind::string && node.end - node.start >= 3) {
            replacements.push_back({node.start, node.end, "\"\""});
        }
    }
    if (replacements.empty()) return m_data->bytes;
    // Text order allows one forward copy. A container starts before its contents, so it is handled
    // first and a value inside it then starts below the cursor.
    std::sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    const QByteArray& bytes = m_data->bytes;
    QByteArray out;
    out.reserve(bytes.size());
    quint32 cursor = 0;
    for (const Replacement& r : replacements) {
        if (r.start < cursor) continue; // inside one already replaced, or given twice
        // To empty the array in {"a":[1,2],"b":3}, which spans 5 to 10, this copies bytes 0 to 5,
        // the brackets follow, and copying resumes at 10.
        out.append(bytes.constData() + cursor, r.start - cursor);
        out.append(r.text, 2);
        cursor = r.end;
    }
    out.append(bytes.constData() + cursor, bytes.size() - cursor);
    return out;
}

// MARK: Value

JSONLine::Value::Value(const detail::JSONLineData* line, quint32 index)
    : m_line(line)
    , m_index(index) {}
JSONLine::Value::Value(const Value&) = default;
JSONLine::Value::Value(Value&&) noexcept = default;
JSONLine::Value& JSONLine::Value::operator=(const Value&) = default;
JSONLine::Value& JSONLine::Value::operator=(Value&&) noexcept = default;
JSONLine::Value::~Value() = default;

JSONLine::Kind JSONLine::Value::kind() const {
    return m_line->nodes()[m_index].kind;
}

JSONLine::Range JSONLine::Value::range() const {
    const Node& node = m_line->nodes()[m_index];
    return {node.start, node.end};
}

// Calls visit with the node indices of each key and its value, in text order; a value that is no
// object has no calls. The walk cannot be stopped early.
template <class Visit>
void JSONLine::Value::forEachMember(Visit&& visit) const {
    const Node& object = m_line->nodes()[m_index];
    if (object.kind != Kind::object) return;
    // In {"a":[1,2],"b":3} the object is node 0 and its next is 7. The visits are (1, 2), then (5,
    // 6) because the array's next is 5, and the last value's next, 7, ends the loop.
    for (quint32 key = m_index + 1; key < object.next; key = m_line->nodes()[key + 1].next)
        visit(key, key + 1);
}

// Raw comparison when the string holds no escape; otherwise on its decoded text.
bool JSONLine::Value::keyOrStringEquals(quint32 index, QByteArrayView utf8) const {
    const Node& node = m_line->nodes()[index];
    // Strips the two quotation marks, so the node must be a string.
    const QByteArrayView content(m_line->bytes.constData() + node.start + 1, node.end - node.start - 2);
    if (!node.isEscaped) return content == utf8;
    return repairedUtf8(unescape(content)) == utf8;
}

// A key that occurs twice gives nothing, just like a missing one; membersNamed returns every
// match.
std::optional<JSONLine::Value> JSONLine::Value::operator[](QByteArrayView utf8Key) const {
    std::optional<Value> found;
    bool ambiguous = false;
    forEachMember([&](quint32 key, quint32 value) {
        // Once a second match is seen, the remaining members are passed over without comparing.
        if (ambiguous || !keyOrStringEquals(key, utf8Key)) return;
        if (found) {
            ambiguous = true;
        } else {
            found = Value(m_line.data(), value);
        }
    });
    return ambiguous ? std::nullopt : found;
}

std::optional<JSONLine::Value> JSONLine::Value::operator[](QStringView key) const {
    // The temporary UTF-8 text lives until the lookup returns, and the result refers to the line,
    // not to the key.
    return (*this)[QByteArrayView(key.toUtf8())];
}

QList<JSONLine::Value> JSONLine::Value::membersNamed(QByteArrayView utf8Key) const {
    QList<Value> result;
    forEachMember([&](quint32 key, quint32 value) {
        if (keyOrStringEquals(key, utf8Key)) result.append(Value(m_line.data(), value));
    });
    return result;
}

QList<JSONLine::Value> JSONLine::Value::membersNamed(QStringView key) const {
    return membersNamed(QByteArrayView(key.toUtf8()));
}

QList<JSONLine::Member> JSONLine::Value::members() const {
    QList<Member> result;
    forEachMember([&](quint32 key, quint32 value) {
        // Key nodes are always strings, so the optional can be dereferenced. Repeated keys each
        // get an entry.
        result.append(Member{*Value(m_line.data(), key).string(), Value(m_line.data(), value)});
    });
    return result;
}

QList<JSONLine::Value> JSONLine::Value::elements() const {
    QList<Value> result;
    const Node& array = m_line->nodes()[m_index];
    if (array.kind != Kind::array) return result;
    // Following next skips the contents of nested containers. In an empty array next is already
    // the first index tried, so the loop does not run.
    for (quint32 element = m_index + 1; element < array.next; element = m_line->nodes()[element].next)
        result.append(Value(m_line.data(), element));
    return result;
}

std::optional<QString> JSONLine::Value::string() const {
    const Node& node = m_line->nodes()[m_index];
    if (node.kind != Kind::string) return std::nullopt;
    const QByteArrayView content(m_line->bytes.constData() + node.start + 1, node.end - node.start - 2);
    // The unescaped temporary lasts to the end of this statement, long enough for the view of it.
    // Invalid UTF-8 decodes as U+FFFD.
    return QString::fromUtf8(node.isEscaped ? QByteArrayView(unescape(content)) : content);
}

bool JSONLine::Value::isString(QByteArrayView utf8) const {
    // The kind is checked first because the comparison strips quotation marks without looking.
    return kind() == Kind::string && keyOrStringEquals(m_index, utf8);
}

bool JSONLine::Value::isString(QStringView text) const {
    return isString(QByteArrayView(text.toUtf8()));
}

bool JSONLine::Value::contains(QByteArrayView needle, bool ignoringCase) const {
    if (needle.isEmpty()) return true;
    const Node& node = m_line->nodes()[m_index];
    const QByteArrayView haystack(m_line->bytes.constData() + node.start, node.end - node.start);
    if (haystack.size() < needle.size()) return false;
    if (!ignoringCase) return haystack.indexOf(needle) >= 0;
    const auto* h = reinterpret_cast<const uchar*>(haystack.data());
    const auto* w = reinterpret_cast<const uchar*>(needle.data());
    // Tries each start that leaves room for the whole needle, folding case for ASCII letters only.
    for (qsizetype at = 0; at + needle.size() <= haystack.size(); ++at) {
        if (equalFoldingAscii(h + at, w, needle.size())) return true;
    }
    return false;
}

bool JSONLine::Value::contains(QStringView needle, bool ignoringCase) const {
    return contains(QByteArrayView(needle.toUtf8()), ignoringCase);
}

// MARK: Kind

quint8 toRaw(JSONLine::Kind kind) {
    return quint8(kind);
}

template <>
std::optional<JSONLine::Kind> fromRaw<JSONLine::Kind>(int raw) {
    // The upper bound is written by hand and has to grow if Kind gains a value.
    if (raw < 0 || raw > 5) return std::nullopt;
    return JSONLine::Kind(raw);
}

} // namespace corvane
